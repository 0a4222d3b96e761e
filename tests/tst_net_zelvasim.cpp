// The module simulator that the end-to-end tests and the benchmarks rely on: what
// it answers, how it delivers, and how it ends its connection.

#include "support/qorttest.h"
#include "wire/Packet.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstring>
#include <memory>

namespace {

// QORT_BINARY_DIR is a string literal from the build, joined to the path by the compiler, so the
// tests run the simulator of their own build tree.
QString simulatorBinary() { return QStringLiteral(QORT_BINARY_DIR "/tools/zelvasim/zelva-sim"); }

// Built with BuildRequest from the wire code. The byte array gets its own copy, as the frame ends
// with the function.
QByteArray request(int meter)
{
    TPacket frame;
    BuildRequest(frame, meter);
    return QByteArray(reinterpret_cast<const char *>(frame.Bytes), PacketSize);
}

// The index counts whole frames, not bytes. There is no range check: the bytes must hold (index +
// 1) * PacketSize, so callers wait for the frames first.
TPacket frameAt(const QByteArray &bytes, qsizetype index)
{
    TPacket frame;
    std::memcpy(frame.Bytes, bytes.constData() + index * PacketSize, PacketSize);
    return frame;
}

// The collector's side: port 51 takes the simulator's connection, and requests
// go to its port 50.
struct Collector
{
    QTcpServer replies;
    // Declared after the server, which is the parent of the sockets it hands out; members are
    // destroyed in reverse order, so the socket goes first and is not deleted twice.
    std::unique_ptr<QTcpSocket> from;
    QTcpSocket to;
    QByteArray received;
    // The size of each read, which shows whether a reply came whole or in pieces.
    QList<qsizetype> readSizes;
    QProcess simulator;
    ScratchDir dir;

    // The order matters: listen first, since the simulator connects in by itself, and connect to
    // its port 50 only once its own connection has come. Both ports are fixed, so only one
    // Collector can be started at a time.
    bool Start(const QStringList &arguments)
    {
        if (!replies.listen(QHostAddress::LocalHost, 51))
            return false;
        // Answers to --control commands come on standard output.
        simulator.setProcessChannelMode(arguments.contains(QStringLiteral("--control")) ? QProcess::ForwardedErrorChannel
                                                                                       : QProcess::ForwardedChannels);
        // The channel mode takes effect at the start, so it is chosen before. With --control the
        // standard output is kept for readLine instead of being forwarded.
        simulator.start(simulatorBinary(), QStringList{"--record", Record()} + arguments);
        if (!simulator.waitForStarted() || !TakeConnection())
            return false;
        to.connectToHost(QHostAddress::LocalHost, 50);
        return to.waitForConnected(3000);
    }

    // Also called when the simulator connects in again: the reset frees the old socket, but the
    // received bytes stay until the test clears them.
    bool TakeConnection()
    {
        if (!QTest::qWaitFor([this] { return replies.hasPendingConnections(); }, 5000))
            return false;
        from.reset(replies.nextPendingConnection());
        QObject::connect(from.get(), &QTcpSocket::readyRead, [this] {
            const QByteArray bytes = from->readAll();
            readSizes << bytes.size();
            received += bytes;
        });
        return true;
    }

    void Send(const QByteArray &bytes)
    {
        to.write(bytes);
        // Hands the bytes to the system now instead of at the next turn of the event loop.
        to.flush();
    }

