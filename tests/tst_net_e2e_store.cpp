// The real qort binary with the module simulator: the collector logs on, opens the
// link, polls every meter of its table and stores what the simulator sent, value
// for value; and, stopped as a service stop or a shutdown stops it (SIGTERM,
// SIGINT, SIGHUP) at random moments while it stores a flood of readings, it ends
// as the window's close ends it, with exit code 0, and the reply it was storing
// is stored whole, so that each meter's row of latest values is its latest
// history row.

#include "scratchdatabase.h"
#include "support/qorttest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>

namespace {

QString binary(const char *path) { return QStringLiteral(QORT_BINARY_DIR "/") + QLatin1String(path); }

// A stored or recorded number compared to its last bit.
QString number(const QVariant &v) { return QString::number(v.toDouble(), 'g', 17); }

// The configuration file in dir for the database and a polling period, with the
// simulator's address for the router's.
bool writeConfiguration(const ScratchDir &dir, const ScratchDatabase &db, int periodMs)
{
    QFile config(dir.file(QStringLiteral("QORT.cfg")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // SQLite takes any user and password, but the file needs a token for each.
    const QString user = db.User.isEmpty() ? QStringLiteral("qort") : db.User;
    const QString password = db.Password.isEmpty() ? QStringLiteral("qort") : db.Password;
    const QString line = QStringLiteral("1 %1 %2 %3 %4 127.0.0.1\n").arg(db.Alias, user, password).arg(periodMs);
    return config.write(line.toUtf8()) > 0;
}

struct Child
{
    QProcess process;
    Child(const QString &program, const QStringList &arguments, const QString &dir)
    {
        process.setWorkingDirectory(dir);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

class EndToEndStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(WaitForSystemTray());
        QVERIFY2(QFile::exists(binary("qort")), "build the qort target first");
        QVERIFY2(QFile::exists(binary("tools/zelvasim/zelva-sim")), "build the zelva-sim target first");
    }

    void everyMeterIsPolledAndItsReadingsStoredExactly()
    {
        const QList<int> meters{3, 5, 200};
        ScratchDatabase db(ScratchDatabase::SQLite, meters);
        ScratchDir dir;
        QVERIFY(writeConfiguration(dir, db, 300));
        const QString record = dir.file(QStringLiteral("sent.txt"));
        const int replies = 2 * static_cast<int>(meters.size());

        Child simulator(binary("tools/zelvasim/zelva-sim"),
                        {"--address", "127.0.0.1", "--collector", "127.0.0.1", "--record", record}, dir.path());
        QVERIFY(simulator.process.waitForStarted());
        Child collector(binary("qort"), {}, dir.path());
        QVERIFY(collector.process.waitForStarted());

        // Logon and link come at the first connect tick, 3 s after start; polling
        // then takes a second and 300 ms a meter. The collector is stopped first, so
        // that the simulator's record holds every reply that could have been stored.
        const auto storedRows = [&db] {
            try {
                return db.Value(QStringLiteral("SELECT COUNT(*) FROM CurrentData")).toInt();
            } catch (const Exception &) {
                return 0; // the collector is writing just now
            }
        };
        QVERIFY(QTest::qWaitFor([&] { return storedRows() >= replies; }, 30000));
        collector.process.kill();
        QVERIFY(collector.process.waitForFinished(5000));
        simulator.process.terminate();
        QVERIFY(simulator.process.waitForFinished(5000));
        QCOMPARE(simulator.process.exitCode(), 0);

        QFile sent(record);
        QVERIFY(sent.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList expected;
        QStringList latestOf; // for each line, the row of latest values it makes
        QSet<int> polled;
        for (const QString &line : QString::fromUtf8(sent.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(u'\t');
            QCOMPARE(f.size(), 7);
            QCOMPARE(f[2] + f[3], QStringLiteral("00")); // current readings
            const QString values = number(f[4]) + u'|' + number(f[5]) + u'|' + number(f[6]);
            expected << f[0] + u'|' + values + u'|' + f[1] + u'|' + u' ';
            latestOf << f[0] + QStringLiteral("|0|") + values + u'|' + f[1];
            polled << f[0].toInt();
        }
        QCOMPARE(polled, QSet<int>(meters.begin(), meters.end()));

        QStringList stored;
        for (const QVariantList &r : db.Rows(QStringLiteral(
                 "SELECT NTIRV, CURRENTRESET, RESETFROMBEGINNINGOFDAY, RESETFROMBEGINNINGOFMONTH, DATECURRENT, Notes "
                 "FROM CurrentData ORDER BY IDCURRENT")))
            stored << r[0].toString() + u'|' + number(r[1]) + u'|' + number(r[2]) + u'|' + number(r[3]) + u'|'
                    + r[4].toString() + u'|' + r[5].toString();
        // What was on its way when the collector stopped is not stored, and nothing else is missing.
        QVERIFY(stored.size() >= replies);
        QVERIFY(expected.size() - stored.size() <= 2);
        QCOMPARE(stored, expected.mid(0, stored.size()));
        QMap<int, QString> latest;
        for (qsizetype i = 0; i < stored.size(); ++i)
            latest[latestOf[i].section(u'|', 0, 0).toInt()] = latestOf[i];

        QStringList latestRows;
        for (const QVariantList &r : db.Rows(QStringLiteral(
                 "SELECT IDCURRENT, IPTirv, CURRENTRESET, Resetfrombeginningofday, Resetfrombeginningofmonth, "
                 "DATECURRENT FROM CURRENTDATA35S ORDER BY IDCURRENT")))
            latestRows << r[0].toString() + u'|' + r[1].toString() + u'|' + number(r[2]) + u'|' + number(r[3]) + u'|'
                    + number(r[4]) + u'|' + r[5].toString();
        QCOMPARE(latestRows, QStringList(latest.values()));
    }

    void aStopWhileStoringEndsAsTheWindowsCloseDoes()
    {
        ScratchDatabase db(ScratchDatabase::SQLite, {3, 5, 200});
        ScratchDir dir;
        QVERIFY(writeConfiguration(dir, db, 1000));
        // Readings without requests, as fast as the collector takes them.
        Child simulator(binary("tools/zelvasim/zelva-sim"),
                        {"--address", "127.0.0.1", "--collector", "127.0.0.1", "--mode", "flood", "--meters", "3,5,200",
                         "--reconnect-ms", "100"},
                        dir.path());
        QVERIFY(simulator.process.waitForStarted());
        const auto historyRows = [&db] {
            try {
                return db.Value(QStringLiteral("SELECT COUNT(*) FROM CurrentData")).toInt();
            } catch (const Exception &) {
                return -1; // the collector is writing just now
            }
        };

        const int signals_[] = {SIGTERM, SIGINT, SIGHUP};
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        QStringList failures;
        constexpr int kStops = 12;
        for (int stop = 0; stop < kStops; ++stop) {
            const int signal = signals_[stop % 3];
            int before = -1;
            QVERIFY(QTest::qWaitFor([&] { return (before = historyRows()) >= 0; }, 5000));
            Child collector(binary("qort"), {}, dir.path());
            QVERIFY(collector.process.waitForStarted());
            // Logon and link come at the first connect tick, 3 s after start.
            QVERIFY2(QTest::qWaitFor([&] { return historyRows() > before; }, 15000), "the collector stores nothing");
            QTest::qWait(int(random.bounded(300u)));
            ::kill(static_cast<pid_t>(collector.process.processId()), signal);
            if (!collector.process.waitForFinished(10000)) {
                failures << QStringLiteral("stop %1 (signal %2): still running 10 s later").arg(stop + 1).arg(signal);
                continue;
            }
            if (collector.process.exitStatus() != QProcess::NormalExit)
                failures << QStringLiteral("stop %1 (signal %2): killed by it").arg(stop + 1).arg(signal);
            else if (collector.process.exitCode() != 0)
                failures << QStringLiteral("stop %1 (signal %2): exit code %3")
                                .arg(stop + 1)
                                .arg(signal)
                                .arg(collector.process.exitCode());
            // Each meter's row of latest values against its latest history row.
            for (const QVariantList &r : db.Rows(QStringLiteral(
                     "SELECT l.IDCURRENT, l.CURRENTRESET, l.Resetfrombeginningofday, l.Resetfrombeginningofmonth, "
                     "l.DATECURRENT, h.CURRENTRESET, h.RESETFROMBEGINNINGOFDAY, h.RESETFROMBEGINNINGOFMONTH, "
                     "h.DATECURRENT FROM CURRENTDATA35S l LEFT JOIN CurrentData h ON h.IDCURRENT = "
                     "(SELECT MAX(IDCURRENT) FROM CurrentData WHERE NTIRV = l.IDCURRENT) ORDER BY l.IDCURRENT"))) {
                const QString latest =
                    QStringList{number(r[1]), number(r[2]), number(r[3]), r[4].toString()}.join(u'|');
                const QString history =
                    QStringList{number(r[5]), number(r[6]), number(r[7]), r[8].toString()}.join(u'|');
                if (latest != history)
                    failures << QStringLiteral("stop %1 (signal %2): meter %3 latest %4, its latest history %5")
                                    .arg(stop + 1)
                                    .arg(signal)
                                    .arg(r[0].toInt())
                                    .arg(latest, history);
            }
        }
        qInfo("%d stops at random moments while storing (seed %u); %d history rows stored", kStops, seed,
              historyRows());
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        simulator.process.terminate();
        QVERIFY(simulator.process.waitForFinished(5000));
    }
};

QORT_TEST_MAIN(EndToEndStoreTest)
#include "tst_net_e2e_store.moc"
