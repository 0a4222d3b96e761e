#pragma once
// Creating and dropping qort's tables and sequences, from the schemas in db/.

#include "platform/db/dbalias.h"

#include <QList>
#include <QSqlDatabase>
#include <QVariant>
#include <QString>
#include <QStringList>

// A connection of its own, opened from an alias and removed again when this goes.
class ScopedConnection
{
public:
    ScopedConnection(const QString &alias, const QString &user, const QString &password); // raises EOracleError
    ~ScopedConnection();
    ScopedConnection(const ScopedConnection &) = delete;
    ScopedConnection &operator=(const ScopedConnection &) = delete;
    QSqlDatabase &db() { return m_db; }
    // Runs one statement, with values prepared, and returns its rows. Raises EOracleError.
    QList<QVariantList> Run(const QString &statement, const QVariantList &values = {});

private:
    QString m_name;
    QSqlDatabase m_db;
};

// The statements of the schema for the backend, in order.
QStringList SchemaStatements(TDatabaseAlias::Backend backend);

// Creates qort's tables and sequences in the database that the alias names and puts
// one TIRV row per meter number, in the order given. An SQLite file is created (its
// folder must exist); other databases must exist already. An SQLite file that exists,
// or a database that holds tables or sequences, is refused unless replace is set:
// then the file is made anew, or qort's own objects are dropped first.
// Raises EOracleError.
void CreateDatabase(const QString &alias, const QString &user, const QString &password,
                    const QList<int> &meterNumbers, bool replace = false);

// Drops qort's tables and sequences; an SQLite file is deleted.
void DropAll(const QString &alias, const QString &user, const QString &password);
