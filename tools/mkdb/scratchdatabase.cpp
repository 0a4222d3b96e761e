/*
 * Creates a database when a ScratchDatabase is constructed and removes it when the object goes.
 * For SQLite that is a file in a temporary folder; for PostgreSQL a new database is made over the
 * server alias, and that alias is then rewritten to point at it. CreateDatabase fills either kind.
 * Rows and Value open a fresh connection for each call, so none is held between queries.
 */
#include "scratchdatabase.h"

#include "schema.h"

#include <QCoreApplication>

#include <atomic>

namespace {

QString env(const char *name, const char *fallback = "")
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

// The alias with its database name replaced.
QString withDatabase(const QString &alias, const QString &name)
{
    // Keeps all up to the last slash: "host/main" with "t1" gives "host/t1". Without a slash the
    // name alone is left.
    return alias.left(alias.lastIndexOf(u'/') + 1) + name;
}

} // namespace

bool ScratchDatabase::PostgresConfigured() { return !qEnvironmentVariableIsEmpty("QORT_TEST_PG_ALIAS"); }

bool ScratchDatabase::PostgresRequired() { return qEnvironmentVariable("QORT_REQUIRE_PG") == QStringLiteral("1"); }

const char *ScratchDatabase::BackendName(Backend backend) { return backend == SQLite ? "sqlite" : "postgresql"; }

ScratchDatabase::ScratchDatabase(Backend backend, const QList<int> &meterNumbers) : m_backend(backend)
{
    if (backend == SQLite) {
        m_folder = std::make_unique<QTemporaryDir>();
        if (!m_folder->isValid())
            throw EOracleError(QStringLiteral("No temporary folder: %1").arg(m_folder->errorString()));
        Alias = QStringLiteral("sqlite:") + m_folder->filePath(QStringLiteral("qort.db"));
        CreateDatabase(Alias, User, Password, meterNumbers);
        return;
    }

    if (!PostgresConfigured())
        throw EOracleError(QStringLiteral("QORT_TEST_PG_ALIAS is not set"));
    m_serverAlias = env("QORT_TEST_PG_ALIAS");
    User = env("QORT_TEST_PG_USER", "qort");
    Password = env("QORT_TEST_PG_PASSWORD", "qort");
    static std::atomic<int> count = 0;
    // The process id keeps parallel test processes apart, the counter the objects within one: the
    // second in process 4711 is qort_t4711_2.
    m_databaseName = QStringLiteral("qort_t%1_%2").arg(QCoreApplication::applicationPid()).arg(++count);
    {
        ScopedConnection server(m_serverAlias, User, Password);
        // PostgreSQL will not copy a template that has other sessions; template0 takes no
        // connections, so parallel creations do not block each other that way.
        server.Run(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(m_databaseName));
    }
    Alias = withDatabase(m_serverAlias, m_databaseName);
    const QString tcp = env("QORT_TEST_PG_TCP_ALIAS");
    if (!tcp.isEmpty())
        TcpAlias = withDatabase(tcp, m_databaseName);
    try {
        CreateDatabase(Alias, User, Password, meterNumbers);
    } catch (const EOracleError &) {
        // No destructor runs for an object whose constructor throws, so the database is dropped
        // here.
        ScopedConnection(m_serverAlias, User, Password).Run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_databaseName));
        throw;
    }
}

ScratchDatabase::~ScratchDatabase()
{
    if (m_backend != PostgreSQL || m_databaseName.isEmpty())
        return;
    // An exception leaving a destructor would end the program, so a failed drop only warns.
    try {
        ScopedConnection server(m_serverAlias, User, Password);
        server.Run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_databaseName));
    } catch (const EOracleError &e) {
        qWarning("Dropping the scratch database failed: %s", e.what());
    }
}

QList<QVariantList> ScratchDatabase::Rows(const QString &statement) const
{
    return ScopedConnection(Alias, User, Password).Run(statement);
}

QVariant ScratchDatabase::Value(const QString &statement) const
{
    const QList<QVariantList> rows = Rows(statement);
    if (rows.isEmpty() || rows.front().isEmpty())
        throw EOracleError(QStringLiteral("No value from: %1").arg(statement));
    return rows.front().front();
}
