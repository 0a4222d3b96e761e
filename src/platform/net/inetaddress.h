#pragma once

#include "platform/sysutils.h"

#include <QtGlobal>

// The IPv4 address that a text names, read as the system reads a numeric host:
// one to four parts, the last filling the bytes left, each decimal, octal (a
// leading 0) or hexadecimal (0x); or an IPv6 text of a v4-mapped address. Blanks
// around it are ignored.
bool ParseIPv4Address(const String &text, quint32 &address);

// Dotted decimal.
String IPv4AddressText(quint32 address);

// Whether two texts name the same IPv4 address (127.0.0.1 and 127.000.000.001, or
// a v4-mapped IPv6 form, are the same); a text that is no IPv4 address matches
// nothing.
bool SameIPv4Address(const String &a, const String &b);
