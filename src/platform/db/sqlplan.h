#pragma once
// How a statement written for Oracle runs on each database. Oracle gets the text as
// written. SQLite and PostgreSQL run one statement per call and know no PL/SQL, so an
// anonymous block "begin ... end;" becomes its statements in order, with "commit" as a
// step of its own; bind variables become positional parameters and "SEQ.nextval" the
// database's own way of drawing from a sequence. Anything else of PL/SQL raises.

#include "platform/db/oracleerror.h"

#include <QString>

#include <vector>

enum class TSqlDialect { Oracle, SQLite, PostgreSQL };

struct TPlaceholder
{
    enum Kind { Variable, SequenceValue };
    Kind kind = Variable;
    QString name;     // a variable's upper-case name with its colon; a sequence's name
    QString spelling; // as written in the text
};

struct TPlannedStep
{
    enum Kind { Statement, Commit, Rollback };
    Kind kind = Statement;
    QString text;                           // what is sent
    std::vector<TPlaceholder> placeholders; // in the order of the text
    bool namedBinding = false;              // bound by spelling, not by position
};

struct TStatementPlan
{
    bool block = false; // runs in a transaction of its own
    std::vector<TPlannedStep> steps;
};

// Raises EOracleError for a text that the dialect cannot run.
TStatementPlan PlanStatement(const QString &text, TSqlDialect dialect);

// The variable name as declared and matched: upper case, with the leading colon.
QString NormalizedVariableName(const QString &name);
