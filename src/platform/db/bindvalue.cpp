/*
 * Turns the value given to a bind variable into the QVariant that the statement receives.
 * CheckBindValue runs when a variable is set and only raises for values that cannot be bound;
 * ConvertBindValue runs at execution and makes the result from the value's kind, the declared type
 * and the SQL dialect. Both use the same helpers for integers, numbers and dates, so their limits
 * agree. A new rule that rejects values belongs in both, or a bad value is noticed only when the
 * statement runs.
 */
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
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The range is tested on the
    // rounded value and before the cast, since casting NaN or a number outside int is undefined.
    const double rounded = std::round(value);
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max())
        throw EOracleError(QStringLiteral("The value %1 is out of the integer range").arg(value));
    return static_cast<int>(rounded);
}

int textToInt(const QString &text)
{
    try {
        return StrToInt(text);
    } catch (const EConvertError &e) {
        // Rethrown as the type that RunWork catches to roll back its transaction.
        throw EOracleError(e.Message);
    }
}

double textToDouble(const QString &text)
{
    bool ok = false;
    // The user's locale goes first, so text valid in both locales takes the user's meaning. Where
    // the comma is the decimal sign, "1,5" is read here, and a text this locale refuses gets a
    // second try with the point.
    double value = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw EOracleError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

struct Clock
{
    int year, month, day, hour, minute, second;
};

// The clock reading of a date-time to whole seconds; raises when it is out of range.
Clock clockOf(TDateTime value)
{
    // A coarse limit that keeps NaN, infinities and huge numbers away from DecodeDateTime; the
    // year test below then sets the exact range, which clockText needs for its four year digits.
    if (!std::isfinite(value.Val) || std::fabs(value.Val) > 3.0e6)
        throw EOracleError(QStringLiteral("The date-time value %1 is out of range").arg(value.Val));
    Clock c;
    DecodeDateTime(value, c.year, c.month, c.day, c.hour, c.minute, c.second);
    if (c.year < 1 || c.year > 9999)
        throw EOracleError(QStringLiteral("The date-time value %1 is out of range").arg(value.Val));
    return c;
}

// "yyyy-MM-dd HH:mm:ss", written digit by digit.
QString clockText(const Clock &c)
{
    QString text(19, u'-');
    QChar *out = text.data();
    // Fills the digits from the right and pads with zeros, then steps past them and the separator:
    // 7 in two digits with '-' becomes "07-". The last call passes 0, as nothing follows the
    // seconds.
    const auto put = [&out](int value, int digits, char16_t after) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[i] = QChar(u'0' + value % 10);
        out += digits;
        if (after)
            *out++ = QChar(after);
    };
    put(c.year, 4, u'-');
    put(c.month, 2, u'-');
    put(c.day, 2, u' ');
    put(c.hour, 2, u':');
    put(c.minute, 2, u':');
    put(c.second, 2, 0);
    return text;
}

QVariant dateValue(TDateTime value, TSqlDialect dialect, const TOraclePreferences &preferences)
{
    const bool oracle = dialect == TSqlDialect::Oracle;
    // Tested before the clock is decoded. Integer and float zeros bound to a date variable arrive
    // here as well, so they also become NULL under this preference.
    if (value.Val == 0.0 && preferences.ZeroDateIsNull)
        return nullOf(oracle ? QMetaType::QDateTime : QMetaType::QString);
    const Clock c = clockOf(value);
    if (oracle)
        return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second), Qt::UTC);
    return clockText(c);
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
    // Seven digits hide the noise of widening a single: 0.1 stays "0.1". Larger numbers turn to an
    // exponent, in upper case: 12345678 becomes "1.234568E+07".
    QString text = QString::number(static_cast<double>(value), 'g', 7).toUpper();
    if (decimalSeparator != u'.')
        text.replace(u'.', decimalSeparator);
    return text;
}

void CheckBindValue(const TBindValue &value, TVariableType type)
{
    // Indexed by TVariableType, so the order must follow the enum.
    static const char *const typeNames[] = {"integer", "float", "string", "date"};
    const char *typeName = typeNames[type];
    // Results are discarded; the helpers are called for what they raise. A variable without a
    // value matches no branch and passes, as does an integer bound to anything but a date.
    if (const int *i = std::get_if<int>(&value)) {
        if (type == otDate)
            clockOf(TDateTime(*i));
    } else if (const float *f = std::get_if<float>(&value)) {
        if (type == otInteger)
            roundedToInt(*f);
        else if (type == otString && !std::isfinite(*f))
            cannotConvert("non-finite float", typeName);
        else if (type == otDate)
            clockOf(TDateTime(*f));
    } else if (const TDateTime *d = std::get_if<TDateTime>(&value)) {
        if (type == otInteger || type == otString)
            cannotConvert("date-time", typeName);
        if (type == otDate)
            clockOf(*d);
    } else if (const QString *text = std::get_if<QString>(&value)) {
        if (type == otInteger)
            textToInt(*text);
        else if (type == otFloat)
            textToDouble(*text);
        else if (type == otDate)
            cannotConvert("text", typeName);
    }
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
        // The NULL has the type a real date would have, which is text outside Oracle.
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
    // The branches above have returned or raised for the other kinds, so only text is left and
    // std::get cannot fail.
    const QString &text = std::get<QString>(value);
    switch (type) {
    case otInteger: return textToInt(text);
    case otFloat: return textToDouble(text);
    case otString: {
        if (!preferences.ConvertCRLF)
            return text;
        QString bound = text;
        // Removes each CR, not just those before LF: "a\r\nb" becomes "a\nb", and "a\rb" becomes
        // "ab".
        bound.remove(u'\r');
        return bound;
    }
    case otDate: cannotConvert("text", typeName);
    }
    cannotConvert("unknown", typeName);
}
