// The real qort binary with the module simulator, stopped as a service stop or a
// shutdown stops it (SIGTERM, SIGINT, SIGHUP) at random moments while it stores
// a flood of readings: it ends as the window's close ends it, with exit code 0,
// and the reply it was storing is stored whole, so that each meter's row of
// latest values is its latest history row.

#include "scratchdatabase.h"
#include "support/qorttest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>

namespace {

QString binary(const char *path) { return QStringLiteral(QORT_BINARY_DIR "/") + QLatin1String(path); }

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

// A value as the tables keep it, compared to its last bit.
QString text(const QVariant &v)
{
    return v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17) : v.toString();
}

} // namespace

class EndToEndStopTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(WaitForSystemTray());
        QVERIFY2(QFile::exists(binary("qort")), "build the qort target first");
        QVERIFY2(QFile::exists(binary("tools/zelvasim/zelva-sim")), "build the zelva-sim target first");
    }

    void aStopWhileStoringEndsAsTheWindowsCloseDoes()
    {
        const QList<int> meters{3, 5, 200};
        ScratchDatabase db(ScratchDatabase::SQLite, meters);
        ScratchDir dir;
        {
            QFile config(dir.file(QStringLiteral("QORT.cfg")));
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write(QStringLiteral("1 %1 qort qort 1000 127.0.0.1\n").arg(db.Alias).toUtf8());
        }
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
                const QString latest = QStringList{text(r[1]), text(r[2]), text(r[3]), text(r[4])}.join(u'|');
                const QString history = QStringList{text(r[5]), text(r[6]), text(r[7]), text(r[8])}.join(u'|');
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

QORT_TEST_MAIN(EndToEndStopTest)
#include "tst_net_e2e_stop.moc"
