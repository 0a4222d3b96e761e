#pragma once
// A qort database made afresh for one test and dropped after it: an SQLite file in a
// temporary folder, or a database of its own on the PostgreSQL server that
// QORT_TEST_PG_ALIAS names (scripts/pg.sh starts one), so that tests run in parallel.

#include "platform/db/dbalias.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class ScratchDatabase
{
public:
    enum Backend { SQLite, PostgreSQL };

    // Raises EOracleError when it cannot be made (PostgreSQL not configured, too).
    explicit ScratchDatabase(Backend backend, const QList<int> &meterNumbers = {});
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    // The logon values for the database layer. On PostgreSQL the alias reaches the
    // server through its Unix socket when pg.sh started it, which also works from
    // inside a private network namespace; TcpAlias through 127.0.0.1.
    QString Alias, User, Password, TcpAlias;
    Backend backend() const { return m_backend; }

    // Runs one statement on a connection of its own, past the layer, and returns the
    // rows of its result. Raises EOracleError.
    QList<QVariantList> Rows(const QString &statement) const;
    QVariant Value(const QString &statement) const; // first column of the first row

    static bool PostgresConfigured(); // QORT_TEST_PG_ALIAS is set
    static bool PostgresRequired();   // QORT_REQUIRE_PG=1: a missing server fails tests
    static const char *BackendName(Backend backend);

private:
    Backend m_backend;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_serverAlias;  // where the scratch database was created from
    QString m_databaseName; // PostgreSQL only
};

// In a test function: skips the current row when its backend is PostgreSQL and no
// server is configured, or fails it when QORT_REQUIRE_PG=1. Needs <QTest>.
#define QORT_REQUIRE_BACKEND(backend)                                                          \
    do {                                                                                        \
        if ((backend) == ScratchDatabase::PostgreSQL && !ScratchDatabase::PostgresConfigured()) { \
            if (ScratchDatabase::PostgresRequired())                                            \
                QFAIL("QORT_REQUIRE_PG=1 but QORT_TEST_PG_ALIAS is not set");                  \
            QSKIP("PostgreSQL is not configured: set QORT_TEST_PG_ALIAS (scripts/pg.sh start)"); \
        }                                                                                       \
    } while (false)
