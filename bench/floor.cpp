// qort-floor: the least a program can do to store the benchmark's replies: Qt Sql
// directly, statements prepared once, and the same writes as the collector with the
// same commits: each write in a transaction of its own, the meter's row of latest
// values looked up before it is inserted or updated.
//
//   qort-floor store (--sqlite FILE | --pg-host H --pg-port P --pg-db D) [--user U --password P]
//                    [--warmup N] [--flood N] [--latency N]
//   qort-floor logon (same connection options) [--runs N]
//
// The replies are the collector's (ReplyStream), in the same three phases, so that
// both leave the same rows; figures as qort-bench prints them.

#include "measure.h"
#include "replystream.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "qort-floor: %s\n", qPrintable(message));
    std::_Exit(1);
}

struct Options
{
    QString mode, sqlite, host, database, user = QStringLiteral("qort"), password = QStringLiteral("qort");
    int port = -1, runs = 5;
    long long warmup = 300, flood = 5000, latency = 1000;
};

Options parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("store or logon"));
    const QList<QCommandLineOption> options{
        {QStringLiteral("sqlite"), QStringLiteral("SQLite file."), QStringLiteral("file")},
        {QStringLiteral("pg-host"), QStringLiteral("PostgreSQL host or socket folder."), QStringLiteral("host")},
        {QStringLiteral("pg-port"), QStringLiteral("PostgreSQL port."), QStringLiteral("port")},
        {QStringLiteral("pg-db"), QStringLiteral("PostgreSQL database."), QStringLiteral("name")},
        {QStringLiteral("user"), QStringLiteral("User."), QStringLiteral("user")},
        {QStringLiteral("password"), QStringLiteral("Password."), QStringLiteral("password")},
        {QStringLiteral("warmup"), QStringLiteral("Replies before the measuring."), QStringLiteral("n")},
        {QStringLiteral("flood"), QStringLiteral("Replies timed for the rate."), QStringLiteral("n")},
        {QStringLiteral("latency"), QStringLiteral("Replies timed one by one."), QStringLiteral("n")},
        {QStringLiteral("runs"), QStringLiteral("Logons timed."), QStringLiteral("n")},
    };
    parser.addOptions(options);
    parser.addHelpOption();
    parser.process(arguments);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    Options o;
    o.mode = parser.positionalArguments().front();
    o.sqlite = parser.value(QStringLiteral("sqlite"));
    o.host = parser.value(QStringLiteral("pg-host"));
    o.database = parser.value(QStringLiteral("pg-db"));
    if (parser.isSet(QStringLiteral("pg-port")))
        o.port = parser.value(QStringLiteral("pg-port")).toInt();
    if (parser.isSet(QStringLiteral("user")))
        o.user = parser.value(QStringLiteral("user"));
    if (parser.isSet(QStringLiteral("password")))
        o.password = parser.value(QStringLiteral("password"));
    for (auto [name, field] : {std::pair{"warmup", &o.warmup}, {"flood", &o.flood}, {"latency", &o.latency}})
        if (parser.isSet(QLatin1String(name)))
            *field = parser.value(QLatin1String(name)).toLongLong();
    if (parser.isSet(QStringLiteral("runs")))
        o.runs = parser.value(QStringLiteral("runs")).toInt();
    if (o.sqlite.isEmpty() == o.database.isEmpty())
        parser.showHelp(2);
    return o;
}

QSqlDatabase open(const Options &o)
{
    static int connections = 0;
    const QString name = QStringLiteral("floor-%1").arg(++connections);
    QSqlDatabase db;
    if (!o.sqlite.isEmpty()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(o.sqlite);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(o.host);
        db.setPort(o.port);
        db.setDatabaseName(o.database);
        db.setUserName(o.user);
        db.setPassword(o.password);
    }
    if (!db.open())
        fail(QStringLiteral("cannot open the database: ") + db.lastError().text());
    return db;
}

