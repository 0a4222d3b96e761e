#include "platform/sysutils.h"

#include <QDateTime>
#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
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

// Unsigned numbers of 128 bits: enough to compare a double exactly with a decimal
// of 16 digits over the exponents that are worked out here.
struct Wide
{
    std::uint64_t high = 0, low = 0;
    auto operator<=>(const Wide &) const = default;
};

Wide product(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t aLow = a & 0xffffffffU, aHigh = a >> 32, bLow = b & 0xffffffffU, bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh, highLow = aHigh * bLow;
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xffffffffU) + (highLow & 0xffffffffU);
    return {aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32), (middle << 32) | (lowLow & 0xffffffffU)};
}

// The number times 2^shift, unless that takes more than 128 bits.
std::optional<Wide> shifted(Wide w, int shift)
{
    const int bits = w.high != 0 ? 128 - std::countl_zero(w.high) : 64 - std::countl_zero(w.low);
    if (bits + shift > 128)
        return std::nullopt;
    if (shift >= 64)
        return Wide{w.low << (shift - 64), 0};
    if (shift > 0)
        return Wide{(w.high << shift) | (w.low >> (64 - shift)), w.low << shift};
    return w;
}

constexpr int kMaxFives = 27; // 5^27 is the largest power of five below 2^64

constexpr std::array<std::uint64_t, kMaxFives + 1> kFives = [] {
    std::array<std::uint64_t, kMaxFives + 1> fives{};
    fives[0] = 1;
    for (int i = 1; i <= kMaxFives; ++i)
        fives[i] = fives[i - 1] * 5;
    return fives;
}();

// Where the magnitude, mantissa × 2^exponent2, lies against digits × 10^exponent10:
// below (< 0), on it (0) or above (> 0). The powers of two and of five each go to the
// side where their exponent is not negative; no answer where a side would need more
// than 128 bits.
std::optional<int> compareExactly(std::uint64_t mantissa, int exponent2, std::uint64_t digits, int exponent10)
{
    if (exponent10 < -kMaxFives || exponent10 > kMaxFives)
        return std::nullopt;
    Wide value = product(mantissa, exponent10 < 0 ? kFives[static_cast<std::size_t>(-exponent10)] : 1);
    Wide decimal = product(digits, exponent10 > 0 ? kFives[static_cast<std::size_t>(exponent10)] : 1);
    const int twos = exponent2 - exponent10;
    const std::optional<Wide> scaled = twos >= 0 ? shifted(value, twos) : shifted(decimal, -twos);
    if (!scaled)
        return std::nullopt;
    (twos >= 0 ? value : decimal) = *scaled;
    return value < decimal ? -1 : value > decimal ? 1 : 0;
}

// 15 digits and the exponent of the first as a decimal without trailing zeros.
Decimal decimalOf15(std::uint64_t digits, int exponent10)
{
    Decimal d;
    for (int i = 14; i >= 0; --i, digits /= 10)
        d.digits[i] = static_cast<char>('0' + digits % 10);
    d.count = 15;
    d.exponent = exponent10;
    while (d.count > 1 && d.digits[d.count - 1] == '0')
        --d.count;
    return d;
}

// The magnitude rounded to 15 significant digits, a tie away from zero, worked out
// in integers: a first guess in floating point, checked against the exact value and
// moved by a unit where it is off. Only for normal magnitudes from about 1e-8 to
// 1e36, where the guess's power of ten is exact and the checks fit in 128 bits.
std::optional<Decimal> rounded15InIntegers(double magnitude)
{
    constexpr std::uint64_t kLowest = 100000000000000;  // 10^14, the smallest of 15 digits
    constexpr std::uint64_t kHighest = 999999999999999; // the largest
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (magnitude < std::numeric_limits<double>::min())
        return std::nullopt;
    int exponent2 = 0;
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(std::frexp(magnitude, &exponent2), 53));
    exponent2 -= 53;
    int exponent10 = static_cast<int>(std::floor(std::log10(magnitude)));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int scale = 14 - exponent10; // magnitude × 10^scale has 15 integer digits
        if (scale < -22 || scale > 22)
            return std::nullopt;
        const double guess = scale >= 0 ? magnitude * kTens[scale] : magnitude / kTens[-scale];
        auto rounded = static_cast<std::uint64_t>(std::llround(guess));
        if (rounded < kLowest / 10 || rounded > kHighest * 10)
            return std::nullopt;
        // rounded is right when rounded - 1/2 <= magnitude × 10^scale < rounded + 1/2.
        bool settled = false;
        for (int step = 0; step < 3 && !settled; ++step) {
            const std::optional<int> above = compareExactly(mantissa, exponent2, 10 * rounded + 5, -scale - 1);
            const std::optional<int> below = compareExactly(mantissa, exponent2, 10 * rounded - 5, -scale - 1);
            if (!above || !below)
                return std::nullopt;
            if (*above >= 0)
                ++rounded;
            else if (*below < 0)
                --rounded;
            else
                settled = true;
        }
        if (!settled)
            return std::nullopt;
        if (rounded == kLowest) {
            // The logarithm may be a unit high just below a power of ten, where the
            // rounding at the coarser scale gives the power itself.
            const std::optional<int> side = compareExactly(mantissa, exponent2, kLowest * 10, exponent10 - 15);
            if (!side)
                return std::nullopt;
            if (*side < 0) {
                --exponent10;
                continue;
            }
        }
        if (rounded < kLowest) {
            --exponent10;
            continue;
        }
        if (rounded > kHighest + 1) {
            ++exponent10;
            continue;
        }
        if (rounded == kHighest + 1) // 999999999999999.5 and above: a one of the next power
            return decimalOf15(kLowest, exponent10 + 1);
        return decimalOf15(rounded, exponent10);
    }
    return std::nullopt;
}

// The magnitude rounded to 15 significant digits as Qt's QString::number(value, 'g',
// 15) rounds it. Qt's own conversions fall back on arbitrary precision for many
// singles, which the module sends, so Qt is asked only where integers do not reach.
Decimal rounded15(double magnitude)
{
    if (const std::optional<Decimal> d = rounded15InIntegers(magnitude))
        return *d;
    return decimalOf(QByteArray::number(magnitude, 'e', 14));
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
    // Written into a buffer and made a string once: the log writes a few for every reply.
    QVarLengthArray<QChar, 40> text;
    const auto put = [&text](char c) { text.append(QLatin1Char(c)); };
    const auto putDigits = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            put(d.digits[i]);
    };
    const auto putZeros = [&](int count) {
        for (int i = 0; i < count; ++i)
            put('0');
    };
    if (value < 0)
        put('-');
    if (d.exponent < -4 || d.exponent >= 15) {
        put(d.digits[0]);
        if (d.count > 1) {
            text.append(point.constData(), point.size());
            putDigits(1, d.count);
        }
        put('E');
        if (d.exponent < 0)
            put('-');
        char exponent[8];
        const auto written = std::to_chars(exponent, exponent + sizeof exponent, std::abs(d.exponent));
        for (const char *c = exponent; c != written.ptr; ++c)
            put(*c);
    } else if (d.exponent < 0) {
        put('0');
        text.append(point.constData(), point.size());
        putZeros(-d.exponent - 1);
        putDigits(0, d.count);
    } else if (d.count > d.exponent + 1) {
        putDigits(0, d.exponent + 1);
        text.append(point.constData(), point.size());
        putDigits(d.exponent + 1, d.count);
    } else {
        putDigits(0, d.count);
        putZeros(d.exponent + 1 - d.count);
    }
    return QString(text.constData(), text.size());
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
