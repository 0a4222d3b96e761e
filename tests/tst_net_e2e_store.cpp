// The real qort binary with the module simulator: the collector logs on, opens the
// link, polls every meter of its table and stores what the simulator sent, value
// for value.

#include "scratchdatabase.h"
#include "support/qorttest.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

QString binary(const char *path) { return QStringLiteral(QORT_BINARY_DIR "/") + QLatin1String(path); }

// A stored or recorded number compared to its last bit.
QString number(const QVariant &v) { return QString::number(v.toDouble(), 'g', 17); }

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
        {
            QFile config(dir.file(QStringLiteral("QORT.cfg")));
            QVERIFY(config.open(QIODevice::WriteOnly));
            // SQLite takes any user and password, but the file needs a token for each.
            config.write(QStringLiteral("1 %1 %2 %3 300 127.0.0.1\n")
                             .arg(db.Alias, db.User.isEmpty() ? QStringLiteral("qort") : db.User,
                                  db.Password.isEmpty() ? QStringLiteral("qort") : db.Password)
                             .toUtf8());
        }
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

};

QORT_TEST_MAIN(EndToEndStoreTest)
#include "tst_net_e2e_store.moc"
