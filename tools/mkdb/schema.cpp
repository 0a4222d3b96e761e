/*
 * Builds and removes the qort schema on SQLite, PostgreSQL and Oracle, reached directly or through
 * ODBC. The alias is parsed first, then a ScopedConnection is opened, and the backend found for it
 * selects the script, the emptiness check and the form of the DROP statements. SQL goes through
 * ScopedConnection::Run(), which turns a failure into EOracleError. A plain SQLite alias is
 * handled as a file, which is deleted and made anew, whereas other databases are cleared object by
 * object.
 */
#include "schema.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// dropObjects() knows only these names, so a table or sequence added to the scripts must be added
// here too, or it survives a replace.
const char *const kTables[] = {"CurrentData", "CURRENTDATA35S", "ResetForDay", "ResetForMonth", "TIRV"};
const char *const kSequences[] = {"SEQCurrentData", "SEQResetForDay", "SEQResetForMonth"};

// Expects a backend already resolved by schemaBackend(); Odbc itself would end up with the Oracle
// script.
QString resourceOf(TDatabaseAlias::Backend backend)
{
    switch (backend) {
    case TDatabaseAlias::SQLite: return QStringLiteral(":/qort/db/sqlite.sql");
    case TDatabaseAlias::PostgreSQL: return QStringLiteral(":/qort/db/postgresql.sql");
    default: return QStringLiteral(":/qort/db/oracle.sql");
    }
}

// ODBC reaches any database; the one it reports decides the schema.
TDatabaseAlias::Backend schemaBackend(const TDatabaseAlias &alias, const QSqlDatabase &db)
{
    if (alias.backend != TDatabaseAlias::Odbc)
        return alias.backend;
    switch (DialectOf(db)) {
    case TSqlDialect::SQLite: return TDatabaseAlias::SQLite;
    case TSqlDialect::PostgreSQL: return TDatabaseAlias::PostgreSQL;
    // A dialect that is neither of the two above is treated as Oracle.
    default: return TDatabaseAlias::Oracle;
    }
}

// Takes the first column of the first row, so the statement should select a single number; no rows
// count as 0.
int countOf(ScopedConnection &connection, const QString &statement)
{
    const QList<QVariantList> rows = connection.Run(statement);
    return rows.isEmpty() ? 0 : rows.front().front().toInt();
}

// Counts whatever the current schema or user holds, not just qort's objects: three tables and two
// sequences give 5. One foreign table is therefore enough to make a database count as not empty.
int objectCount(ScopedConnection &connection, TDatabaseAlias::Backend backend)
{
    switch (backend) {
    case TDatabaseAlias::PostgreSQL:
        return countOf(connection, QStringLiteral("select (select count(*) from information_schema.tables where table_schema = current_schema())"
                                                  " + (select count(*) from information_schema.sequences where sequence_schema = current_schema())"));
    case TDatabaseAlias::SQLite:
        return countOf(connection, QStringLiteral("select count(*) from sqlite_master"));
    default:
        return countOf(connection, QStringLiteral("select (select count(*) from user_tables) + (select count(*) from user_sequences) from dual"));
    }
}

// Oracle knows no "if exists": a missing object's error is ignored there.
void dropObjects(ScopedConnection &connection, TDatabaseAlias::Backend backend)
{
    // The %1 stays in the pattern and is filled in with each name below. SQLite gets the last
    // form, as it has no CASCADE here.
    const QString dropTable = backend == TDatabaseAlias::Oracle       ? QStringLiteral("DROP TABLE %1 CASCADE CONSTRAINTS")
                              : backend == TDatabaseAlias::PostgreSQL ? QStringLiteral("DROP TABLE IF EXISTS %1 CASCADE")
                                                                      : QStringLiteral("DROP TABLE IF EXISTS %1");
    // SQLite's sequences are tables.
    const QString dropSequence = backend == TDatabaseAlias::Oracle       ? QStringLiteral("DROP SEQUENCE %1")
                                 : backend == TDatabaseAlias::PostgreSQL ? QStringLiteral("DROP SEQUENCE IF EXISTS %1")
                                                                         : dropTable;
    QStringList drops;
    for (const char *table : kTables)
        drops.append(dropTable.arg(QLatin1String(table)));
    for (const char *sequence : kSequences)
        drops.append(dropSequence.arg(QLatin1String(sequence)));
    for (const QString &drop : drops) {
        try {
            connection.Run(drop);
        } catch (const EOracleError &) {
            // The other backends use IF EXISTS, so a missing object is no error there and whatever
            // still fails goes on to the caller.
            if (backend != TDatabaseAlias::Oracle)
                throw;
        }
    }
}

} // namespace

