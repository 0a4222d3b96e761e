#pragma once
// A store run of the floor in which the replies come as the collector's do: the
// module's thread writes their frames to a loopback connection, and the event loop
// reads them, decodes each whole frame and stores it, with the collector's phases
// and figures (its CPU time less the module thread's). What this costs above the
// plain floor is what reception costs a program that does nothing else.

#include "dboptions.h"
#include "replystream.h"

#include <functional>

void RunReceivedStore(const DbOptions &o, const std::function<void(const ReplyFields &)> &store);
