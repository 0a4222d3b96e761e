// qort-bench: the collector's real objects in this process, started as the program
// starts them, with the module played over the real sockets.
//
//   qort-bench store --dir D --alias A [--user U --password P] [--warmup N] [--flood N]
//                    [--window N] [--latency N]
//       replies written by a thread of its own (the simulator's frames, all four
//       kinds): a warm-up, a flood with a window of unstored replies, then one reply
//       at a time for the time from its arrival to its commit
//   qort-bench fill --alias A [--user U --password P] --rows N
//       puts N rows in each of ResetForDay and ResetForMonth
//   qort-bench logon --alias A [--user U --password P]
//       times one ConnectDatabase, and the process's peak memory after it
//   qort-bench soak --dir D --alias A [--user U --password P] --replies N
//       the collector alone; the simulator floods it (scripts/soak.sh)
//
// Ports 50 and 51 are bound: run it in a network namespace (scripts/in-netns.sh).
// Figures go to standard output, one "key value" per line.

#include "logwatch.h"
#include "measure.h"
#include "modulewriter.h"
#include "schema.h"

#include "platform/db/oracle.h"
#include "platform/ui/application.h"
#include "platform/ui/memo.h"
#include "shell/Startup.h"
#include "shell/UnitDM.h"
#include "shell/main.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

struct Options
{
    QString mode, dir, alias, user = QStringLiteral("qort"), password = QStringLiteral("qort");
    long long warmup = 300, flood = 5000, latency = 1000, replies = 1000000, rows = 100000;
    int window = 64;
};

Options parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("store, fill, logon or soak"));
    const QList<QCommandLineOption> options{
        {QStringLiteral("dir"), QStringLiteral("Working folder (QORT.cfg is written there)."), QStringLiteral("dir")},
        {QStringLiteral("alias"), QStringLiteral("Database alias."), QStringLiteral("alias")},
        {QStringLiteral("user"), QStringLiteral("Logon user."), QStringLiteral("user")},
        {QStringLiteral("password"), QStringLiteral("Logon password."), QStringLiteral("password")},
        {QStringLiteral("warmup"), QStringLiteral("Replies before the measuring."), QStringLiteral("n")},
        {QStringLiteral("flood"), QStringLiteral("Replies of the flood."), QStringLiteral("n")},
        {QStringLiteral("window"), QStringLiteral("Unstored replies during the flood, at most."), QStringLiteral("n")},
        {QStringLiteral("latency"), QStringLiteral("Replies sent one at a time."), QStringLiteral("n")},
        {QStringLiteral("replies"), QStringLiteral("Replies of the soak run."), QStringLiteral("n")},
        {QStringLiteral("rows"), QStringLiteral("Rows in each of the totals' tables."), QStringLiteral("n")},
    };
    parser.addOptions(options);
    parser.addHelpOption();
    parser.process(arguments);
    Options o;
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    o.mode = parser.positionalArguments().front();
    const auto number = [&](const char *name, auto &field) {
        if (parser.isSet(QLatin1String(name)))
            field = static_cast<std::remove_reference_t<decltype(field)>>(parser.value(QLatin1String(name)).toLongLong());
    };
    o.dir = parser.value(QStringLiteral("dir"));
    o.alias = parser.value(QStringLiteral("alias"));
    if (parser.isSet(QStringLiteral("user")))
        o.user = parser.value(QStringLiteral("user"));
    if (parser.isSet(QStringLiteral("password")))
        o.password = parser.value(QStringLiteral("password"));
    number("warmup", o.warmup);
    number("flood", o.flood);
    number("window", o.window);
    number("latency", o.latency);
    number("replies", o.replies);
    number("rows", o.rows);
    if (o.alias.isEmpty())
        parser.showHelp(2);
    return o;
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "qort-bench: %s\n", qPrintable(message));
    std::fflush(stdout);
    std::_Exit(1);
}

