#include "platform/sysutils.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cmath>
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

String FloatToStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // The C general format with 15 digits, written as the Windows runtime writes it:
    // an upper-case E without '+' or leading zeros, and the system's decimal separator.
    QString text = QString::number(value, 'g', 15);
    const qsizetype e = text.indexOf(u'e');
    if (e >= 0) {
        QString mantissa = text.left(e);
        int exponent = text.mid(e + 1).toInt();
        text = mantissa + u'E' + QString::number(exponent);
    }
    const QString point = QLocale::system().decimalPoint();
    if (point != QStringLiteral("."))
        text.replace(u'.', point);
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
    const QDateTime now = QDateTime::currentDateTime();
    const double days = static_cast<double>(kEpoch.daysTo(now.date()));
    const double time = now.time().msecsSinceStartOfDay() / 86400000.0;
    return TDateTime(days + time);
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

String TimeToStr(TDateTime value)
{
    // Qt's long time format ends with the zone ("t"); the Windows one has none.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(u't');
    format = format.trimmed();
    return QLocale::system().toString(clockReading(value).time, format);
}

String DateToStr(TDateTime value)
{
    return QLocale::system().toString(clockReading(value).date, QLocale::ShortFormat);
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
