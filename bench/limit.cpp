// qort-limit: the collector's statements on PostgreSQL through libpq alone, each
// prepared once and run with its values as text: the least that a client can spend
// on the work that the collector sends. It sends what the collector sends, the
// meter's row of latest values looked up twice (the data set is executed, then
// opened) and, at the logon, each select twice, every row of it received one at a
// time (single-row mode) and none kept.
//
// Command line: dboptions.h (PostgreSQL only). Figures as qort-bench prints them.

#include "dboptions.h"
#include "logonselects.h"
#include "measure.h"
#include "storerun.h"

#include <QCoreApplication>

#include <libpq-fe.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "qort-limit: %s\n", qPrintable(message));
    std::_Exit(1);
}

class Connection
{
public:
    explicit Connection(const DbOptions &o)
    {
        const QByteArray host = o.host.toUtf8(), port = QByteArray::number(o.port), db = o.database.toUtf8(),
                         user = o.user.toUtf8(), password = o.password.toUtf8();
        const char *keys[] = {"host", "port", "dbname", "user", "password", nullptr};
        const char *values[] = {host.constData(), port.constData(), db.constData(), user.constData(),
                                password.constData(), nullptr};
        m_conn = PQconnectdbParams(keys, values, 0);
        if (PQstatus(m_conn) != CONNECTION_OK)
            fail(QStringLiteral("cannot connect: ") + QString::fromUtf8(PQerrorMessage(m_conn)));
    }
    ~Connection() { PQfinish(m_conn); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void Prepare(const char *name, const char *text)
    {
        check(PQprepare(m_conn, name, text, 0, nullptr), text);
    }
    // Runs a prepared statement with its values as text; the number of rows it gave.
    template <std::size_t N>
    int Run(const char *name, const std::array<QByteArray, N> &values)
    {
        std::array<const char *, N> texts;
        for (std::size_t i = 0; i < N; ++i)
            texts[i] = values[i].constData();
        return check(PQexecPrepared(m_conn, name, int(N), texts.data(), nullptr, nullptr, 0), name);
    }
    int Simple(const char *text) { return check(PQexec(m_conn, text), text); }
    // Runs a select and receives its rows one by one; their number.
    long long Stream(const char *text)
    {
        if (!PQsendQuery(m_conn, text) || !PQsetSingleRowMode(m_conn))
            fail(QString::fromUtf8(PQerrorMessage(m_conn)));
        long long rows = 0;
        while (PGresult *result = PQgetResult(m_conn)) {
            if (PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
                ++rows;
                PQclear(result);
            } else {
                check(result, text); // the closing result without rows, or the error
            }
        }
        return rows;
    }

private:
    int check(PGresult *result, const char *what)
    {
        const ExecStatusType status = PQresultStatus(result);
        const int rows = PQntuples(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const QString message = QString::fromUtf8(PQresultErrorMessage(result));
            PQclear(result);
            fail(message + QStringLiteral(" in ") + QString::fromUtf8(what));
        }
        PQclear(result);
        return rows;
    }

    PGconn *m_conn;
};

class Writes
{
public:
    Writes(Connection &c, bool autocommit) : m_c(c), m_autocommit(autocommit)
    {
        c.Prepare("day", "Insert into  ResetForDay (IDDay,NTIRV,ResetForTheDay,Date1 ) values "
                         "(nextval('SEQResetForDay'), $1, $2, $3)");
        c.Prepare("month", "Insert into  ResetForMonth (IDMonth, NTIRV, ResetForTheMonth, Date1 ) values "
                           "(nextval('SEQResetForMonth'), $1, $2, $3)");
        c.Prepare("history", "Insert into  CurrentData (IDCurrent,NTIRV, CurrentReset , ResetFromBeginningOfDay, "
                             "ResetFromBeginningOfMonth, DateCurrent ,    Notes) values "
                             "(nextval('SEQCurrentData'), $1, $2, $3, $4, $5, $6)");
        c.Prepare("lookup", "Select * from CURRENTDATA35S where IDCurrent=$1");
        c.Prepare("insert", "Insert INTO CURRENTDATA35S (IDCURRENT,IPTirv,CURRENTRESET,Resetfrombeginningofday,"
                            "Resetfrombeginningofmonth,DATECURRENT) values ($1,$2,$3,$4,$5,$6)");
        c.Prepare("update", "update CURRENTDATA35S set CURRENTRESET = $1, Resetfrombeginningofday = $2, "
                            "Resetfrombeginningofmonth= $3, DATECURRENT = $4 where IDCURRENT = $5");
    }

    void Store(const ReplyFields &f)
    {
        const QByteArray meter = QByteArray::number(f.MeterNo), date = ReadingTimeText(f).toLatin1();
        const QByteArray current = number(f.CurrentValue), day = number(f.DayValue), month = number(f.MonthValue);
        if (f.DayFlag == 1)
            write("day", std::array{meter, TotalText(f.DayValue).toLatin1(), date});
        if (f.MonthFlag == 1)
            write("month", std::array{meter, TotalText(f.MonthValue).toLatin1(), date});
        if (f.DayFlag == 0 && f.MonthFlag == 0) {
            m_c.Run("lookup", std::array{meter});
            if (m_c.Run("lookup", std::array{meter}) > 0)
                write("update", std::array{current, day, month, date, meter});
            else
                write("insert", std::array{meter, QByteArray("0"), current, day, month, date});
            write("history", std::array{meter, current, day, month, date, QByteArray(" ")});
        }
        if (f.DayFlag == 2 && f.MonthFlag == 2)
            write("history", std::array{meter, current, day, month, date, QByteArray("No Data")});
    }

private:
    // The value that the collector binds for a single: the double it widens to, exactly.
    static QByteArray number(float value) { return QByteArray::number(double(value), 'g', 17); }

    template <std::size_t N>
    void write(const char *name, const std::array<QByteArray, N> &values)
    {
        if (!m_autocommit)
            m_c.Simple("BEGIN");
        m_c.Run(name, values);
        if (!m_autocommit)
            m_c.Simple("COMMIT");
    }

    Connection &m_c;
    bool m_autocommit;
};

int store(const DbOptions &o)
{
    Connection c(o);
    Writes writes(c, o.autocommit);
    RunStore(o, [&writes](const ReplyFields &f) { writes.Store(f); });
    return 0;
}

int logon(const DbOptions &o)
{
    const double start = SteadySeconds();
    Connection c(o);
    long long rows = 0;
    for (const QString &select : LogonSelects())
        rows += c.Stream(select.toLatin1().constData());
    ReportLogon(start, rows);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const DbOptions o = ParseDbOptions(QCoreApplication::arguments());
    if (!o.sqlite.isEmpty())
        fail(QStringLiteral("PostgreSQL only"));
    if (o.mode == QLatin1String("store"))
        return store(o);
    if (o.mode == QLatin1String("logon"))
        return logon(o);
    fail(QStringLiteral("unknown mode ") + o.mode);
}