// The configuration file that the main window reads when it is shown: polling at
// the default period, the router on this machine.
void writeConfig(const Options &o)
{
    if (!QDir().mkpath(o.dir) || !QDir::setCurrent(o.dir))
        fail(QStringLiteral("cannot work in %1").arg(o.dir));
    QFile config(QStringLiteral("QORT.cfg"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write QORT.cfg"));
    config.write(QStringLiteral("1 %1 %2 %3 15000 127.0.0.1\n").arg(o.alias, o.user, o.password).toUtf8());
}

// Fails the run when the collector stops storing: a fault flag drops every reply.
class Stall : public QObject
{
public:
    Stall(const LogWatch &watch, int seconds) : m_watch(watch), m_limit(seconds)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_watch.Failed() > 0)
                fail(QStringLiteral("a write failed: ") + m_watch.LastFailure());
            if (m_watch.Stored() != m_seen) {
                m_seen = m_watch.Stored();
                m_quiet = 0;
            } else if (++m_quiet > m_limit) {
                fail(QStringLiteral("nothing stored for %1 s (after %2 replies)").arg(m_limit).arg(m_seen));
            }
        });
        m_timer.start(1000);
    }

private:
    const LogWatch &m_watch;
    int m_limit;
    QTimer m_timer;
    long long m_seen = -1;
    int m_quiet = 0;
};

// The router's request port: the collector's polling goes there and is not answered.
void listenForRequests(QTcpServer &server)
{
    if (!server.listen(QHostAddress::LocalHost, 50))
        fail(QStringLiteral("cannot listen on port 50: ") + server.errorString());
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket *s = server.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
    });
}

void reportRows(const Options &o)
{
    ScopedConnection db(o.alias, o.user, o.password);
    for (const char *table : {"CurrentData", "CURRENTDATA35S", "ResetForDay", "ResetForMonth"})
        Report((QByteArray("rows_") + table).constData(),
               db.Run(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).front().front().toDouble());
}

int store(const Options &o)
{
    writeConfig(o);
    Application->Initialize();
    CreateSingleObjects();

    QTcpServer requests;
    listenForRequests(requests);
    LogWatch watch;
    const long long total = o.warmup + o.flood + o.latency;
    watch.KeepTimes(static_cast<std::size_t>(total));
    ModuleWriter writer(QHostAddress::LocalHost,
                        {{o.warmup, 1}, {o.flood, o.window}, {o.latency, 1}});
    watch.OnStored = [&writer](long long) { writer.ReplyStored(); };
    Stall stall(watch, 30);

    // The connect timer logs on and opens the link within 3 s, as in the program; the
    // replies begin once the window has gone to the tray, 10 s after start, where it
    // stays in unattended running.
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        if (!writer.isRunning() && !writer.Done() && FormMain->DbConnected && FormMain->LinkOpen
            && !FormMain->Visible())
            writer.start();
        if (writer.Done())
            Application->Terminate();
    });
    step.start(20);
    Application->Run();
    writer.Finish();
    writer.wait();
    if (!writer.Error().isEmpty())
        fail(writer.Error());
    if (watch.Stored() != total || watch.Failed() != 0)
        fail(QStringLiteral("%1 of %2 replies stored, %3 failed").arg(watch.Stored()).arg(total).arg(watch.Failed()));

    const auto &sent = writer.WriteTimes();
    const auto &committed = watch.Times();
    const auto delays = [&](long long from, long long count) {
        std::vector<double> d;
        for (long long i = from; i < from + count; ++i)
            d.push_back(committed[static_cast<std::size_t>(i)] - sent[static_cast<std::size_t>(i)]);
        return d;
    };
    const ModuleWriter::PhaseResult &flood = writer.Results()[1];
    Report("replies", static_cast<double>(o.flood));
    Report("rate", static_cast<double>(o.flood) / flood.seconds);
    Report("cpu_us", (flood.processCpu - flood.writerCpu) / static_cast<double>(o.flood) * 1e6);
    const std::vector<double> flooded = delays(o.warmup, o.flood);
    Report("flood_latency_median_ms", Quantile(flooded, 0.5) * 1e3);
    Report("flood_latency_p99_ms", Quantile(flooded, 0.99) * 1e3);
    const std::vector<double> single = delays(o.warmup + o.flood, o.latency);
    Report("latency_median_ms", Quantile(single, 0.5) * 1e3);
    Report("latency_p99_ms", Quantile(single, 0.99) * 1e3);
    Report("peak_kib", static_cast<double>(StatusKiB("VmHWM")));
    reportRows(o);
    return 0;
}

