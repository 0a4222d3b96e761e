#include "platform/db/bindvalue.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

[[noreturn]] void cannotConvert(const char *from, const char *to)
{
    throw EOracleError(QStringLiteral("A %1 value cannot be bound to a %2 variable")
                           .arg(QLatin1String(from), QLatin1String(to)));
}

QVariant nullOf(QMetaType::Type type) { return QVariant(QMetaType(type)); }

int roundedToInt(double value)
{
    const double rounded = std::round(value);
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max())
        throw EOracleError(QStringLiteral("The value %1 is out of the integer range").arg(value));
    return static_cast<int>(rounded);
}

double textToDouble(const QString &text)
{
    bool ok = false;
    double value = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw EOracleError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

QVariant dateValue(TDateTime value, TSqlDialect dialect, const TOraclePreferences &preferences)
{
    const QMetaType::Type kind = dialect == TSqlDialect::Oracle ? QMetaType::QDateTime : QMetaType::QString;
    if (value.Val == 0.0 && preferences.ZeroDateIsNull)
        return nullOf(kind);
    if (!std::isfinite(value.Val) || std::fabs(value.Val) > 3.0e6)
        throw EOracleError(QStringLiteral("The date-time value %1 is out of range").arg(value.Val));
    int year, month, day, hour, minute, second;
    DecodeDateTime(value, year, month, day, hour, minute, second);
    if (year < 1 || year > 9999)
        throw EOracleError(QStringLiteral("The date-time value %1 is out of range").arg(value.Val));
    const QDateTime clock(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    if (dialect == TSqlDialect::Oracle)
        return clock;
    return clock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QChar separatorFor(TSqlDialect dialect)
{
    if (dialect != TSqlDialect::Oracle)
        return u'.';
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.front();
}

} // namespace

QString SingleToText(float value, QChar decimalSeparator)
{
    QString text = QString::number(static_cast<double>(value), 'g', 7).toUpper();
    if (decimalSeparator != u'.')
        text.replace(u'.', decimalSeparator);
    return text;
}

QVariant ConvertBindValue(const TBindValue &value, TVariableType type, TSqlDialect dialect,
                          const TOraclePreferences &preferences)
{
    static const char *const typeNames[] = {"integer", "float", "string", "date"};
    const char *typeName = typeNames[type];

    if (std::holds_alternative<std::monostate>(value)) {
        switch (type) {
        case otInteger: return nullOf(QMetaType::Int);
        case otFloat: return nullOf(QMetaType::Double);
        case otString: return nullOf(QMetaType::QString);
        case otDate: return nullOf(dialect == TSqlDialect::Oracle ? QMetaType::QDateTime : QMetaType::QString);
        }
    }
    if (const int *i = std::get_if<int>(&value)) {
        switch (type) {
        case otInteger: return *i;
        case otFloat: return static_cast<double>(*i);
        case otString: return QString::number(*i);
        case otDate: return dateValue(TDateTime(*i), dialect, preferences);
        }
    }
    if (const float *f = std::get_if<float>(&value)) {
        switch (type) {
        case otInteger: return roundedToInt(*f);
        case otFloat: return static_cast<double>(*f);
        case otString:
            if (!std::isfinite(*f))
                cannotConvert("non-finite float", typeName);
            return SingleToText(*f, separatorFor(dialect));
        case otDate: return dateValue(TDateTime(*f), dialect, preferences);
        }
    }
    if (const TDateTime *d = std::get_if<TDateTime>(&value)) {
        switch (type) {
        case otFloat: return d->Val;
        case otDate: return dateValue(*d, dialect, preferences);
        default: cannotConvert("date-time", typeName);
        }
    }
    const QString &text = std::get<QString>(value);
    switch (type) {
    case otInteger:
        try {
            return StrToInt(text);
        } catch (const EConvertError &e) {
            throw EOracleError(e.Message);
        }
    case otFloat: return textToDouble(text);
    case otString: {
        if (!preferences.ConvertCRLF)
            return text;
        QString bound = text;
        bound.remove(u'\r');
        return bound;
    }
    case otDate: cannotConvert("text", typeName);
    }
    cannotConvert("unknown", typeName);
}
