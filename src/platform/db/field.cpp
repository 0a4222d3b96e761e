/*
 * Converts the data set's current cell to the integer, number, text or date asked for. Each getter
 * fetches the cell anew, settles NULL first and then chooses by the type the driver delivered,
 * since one column may arrive as a number, a text or a date depending on the backend. Text also
 * follows the preferences that the data set copied when it was opened.
 */
#include "platform/db/oracle.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

bool isIntegral(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Text is read in the C locale, so "12.50" gives 12.5 whatever the user's settings; text that
// holds no number raises instead of counting as 0.
double numberOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        bool ok = false;
        const double value = QLocale::c().toDouble(v.toString().trimmed(), &ok);
        if (!ok)
            throw EOracleError(QStringLiteral("'%1' is not a valid number").arg(v.toString()));
        return value;
    }
    bool ok = false;
    const double value = v.toDouble(&ok);
    if (!ok)
        throw EOracleError(QStringLiteral("The field value is not a number"));
    return value;
}

// Copies the clock reading without any zone conversion; milliseconds are dropped.
TDateTime fromClock(const QDateTime &clock)
{
    const QDate d = clock.date();
    const QTime t = clock.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

} // namespace

// A field stores only its column, so the same TField follows the data set from row to row.
QVariant TField::Value() const { return m_dataSet.Cell(m_column); }

bool TField::IsNull() const { return Value().isNull(); }

int TField::AsInteger() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    if (isIntegral(v)) {
        bool ok = false;
        const qlonglong value = v.toLongLong(&ok);
        if (ok && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return static_cast<int>(value);
        throw EOracleError(QStringLiteral("The value %1 is out of the integer range").arg(v.toString()));
    }
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double value = std::round(numberOf(v));
    // Written as a negated range so that NaN, which fails every comparison, raises too. The test
    // must precede the cast, which is undefined outside the range of int.
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
        throw EOracleError(QStringLiteral("The value %1 is out of the integer range").arg(v.toString()));
    return static_cast<int>(value);
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    return v.isNull() ? 0.0 : numberOf(v);
}

String TField::AsString() const
{
    const QVariant v = Value();
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(v.toDouble());
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        const TDateTime value = AsDateTime();
        return DateToStr(value) + u' ' + TimeToStr(value);
    }
    default:
        break;
    }
    QString text = v.toString();
    // Only spaces at the end go: "  ab  " becomes "  ab".
    if (m_dataSet.m_preferences.TrimStringFields) {
        qsizetype end = text.size();
        while (end > 0 && text[end - 1] == u' ')
            --end;
        text.truncate(end);
    }
    if (m_dataSet.m_preferences.ConvertCRLF) {
        // Pairs shrink to "\n" first so that each line end grows once; otherwise an existing
        // "\r\n" would turn into "\r\r\n".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\n', QStringLiteral("\r\n"));
    }
    return text;
}

// Dates come back as the clock reading they were stored with: QPSQL gives a
// timestamp without zone as local time with the same reading, SQLite gives the text.
TDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    if (v.isNull())
        return TDateTime();
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return fromClock(v.toDateTime());
    case QMetaType::QDate:
        return fromClock(v.toDate().startOfDay());
    case QMetaType::QString: {
        // Parsed as date and time apart: a local QDateTime would not exist in a
        // daylight-saving gap.
        const QString text = v.toString().trimmed();
        const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        // Ten characters are a date alone, at midnight. In "2024-03-05 14:07:09.250" the character
        // after the date is skipped, "14:07:09" is read and the fraction ignored.
        const QTime time = text.size() == 10 ? QTime(0, 0) : QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
        if (!date.isValid() || !time.isValid() || (text.size() != 10 && text.size() < 19))
            throw EOracleError(QStringLiteral("'%1' is not a valid date and time").arg(text));
        return EncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
    }
    default:
        // Any other type is taken as a number that already is a TDateTime value.
        return TDateTime(numberOf(v));
    }
}
