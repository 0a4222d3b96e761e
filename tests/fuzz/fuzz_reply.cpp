// The module's replies: any stream of bytes on its connection, taken 32 at a time
// as the read handler takes them. Each frame either decodes into a reading at a
// valid calendar date and time of day, with its fields as sent, or raises
// EConvertError; its case flags ask for the records of the store's table, and
// its values turn into the log lines' texts without loss, whatever their bits.

#include "fuzzcheck.h"

#include "wire/Packet.h"
#include "wire/StoreCases.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Days from 1 March of year 0 by the Gregorian rule, counted apart from Qt's dates.
long long civilDays(int year, int month, int day)
{
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra;
}

bool leapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool validDateTime(int year, int month, int day, int hour, int minute, int second)
{
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    if (day > monthDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0))
        return false;
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The flag pairs of the store's table, row by row.
TStoreCases tableCases(int day, int month)
{
    TStoreCases cases;
    if (day == 1 && month == 1) {
        cases.DayTotal = cases.MonthTotal = true;
    } else if (day == 1) {
        cases.DayTotal = true;
    } else if (month == 1) {
        cases.MonthTotal = true;
    } else if (day == 0 && month == 0) {
        cases.CurrentReading = true;
    } else if (day == 2 && month == 2) {
        cases.NoDataMark = true;
    }
    return cases;
}

bool operator==(const TStoreCases &a, const TStoreCases &b)
{
    return a.DayTotal == b.DayTotal && a.MonthTotal == b.MonthTotal && a.CurrentReading == b.CurrentReading
        && a.NoDataMark == b.NoDataMark;
}

// A value of a log line: "NAN", "INF", "-INF", or at most 15 significant digits
// with the system's decimal separator and an exponent "E" without '+' or leading
// zeros, which reads back as the very single-precision value received.
void checkValueText(float value)
{
    const String text = FloatToStr(static_cast<double>(value));
    if (std::isnan(value)) {
        FUZZ_CHECK_TEXT(text, QStringLiteral("NAN"));
        return;
    }
    if (std::isinf(value)) {
        FUZZ_CHECK_TEXT(text, value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF"));
        return;
    }
    // Qt writes a negative zero without its sign; nothing reads a log line's sign of zero.
    if (value == 0) {
        FUZZ_CHECK(text == QStringLiteral("0") || text == QStringLiteral("-0"));
        return;
    }
    const QString point = QLocale::system().decimalPoint();
    std::string plain;
    int digits = 0;
    bool inExponent = false;
    bool seenPoint = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit() && c.unicode() < 0x80) {
            if (!inExponent && (digits > 0 || c != QLatin1Char('0')))
                ++digits;
            plain += char(c.unicode());
        } else if (c == QLatin1Char('-') && (i == 0 || (inExponent && text.at(i - 1) == QLatin1Char('E')))) {
            plain += '-';
        } else if (c == QLatin1Char('E') && !inExponent && i > 0) {
            FUZZ_CHECK(i + 1 < text.size() && text.at(i + 1) != QLatin1Char('+'));
            FUZZ_CHECK(text.at(i + 1) != QLatin1Char('0'));
            FUZZ_CHECK(!(text.at(i + 1) == QLatin1Char('-') && i + 2 < text.size() && text.at(i + 2) == QLatin1Char('0')));
            inExponent = true;
            plain += 'e';
        } else if (text.mid(i, point.size()) == point && !seenPoint && !inExponent) {
            seenPoint = true;
            plain += '.';
            i += point.size() - 1;
        } else {
            FuzzFailText("a character of a number", text, QString::number(double(value), 'g', 15), __FILE__, __LINE__);
        }
    }
    FUZZ_CHECK(digits <= 15);
    float back = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), back);
    FUZZ_CHECK(error == std::errc() && end == plain.data() + plain.size());
    FUZZ_CHECK(sameBits(back, value));
}

void checkFrame(const TPacket &frame)
{
    using namespace PacketField;
    const int year = frame.S8(Year) + 1900;
    const int month = frame.S8(Month);
    const int day = frame.S8(Day);
    const int hour = frame.S8(Hour);
    const int minute = frame.S8(Minute);
    const int second = frame.S8(Second);

    std::optional<DecodedReply> decoded;
    try {
        decoded = DecodeReply(frame);
    } catch (const EConvertError &) {
    }
    FUZZ_CHECK(decoded.has_value() == validDateTime(year, month, day, hour, minute, second));
    if (!decoded)
        return;
    const DecodedReply &reply = *decoded;

    FUZZ_CHECK(reply.MeterNo == frame.Bytes[MeterNo]);
    FUZZ_CHECK(reply.DayFlag == static_cast<std::int8_t>(frame.Bytes[DayFlag]));
    FUZZ_CHECK(reply.MonthFlag == static_cast<std::int8_t>(frame.Bytes[MonthFlag]));
    const auto sent = [&frame](int offset) {
        float value;
        std::memcpy(&value, frame.Bytes + offset, sizeof value); // the frame is little-endian, as this machine
        return value;
    };
    FUZZ_CHECK(sameBits(reply.CurrentValue, sent(CurrentValue)));
    FUZZ_CHECK(sameBits(reply.DayValue, sent(DayValue)));
    FUZZ_CHECK(sameBits(reply.MonthValue, sent(MonthValue)));

    // Whole days since 30 December 1899, the time of day as the fraction (counted
    // away from zero before that day), and back to the same fields.
    const long long days = civilDays(year, month, day) - civilDays(1899, 12, 30);
    const double seconds = hour * 3600 + minute * 60 + second;
    FUZZ_CHECK(std::trunc(reply.ReadingTime.Val) == double(days));
    FUZZ_CHECK(days >= 0 ? reply.ReadingTime.Val >= double(days) : reply.ReadingTime.Val <= double(days));
    FUZZ_CHECK(std::fabs(std::fabs(reply.ReadingTime.Val - double(days)) * 86400.0 - seconds) < 1e-3);
    int y, mo, d, h, mi, s;
    DecodeDateTime(reply.ReadingTime, y, mo, d, h, mi, s);
    FUZZ_CHECK(y == year && mo == month && d == day && h == hour && mi == minute && s == second);

    FUZZ_CHECK(StoreCasesFor(reply.DayFlag, reply.MonthFlag) == tableCases(reply.DayFlag, reply.MonthFlag));

    FUZZ_CHECK_TEXT(IntToStr(reply.MeterNo), QString::number(frame.Bytes[MeterNo]));
    checkValueText(reply.CurrentValue);
    checkValueText(reply.DayValue);
    checkValueText(reply.MonthValue);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every flag pair once, so the table holds beyond the pairs the fuzzer reaches.
    for (int day = -128; day <= 127; ++day)
        for (int month = -128; month <= 127; ++month)
            FUZZ_CHECK(StoreCasesFor(day, month) == tableCases(day, month));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The reply buffer as at start, then each whole frame of the stream in turn;
    // a part of a frame at the end waits for bytes that never come.
    TPacket frame;
    for (size_t at = 0; at + PacketSize <= size; at += PacketSize) {
        std::memcpy(frame.Bytes, data + at, PacketSize);
        checkFrame(frame);
    }
    return 0;
}
