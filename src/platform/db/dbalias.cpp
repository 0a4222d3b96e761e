/*
 * Turns the alias of a logon into connection settings, opens a named Qt connection with them and
 * tells which SQL dialect is behind it. Parsing only handles text; files and servers are first
 * touched on opening. The dialect is asked of the driver, not taken from the alias, since an ODBC
 * source can lead to different databases.
 */
#include "platform/db/dbalias.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace {

// The scheme matches in either case and the rest keeps its own: "SQLite:Data.db" leaves "Data.db".
// Without a match, rest is untouched, so the caller can try the next prefix.
bool takePrefix(const QString &alias, const char *prefix, QString &rest)
{
    const QLatin1String p(prefix);
    if (!alias.startsWith(p, Qt::CaseInsensitive))
        return false;
    rest = alias.mid(p.size());
    return true;
}

QString decoded(const QString &text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

// Takes the text after the scheme; the whole alias serves the messages only. "[::1]:5433/shop"
// splits at the slash, gives port 5433, then loses its brackets: host "::1", database "shop".
TDatabaseAlias parsePostgres(const QString &alias, const QString &rest)
{
    TDatabaseAlias result;
    result.backend = TDatabaseAlias::PostgreSQL;
    result.driver = QStringLiteral("QPSQL");
    const qsizetype slash = rest.indexOf(u'/');
    QString authority = slash < 0 ? rest : rest.left(slash);
    QString name = slash < 0 ? QString() : rest.mid(slash + 1);
    // User names and options are refused rather than dropped silently: "me@host/shop" and
    // "host/shop?x=1" both raise.
    if (name.contains(u'?') || authority.contains(u'@'))
        throw EOracleError(QStringLiteral("Unsupported parts in the database alias '%1'").arg(alias));
    // A port follows the last colon, unless it is inside an IPv6 address in brackets.
    const qsizetype colon = authority.lastIndexOf(u':');
    // In "[::1]" the last colon comes before the bracket, so the port stays -1 and is left to the
    // driver. Without brackets the bracket's index is -1 and a colon always counts.
    if (colon >= 0 && colon > authority.lastIndexOf(u']')) {
        bool ok = false;
        result.port = authority.mid(colon + 1).toInt(&ok);
        if (!ok || result.port <= 0 || result.port > 65535)
            throw EOracleError(QStringLiteral("Bad port in the database alias '%1'").arg(alias));
        authority.truncate(colon);
    }
    if (authority.startsWith(u'[') && authority.endsWith(u']'))
        authority = authority.mid(1, authority.size() - 2);
    // Decoded only after the splitting, so that an encoded slash or colon is not taken for a
    // separator.
    result.host = decoded(authority);
    result.database = decoded(name);
    if (result.database.isEmpty())
        throw EOracleError(QStringLiteral("No database name in the alias '%1'").arg(alias));
    return result;
}

// Call it only when no QSqlDatabase or QSqlQuery of the connection is left in scope, as
// removeDatabase requires.
[[noreturn]] void failLogon(const QString &connectionName, const QString &message)
{
    QSqlDatabase::removeDatabase(connectionName);
    throw EOracleError(message);
}

} // namespace

TDatabaseAlias ParseDatabaseAlias(const QString &alias)
{
    QString rest;
    if (takePrefix(alias, "sqlite:", rest)) {
        if (rest.isEmpty())
            throw EOracleError(QStringLiteral("No file in the database alias '%1'").arg(alias));
        return {TDatabaseAlias::SQLite, QStringLiteral("QSQLITE"), rest, {}, -1};
    }
    if (takePrefix(alias, "postgresql://", rest) || takePrefix(alias, "postgres://", rest))
        return parsePostgres(alias, rest);
    if (takePrefix(alias, "odbc:", rest)) {
        if (rest.isEmpty())
            throw EOracleError(QStringLiteral("No data source in the database alias '%1'").arg(alias));
        return {TDatabaseAlias::Odbc, QStringLiteral("QODBC"), rest, {}, -1};
    }
    // Tested last, because the Oracle case accepts whatever other text is left.
    if (alias.trimmed().isEmpty())
        throw EOracleError(QStringLiteral("No database alias"));
    return {TDatabaseAlias::Oracle, QStringLiteral("QOCI"), alias, {}, -1};
}

QSqlDatabase OpenDatabase(const TDatabaseAlias &alias, const QString &user, const QString &password,
                          const QString &connectionName)
{
    // Both checks come before addDatabase, so raising here leaves no connection to remove.
    if (!QSqlDatabase::isDriverAvailable(alias.driver))
        throw EOracleError(QStringLiteral("The database driver %1 is not installed").arg(alias.driver));
    if (alias.backend == TDatabaseAlias::SQLite && !QFileInfo(alias.database).isFile())
        throw EOracleError(QStringLiteral("The database file '%1' does not exist").arg(alias.database));

    // Outlives the block below, whose end destroys the connection's handles before failLogon
    // removes the connection.
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(alias.driver, connectionName);
        db.setDatabaseName(alias.database);
        switch (alias.backend) {
        case TDatabaseAlias::SQLite:
            // Other sessions on the same file wait for each other instead of failing.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            break;
        case TDatabaseAlias::PostgreSQL:
            db.setHostName(alias.host);
            if (alias.port > 0)
                db.setPort(alias.port);
            // In seconds, while SQLite's timeout above is in milliseconds; both make ten seconds.
            db.setConnectOptions(QStringLiteral("connect_timeout=10"));
            [[fallthrough]];
        default:
            // PostgreSQL falls through to here for its credentials; SQLite has left the switch and
            // gets none.
            db.setUserName(user);
            db.setPassword(password);
        }
        if (db.open()) {
            // SQLite opens anything lazily; reading its catalogue proves a database.
            QSqlQuery probe(db);
            // For the other backends a successful open is enough, and the probe is not run.
            if (alias.backend != TDatabaseAlias::SQLite || probe.exec(QStringLiteral("select count(*) from sqlite_master")))
                return db;
            error = probe.lastError().text();
            // Lets go of the probe's statement before its connection closes.
            probe = QSqlQuery();
            db.close();
        } else {
            error = db.lastError().text();
        }
    }
    failLogon(connectionName, QStringLiteral("Logon to '%1' failed: %2").arg(alias.database, error));
}

// Needs an opened connection: the ODBC driver learns which database it has only by connecting.
TSqlDialect DialectOf(const QSqlDatabase &db)
{
    switch (db.driver()->dbmsType()) {
    case QSqlDriver::Oracle: return TSqlDialect::Oracle;
    case QSqlDriver::SQLite: return TSqlDialect::SQLite;
    case QSqlDriver::PostgreSQL: return TSqlDialect::PostgreSQL;
    default: throw EOracleError(QStringLiteral("The database behind '%1' is not supported").arg(db.databaseName()));
    }
}
