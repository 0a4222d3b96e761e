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
    // Nothing is ever left uncommitted between calls, so there is nothing to roll back.
    bool RollbackOnDisconnect = false;
    // The pointer while the session logs on or off.
    enum TCursor { crDefault, crHourGlass } Cursor = crDefault;

    bool Connected() const { return m_db.isValid() && m_db.isOpen(); }
    void SetConnected(bool value);

    // Valid while logged on.
    TSqlDialect Dialect() const { return m_dialect; }
    QSqlDatabase &Database() { return m_db; }
    // Changes at every logon, so that statements prepared before it are dropped.
    unsigned LogonCount() const { return m_logonCount; }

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

    // The name as the form writes it, with or without its leading colon.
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
    // Runs the text; a single statement's result stays in the returned query, a block
    // returns none.
    QSqlQuery *Run();
    void ReleasePrepared();

private:
    friend class TOracleSession;
    struct Variable
    {
        TVariableType type;
        TBindValue value;
    };
    void Set(const String &name, const TBindValue &value);
    QSqlQuery &Prepared(const QString &text);
    QVariant NextSequenceValue(const QString &sequence);
    QVariant BindingOf(const TPlaceholder &placeholder, TSqlDialect dialect) const;
    QSqlQuery *RunStep(const TPlannedStep &step);
    void RunBlock(const TStatementPlan &plan);

    std::map<QString, Variable> m_variables; // by upper-case name with its colon
    TOracleSession *m_attached = nullptr;
    unsigned m_preparedAt = 0;
    QString m_planText;
    TSqlDialect m_planDialect = TSqlDialect::Oracle;
    TStatementPlan m_plan;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared; // by the text sent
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

class TOracleDataSet : public TOracleCommand
{
public:
    explicit TOracleDataSet(TComponent *AOwner);
    ~TOracleDataSet() override;

    int ReadBuffer = 25; // all rows are fetched at once anyway
    bool QueryAllRecords = true;

    bool Active() const { return m_active; }
    void SetActive(bool value);
    void ExecSQL();

    void First();
    void Next();
    bool Eof() const { return !m_active || m_eof; }
    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    TField *FieldByName(const String &name);

    void CloseForLogoff() override;

private:
    friend class TField;
    void Open();
    void Close();
    QVariant Cell(int column) const;

    bool m_active = false;
    bool m_eof = true;
    std::size_t m_row = 0;
    QStringList m_columns;
    std::vector<std::vector<QVariant>> m_rows;
    std::vector<std::unique_ptr<TField>> m_fields;
    TOraclePreferences m_preferences; // the session's, when opened
};

class TOracleQuery : public TOracleCommand
{
public:
    explicit TOracleQuery(TComponent *AOwner);
    bool Threaded = false; // every call waits for the server anyway
    void Execute();
};
