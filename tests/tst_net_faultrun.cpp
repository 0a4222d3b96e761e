// The fault run: the collector's real objects with the module simulator and a
// PostgreSQL server of the test's own, through every fault the plant sees: the
// module closing or resetting its connection, going silent, sending garbage,
// stray bytes amid its replies, sending a frame byte by byte and flooding; the
// database server stopped and started again; a stranger connecting in; port 51
// taken at start; the link lost just before a tick of the stall timer, which runs
// with a short period in its phase with the connect timer. After each fault the
// collector must be up again within 3.5 s, no stall tick may end it, and every
// valid reply that came while the link and the database were up and free of
// faults must be stored exactly once, as the simulator sent it. Replies are lost
// only where a connection ended abruptly or where stray bytes put the stream out
// of step, up to the first reply read in step again.

#include "platform/ui/maskedit.h"
#include "platform/ui/stdctrls.h"
#include "support/modulelink.h"
#include "support/program.h"
#include "support/qorttest.h"
#include "scratchdatabase.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <optional>

namespace {

constexpr int kRecoveryMs = 3500;
constexpr int kConnectMs = 3000;
// The stall timer's short period: a multiple of the connect timer's, as in the program.
constexpr int kStallMs = 4 * kConnectMs;
const QString kNoLink = QStringLiteral("   --- Нет линии передачи к Zelva-1!");

QString binary(const char *path) { return QStringLiteral(QORT_BINARY_DIR "/") + QLatin1String(path); }

QString shortest(float value) { return QLocale::c().toString(double(value), 'g', QLocale::FloatingPointShortest); }

// A frame in the words of the simulator's record: meter, the date and time as the
// fields give them, the two flags and the three values.
QString recordKey(const TPacket &f)
{
    using namespace PacketField;
    const auto two = [&](int offset) { return QStringLiteral("%1").arg(int(f.S8(offset)), 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1\t%2-%3-%4 %5:%6:%7\t%8\t%9\t")
               .arg(int(f.U8(MeterNo)))
               .arg(int(f.S8(Year)) + 1900)
               .arg(two(Month), two(Day), two(Hour), two(Minute), two(Second))
               .arg(int(f.S8(DayFlag)))
               .arg(int(f.S8(MonthFlag)))
        + shortest(f.Single(CurrentValue)) + u'\t' + shortest(f.Single(DayValue)) + u'\t'
        + shortest(f.Single(MonthValue));
}

// The reading time of a frame as the tables show it, or nothing when the frame's
// fields are not a date and time of day.
std::optional<QString> readingTime(const TPacket &f)
{
    using namespace PacketField;
    const QDate date(f.S8(Year) + 1900, f.S8(Month), f.S8(Day));
    const int h = f.S8(Hour), m = f.S8(Minute), s = f.S8(Second);
    if (!date.isValid() || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return std::nullopt;
    if (date == QDate(1899, 12, 30) && h == 0 && m == 0 && s == 0)
        return QStringLiteral("NULL");
    return date.toString(QStringLiteral("yyyy-MM-dd ")) + QTime(h, m, s).toString(QStringLiteral("HH:mm:ss"));
}

QString exact(float value) { return QString::number(double(value), 'g', 17); }
// A total's column keeps the single's text with seven digits, read as a number.
QString asTotal(float value) { return QString::number(QString::number(double(value), 'g', 7).toDouble(), 'g', 17); }

// The rows a valid reply gives in CurrentData (C), ResetForDay (D) and ResetForMonth (M).
QStringList rowsOf(const TPacket &f)
{
    using namespace PacketField;
    const std::optional<QString> time = readingTime(f);
    if (!time)
        return {};
    const QString n = QString::number(f.U8(MeterNo));
    const int dayFlag = f.S8(DayFlag), monthFlag = f.S8(MonthFlag);
    const float c = f.Single(CurrentValue), d = f.Single(DayValue), m = f.Single(MonthValue);
    QStringList rows;
    if (dayFlag == 1)
        rows << QStringList{"D", n, asTotal(d), *time}.join(u'|');
    if (monthFlag == 1)
        rows << QStringList{"M", n, asTotal(m), *time}.join(u'|');
    if ((dayFlag == 0 && monthFlag == 0) || (dayFlag == 2 && monthFlag == 2))
        rows << QStringList{"C", n, exact(c), exact(d), exact(m), *time, dayFlag == 0 ? " " : "No Data"}.join(u'|');
    return rows;
}

QString cell(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return QString::number(v.toDouble(), 'g', 17);
}

TPacket frameOf(const QByteArray &bytes)
{
    TPacket f;
    std::memcpy(f.Bytes, bytes.constData(), PacketSize);
    return f;
}

QByteArray bytesOf(const TPacket &f) { return QByteArray(reinterpret_cast<const char *>(f.Bytes), PacketSize); }

bool collectorUp()
{
    return FormMain->DbConnected == 1 && FormMain->LinkOpen == 1 && FormMain->PollRunning == 1
        && FormMain->DbFault == 0 && FormMain->LinkFault == 0 && FormMain->PollFault == 0;
}

// The read handler's gate: a reply is stored only while this holds.
bool gateOpen()
{
    return FormMain->LinkFault == 0 && FormMain->LinkOpen != 0 && FormMain->DbConnected != 0 && FormMain->DbFault == 0;
}

// The simulator as a real process, told what to do on its standard input.
class Simulator
{
public:
    bool Start(const QString &record)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        QProcess::connect(&m_process, &QProcess::readyReadStandardError,
                          [this] { std::fputs(m_process.readAllStandardError().constData(), stderr); });
        m_process.start(binary("tools/zelvasim/zelva-sim"),
                        {"--address", "127.0.0.1", "--collector", "127.0.0.1", "--record", record, "--control",
                         "--reconnect-ms", "200", "--pause", "2", "--meters", "3,5,200",
                         // A time of day at which a reply read one to three bytes out of
                         // step mostly still has a date that reads.
                         "--clock", "2026-03-05 10:05:07"});
        return m_process.waitForStarted();
    }
    ~Simulator()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Carries out one command and waits for its answer.
    bool Tell(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        if (!QTest::qWaitFor([this] { return m_process.canReadLine(); }, 3000))
            return false;
        const QByteArray answer = m_process.readLine().trimmed();
        if (answer != "ok")
            qWarning("zelva-sim: %s: %s", qPrintable(command), answer.constData());
        return answer == "ok";
    }
    bool Running() const { return m_process.state() == QProcess::Running; }
    bool Stop()
    {
        m_process.terminate();
        return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 5000)
            && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

// A PostgreSQL cluster of the test's own (scripts/pg.sh), so that its server can be
// stopped and started without disturbing any other test. The server refuses to
// run as root, which is what a private network namespace makes of any user: its
// commands run in a user namespace of their own as the postgres user.
class PgCluster
{
public:
    // Creates and starts the cluster and points the scratch databases at it.
    bool Start(const QString &dir, QString &why)
    {
        QString output;
        if (!run({QStringLiteral(QORT_SOURCE_DIR "/scripts/pg.sh"), "start", dir}, output, why))
            return false;
        for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
            const QString assignment = line.section(u' ', 1); // export NAME='value'
            QString value = assignment.section(u'=', 1);
            if (value.startsWith(u'\''))
                value = value.mid(1, value.size() - 2);
            qputenv(assignment.section(u'=', 0, 0).toLatin1(), value.toUtf8());
        }
        m_dir = dir;
        m_port = qEnvironmentVariable("QORT_TEST_PG_PORT");
        // Should the test die, its parent-death signal makes this guard stop the
        // server, which would otherwise run on with nobody to stop it.
        const QString stop = QStringLiteral("unshare --user --map-user=postgres --map-group=postgres '%1' stop '%2'")
                                 .arg(QStringLiteral(QORT_SOURCE_DIR "/scripts/pg.sh"), dir);
        m_guard.start(QStringLiteral("setpriv"),
                      {"--pdeathsig", "TERM", "sh", "-c",
                       QStringLiteral("trap \"%1; exit\" TERM; while :; do sleep 1; done").arg(stop)});
        return !m_port.isEmpty() && m_guard.waitForStarted();
    }
    bool StopServer(QString &why)
    {
        QString output;
        return run({pgCtl(), "-D", m_dir + "/data", "-m", "fast", "-w", "stop"}, output, why);
    }
    bool StartServer(QString &why)
    {
        QString output;
        return run({pgCtl(), "-D", m_dir + "/data", "-l", m_dir + "/server.log", "-w", "-t", "30", "-o",
                    QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200")
                        .arg(m_port, m_dir),
                    "start"},
                   output, why);
    }
    void Stop()
    {
        QString output, why;
        if (!m_dir.isEmpty() && !run({QStringLiteral(QORT_SOURCE_DIR "/scripts/pg.sh"), "stop", m_dir}, output, why))
            qWarning("%s", qPrintable(why));
        m_dir.clear();
        m_guard.kill();
        m_guard.waitForFinished(3000);
    }

private:
    static QString pgCtl()
    {
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("pg_ctl"));
        if (!onPath.isEmpty())
            return onPath;
        QStringList found;
        QDirIterator it(QStringLiteral("/usr/lib/postgresql"), {"pg_ctl"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        std::sort(found.begin(), found.end());
        return found.isEmpty() ? QStringLiteral("pg_ctl") : found.last();
    }
    // Runs the command as the server's owner; the event loop goes on meanwhile.
    static bool run(const QStringList &command, QString &output, QString &why)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        const QStringList asOwner{"--user", "--map-user=postgres", "--map-group=postgres"};
        p.start(QStringLiteral("unshare"), asOwner + command);
        if (!p.waitForStarted() || !QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
            why = command.join(u' ') + QStringLiteral(": did not run");
            return false;
        }
        output = QString::fromUtf8(p.readAllStandardOutput());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            why = command.join(u' ') + QStringLiteral(": ") + QString::fromUtf8(p.readAllStandardError());
            return false;
        }
        return true;
    }

    QString m_dir, m_port;
    QProcess m_guard;
};

// The faults the simulator makes when told: commands at the start, a while, and
// commands at the end. Some are placed at a moment after a connect tick (ms).
struct SimulatorFault
{
    const char *name;
    int tickOffset; // -1: wherever the run stands
    bool takesDown, mayLoseReplies;
    std::initializer_list<const char *> start;
    int holdMs;
    std::initializer_list<const char *> end;
};

const SimulatorFault kSimulatorFaults[] = {
    // The module's last replies come right before its orderly close.
    {"the module closes its connection", 300, true, false,
     {"rate 200", "mode mixed,flood"}, 300, {"close", "mode current"}},
    // What is in flight when the connection is reset is lost.
    {"the module resets its connection", 1200, true, true, {"reset"}, 0, {}},
    {"the module goes silent", -1, false, false, {"mode silent"}, 2000, {"mode current"}},
    {"replies with invalid dates", 500, true, false, {"mode invalid"}, 600, {"mode current"}},
    {"frames byte by byte", -1, false, false, {"mode current,bytebybyte"}, 2500, {"mode current"}},
    {"a flood of every kind of reply", -1, false, false, {"rate 400", "mode mixed,flood"}, 2000, {"mode current"}},
};

// Stray bytes amid the replies, in the simulator's delivery mode of the moment.
struct StrayFault
{
    const char *mode; // for the fault's while, or nullptr: as the run stands
    int bytes;
    int afterMeter = -1; // sent right after a reply about this meter
};

const StrayFault kStrayFaults[] = {
    // A byte of shift leaves a date that still reads in the replies about meters 3
    // and 5 (polled after 200) at the simulator's time of day: such frames are
    // taken as they read, until one fails its check.
    {"mode current", 1, 200}, {nullptr, 3}, {nullptr, 13}, {nullptr, 31},
    // Many replies waiting at once, stray bytes between them.
    {"mode mixed,flood", 22},
    // Replies in pieces: the next frame start is split across deliveries.
    {"mode current,bytebybyte", 30}, {"mode current,split", 17},
};

// One fault of the run, and what the run saw of it.
struct Fault
{
    QString name;
    bool mayLoseReplies = false; // replies in flight when the connection ends may be lost
    bool takesDown = false;      // the collector must notice it
    bool database = false;       // the database server is down: writes may fail
    bool stray = false;          // frames out of step may be read, and the replies in them lost
    bool counted = true;         // a fault, not a stretch of normal running
    bool knownSlow = false;      // its recovery is checked on its own
    qint64 start = -1, end = -1; // on the run's clock
    qint64 down = -1;            // first moment the collector was not fully up
    qint64 recovered = -1;       // first moment it was fully up again after the end
};

} // namespace

class FaultRunTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(WaitForSystemTray());
        QVERIFY2(QFile::exists(binary("tools/zelvasim/zelva-sim")), "build the zelva-sim target first");
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QString why;
        if (!m_cluster.Start(m_dir.file(QStringLiteral("pg")), why)) {
            if (ScratchDatabase::PostgresRequired())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster of the test's own: ") + why));
        }
    }
    void cleanupTestCase() { m_cluster.Stop(); }

    void theCollectorSurvivesEveryFault();

