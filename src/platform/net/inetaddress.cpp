#include "platform/net/inetaddress.h"

#include <QHostAddress>

namespace {
bool toIPv4(const String &text, quint32 &address)
{
    QHostAddress parsed;
    if (!parsed.setAddress(text.trimmed()))
        return false;
    bool ok = false;
    address = parsed.toIPv4Address(&ok);
    return ok;
}
} // namespace

bool SameIPv4Address(const String &a, const String &b)
{
    quint32 first = 0;
    quint32 second = 0;
    return toIPv4(a, first) && toIPv4(b, second) && first == second;
}