void close(QSqlDatabase &db)
{
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

class Statement
{
public:
    Statement(const QSqlDatabase &db, const QString &text) : m_query(db)
    {
        m_query.setForwardOnly(true);
        if (!m_query.prepare(text))
            fail(m_query.lastError().text() + QStringLiteral(" in ") + text);
    }
    // Binds the values in order and runs the statement.
    QSqlQuery &Run(const QVariantList &values)
    {
        for (qsizetype i = 0; i < values.size(); ++i)
            m_query.bindValue(static_cast<int>(i), values[i]);
        if (!m_query.exec())
            fail(m_query.lastError().text() + QStringLiteral(" in ") + m_query.lastQuery());
        return m_query;
    }
    QVariant lastInsertId() const { return m_query.lastInsertId(); }
    void finish() { m_query.finish(); }

private:
    QSqlQuery m_query;
};

// The collector's writes on one database.
class Writes
{
public:
    explicit Writes(QSqlDatabase &db) : m_db(db), m_sqlite(db.driverName() == QLatin1String("QSQLITE"))
    {
        const auto id = [this](const char *sequence) {
            return m_sqlite ? QStringLiteral("?") : QStringLiteral("nextval('%1')").arg(QLatin1String(sequence));
        };
        m_day = std::make_unique<Statement>(
            db, QStringLiteral("Insert into ResetForDay (IDDay,NTIRV,ResetForTheDay,Date1) values (%1, ?, ?, ?)").arg(id("SEQResetForDay")));
        m_month = std::make_unique<Statement>(
            db, QStringLiteral("Insert into ResetForMonth (IDMonth,NTIRV,ResetForTheMonth,Date1) values (%1, ?, ?, ?)").arg(id("SEQResetForMonth")));
        m_history = std::make_unique<Statement>(
            db, QStringLiteral("Insert into CurrentData (IDCurrent,NTIRV,CurrentReset,ResetFromBeginningOfDay,"
                               "ResetFromBeginningOfMonth,DateCurrent,Notes) values (%1, ?, ?, ?, ?, ?, ?)").arg(id("SEQCurrentData")));
        m_lookUp = std::make_unique<Statement>(db, QStringLiteral("Select * from CURRENTDATA35S where IDCurrent=?"));
        m_insertLatest = std::make_unique<Statement>(
            db, QStringLiteral("Insert INTO CURRENTDATA35S (IDCURRENT,IPTirv,CURRENTRESET,Resetfrombeginningofday,"
                               "Resetfrombeginningofmonth,DATECURRENT) values (?,?,?,?,?,?)"));
        m_updateLatest = std::make_unique<Statement>(
            db, QStringLiteral("update CURRENTDATA35S set CURRENTRESET = ?, Resetfrombeginningofday = ?, "
                               "Resetfrombeginningofmonth = ?, DATECURRENT = ? where IDCURRENT = ?"));
        if (m_sqlite)
            for (const char *sequence : {"SEQResetForDay", "SEQResetForMonth", "SEQCurrentData"}) {
                const QString s = QLatin1String(sequence);
                m_draw[s] = std::make_unique<Statement>(db, QStringLiteral("insert into %1 default values").arg(s));
                m_trim[s] = std::make_unique<Statement>(db, QStringLiteral("delete from %1 where rowid < ?").arg(s));
            }
    }

    void Store(const ReplyFields &f)
    {
        const QString date = QDateTime(QDate(1900 + f.Year, f.Month, f.Day), QTime(f.Hour, f.Minute, f.Second))
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QVariant meter = f.MeterNo;
        const QVariant current = double(f.CurrentValue), day = double(f.DayValue), month = double(f.MonthValue);
        if (f.DayFlag == 1)
            write("SEQResetForDay", *m_day, {meter, text(f.DayValue), date});
        if (f.MonthFlag == 1)
            write("SEQResetForMonth", *m_month, {meter, text(f.MonthValue), date});
        if (f.DayFlag == 0 && f.MonthFlag == 0) {
            const bool found = m_lookUp->Run({meter}).next();
            m_lookUp->finish();
            if (found)
                write(nullptr, *m_updateLatest, {current, day, month, date, meter});
            else
                write(nullptr, *m_insertLatest, {meter, QStringLiteral("0"), current, day, month, date});
            write("SEQCurrentData", *m_history, {meter, current, day, month, date, QStringLiteral(" ")});
        }
        if (f.DayFlag == 2 && f.MonthFlag == 2)
            write("SEQCurrentData", *m_history, {meter, current, day, month, date, QStringLiteral("No Data")});
    }

private:
    static QString text(float value) { return QString::number(double(value), 'g', 7).toUpper(); }

    // One write, committed by itself; on SQLite the key is drawn from the sequence's table.
    void write(const char *sequence, Statement &statement, QVariantList values)
    {
        if (!m_db.transaction())
            fail(m_db.lastError().text());
        if (m_sqlite && sequence) {
            const QString s = QLatin1String(sequence);
            Statement &draw = *m_draw[s];
            draw.Run({});
            const QVariant key = draw.lastInsertId();
            draw.finish();
            m_trim[s]->Run({key}).finish();
            values.prepend(key);
        }
        statement.Run(values).finish();
        if (!m_db.commit())
            fail(m_db.lastError().text());
    }

    QSqlDatabase &m_db;
    bool m_sqlite;
    std::unique_ptr<Statement> m_day, m_month, m_history, m_lookUp, m_insertLatest, m_updateLatest;
    std::map<QString, std::unique_ptr<Statement>> m_draw, m_trim;
};

int store(const Options &o)
{
    QSqlDatabase db = open(o);
    {
        Writes writes(db);
        ReplyStream stream(BenchMeters());
        for (long long i = 0; i < o.warmup; ++i)
            writes.Store(stream.Next());

        const double start = SteadySeconds();
        const double cpu = ProcessCpuSeconds();
        for (long long i = 0; i < o.flood; ++i)
            writes.Store(stream.Next());
        const double seconds = SteadySeconds() - start;
        const double cpuUs = (ProcessCpuSeconds() - cpu) / static_cast<double>(o.flood) * 1e6;

        std::vector<double> delays;
        delays.reserve(static_cast<std::size_t>(o.latency));
        for (long long i = 0; i < o.latency; ++i) {
            const ReplyFields f = stream.Next();
            const double t = SteadySeconds();
            writes.Store(f);
            delays.push_back(SteadySeconds() - t);
        }
        Report("replies", static_cast<double>(o.flood));
        Report("rate", static_cast<double>(o.flood) / seconds);
        Report("cpu_us", cpuUs);
        Report("latency_median_ms", Quantile(delays, 0.5) * 1e3);
        Report("latency_p99_ms", Quantile(delays, 0.99) * 1e3);
        Report("peak_kib", static_cast<double>(StatusKiB("VmHWM")));
    }
    close(db);
    return 0;
}

// Logging on and fetching every row of the three tables that the collector opens.
int logon(const Options &o)
{
    std::vector<double> times;
    long long rows = 0;
    for (int run = 0; run < o.runs; ++run) {
        const double start = SteadySeconds();
        QSqlDatabase db = open(o);
        rows = 0;
        {
            std::vector<std::vector<QVariant>> kept;
            for (const char *select : {"Select * from CurrentData  where NTIRV = -1", "Select * from ResetForDay",
                                       "Select * from ResetForMonth"}) {
                QSqlQuery query(db);
                query.setForwardOnly(true);
                if (!query.exec(QLatin1String(select)))
                    fail(query.lastError().text());
                const int columns = query.record().count();
                while (query.next()) {
                    std::vector<QVariant> row;
                    row.reserve(static_cast<std::size_t>(columns));
                    for (int c = 0; c < columns; ++c)
                        row.push_back(query.value(c));
                    kept.push_back(std::move(row));
                    ++rows;
                }
            }
        }
        times.push_back(SteadySeconds() - start);
        close(db);
    }
    Report("logon_rows", static_cast<double>(rows));
    Report("logon_first_ms", times.front() * 1e3);
    Report("logon_median_ms", Quantile(times, 0.5) * 1e3);
    Report("logon_peak_kib", static_cast<double>(StatusKiB("VmHWM")));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Options o = parse(QCoreApplication::arguments());
    if (o.mode == QLatin1String("store"))
        return store(o);
    if (o.mode == QLatin1String("logon"))
        return logon(o);
    fail(QStringLiteral("unknown mode ") + o.mode);
}