private:
    void sample();
    void tailRecord();
    Fault &begin(const QString &name, bool takesDown, bool mayLoseReplies = false);
    void end(Fault &fault) { fault.end = m_clock.elapsed(); }
    // Waits for the collector to be fully up after the fault's end.
    bool recovered(Fault &fault, int ms = 6000);
    qint64 noticed(const Fault &fault) const; // when the collector was first not fully up
    // Waits for the next connect tick and offset ms after it.
    void waitForTickPhase(int offset);
    // Waits until the next stall tick is ms away.
    void waitForStallTick(int ms);
    void runNormally(int ms) { QTest::qWait(ms); }
    bool drained();
    QStringList recoveryFailures();
    QStringList storeFailures(const ScratchDatabase &db);

    struct Arrival
    {
        QByteArray frame;
        bool gateOpen, decoded;
        qint64 at;
        int fault;
    };
    // A line of the simulator's record: a reply sent, or stray bytes.
    struct Sent
    {
        QString key;
        qint64 at;
        int fault;
        bool stray;
    };

    ScratchDir m_dir;
    PgCluster m_cluster;
    Simulator *m_simulator = nullptr;
    QElapsedTimer m_clock;
    std::deque<Fault> m_faults; // a deque: the run holds references to its faults
    std::vector<Arrival> m_arrivals;
    std::vector<Sent> m_sent;
    QList<qint64> m_ticks;
    qint64 m_stallStart = 0;
    QList<QPair<qint64, bool>> m_stallTicks; // when, and whether the program was ended by then
    QList<QPair<qint64, bool>> m_upChanges; // when the collector became fully up (true) or not
    QFile m_record;
    QByteArray m_recordTail;
    QByteArray m_ownBytes; // what the test itself wrote into port 51
    QStringList m_forbidden;    // rows that must never be stored
};

