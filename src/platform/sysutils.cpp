#include "platform/sysutils.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

Exception::Exception(const String &message) : Message(message), m_utf8(message.toStdString()) {}
Exception::~Exception() = default;
const char *Exception::what() const noexcept { return m_utf8.c_str(); }

int StrToInt(const String &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype firstDigit = i;
    long long value = 0;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c.unicode() - u'0');
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            break;
    }
    const bool inRange = negative ? value <= static_cast<long long>(std::numeric_limits<int>::max()) + 1
                                  : value <= std::numeric_limits<int>::max();
    if (i == firstDigit || i != n || !inRange)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<int>(negative ? -value : value);
}

String IntToStr(int value) { return QString::number(value); }

namespace {

// A decimal number: its significant digits (no trailing zeros) and the exponent of
// the first, d.ddd × 10^exponent.
struct Decimal
{
    char digits[24];
    int count = 0;
    int exponent = 0;
};

// Qt's text of a number in its 'e' form ("-1.25e+03") as digits and exponent.
Decimal decimalOf(const QByteArray &text)
{
    Decimal d;
    const char *p = text.constData();
    if (*p == '-')
        ++p;
    for (; *p != 'e' && *p != '\0'; ++p)
        if (*p != '.' && d.count < int(sizeof d.digits))
            d.digits[d.count++] = *p;
    if (*p == 'e')
        std::from_chars(p + (p[1] == '+' ? 2 : 1), text.constData() + text.size(), d.exponent);
    while (d.count > 1 && d.digits[d.count - 1] == '0')
        --d.count;
    return d;
}

// Whether the magnitude lies exactly halfway between two numbers of 15 significant
// digits, given that its 16 significant digits end in 5 and the first stands for
// 10^exponent10: then twice the magnitude scaled to 15 integer digits is an odd
// integer.
bool isTieAt15Digits(double magnitude, int exponent10)
{
    const int scale = 14 - exponent10; // magnitude * 10^scale has 15 integer digits
    int exponent2 = 0;
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(std::frexp(magnitude, &exponent2), 53));
    exponent2 -= 53;
    // 2 * mantissa * 2^exponent2 * 2^scale * 5^scale is odd exactly when the twos cancel
    // and, for a negative scale, 5^-scale divides the mantissa's odd part.
    const int twos = std::countr_zero(mantissa);
    mantissa >>= twos;
    if (twos + exponent2 + 1 + scale != 0)
        return false;
    if (scale >= 0)
        return true;
    if (-scale > 22) // 5^23 exceeds every mantissa
        return false;
    std::uint64_t fives = 1;
    for (int i = 0; i < -scale; ++i)
        fives *= 5;
    return mantissa % fives == 0;
}

// The magnitude rounded to 15 significant digits, a tie away from zero, as Qt's
// QString::number(value, 'g', 15) rounds it, without its slow path for the values
// near a tie (most singles are). The shortest digits that read back as the value
// lie on the same side of every 15-digit rounding boundary as the value itself,
// unless they are such a boundary: 16 digits ending in 5. Only then is the value
// itself looked at: a tie, or else Qt's exact rounding. A subnormal number has too
// few bits for its shortest digits to stand for it.
Decimal rounded15(double magnitude)
{
    if (magnitude < std::numeric_limits<double>::min())
        return decimalOf(QByteArray::number(magnitude, 'e', 14));
    Decimal d = decimalOf(QByteArray::number(magnitude, 'e', QLocale::FloatingPointShortest));
    if (d.count <= 15)
        return d;
    if (d.count == 16 && d.digits[15] == '5' && !isTieAt15Digits(magnitude, d.exponent))
        return decimalOf(QByteArray::number(magnitude, 'e', 14));
    const bool up = d.digits[15] >= '5';
    d.count = 15;
    if (up) {
        int i = 14;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits[0] = '1';
            ++d.exponent;
        }
    }
    while (d.count > 1 && d.digits[d.count - 1] == '0')
        --d.count;
    return d;
}

} // namespace

String FloatToStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    // The C general format with 15 digits, written as the Windows runtime writes it:
    // an upper-case E without '+' or leading zeros, and the system's decimal separator.
    const Decimal d = rounded15(std::fabs(value));
    const QString point = QLocale::system().decimalPoint();
    QString text;
    if (value < 0)
        text += u'-';
    const auto digits = [&d](int from, int to) { return QLatin1StringView(d.digits + from, to - from); };
    if (d.exponent < -4 || d.exponent >= 15) {
        text += QLatin1Char(d.digits[0]);
        if (d.count > 1)
            text += point + digits(1, d.count);
        text += u'E' + QString::number(d.exponent);
    } else if (d.exponent < 0) {
        text += u'0' + point + QString(-d.exponent - 1, u'0') + digits(0, d.count);
    } else if (d.count > d.exponent + 1) {
        text += digits(0, d.exponent + 1) + point + digits(d.exponent + 1, d.count);
    } else {
        text += digits(0, d.count) + QString(d.exponent + 1 - d.count, u'0');
    }
    return text;
}

namespace {
const QDate kEpoch(1899, 12, 30);

// The clock reading of a date-time, its date and its time of day apart: a value has
// no time zone, and a local QDateTime would cost a time zone look-up and move a
// reading that falls into a daylight-saving gap.
struct ClockReading
{
    QDate date;
    QTime time;
};

ClockReading clockReading(TDateTime value)
{
    double days = std::trunc(value.Val);
    double fraction = std::fabs(value.Val - days);
    long long seconds = std::llround(fraction * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += value.Val < 0 ? -1 : 1;
    }
    return {kEpoch.addDays(static_cast<qint64>(days)), QTime::fromMSecsSinceStartOfDay(static_cast<int>(seconds) * 1000)};
}
} // namespace

TDateTime Now()
{
    // A zone's offset changes at whole seconds only, and a second does not cross
    // midnight: within the second of the latest call only the milliseconds move, so
    // the zone is looked up once a second at most, not for every line of a busy log.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local qint64 days = 0;
    thread_local int msOfDay = 0; // at the second's start
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (now != second) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(now * 1000);
        second = now;
        days = kEpoch.daysTo(local.date());
        msOfDay = local.time().msecsSinceStartOfDay();
    }
    const double time = static_cast<double>(msOfDay + (ms - now * 1000)) / 86400000.0;
    return TDateTime(static_cast<double>(days) + time);
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, TDateTime &result)
{
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    const double date = static_cast<double>(kEpoch.daysTo(QDate(year, month, day)));
    const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before the epoch the time of day counts away from zero, as the runtime has it.
    result = TDateTime(date >= 0 ? date + time : date - time);
    return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second)
{
    TDateTime result;
    if (!TryEncodeDateTime(year, month, day, hour, minute, second, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &minute, int &second)
{
    const ClockReading c = clockReading(value);
    c.date.getDate(&year, &month, &day);
    hour = c.time.hour();
    minute = c.time.minute();
    second = c.time.second();
}

// The log writes the same second and the same day many times over, and a text
// in the system's format takes longer to write than to look up: the latest text is
// kept with what it was written from, the format included.
String TimeToStr(TDateTime value)
{
    struct Latest
    {
        QString systemFormat, format; // Qt's long time format, and the same without the zone
        int ms = -1;
        QString text;
    };
    thread_local Latest latest;
    const QTime time = clockReading(value).time;
    const QString systemFormat = QLocale::system().timeFormat(QLocale::LongFormat);
    if (systemFormat != latest.systemFormat) {
        // Qt's long time format ends with the zone ("t"); the Windows one has none.
        QString format = systemFormat;
        format.remove(u't');
        latest = {systemFormat, format.trimmed(), -1, {}};
    } else if (time.msecsSinceStartOfDay() == latest.ms) {
        return latest.text;
    }
    latest.text = QLocale::system().toString(time, latest.format);
    latest.ms = time.msecsSinceStartOfDay();
    return latest.text;
}

String DateToStr(TDateTime value)
{
    struct Latest
    {
        QString format;
        qint64 day = std::numeric_limits<qint64>::min();
        QString text;
    };
    thread_local Latest latest;
    const QDate date = clockReading(value).date;
    const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    if (format == latest.format && date.toJulianDay() == latest.day)
        return latest.text;
    latest = {format, date.toJulianDay(), QLocale::system().toString(date, QLocale::ShortFormat)};
    return latest.text;
}

void Sleep(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

String ExtractFilePath(const String &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.left(slash + 1);
}