ScopedConnection::ScopedConnection(const QString &alias, const QString &user, const QString &password)
{
    static int count = 0;
    // Qt keeps connections by name, and opening a second one under the same name would replace the
    // first; the counter gives qort-schema-1, qort-schema-2 and so on.
    m_name = QStringLiteral("qort-schema-%1").arg(++count);
    m_db = OpenDatabase(ParseDatabaseAlias(alias), user, password, m_name);
}

ScopedConnection::~ScopedConnection()
{
    m_db.close();
    // The handle has to be let go before removeDatabase(), because Qt warns about a connection
    // that is still in use when it is removed.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

QList<QVariantList> ScopedConnection::Run(const QString &statement, const QVariantList &values)
{
    QSqlQuery query(m_db);
    bool ok = true;
    // Without values the statement is executed directly; with values it is prepared, and they are
    // bound by position to its question marks.
    if (values.isEmpty()) {
        ok = query.exec(statement);
    } else {
        ok = query.prepare(statement);
        for (int i = 0; ok && i < values.size(); ++i)
            query.bindValue(i, values[i]);
        ok = ok && query.exec();
    }
    if (!ok)
        throw EOracleError(QStringLiteral("%1\nin the statement: %2").arg(query.lastError().text(), statement));
    // The rows are copied out, so the result outlives the query. Statements that return nothing,
    // such as CREATE or INSERT, give an empty list.
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        for (int c = 0; c < query.record().count(); ++c)
            row.append(query.value(c));
        rows.append(row);
    }
    return rows;
}

QStringList SchemaStatements(TDatabaseAlias::Backend backend)
{
    QFile file(resourceOf(backend));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EOracleError(QStringLiteral("The schema %1 is missing").arg(file.fileName()));
    // Comment lines go before the text is split, so a semicolon in them does no harm: "-- a; b"
    // followed by "CREATE TABLE t (x int);" gives one statement. The split knows nothing of SQL,
    // so the scripts must keep semicolons out of string literals and out of comments that follow
    // code on a line.
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            lines.append(line);
    QStringList statements;
    // The text after the last semicolon is usually just a line break and is left out.
    for (const QString &statement : lines.join(u'\n').split(u';'))
        if (!statement.trimmed().isEmpty())
            statements.append(statement.trimmed());
    return statements;
}

// Refuses a target that already holds something unless replace is set. With it, a SQLite file
// loses all its content, but in other databases only qort's own objects are dropped and foreign
// ones stay.
void CreateDatabase(const QString &alias, const QString &user, const QString &password,
                    const QList<int> &meterNumbers, bool replace)
{
    const TDatabaseAlias target = ParseDatabaseAlias(alias);
    if (target.backend == TDatabaseAlias::SQLite) {
        if (QFile::exists(target.database)) {
            if (!replace)
                throw EOracleError(QStringLiteral("The file '%1' exists already").arg(target.database));
            if (!QFile::remove(target.database))
                throw EOracleError(QStringLiteral("The file '%1' cannot be removed").arg(target.database));
        }
        // Creating the empty file here reports a bad path or missing rights with the system's
        // reason. The file is closed at the end of the block, before the connection opens it.
        QFile file(target.database);
        if (!file.open(QIODevice::WriteOnly))
            throw EOracleError(QStringLiteral("The file '%1' cannot be created: %2").arg(target.database, file.errorString()));
    }

    ScopedConnection connection(alias, user, password);
    const TDatabaseAlias::Backend backend = schemaBackend(target, connection.db());
    // A SQLite file made above is still empty here, so this check matters for servers and for
    // databases reached through ODBC.
    if (objectCount(connection, backend) > 0) {
        if (!replace)
            throw EOracleError(QStringLiteral("The database '%1' is not empty").arg(target.database));
        dropObjects(connection, backend);
    }
    for (const QString &statement : SchemaStatements(backend))
        connection.Run(statement);
    // Ids count from 1 in the order given: 7,12 becomes the rows 1, 7, "TIRV 7" and 2, 12, "TIRV
    // 12".
    for (int i = 0; i < meterNumbers.size(); ++i)
        connection.Run(QStringLiteral("INSERT INTO TIRV (IDTIRV, NUMBERTIRV, NOTES) VALUES (?, ?, ?)"),
            {i + 1, meterNumbers[i], QStringLiteral("TIRV %1").arg(meterNumbers[i])});
}

// For SQLite the whole file goes, and a file that is not there is no error. SQLite reached through
// ODBC takes the other path and keeps its file.
void DropAll(const QString &alias, const QString &user, const QString &password)
{
    const TDatabaseAlias target = ParseDatabaseAlias(alias);
    if (target.backend == TDatabaseAlias::SQLite) {
        if (QFile::exists(target.database) && !QFile::remove(target.database))
            throw EOracleError(QStringLiteral("The file '%1' cannot be removed").arg(target.database));
        return;
    }
    ScopedConnection connection(alias, user, password);
    dropObjects(connection, schemaBackend(target, connection.db()));
}