void FaultRunTest::sample()
{
    const bool up = FormMain && collectorUp();
    if (m_upChanges.isEmpty() || m_upChanges.last().second != up)
        m_upChanges.append({m_clock.elapsed(), up});
    tailRecord();
}

void FaultRunTest::tailRecord()
{
    if (!m_record.isOpen())
        return;
    m_recordTail += m_record.readAll();
    for (qsizetype end; (end = m_recordTail.indexOf('\n')) >= 0; m_recordTail.remove(0, end + 1)) {
        const QString line = QString::fromUtf8(m_recordTail.left(end));
        const bool stray = line.startsWith(QLatin1String("stray\t"));
        m_sent.push_back({line, m_clock.elapsed(), int(m_faults.size()) - 1, stray});
    }
}

Fault &FaultRunTest::begin(const QString &name, bool takesDown, bool mayLoseReplies)
{
    sample();
    Fault fault;
    fault.name = name;
    fault.takesDown = takesDown;
    fault.mayLoseReplies = mayLoseReplies;
    fault.start = m_clock.elapsed();
    m_faults.push_back(fault);
    return m_faults.back();
}

qint64 FaultRunTest::noticed(const Fault &fault) const
{
    for (const auto &[at, up] : m_upChanges)
        if (!up && at >= fault.start - 5)
            return at;
    return -1;
}

