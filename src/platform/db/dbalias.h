#pragma once
// The database alias of the logon picks the backend:
//   sqlite:PATH                       an SQLite file, which must exist
//   postgresql://HOST[:PORT]/DBNAME   a PostgreSQL server; HOST may be a socket folder,
//                                     percent-encoded ("%2Ftmp%2Fpg")
//   odbc:DSN                          an ODBC data source or connection string
//   anything else                     an Oracle net service name

#include "platform/db/sqlplan.h"

#include <QSqlDatabase>
#include <QString>

struct TDatabaseAlias
{
    enum Backend { SQLite, PostgreSQL, Odbc, Oracle };
    Backend backend = Oracle;
    QString driver;   // the Qt driver's name
    QString database; // file path, database name, DSN or net service name
    QString host;     // PostgreSQL only
    int port = -1;
};

// Raises EOracleError for an alias of a known scheme that does not parse.
TDatabaseAlias ParseDatabaseAlias(const QString &alias);

// Opens a connection under the given name; on failure removes it again and raises
// EOracleError. A missing SQLite file fails: opening must not create one.
QSqlDatabase OpenDatabase(const TDatabaseAlias &alias, const QString &user, const QString &password,
                          const QString &connectionName);

// The dialect of the database the driver reports; raises for one the layer cannot run.
TSqlDialect DialectOf(const QSqlDatabase &db);
