#include "platform/db/pendingresult.h"

#include <QSqlDriver>
#include <QSqlQuery>

#include <cstring>

#ifdef QORT_HAVE_LIBPQ
#include <libpq-fe.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif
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
// The few calls of libpq that a cancel needs, taken from the libpq that Qt's driver
// has loaded, and only from that one: linking the program with libpq would load it,
// and the fifteen libraries it needs, at every start, for SQLite too.
struct Libpq
{
    decltype(&PQtransactionStatus) transactionStatus = nullptr;
    decltype(&PQgetCancel) getCancel = nullptr;
    decltype(&PQcancel) cancel = nullptr;
    decltype(&PQfreeCancel) freeCancel = nullptr;
};

template <typename Function>
void resolve(Function &function, void *library, const char *name)
{
#ifdef _WIN32
    // Through void (*)(), which a cast from FARPROC may go to without a warning.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(library), name)));
#else
    function = reinterpret_cast<Function>(dlsym(library, name));
#endif
}

const Libpq *loadedLibpq()
{
    static const Libpq calls = [] {
        Libpq found;
#ifdef _WIN32
        void *library = GetModuleHandleW(L"libpq.dll");
#else
        void *library = dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            library = dlopen("libpq.5.dylib", RTLD_LAZY | RTLD_NOLOAD);
#endif
        if (library) {
            resolve(found.transactionStatus, library, "PQtransactionStatus");
            resolve(found.getCancel, library, "PQgetCancel");
            resolve(found.cancel, library, "PQcancel");
            resolve(found.freeCancel, library, "PQfreeCancel");
        }
        return found;
    }();
    return calls.transactionStatus && calls.getCancel && calls.cancel && calls.freeCancel ? &calls : nullptr;
}

// A cancel that comes after the statement has ended is ignored by the server, and
// PQcancel returns only once the server has taken the request, so it cannot reach
// the statement that runs next.
void cancelStatement(const QSqlDriver *driver)
{
    const Libpq *libpq = loadedLibpq();
    const QVariant handle = driver->handle();
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    if (!libpq || !connection || libpq->transactionStatus(connection) != PQTRANS_ACTIVE)
        return;
    PGcancel *cancel = libpq->getCancel(connection);
    if (!cancel)
        return;
    char error[256];
    libpq->cancel(cancel, error, sizeof error); // on failure the rest is read instead
    libpq->freeCancel(cancel);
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