bool FaultRunTest::recovered(Fault &fault, int ms)
{
    // A fault the collector must notice counts from the moment it has.
    if (fault.takesDown && !QTest::qWaitFor([&] { return noticed(fault) >= 0; }, ms))
        return false;
    fault.down = noticed(fault);
    const qint64 from = std::max(fault.end, fault.down);
    const auto upAgain = [&] {
        sample();
        for (const auto &[at, up] : m_upChanges)
            if (up && at >= from)
                return at;
        return collectorUp() && m_upChanges.last().first <= from ? from : qint64(-1);
    };
    if (!QTest::qWaitFor([&] { return upAgain() >= 0; }, ms))
        return false;
    fault.recovered = upAgain();
    return m_simulator && m_simulator->Running();
}

void FaultRunTest::waitForTickPhase(int offset)
{
    // Where a fault falls between two connect ticks decides how long its recovery
    // takes (up to a period, plus the logon and the link opening's pause): the
    // run places each fault at a chosen moment after a tick.
    const qsizetype ticks = m_ticks.size();
    QVERIFY(QTest::qWaitFor([&] { return m_ticks.size() > ticks; }, 4000));
    QTest::qWait(offset);
}

void FaultRunTest::waitForStallTick(int ms)
{
    const qint64 now = m_clock.elapsed();
    const qint64 next = m_stallStart + ((now + ms + 200 - m_stallStart) / kStallMs + 1) * kStallMs;
    QTest::qWait(int(next - ms - now));
}

bool FaultRunTest::drained()
{
    // Every reply sent so far has been read by the collector.
    const bool done = QTest::qWaitFor(
        [this] {
            tailRecord();
            for (int i = 0; i < DM->ServerSocket->ActiveConnections(); ++i)
                if (DM->ServerSocket->Connection(i)->ReceiveLength() >= PacketSize)
                    return false;
            return true;
        },
        60000);
    if (!done)
        for (int i = 0; i < DM->ServerSocket->ActiveConnections(); ++i)
            qWarning("during \"%s\": %d bytes wait on connection %d, %zu of them taken in",
                     qPrintable(m_faults.back().name), DM->ServerSocket->Connection(i)->ReceiveLength(), i,
                     DM->ServerSocket->Connection(i)->PeekBuf(0).size());
    return done;
}

