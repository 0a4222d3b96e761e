#pragma once

#include "platform/sysutils.h"

// Whether two texts name the same IPv4 address (127.0.0.1 and 127.000.000.001, or
// a v4-mapped IPv6 form, are the same); a text that is no IPv4 address matches
// nothing.
bool SameIPv4Address(const String &a, const String &b);