int fill(const Options &o)
{
    ScopedConnection db(o.alias, o.user, o.password);
    const bool sqlite = ParseDatabaseAlias(o.alias).backend == TDatabaseAlias::SQLite;
    for (const char *table : {"ResetForDay", "ResetForMonth"}) {
        const QString t = QLatin1String(table);
        const QString value = t == QLatin1String("ResetForDay") ? QStringLiteral("RESETFORTHEDAY") : QStringLiteral("RESETFORTHEMONTH");
        const QString key = t == QLatin1String("ResetForDay") ? QStringLiteral("IDDAY") : QStringLiteral("IDMONTH");
        db.Run(QLatin1String(sqlite ? "DELETE FROM %1" : "TRUNCATE %1").arg(t));
        if (o.rows == 0)
            continue;
        if (sqlite)
            db.Run(QStringLiteral("WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < %1) "
                                  "INSERT INTO %2 (%3, %4, DATE1, NTIRV) SELECT n, n * 0.1, "
                                  "datetime('2024-01-01 00:00:00', '+' || n || ' minutes'), 1 + n % 3 FROM g")
                       .arg(o.rows).arg(t, key, value));
        else
            db.Run(QStringLiteral("INSERT INTO %2 (%3, %4, DATE1, NTIRV) SELECT nextval('SEQ%2'), g * 0.1, "
                                  "timestamp '2024-01-01' + g * interval '1 minute', 1 + g % 3 "
                                  "FROM generate_series(1, %1) g")
                       .arg(o.rows).arg(t, key, value));
    }
    if (!sqlite)
        db.Run(QStringLiteral("ANALYZE ResetForDay, ResetForMonth"));
    return 0;
}

int logon(const Options &o)
{
    Application->Initialize();
    CreateSingleObjects();
    FormMain->DbName = o.alias;
    FormMain->DbUser = o.user;
    FormMain->DbPassword = o.password;
    const double start = SteadySeconds();
    const bool ok = FormMain->ConnectDatabase();
    const double seconds = SteadySeconds() - start;
    if (!ok || !FormMain->DbConnected)
        fail(QStringLiteral("the logon failed"));
    Report("logon_ms", seconds * 1e3);
    Report("logon_peak_kib", static_cast<double>(StatusKiB("VmHWM")));
    FormMain->DisconnectDatabase();
    return 0;
}

int soak(const Options &o)
{
    writeConfig(o);
    Application->Initialize();
    CreateSingleObjects();
    Report("fd_start", OpenDescriptors());

    LogWatch watch;
    TMemo *memo = FormMain->MemoRep;
    const double start = SteadySeconds();
    double sliceStart = start;
    int maxRows = 0;
    watch.OnStored = [&](long long n) {
        if (n == 1000) {
            Report("rss_1000_kib", static_cast<double>(StatusKiB("VmRSS")));
            Report("fd_1000", OpenDescriptors());
        }
        // The line is seen as it is added, before the log is trimmed to its budget:
        // the log is looked at once the event that wrote it is over.
        if (n % 10000 == 0)
            QTimer::singleShot(0, [&] {
                maxRows = std::max(maxRows, memo->LinesCount());
            });
        if (n % 100000 == 0) {
            const double now = SteadySeconds();
            std::fprintf(stderr, "soak: %lld stored, %.0f/s over the last 100000, RSS %ld KiB\n", n,
                         100000 / (now - sliceStart), StatusKiB("VmRSS"));
            sliceStart = now;
        }
        if (n == o.replies) {
            Report("replies", static_cast<double>(n));
            Report("seconds", SteadySeconds() - start);
            Report("rss_end_kib", static_cast<double>(StatusKiB("VmRSS")));
            Report("peak_kib", static_cast<double>(StatusKiB("VmHWM")));
            Report("fd_end", OpenDescriptors());
            Report("cpu_us", ProcessCpuSeconds() / static_cast<double>(n) * 1e6);
            QTimer::singleShot(0, [&] {
                Report("memo_rows_max", std::max(maxRows, memo->LinesCount()));
                Report("memo_rows_end", memo->LinesCount());
                Report("memo_budget", memo->Height() / 12 - 1);
                Application->Terminate();
            });
        }
    };
    Stall stall(watch, 30);
    Application->Run();
    if (watch.Stored() < o.replies || watch.Failed() != 0)
        fail(QStringLiteral("%1 of %2 replies stored, %3 failed").arg(watch.Stored()).arg(o.replies).arg(watch.Failed()));
    reportRows(o);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    const Options o = parse(QCoreApplication::arguments());
    if (o.mode == QLatin1String("store"))
        return store(o);
    if (o.mode == QLatin1String("fill"))
        return fill(o);
    if (o.mode == QLatin1String("logon"))
        return logon(o);
    if (o.mode == QLatin1String("soak"))
        return soak(o);
    fail(QStringLiteral("unknown mode ") + o.mode);
}