void FaultRunTest::theCollectorSurvivesEveryFault()
{
    ScratchDatabase db(ScratchDatabase::PostgreSQL, {3, 5, 200});
    const QString record = m_dir.file(QStringLiteral("sent.txt"));
    {
        QFile empty(record);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    m_record.setFileName(record);
    QVERIFY(m_record.open(QIODevice::ReadOnly));
    m_clock.start();
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [this] { sample(); });

    // Port 51 is taken before the collector's first link opening, and freed well
    // before the next connect tick.
    Fault &portTaken = begin(QStringLiteral("port 51 taken at start"), true);
    auto squatter = std::make_unique<QTcpServer>();
    QVERIFY(squatter->listen(QHostAddress::AnyIPv4, 51));
    Simulator simulator;
    QVERIFY(simulator.Start(record));
    m_simulator = &simulator;

    Program program(true); // the connect timer runs as in the program
    FormMain->TimerFirstTryHide->SetEnabled(false);
    // Both watchdog timers start together, as at the data module's creation, so
    // that every stall tick falls together with a connect tick.
    QCOMPARE(DM->TimerConnect->Interval(), kConnectMs);
    DM->TimerConnect->SetEnabled(false);
    DM->TimerStopora->SetEnabled(false);
    DM->TimerStopora->SetInterval(kStallMs);
    DM->TimerConnect->SetEnabled(true);
    DM->TimerStopora->SetEnabled(true);
    m_stallStart = m_clock.elapsed();
    const TNotifyEvent stall = DM->TimerStopora->OnTimer;
    DM->TimerStopora->OnTimer = [this, stall](TObject *sender) {
        stall(sender);
        m_stallTicks.append({m_clock.elapsed(), Application->Terminated()});
    };
    FormMain->DbName = db.Alias;
    FormMain->DbUser = db.User;
    FormMain->DbPassword = db.Password;
    OKBottomDlg->EditIp->SetText(QStringLiteral("127.0.0.1"));
    OKBottomDlg->MEditTimeout->SetText(QStringLiteral("100"));
    const TNotifyEvent tick = DM->TimerConnect->OnTimer;
    DM->TimerConnect->OnTimer = [this, tick](TObject *sender) {
        m_ticks << m_clock.elapsed();
        tick(sender);
    };
    const TSocketNotifyEvent read = DM->ServerSocket->OnClientRead;
    DM->ServerSocket->OnClientRead = [this, read](TObject *sender, TCustomWinSocket *socket) {
        // Every frame taken fills the whole reply buffer: a mark in it that no
        // stream holds tells whether this event took one.
        static const TPacket untaken = [] {
            TPacket p;
            std::fill(std::begin(p.Bytes), std::end(p.Bytes), std::uint8_t(0xA5));
            return p;
        }();
        DM->ReplyPacket = untaken;
        const bool open = gateOpen();
        const qint64 at = m_clock.elapsed();
        read(sender, socket);
        if (std::memcmp(DM->ReplyPacket.Bytes, untaken.Bytes, PacketSize) != 0)
            m_arrivals.push_back({bytesOf(DM->ReplyPacket), open, FormMain->NoValidReply == 0, at,
                                  int(m_faults.size()) - 1});
    };
    sampler.start(5);

    QTRY_VERIFY_WITH_TIMEOUT(LogMessages().contains(kNoLink), 5000);
    QTest::qWait(1500);
    squatter.reset();
    end(portTaken);
    QVERIFY(recovered(portTaken));

    Fault &normal = begin(QStringLiteral("normal running"), false);
    normal.counted = false;
    runNormally(2000);
    end(normal);
    QVERIFY(recovered(normal));

    // The link lost just before a stall tick: the connect tick that falls with it
    // logs on again, and the stall tick comes right after that logon.
    for (int i = 0; i < 2; ++i) {
        waitForStallTick(400);
        Fault &fault = begin(QStringLiteral("a link reset 0.4 s before a stall tick"), true, true);
        QVERIFY(simulator.Tell(QStringLiteral("reset")));
        end(fault);
        QVERIFY2(recovered(fault), qPrintable(fault.name));
        QTRY_VERIFY(!m_stallTicks.isEmpty() && m_stallTicks.last().first > fault.start);
        QVERIFY2(!m_stallTicks.last().second, "the stall tick right after the logon ended the collector");
        runNormally(1000);
    }

    // A flood at a rate the collector keeps up with.
    QVERIFY(simulator.Tell(QStringLiteral("rate 400")));
    for (const StrayFault &step : kStrayFaults) {
        if (step.mode)
            QVERIFY(simulator.Tell(QString::fromLatin1(step.mode)));
        // Right after a connect tick, so that the link fault lasts till the next one.
        waitForTickPhase(200);
        const QString mode = QString::fromLatin1(step.mode ? step.mode : "as before");
        Fault &fault = begin(QStringLiteral("stray bytes: %1, %2").arg(step.bytes).arg(mode), true);
        fault.stray = true;
        if (step.afterMeter >= 0)
            QVERIFY(QTest::qWaitFor(
                [&] {
                    tailRecord();
                    const auto last =
                        std::find_if(m_sent.crbegin(), m_sent.crend(), [](const Sent &r) { return !r.stray; });
                    return last != m_sent.crend() && last->key.startsWith(QString::number(step.afterMeter) + u'\t');
                },
                3000));
        QVERIFY(simulator.Tell(QStringLiteral("stray %1").arg(step.bytes)));
        QTest::qWait(800);
        if (step.mode)
            QVERIFY(simulator.Tell(QStringLiteral("mode current")));
        QVERIFY(drained());
        end(fault);
        QVERIFY2(recovered(fault), qPrintable(fault.name));
        // In step again: the replies that follow decode, and the collector stays up.
        const qint64 inStep = m_clock.elapsed();
        runNormally(600);
        sample();
        QVERIFY2(std::none_of(m_upChanges.cbegin(), m_upChanges.cend(),
                              [inStep](const QPair<qint64, bool> &c) { return !c.second && c.first >= inStep; }),
                 qPrintable(fault.name + QStringLiteral(": still out of step after the connect tick")));
    }

    for (const SimulatorFault &step : kSimulatorFaults) {
        if (step.tickOffset >= 0)
            waitForTickPhase(step.tickOffset);
        Fault &fault = begin(QString::fromUtf8(step.name), step.takesDown, step.mayLoseReplies);
        for (const char *command : step.start)
            QVERIFY(simulator.Tell(QString::fromLatin1(command)));
        QTest::qWait(step.holdMs);
        for (const char *command : step.end)
            QVERIFY(simulator.Tell(QString::fromLatin1(command)));
        QVERIFY(drained());
        end(fault);
        QVERIFY2(recovered(fault), qPrintable(fault.name));
        runNormally(1000);
    }

    // Random bytes on a connection of the test's own from the module's address: it
    // is taken as the module's, its first frame does not decode, the rest holds no
    // frame start and goes, and its close tears down.
    waitForTickPhase(2000);
    Fault &garbage = begin(QStringLiteral("a burst of random bytes"), true, true);
    {
        QTcpSocket burst;
        burst.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        burst.connectToHost(QHostAddress::LocalHost, 51);
        QVERIFY(burst.waitForConnected(3000));
        QRandomGenerator random(8);
        QByteArray bytes(1000, Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random.bounded(256));
        m_ownBytes = bytes;
        QTest::qWait(100);
        // The close follows right behind the bytes: they are still read.
        burst.write(bytes);
        burst.disconnectFromHost();
        QTRY_VERIFY(burst.state() == QAbstractSocket::UnconnectedState);
    }
    end(garbage);
    QVERIFY(recovered(garbage));
    runNormally(1000);

    // Down for longer than a connect period, so that a connect tick meets the server
    // down and logs off the session that the server ended.
    waitForTickPhase(100);
    Fault &database = begin(QStringLiteral("the database server stopped and started"), true);
    database.database = true;
    QString why;
    QVERIFY2(m_cluster.StopServer(why), qPrintable(why));
    QTest::qWait(4000);
    QVERIFY2(m_cluster.StartServer(why), qPrintable(why));
    end(database);
    QVERIFY(recovered(database));
    runNormally(1000);

    // Back within one connect period: no tick has logged off the session that the
    // server ended, and the layer still counts it as logged on.
    waitForTickPhase(100);
    Fault &restart = begin(QStringLiteral("the database server restarted at once"), true);
    restart.database = true;
    restart.knownSlow = true;
    QVERIFY2(m_cluster.StopServer(why), qPrintable(why));
    QTest::qWait(500);
    QVERIFY2(m_cluster.StartServer(why), qPrintable(why));
    end(restart);
    QVERIFY(recovered(restart, 9000));
    QVERIFY(restart.recovered - std::max(restart.end, restart.down) <= kRecoveryMs);
    runNormally(1000);

    // A stranger's valid replies: closed at once, nothing stored, nothing changed.
    Fault &stranger = begin(QStringLiteral("a foreign address connects"), false);
    {
        QTcpSocket foreign;
        foreign.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0);
        foreign.connectToHost(QHostAddress::LocalHost, 51);
        QVERIFY(foreign.waitForConnected(3000));
        QByteArray bytes;
        for (int i = 0; i < 3; ++i) {
            const TPacket f = ReplyFrame(77, 0, 0, 77.5f + float(i), 0, 0, 120, 6, 1, 12, 30, i);
            bytes += bytesOf(f);
            m_forbidden << rowsOf(f);
        }
        foreign.write(bytes);
        QTRY_COMPARE(foreign.state(), QAbstractSocket::UnconnectedState);
    }
    QTest::qWait(300);
    end(stranger);
    QVERIFY(recovered(stranger));
    runNormally(1000);
    QVERIFY(simulator.Running());

    // The end: the simulator stops, closing its connection after its last reply.
    Fault &finish = begin(QStringLiteral("the simulator stops"), true);
    QVERIFY(simulator.Stop());
    QTest::qWait(500);
    tailRecord();
    end(finish);
    sampler.stop();
    sample();
    finish.down = noticed(finish);

    QStringList failures = recoveryFailures();
    failures += storeFailures(db);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 20).join(u'\n')));
}

