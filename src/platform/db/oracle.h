#pragma once
// The Oracle access components: a session, data sets and queries with bind variables,
// on Qt Sql. The alias picks the backend (see dbalias.h); on SQLite and PostgreSQL
// the layer runs the anonymous blocks itself (see sqlplan.h).

#include "platform/classes.h"
#include "platform/db/bindvalue.h"
#include "platform/db/sqlplan.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <set>
#include <vector>

class QSqlQuery;
class TOracleCommand;


class TOracleSession : public TComponent
{
public:
    explicit TOracleSession(TComponent *AOwner);
    ~TOracleSession() override;

    // Read at the next logon only.
    String LogonDatabase, LogonUsername, LogonPassword;
    TOraclePreferences Preferences;
    // The pointer while the session logs on or off.
    enum TCursor { crDefault, crHourGlass } Cursor = crDefault;

    bool Connected() const { return m_db.isValid() && m_db.isOpen(); }
    void SetConnected(bool value);

    // Valid while logged on.
    TSqlDialect Dialect() const { return m_dialect; }
    QSqlDatabase &Database() { return m_db; }
    // Changes at every logon, so that statements prepared before it are dropped.
    unsigned LogonCount() const { return m_logonCount; }
    // The server refused a statement: whatever the cause, a logon asked for from now
    // on starts a fresh session rather than keep this one.
    void StatementFailed() { m_statementFailed = true; }

    void Attach(TOracleCommand *command);
    void Detach(TOracleCommand *command);

private:
    void LogOn();
    bool ServerAnswers();
    void LogOff();

    QSqlDatabase m_db;
    QString m_connectionName;
    TSqlDialect m_dialect = TSqlDialect::Oracle;
    unsigned m_logonCount = 0;
    bool m_statementFailed = false;
    std::set<TOracleCommand *> m_commands;
};

// What data sets and queries share: the statement text, its declared variables and
// the statements prepared for it.
class TOracleCommand : public TComponent
{
public:
    explicit TOracleCommand(TComponent *AOwner);
    ~TOracleCommand() override;

    TOracleSession *Session = nullptr;
    QStringList SQL; // lines, joined by "\n" when run
    bool Optimize = true;

    // The name with or without its leading colon.
    void DeclareVariable(const String &name, TVariableType type);
    void SetVariable(const String &name, int value);
    void SetVariable(const String &name, float value);
    void SetVariable(const String &name, TDateTime value);
    void SetVariable(const String &name, const String &value);
    void SetVariable(const String &name, const char *value) { SetVariable(name, String::fromUtf8(value)); }

    // The session logs off: results and prepared statements go.
    virtual void CloseForLogoff();

protected:
    TOracleSession &LiveSession(); // raises unless logged on
    // The plan for the current text on the session's database; raises unless logged on.
    const TStatementPlan &Plan();
    // The values for the step's placeholders, each converted for the session's
    // database; on SQLite a sequence's placeholder draws its next number.
    std::vector<QVariant> Bindings(const TPlannedStep &step);
    // Runs one step with the values; a result stays pending in the returned query.
    QSqlQuery &Execute(const TPlannedStep &step, const std::vector<QVariant> &values);
    // Runs the text; a single statement's result stays pending in the returned query,
    // a block returns none.
    QSqlQuery *Run();
    void ReleasePrepared();
    // Marks the session and raises the query's error.
    [[noreturn]] void Fail(const QSqlQuery &query, const QString &text);
    // Ends reading the query's result: gives the rest of it back unless it has been
    // read to its end, and raises the error the reading met, if any.
    void EndResult(QSqlQuery &query, bool atEnd);

private:
    friend class TOracleSession;
    struct Variable
    {
        TVariableType type;
        TBindValue value;
    };
    struct NamedVariable
    {
        QString name; // upper-case, with its colon
        Variable variable;
    };
    // A command has a handful of variables, looked up a dozen times for every reply
    // stored: a search through a few names is quicker than a tree's comparisons.
    using Variables = std::vector<NamedVariable>;
    struct SequenceSteps
    {
        TPlannedStep draw, trim;
    };
    Variable *FindVariable(const String &name); // nullptr when not declared
    void Set(const String &name, const TBindValue &value);
    QSqlQuery &Prepared(const QString &text, bool prepare);
    QVariant NextSequenceValue(const QString &sequence);
    QVariant BindingOf(const TPlaceholder &placeholder, TSqlDialect dialect) const;
    void RunBlock(const TStatementPlan &plan);
    void RunWork(const std::vector<TPlannedStep> &steps, std::size_t first, std::size_t last, bool undo);

