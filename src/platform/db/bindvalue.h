#pragma once
// Values given to bind variables, and what each declared type makes of them.

#include "platform/db/sqlplan.h"

#include <QVariant>

#include <variant>

enum TVariableType { otInteger, otFloat, otString, otDate };

struct TOraclePreferences
{
    bool ConvertCRLF = true;      // CR dropped from bound texts; fetched line breaks become CR LF
    bool TrimStringFields = true; // trailing blanks dropped from fetched texts
    bool ZeroDateIsNull = true;   // the date-time 0 binds as NULL
};

// The four kinds a value comes in; monostate for a variable never set (NULL).
using TBindValue = std::variant<std::monostate, int, float, TDateTime, QString>;

// Raises EOracleError for a value that cannot be bound to a variable of the type on
// any database; converts nothing, so that setting a variable costs no conversion.
void CheckBindValue(const TBindValue &value, TVariableType type);

// What the statement receives for the value in a variable of the type: each value is
// converted once, when it is bound. Raises EOracleError for a value that does not
// convert.
//  - a float as text: general format, at most 7 significant digits (a single's own
//    precision), with a point for SQLite and PostgreSQL, which read no other, and the
//    user's decimal separator for Oracle, whose client reads numbers that way;
//  - a date-time: whole seconds of the wall clock, no time zone; as text
//    "yyyy-MM-dd HH:mm:ss" for SQLite and PostgreSQL (QPSQL would shift a QDateTime to
//    UTC), written straight from the clock fields, and as a UTC-stamped QDateTime
//    with the same clock reading for Oracle.
QVariant ConvertBindValue(const TBindValue &value, TVariableType type, TSqlDialect dialect,
                          const TOraclePreferences &preferences);

// The general format of a single with at most 7 significant digits.
QString SingleToText(float value, QChar decimalSeparator);