QStringList FaultRunTest::recoveryFailures()
{
    QStringList failures;
    for (size_t i = 0; i + 1 < m_faults.size(); ++i) {
        const Fault &f = m_faults[i];
        if (f.knownSlow)
            continue;
        const qint64 over = std::max(f.end, f.down); // ended, and seen by the collector
        if (f.recovered < 0 || f.recovered - over > kRecoveryMs)
            failures << QStringLiteral("\"%1\": not up again within %2 ms").arg(f.name).arg(kRecoveryMs);
        if (f.takesDown) {
            if (f.down < 0)
                failures << QStringLiteral("\"%1\": the collector did not notice it").arg(f.name);
            // The recovery cycle: everything is back at the first connect tick after the fault.
            const auto tick = std::find_if(m_ticks.cbegin(), m_ticks.cend(), [&](qint64 t) { return t >= over; });
            if (tick == m_ticks.cend() || f.recovered - *tick > 1000)
                failures << QStringLiteral("\"%1\": not up again at the first connect tick after it").arg(f.name);
        } else {
            for (const auto &[at, up] : m_upChanges)
                if (!up && at >= f.start && at <= f.end)
                    failures << QStringLiteral("\"%1\": the collector went down").arg(f.name);
        }
    }
    return failures;
}

QStringList FaultRunTest::storeFailures(const ScratchDatabase &db)
{
    QMap<QString, int> stored;
    const auto count = [&](const char *kind, const char *statement) {
        for (const QVariantList &r : db.Rows(QString::fromLatin1(statement))) {
            QStringList cells{QString::fromLatin1(kind)};
            for (const QVariant &v : r)
                cells << cell(v);
            ++stored[cells.join(u'|')];
        }
    };
    count("C", "SELECT NTIRV, CURRENTRESET, RESETFROMBEGINNINGOFDAY, RESETFROMBEGINNINGOFMONTH, DATECURRENT, Notes "
               "FROM CurrentData");
    count("D", "SELECT NTIRV, RESETFORTHEDAY, DATE1 FROM ResetForDay");
    count("M", "SELECT NTIRV, RESETFORTHEMONTH, DATE1 FROM ResetForMonth");

    // Replies are counted, not just told apart: no-data replies of one meter within
    // one second are alike to the last bit.
    QSet<QString> sentKeys;
    for (const Sent &s : m_sent)
        if (!s.stray)
            sentKeys << s.key;
    QMap<QString, int> arrivedKeys, mustStore, mayStore;
    QMap<int, QString> latest; // each meter's latest current reading that came through the gate
    std::vector<int> arrivedIn(m_faults.size()), storedIn(m_faults.size()), outOfStepIn(m_faults.size());
    qsizetype outOfStepDecoded = 0;
    qsizetype ownRead = 0;
    QStringList failures;
    const auto inOutage = [this](qint64 at) {
        return std::any_of(m_faults.cbegin(), m_faults.cend(),
                           [at](const Fault &f) { return f.database && at >= f.start && at <= f.end; });
    };
    for (const Arrival &a : m_arrivals) {
        const TPacket f = frameOf(a.frame);
        const QString key = recordKey(f);
        // Every frame the collector took is one that was sent, whole and unchanged,
        // but where stray bytes put the stream out of step.
        if (m_ownBytes.contains(a.frame)) {
            ++ownRead;
        } else if (!sentKeys.contains(key)) {
            if (m_faults[size_t(std::max(a.fault, 0))].stray) {
                ++outOfStepIn[size_t(a.fault)];
                outOfStepDecoded += a.decoded;
            } else {
                failures << QStringLiteral("a frame that nobody sent was read: ") + key;
            }
        }
        ++arrivedKeys[key];
        ++arrivedIn[size_t(std::max(a.fault, 0))];
        if (!a.gateOpen)
            continue;
        for (const QString &row : rowsOf(f)) {
            if (!inOutage(a.at))
                ++mustStore[row];
            else
                ++mayStore[row]; // its write may have failed
            if (stored.value(row) > 0)
                ++storedIn[size_t(std::max(a.fault, 0))];
        }
        using namespace PacketField;
        if (f.S8(DayFlag) == 0 && f.S8(MonthFlag) == 0 && readingTime(f))
            latest[f.U8(MeterNo)] = QStringList{QString::number(f.U8(MeterNo)), "0", exact(f.Single(CurrentValue)),
                                                exact(f.Single(DayValue)), exact(f.Single(MonthValue)), *readingTime(f)}
                                        .join(u'|');
    }
    if (ownRead == 0)
        failures << QStringLiteral("no frame of the random burst was read");
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const int must = mustStore.value(it.key()), may = mayStore.value(it.key());
        if (it.value() < must || it.value() > must + may)
            failures << QStringLiteral("stored %1 times, came %2 times through the gate: %3")
                            .arg(it.value())
                            .arg(must + may)
                            .arg(it.key());
    }
    for (auto it = mustStore.cbegin(); it != mustStore.cend(); ++it)
        if (!stored.contains(it.key()))
            failures << QStringLiteral("not stored, came %1 times through the gate: %2").arg(it.value()).arg(it.key());
    for (const QString &row : m_forbidden)
        if (stored.contains(row))
            failures << QStringLiteral("a stranger's reply stored: ") + row;
    QStringList latestRows;
    for (const QVariantList &r : db.Rows(QStringLiteral(
             "SELECT IDCURRENT, IPTirv, CURRENTRESET, Resetfrombeginningofday, Resetfrombeginningofmonth, DATECURRENT "
             "FROM CURRENTDATA35S ORDER BY IDCURRENT"))) {
        QStringList cells;
        for (const QVariant &v : r)
            cells << cell(v);
        latestRows << cells.join(u'|');
    }
    if (latestRows != QStringList(latest.values()))
        failures << QStringLiteral("latest rows: ") + latestRows.join(u' ') + QStringLiteral(" expected: ")
                + QStringList(latest.values()).join(u' ');

    // What was sent and never read is lost only where a connection ended abruptly,
    // or after stray bytes, up to the first reply read in step again.
    std::vector<int> sentIn(m_faults.size()), lostIn(m_faults.size());
    QMap<QString, int> unmatched = arrivedKeys;
    qsizetype lostOutOfStep = 0, lostInFlight = 0, strayBursts = 0;
    bool outOfStep = false;
    for (const Sent &s : m_sent) {
        const size_t i = size_t(std::max(s.fault, 0));
        if (s.stray) {
            ++strayBursts;
            outOfStep = true;
            continue;
        }
        ++sentIn[i];
        if (unmatched.value(s.key) > 0) {
            --unmatched[s.key];
            outOfStep = false;
            continue;
        }
        ++lostIn[i];
        if (outOfStep)
            ++lostOutOfStep;
        else if (m_faults[i].mayLoseReplies)
            ++lostInFlight;
        else
            failures << QStringLiteral("sent during \"%1\" and never read: %2").arg(m_faults[i].name, s.key);
    }

    // No stall tick ends a collector that stores.
    for (const auto &[at, ended] : m_stallTicks)
        if (ended) {
            failures << QStringLiteral("the stall tick at %1 ms ended the collector").arg(at);
            break;
        }

    qsizetype toStore = 0, rows = 0;
    for (int n : mustStore)
        toStore += n;
    for (int n : stored)
        rows += n;
    const auto ms = [](qint64 from, qint64 to) {
        return from < 0 || to < 0 ? QStringLiteral("-") : QString::number(to - from);
    };
    QList<qint64> recoveries, strayRecoveries;
    for (size_t i = 0; i < m_faults.size(); ++i) {
        const Fault &f = m_faults[i];
        const qint64 from = std::max(f.end, f.down);
        qInfo("fault run: %-44s seen after %5s ms, up again %5s ms after it; replies sent %4d, frames read %4d "
              "(%d out of step), replies lost %3d; rows stored %4d",
              qPrintable(f.name), qPrintable(ms(f.start, f.down)), qPrintable(ms(from, f.recovered)), sentIn[i],
              arrivedIn[i], outOfStepIn[i], lostIn[i], storedIn[i]);
        if (f.takesDown && f.recovered >= 0 && i + 1 < m_faults.size()) {
            recoveries << f.recovered - from;
            if (f.stray)
                strayRecoveries << f.recovered - from;
        }
    }
    const auto spread = [](QList<qint64> v) {
        if (v.isEmpty())
            return QStringLiteral("-");
        std::sort(v.begin(), v.end());
        return QStringLiteral("%1 / %2 / %3 ms").arg(v.first()).arg(v[v.size() / 2]).arg(v.last());
    };
    qsizetype repliesSent = 0, faults = 0, strayFaults = 0;
    for (const Sent &s : m_sent)
        repliesSent += !s.stray;
    for (size_t i = 0; i + 1 < m_faults.size(); ++i) {
        faults += m_faults[i].counted;
        strayFaults += m_faults[i].stray;
    }
    qInfo("fault run: %lld faults survived (%lld of them %lld bursts of stray bytes); %zu stall ticks, none may end it",
          static_cast<long long>(faults), static_cast<long long>(strayFaults), static_cast<long long>(strayBursts),
          static_cast<size_t>(m_stallTicks.size()));
    qInfo("fault run: %lld replies sent, %zu frames read (%lld out of step after stray bytes, %lld of them with a "
          "date that reads), %lld rows to store, %lld stored",
          static_cast<long long>(repliesSent), m_arrivals.size(),
          static_cast<long long>(std::accumulate(outOfStepIn.begin(), outOfStepIn.end(), 0)),
          static_cast<long long>(outOfStepDecoded), static_cast<long long>(toStore), static_cast<long long>(rows));
    qInfo("fault run: replies lost %lld: %lld in flight when a connection ended abruptly, %lld after stray bytes "
          "before the first reply read in step again",
          static_cast<long long>(lostInFlight + lostOutOfStep), static_cast<long long>(lostInFlight),
          static_cast<long long>(lostOutOfStep));
    qInfo("fault run: up again after a fault (min / median / max): %s; after stray bytes: %s",
          qPrintable(spread(recoveries)), qPrintable(spread(strayRecoveries)));
    if (toStore < 200)
        failures << QStringLiteral("too few replies came through for the run to show anything");
    return failures;
}

QORT_TEST_MAIN(FaultRunTest)
#include "tst_net_faultrun.moc"