    Variables m_variables;
    TOracleSession *m_attached = nullptr;
    unsigned m_preparedAt = 0;
    QStringList m_planLines; // SQL as planned: shares SQL's data until SQL changes
    QString m_planText;
    TSqlDialect m_planDialect = TSqlDialect::Oracle;
    TStatementPlan m_plan;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared; // by the text sent, prepared or not
    std::map<QString, SequenceSteps> m_sequenceSteps;          // by the sequence's name (SQLite)
};

class TOracleDataSet;

// A column of the data set's current row.
class TField
{
public:
    TField(const TOracleDataSet &dataSet, int column) : m_dataSet(dataSet), m_column(column) {}
    bool IsNull() const;
    int AsInteger() const;  // NULL gives 0, a fraction rounds to the nearest
    double AsFloat() const; // NULL gives 0
    String AsString() const;
    TDateTime AsDateTime() const; // NULL gives 0

private:
    QVariant Value() const;
    const TOracleDataSet &m_dataSet;
    int m_column;
};

// Reads its rows forward from the server as the program moves onto them, ReadBuffer
// rows at a time, and keeps only the rows of the latest read. No result is left in
// progress on the connection between calls: the rest of it is given back at once
// (an unfinished read would hold a snapshot, and on SQLite a lock, for as long as
// the data set stays open), and a move past the rows read runs the select again,
// with the values it was opened with, and reads on from there.
class TOracleDataSet : public TOracleCommand
{
public:
    explicit TOracleDataSet(TComponent *AOwner);
    ~TOracleDataSet() override;

    int ReadBuffer = 25;         // rows read from the server at a time

    bool Active() const { return m_active; }
    void SetActive(bool value);
    void ExecSQL();

    void First();
    void Next();
    bool Eof() const { return !m_active || m_eof; }
    // The rows of the result: unless the latest read holds all of them, the select
    // runs again to count them, and none is kept.
    int RecordCount();
    TField *FieldByName(const String &name);

    void CloseForLogoff() override;

private:
    friend class TField;
    using Row = std::vector<QVariant>;
    struct Rows
    {
        std::vector<Row> rows;
        bool more = false; // the result goes on after them
    };
    void Open();
    void Close();
    // A fresh run of the select as opened: skips `from` rows and keeps ReadBuffer rows.
    Rows Read(std::size_t from, QStringList *columns = nullptr);
    std::size_t BufferRows() const { return ReadBuffer > 0 ? static_cast<std::size_t>(ReadBuffer) : 1; }
    QVariant Cell(int column) const;

    bool m_active = false;
    bool m_eof = true;
    std::size_t m_row = 0;        // the current row's place in the result
    std::size_t m_rowsStart = 0;  // the place of m_rows.front()
    std::vector<Row> m_rows;      // the latest rows read
    bool m_more = false;          // the result goes on after m_rows
    TPlannedStep m_select;        // the statement as opened,
    std::vector<QVariant> m_values; // and its values
    QStringList m_columns;
    std::vector<std::unique_ptr<TField>> m_fields;
    TOraclePreferences m_preferences; // the session's, when opened
};

class TOracleQuery : public TOracleCommand
{
public:
    explicit TOracleQuery(TComponent *AOwner);
    void Execute();
};