    QString Record() const { return dir.file(QStringLiteral("record.txt")); }
    // Returns an empty list when the file cannot be opened. The empty part behind the last line
    // break is dropped, so the size is the number of entries.
    QStringList RecordLines() const
    {
        QFile file(Record());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    bool WaitForFrames(int count, int ms = 5000)
    {
        // Is content with more than the count, so tests that need an exact number compare the size
        // afterwards. The wait runs the event loop, without which nothing would be received.
        return QTest::qWaitFor([&] { return received.size() >= count * PacketSize; }, ms);
    }

    // Runs before the members are destroyed, so the simulator is gone before its record's folder.
    // It first gets the chance to end by itself, and is killed after 3 seconds; the next test
    // needs the ports.
    ~Collector()
    {
        if (simulator.state() != QProcess::NotRunning) {
            simulator.terminate();
            if (!simulator.waitForFinished(3000))
                simulator.kill();
            simulator.waitForFinished(3000);
        }
    }
};

} // namespace

class ZelvaSimulatorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(simulatorBinary()), "build the zelva-sim target first"); }

    void answersEachRequestForThePolledMeter_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QList<int>>("flags"); // day, month flag of each reply
        QTest::newRow("current") << "current" << QList<int>{0, 0, 0, 0, 0, 0};
        QTest::newRow("both") << "both" << QList<int>{1, 1, 1, 1, 1, 1};
        QTest::newRow("nodata") << "nodata" << QList<int>{2, 2, 2, 2, 2, 2};
        // The list holds pairs of day and month flag: no flag for the first reply, the day flag
        // for the second, the month flag for the third.
        QTest::newRow("mixed") << "mixed" << QList<int>{0, 0, 1, 0, 0, 1};
        QTest::newRow("current, split") << "current,split" << QList<int>{0, 0, 0, 0, 0, 0};
    }

    void answersEachRequestForThePolledMeter()
    {
        QFETCH(QString, mode);
        QFETCH(QList<int>, flags);
        Collector c;
        QVERIFY(c.Start({"--mode", mode, "--pause", "5"}));
        const QList<int> meters{5, 255, 0};
        for (int m : meters)
            c.Send(request(m));
        QVERIFY(c.WaitForFrames(3));
        // WaitForFrames would accept more, so this rules out a surplus reply.
        QCOMPARE(c.received.size(), 3 * PacketSize);
        const QStringList record = c.RecordLines();
        QCOMPARE(record.size(), 3);
        for (qsizetype i = 0; i < 3; ++i) {
            const DecodedReply reply = DecodeReply(frameAt(c.received, i));
            QCOMPARE(reply.MeterNo, meters[i]);
            QCOMPARE(reply.DayFlag, flags[2 * i]);
            QCOMPARE(reply.MonthFlag, flags[2 * i + 1]);
            // Fields, separated by tabs: meter, time, day flag, month flag, then the current, day
            // and month values.
            const QStringList f = record[i].split(u'\t');
            QCOMPARE(f.size(), 7);
            QCOMPARE(f[0].toInt(), reply.MeterNo);
            QCOMPARE(f[2].toInt(), reply.DayFlag);
            QCOMPARE(f[3].toInt(), reply.MonthFlag);
            // The comparison leaves room for a tiny relative difference only, so the record has to
            // carry enough digits to give back the float.
            QCOMPARE(f[4].toDouble(), double(reply.CurrentValue));
            QCOMPARE(f[5].toDouble(), double(reply.DayValue));
            QCOMPARE(f[6].toDouble(), double(reply.MonthValue));
            int y, mo, d, h, mi, s;
            DecodeDateTime(reply.ReadingTime, y, mo, d, h, mi, s);
            // Month, day and time are padded to two digits, so April is 04.
            QCOMPARE(f[1], QStringLiteral("%1-%2-%3 %4:%5:%6")
                               .arg(y)
                               .arg(mo, 2, 10, QLatin1Char('0'))
                               .arg(d, 2, 10, QLatin1Char('0'))
                               .arg(h, 2, 10, QLatin1Char('0'))
                               .arg(mi, 2, 10, QLatin1Char('0'))
                               .arg(s, 2, 10, QLatin1Char('0')));
        }
        // Three replies in more than three reads means at least one was split.
        if (mode.contains(QStringLiteral("split")))
            QVERIFY2(c.readSizes.size() > 3, "replies came whole");
    }

    void valuesGrowWithEachReplyOfAMeter()
    {
        Collector c;
        QVERIFY(c.Start({}));
        c.Send(request(7));
        c.Send(request(7));
        QVERIFY(c.WaitForFrames(2));
        const DecodedReply first = DecodeReply(frameAt(c.received, 0));
        const DecodedReply second = DecodeReply(frameAt(c.received, 1));
        QVERIFY(second.CurrentValue > first.CurrentValue);
        QVERIFY(second.DayValue > first.DayValue);
        QVERIFY(second.MonthValue > first.MonthValue);
    }

    // The broken replies keep the normal length, so they can still be counted and cut as frames;
    // only the decoding throws.
    void invalidDatesDoNotDecode()
    {
        Collector c;
        QVERIFY(c.Start({"--mode", "invalid"}));
        for (int i = 0; i < 10; ++i)
            c.Send(request(i));
        QVERIFY(c.WaitForFrames(10));
        for (qsizetype i = 0; i < 10; ++i)
            QVERIFY_THROWS_EXCEPTION(EConvertError, DecodeReply(frameAt(c.received, i)));
    }

    void byteByByte()
    {
        Collector c;
        QVERIFY(c.Start({"--mode", "bytebybyte", "--pause", "2"}));
        c.Send(request(9));
        QVERIFY(c.WaitForFrames(1));
        QCOMPARE(DecodeReply(frameAt(c.received, 0)).MeterNo, 9);
        // TCP may join small pieces on the way, so the test asks for more than 4 reads and not for
        // one per byte.
        QVERIFY2(c.readSizes.size() > 4, "the reply came in a few pieces only");
    }

    void floodNeedsNoRequests()
    {
        Collector c;
        QVERIFY(c.Start({"--mode", "flood", "--rate", "200", "--meters", "1,2,3"}));
        QVERIFY(c.WaitForFrames(30));
        // The meters take turns in the order given: frame 4 gives 4 % 3 + 1 = 2.
        for (qsizetype i = 0; i < 30; ++i)
            QCOMPARE(DecodeReply(frameAt(c.received, i)).MeterNo, int(i % 3) + 1);
    }

    void silentAnswersNothing()
    {
        Collector c;
        QVERIFY(c.Start({"--mode", "silent"}));
        c.Send(request(5));
        // Silence has no event to wait for, so the test gives an answer 300 ms to turn up.
        QTest::qWait(300);
        QCOMPARE(c.received.size(), 0);
    }

    void endsItsConnectionAndConnectsInAgain_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("close") << "--close-after";
        QTest::newRow("reset") << "--reset-after";
    }

    void endsItsConnectionAndConnectsInAgain()
    {
        QFETCH(QString, option);
        Collector c;
        QVERIFY(c.Start({option, "2"}));
        // One request more than the limit of 2: the third must stay unanswered, which the exact
        // size below confirms.
        for (int i = 0; i < 3; ++i)
            c.Send(request(i));
        QVERIFY(QTest::qWaitFor([&] { return c.from->state() == QAbstractSocket::UnconnectedState; }, 3000));
        QCOMPARE(c.received.size(), 2 * PacketSize);
        QVERIFY(c.TakeConnection()); // within a second or so
        c.received.clear();
        // Goes over the same outgoing socket as before: only the simulator's own connection was
        // ended.
        c.Send(request(4));
        QVERIFY(c.WaitForFrames(1));
        QCOMPARE(DecodeReply(frameAt(c.received, 0)).MeterNo, 4);
    }

    void sendsStrayBytesBetweenRepliesWhenTold()
    {
        Collector c;
        QVERIFY(c.Start({"--control"}));
        c.Send(request(1));
        QVERIFY(c.WaitForFrames(1));
        c.simulator.write("stray 5\n");
        QVERIFY(QTest::qWaitFor([&] { return c.simulator.canReadLine(); }, 3000));
        // The answer is awaited before the next request, so the stray bytes are ordered before the
        // second reply.
        QCOMPARE(c.simulator.readLine().trimmed(), QByteArray("ok"));
        c.Send(request(2));
        // Waiting for two frames would be satisfied 5 bytes too early, with the second reply still
        // incomplete.
        QVERIFY(QTest::qWaitFor([&] { return c.received.size() == 2 * PacketSize + 5; }, 3000));
        // The second reply starts at PacketSize + 5. Dropping 5 bytes at the front moves it to
        // PacketSize, which is index 1; index 0 is no whole frame then.
        QCOMPARE(DecodeReply(frameAt(c.received.mid(5), 1)).MeterNo, 2);
        const QStringList record = c.RecordLines();
        QCOMPARE(record.size(), 3);
        // The stray bytes have an entry of their own between the two replies, written in hex.
        QCOMPARE(record[1], QStringLiteral("stray\t") + QString::fromLatin1(c.received.mid(PacketSize, 5).toHex()));
    }

    void stopsAfterCount()
    {
        Collector c;
        QVERIFY(c.Start({"--count", "2", "--no-reconnect"}));
        for (int i = 0; i < 3; ++i)
            c.Send(request(i));
        // Ends by itself after the second reply. The record is read only after that, when nothing
        // more is written to it.
        QVERIFY(c.simulator.waitForFinished(5000));
        QCOMPARE(c.simulator.exitStatus(), QProcess::NormalExit);
        QCOMPARE(c.simulator.exitCode(), 0);
        QCOMPARE(c.RecordLines().size(), 2);
    }

    void stopsOnTerm()
    {
        Collector d;
        QVERIFY(d.Start({}));
        d.simulator.terminate();
        QVERIFY(d.simulator.waitForFinished(5000));
        // On Unix terminate sends SIGTERM. A process that did not handle it would be reported as
        // crashed, so this shows an orderly end.
        QCOMPARE(d.simulator.exitStatus(), QProcess::NormalExit);
        QCOMPARE(d.simulator.exitCode(), 0);
    }
};

QORT_TEST_MAIN(ZelvaSimulatorTest)
#include "tst_net_zelvasim.moc"
