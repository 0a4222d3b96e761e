/*
 * Reads IPv4 addresses from text and writes them back, as a number whose highest byte is the first
 * part. ParseIPv4Address sends a text with a colon to parseMapped and any other to parseNumeric,
 * which takes its parts from parsePart. Comparison works on the parsed numbers, so spelling does
 * not matter.
 */
#include "platform/net/inetaddress.h"

#include "platform/net/nativesocket.h"

#include <algorithm>
#include <cstring>

namespace {

// One part of a numeric IPv4 text, read as Qt reads a number of no given base:
// blanks and a plus sign before it, its base told by its prefix (0x, 0b or 0).
bool parsePart(const char *&p, quint64 &value)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    if (*p == '+')
        ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        base = 2;
        p += 2;
    } else if (p[0] == '0') {
        // The zero is not skipped, so that a plain "0" still has a digit to read.
        base = 8;
    }
    const char *const first = p;
    value = 0;
    for (;; ++p) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // In "08" reading stops at the 8, and parseNumeric then refuses the text because no dot
        // follows.
        if (digit >= base)
            break;
        value = value * static_cast<quint64>(base) + static_cast<quint64>(digit);
        // Checked after each digit, so value never grows enough to overflow its 64 bits.
        if (value > 0xFFFFFFFFu)
            return false;
    }
    return p != first;
}

bool parseNumeric(const char *p, quint32 &address)
{
    quint32 parts[4];
    int count = 0;
    for (;;) {
        quint64 value = 0;
        if (count == 4 || !parsePart(p, value))
            return false;
        parts[count++] = static_cast<quint32>(value);
        if (*p == '\0')
            break;
        if (*p++ != '.')
            return false;
    }
    // Every part but the last is one byte; the last fills the bytes left.
    const int lastBits = 8 * (5 - count);
    // For "127.1" count is 2 and lastBits 24: 127 moves up 24 bits and 1 fills the rest, giving
    // 127.0.0.1.
    quint32 result = 0;
    for (int i = 0; i < count - 1; ++i) {
        if (parts[i] > 0xFF)
            return false;
        result = result << 8 | parts[i];
    }
    const quint32 last = parts[count - 1];
    // A single part has all 32 bits; shifting by 32 would be undefined, hence the test here and
    // below.
    if (lastBits < 32 && last >> lastBits != 0)
        return false;
    address = lastBits < 32 ? result << lastBits | last : last;
    return true;
}

bool parseMapped(const char *p, quint32 &address)
{
    char text[64];
    const char *scope = std::strrchr(p, '%'); // what follows the last one names an interface
    const std::size_t size = scope ? static_cast<std::size_t>(scope - p) : std::strlen(p);
    // Leaves room for the closing NUL.
    if (size >= sizeof text)
        return false;
    std::memcpy(text, p, size);
    text[size] = '\0';
    unsigned char bytes[16];
    if (!nativesocket::ParseIPv6(text, bytes))
        return false;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    const bool allZero = std::all_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b == 0; });
    // The all-zero address "::" passes as well and gives 0.0.0.0.
    if (!allZero && std::memcmp(bytes, mapped, sizeof mapped) != 0)
        return false;
    address = quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16 | quint32(bytes[14]) << 8 | bytes[15];
    return true;
}

} // namespace

bool ParseIPv4Address(const String &text, quint32 &address)
{
    const QString trimmed = text.trimmed();
    // A NUL must be refused here, since the parsers below stop at the first one and would ignore
    // what follows it.
    if (trimmed.isEmpty() || std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.unicode() == 0 || c.unicode() > 0x7F; }))
        return false; // a character that no numeric host has: not ASCII, or a NUL
    const QByteArray latin = trimmed.toLatin1();
    return latin.contains(':') ? parseMapped(latin.constData(), address) : parseNumeric(latin.constData(), address);
}

String IPv4AddressText(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg(address >> 16 & 0xFF)
        .arg(address >> 8 & 0xFF)
        .arg(address & 0xFF);
}

bool SameIPv4Address(const String &a, const String &b)
{
    quint32 first = 0;
    quint32 second = 0;
    return ParseIPv4Address(a, first) && ParseIPv4Address(b, second) && first == second;
}
