#include "platform/db/pendingresult.h"

#include <QSqlDriver>
#include <QSqlQuery>

#include <cstring>

#ifdef QORT_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

// Qt's PostgreSQL driver hands out its libpq connection; ODBC, for one, does not.
bool isLibpqDriver(const QSqlDriver *driver)
{
    if (!driver || driver->dbmsType() != QSqlDriver::PostgreSQL)
        return false;
    const char *type = driver->handle().typeName();
    return type && (std::strcmp(type, "PGconn*") == 0 || std::strcmp(type, "pg_conn*") == 0);
}

#ifdef QORT_HAVE_LIBPQ
// A cancel that comes after the statement has ended is ignored by the server, and
// PQcancel returns only once the server has taken the request, so it cannot reach
// the statement that runs next.
void cancelStatement(const QSqlDriver *driver)
{
    const QVariant handle = driver->handle();
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    if (!connection || PQtransactionStatus(connection) != PQTRANS_ACTIVE)
        return;
    PGcancel *cancel = PQgetCancel(connection);
    if (!cancel)
        return;
    char error[256];
    PQcancel(cancel, error, sizeof error); // on failure the rest is read instead
    PQfreeCancel(cancel);
}
#endif

} // namespace

void GiveBackResult(QSqlQuery &query)
{
    if (isLibpqDriver(query.driver())) {
#ifdef QORT_HAVE_LIBPQ
        cancelStatement(query.driver());
#endif
        while (query.next()) {
        }
    }
    query.finish();
}
