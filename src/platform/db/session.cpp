#include "platform/db/oracle.h"

#include "platform/busycursor.h"
#include "platform/db/dbalias.h"

#include <QSqlQuery>

#include <optional>

TOracleSession::TOracleSession(TComponent *AOwner) : TComponent(AOwner) {}

TOracleSession::~TOracleSession()
{
    try {
        LogOff();
    } catch (const Exception &) {
        // Nothing is left to report to while the session goes.
    }
    for (TOracleCommand *command : m_commands)
        command->m_attached = nullptr;
}

void TOracleSession::SetConnected(bool value)
{
    std::optional<TBusyCursor> busy;
    if (Cursor == crHourGlass)
        busy.emplace();
    if (value)
        LogOn();
    else
        LogOff();
}

// A session that the server has ended still looks open to the driver until a
// statement fails on it; a logon asked for then must not leave it for dead.
bool TOracleSession::ServerAnswers()
{
    QSqlQuery probe(m_db);
    return probe.exec(m_dialect == TSqlDialect::Oracle ? QStringLiteral("select 1 from dual")
                                                      : QStringLiteral("select 1"));
}

// A session on which a statement has failed is not kept, even when it still answers
// a probe: it may be one that can no longer write (an SQLite file opened read-only,
// a PostgreSQL session that began read-only), and only a fresh session recovers.
void TOracleSession::LogOn()
{
    if (Connected()) {
        if (!m_statementFailed && ServerAnswers())
            return;
        LogOff();
    }
    static unsigned sessions = 0;
    const TDatabaseAlias alias = ParseDatabaseAlias(LogonDatabase);
    const QString name = QStringLiteral("qort-session-%1").arg(++sessions);
    QSqlDatabase db = OpenDatabase(alias, LogonUsername, LogonPassword, name);
    try {
        m_dialect = DialectOf(db);
    } catch (const EOracleError &) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw;
    }
    m_db = db;
    m_connectionName = name;
    m_statementFailed = false;
    ++m_logonCount;
}

void TOracleSession::LogOff()
{
    if (!m_db.isValid())
        return;
    const std::set<TOracleCommand *> commands = m_commands;
    for (TOracleCommand *command : commands)
        command->CloseForLogoff();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

void TOracleSession::Attach(TOracleCommand *command) { m_commands.insert(command); }
void TOracleSession::Detach(TOracleCommand *command) { m_commands.erase(command); }
