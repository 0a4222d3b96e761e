#pragma once
// A store run of a program that writes the replies itself (the floor, the limit):
// the phases of the collector's harness on the same replies, with the same figures
// on standard output: a warm-up, a flood timed for the rate and the CPU time per
// reply, then replies timed one by one.

#include "dboptions.h"
#include "replystream.h"

#include <functional>

void RunStore(const DbOptions &o, const std::function<void(const ReplyFields &)> &store);

// The figures of a logon that ran the collector's selects and received `rows` rows,
// begun at `startSeconds` (SteadySeconds()).
void ReportLogon(double startSeconds, long long rows);
