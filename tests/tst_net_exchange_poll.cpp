// The polling tick: the entry it polls, the request it sends on the outgoing
// connection, its log line, the period it sets, and a send that fails.

#include "platform/ui/maskedit.h"
#include "support/modulelink.h"
#include "support/program.h"
#include "support/qorttest.h"

#include <QThread>

#include <algorithm>
#include <sys/socket.h>

namespace {

// The expected bytes come from the program's own BuildRequest, so a match shows that the tick sent
// the frame of the right entry.
QByteArray requestFor(int entry)
{
    TPacket frame;
    BuildRequest(frame, entry);
    return QByteArray(reinterpret_cast<const char *>(frame.Bytes), PacketSize);
}

// Clears the whole array first, because a zero entry ends the part that is polled and a leftover
// number behind the new ones would be polled too. The caller keeps numbers within the size of
// TirvNumbers; the loop does not check it.
void loadTable(const QList<int> &numbers)
{
    std::fill(std::begin(FormMain->TirvNumbers), std::end(FormMain->TirvNumbers), 0);
    int loaded = 0;
    for (int n : numbers)
        FormMain->TirvNumbers[loaded++] = n;
    // Where loading the numbers leaves the index.
    FormMain->TirvIndex = loaded;
}

// The tick reads its period from this field each time it runs, so a text set here takes effect at
// the next tick, not at once.
void setPeriodText(const QString &text) { OKBottomDlg->MEditTimeout->SetText(text); }

} // namespace

class PollingTickTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(WaitForSystemTray());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    void roundRobin_data();
    void roundRobin();
    void sendOnAConnectionNotYetEstablished();
    void period_data();
    void period();
    void periodThatDoesNotConvert();
    void zeroOrNegativePeriodStopsTheTicks_data();
    void zeroOrNegativePeriodStopsTheTicks();
    void failedSend();

private:
    // Is the current directory from initTestCase() on, so it has to last as long as the test
    // object.
    ScratchDir m_dir;
};

void PollingTickTest::roundRobin_data()
{
    QTest::addColumn<QList<int>>("table");
    QTest::addColumn<int>("startIndex"); // -1: where loading leaves it
    QTest::addColumn<QList<int>>("polled");

    // Loading two numbers leaves the index at 2, where the entry is 0, so the very first tick goes
    // back to the start of the table.
    QTest::newRow("5, 9") << QList<int>{5, 9} << -1 << QList<int>{5, 9, 5, 9, 5};
    // The zero at index 1 sends the tick back to index 0, so the entry behind it is not reached.
    QTest::newRow("5, 0, 7: 7 is never polled") << QList<int>{5, 0, 7} << -1 << QList<int>{5, 5, 5};
    QTest::newRow("empty table polls meter 0") << QList<int>{} << -1 << QList<int>{0, 0, 0};
    QList<int> full;
    for (int i = 1; i <= TFormMain::TirvCapacity; ++i)
        full << 100 + i;
    // Entries 101 to 145 leave the index at 45, past the last one; 47 ticks then take the whole
    // table and wrap to 101 and 102.
    QList<int> fullPass = full;
    fullPass << 101 << 102;
    QTest::newRow("45 entries, then the first again") << full << -1 << fullPass;
    // Only the low byte goes out as the meter number: 300 gives 44, 256 gives 0 and -1 gives 255.
    // The end of the table is judged by the whole entry, so 256 does not end it.
    QTest::newRow("entries 300, 256, -1") << QList<int>{300, 256, -1} << -1 << QList<int>{300, 256, -1, 300};
    QTest::newRow("negative index") << QList<int>{5, 9, 11} << -7 << QList<int>{5, 9, 11};
    QTest::newRow("index mid-table") << QList<int>{5, 9, 11} << 1 << QList<int>{9, 11, 5};
}

void PollingTickTest::roundRobin()
{
    QFETCH(QList<int>, table);
    QFETCH(int, startIndex);
    QFETCH(QList<int>, polled);

    Program program;
    RequestSink sink;
    QVERIFY(sink.Listen());
    QVERIFY(sink.ConnectClientSocket());
    // The tick converts this text before it sends, so a number has to be in the field even where
    // the period does not matter.
    setPeriodText(QStringLiteral("15000"));
    loadTable(table);
    // -1 means no override, so the negative index in the data has to be another value, here -7.
    if (startIndex != -1)
        FormMain->TirvIndex = startIndex;

    QList<QByteArray> expected;
    for (int entry : polled) {
        FormMain->Timer1Timer(nullptr);
        const int meter = entry & 0xFF;
        QCOMPARE(LogMessages().last(), QStringLiteral("Отправлен запрос к TIRV №%1").arg(meter));
        QCOMPARE(int(FormMain->RequestPacket.U8(PacketField::MeterNo)), meter);
        expected << requestFor(entry);
    }
    // Frames are read after all the ticks and compared by position, which checks their order too.
    // The sizes are compared first because a failed QCOMPARE leaves the test, so the loop cannot
    // index past either list.
    const QList<QByteArray> frames = sink.Frames(static_cast<int>(polled.size()));
    QCOMPARE(frames.size(), expected.size());
    for (qsizetype i = 0; i < frames.size(); ++i)
        QCOMPARE(frames[i].toHex(' '), expected[i].toHex(' '));
    QCOMPARE(FormMain->LinkFault, 0);
}

void PollingTickTest::sendOnAConnectionNotYetEstablished()
{
    Program program;
    setPeriodText(QStringLiteral("15000"));
    loadTable({5, 9});
    FormMain->PollRunning = 1;
    FormMain->Timer1->SetEnabled(true);
    FormMain->Timer1Timer(nullptr);
    FormMain->Timer1Timer(nullptr);
    // Nothing goes out, but the tick logs and moves on as if it had.
    QCOMPARE(LogMessages().mid(LogMessages().size() - 2),
             (QStringList{QStringLiteral("Отправлен запрос к TIRV №5"), QStringLiteral("Отправлен запрос к TIRV №9")}));
    // The index names the entry to poll next: it wraps from 2 to 0 for meter 5, then stands at 1
    // for meter 9, and ends at 2.
    QCOMPARE(FormMain->TirvIndex, 2);
    QCOMPARE(FormMain->LinkFault, 0);
    QCOMPARE(FormMain->PollRunning, 1);
    QVERIFY(FormMain->Timer1->Enabled());
}

void PollingTickTest::period_data()
{
    // texts and intervals are read side by side, so each row needs as many intervals as texts.
    QTest::addColumn<QStringList>("texts"); // the field at each tick
    QTest::addColumn<QList<int>>("intervals");
    QTest::newRow("unchanged") << QStringList{"15000", "15000"} << QList<int>{15000, 15000};
    QTest::newRow("changed between ticks") << QStringList{"15000", "3000"} << QList<int>{15000, 3000};
    QTest::newRow("shorter text, aligned right") << QStringList{"250"} << QList<int>{250};
    QTest::newRow("longest period") << QStringList{"99999"} << QList<int>{99999};
}

void PollingTickTest::period()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, intervals);
    Program program;
    QCOMPARE(FormMain->Timer1->Interval(), 1000);
    loadTable({5});
    for (qsizetype i = 0; i < texts.size(); ++i) {
        setPeriodText(texts[i]);
        FormMain->Timer1Timer(nullptr);
        QCOMPARE(FormMain->Timer1->Interval(), intervals[i]);
    }
}

void PollingTickTest::periodThatDoesNotConvert()
{
    Program program;
    RequestSink sink;
    QVERIFY(sink.Listen());
    QVERIFY(sink.ConnectClientSocket());
    loadTable({5, 9});
    setPeriodText(QStringLiteral("40"));
    FormMain->Timer1Timer(nullptr);
    QCOMPARE(sink.Frames(1).size(), 1);

    // The operator empties the field: every tick fails before it sends or logs.
    setPeriodText(QString());
    QCOMPARE(OKBottomDlg->MEditTimeout->Text(), QStringLiteral("     "));
    const QStringList logBefore = LogMessages();
    const std::int32_t indexBefore = FormMain->TirvIndex;
    // The conversion comes before the send, the log line and the step to the next entry, so a
    // throw here leaves all three undone.
    QVERIFY_THROWS_EXCEPTION(EConvertError, FormMain->Timer1Timer(nullptr));

    // Through the real timer the error reaches the application's handler, which
    // finds no fault flag set and leaves everything as it is.
    FormMain->PollRunning = 1;
    FormMain->Timer1->SetEnabled(true);
    // At 40 ms a tick this wait has room for about seven, each of which fails in the conversion.
    QTest::qWait(300);
    QCOMPARE(LogMessages(), logBefore);
    QCOMPARE(FormMain->TirvIndex, indexBefore);
    QCOMPARE(FormMain->Timer1->Interval(), 40);
    QVERIFY(FormMain->Timer1->Enabled());
    // Asking for two frames gives a second one the chance to show up; only the one from before the
    // field was emptied is there.
    QCOMPARE(sink.Frames(2).size(), 1);
    QCOMPARE(FormMain->PollRunning, 1);
    QCOMPARE(FormMain->LinkFault, 0);

    // A number again, and the ticks go on from the same entry.
    setPeriodText(QStringLiteral("40"));
    // Meter 9 follows meter 5, polled at the start, so the failed ticks skipped no entry.
    QVERIFY(QTest::qWaitFor([] { return LogMessages().last() == QStringLiteral("Отправлен запрос к TIRV №9"); }));
    FormMain->Timer1->SetEnabled(false);
}

void PollingTickTest::zeroOrNegativePeriodStopsTheTicks_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << QStringLiteral("0");
    QTest::newRow("00000") << QStringLiteral("00000");
    QTest::newRow("-1000") << QStringLiteral("-1000");
}

void PollingTickTest::zeroOrNegativePeriodStopsTheTicks()
{
    QFETCH(QString, text);
    Program program;
    loadTable({5});
    setPeriodText(QStringLiteral("30"));
    FormMain->PollRunning = 1;
    FormMain->Timer1->SetEnabled(true);
    // The timer begins with its 1000 ms interval, so the first tick, which brings it down to 30
    // ms, comes after about a second.
    QVERIFY(QTest::qWaitFor([] { return FormMain->Timer1->Interval() == 30; }));

    setPeriodText(text);
    // The tick that reads the new text still runs and sets the interval; it is the last one,
    // although the timer stays enabled.
    QVERIFY(QTest::qWaitFor([&] { return FormMain->Timer1->Interval() == StrToInt(text); }));
    const int lines = static_cast<int>(LogMessages().size());
    // Ten ticks would fit into this wait at the earlier 30 ms.
    QTest::qWait(300);
    QCOMPARE(LogMessages().size(), lines);
    // A later number no longer reaches a timer that does not tick.
    setPeriodText(QStringLiteral("30"));
    QTest::qWait(200);
    QCOMPARE(LogMessages().size(), lines);
    QCOMPARE(FormMain->PollRunning, 1);
    QVERIFY(FormMain->Timer1->Enabled());
}

void PollingTickTest::failedSend()
{
    Program program;
    RequestSink sink;
    QVERIFY(sink.Listen());
    QVERIFY(sink.ConnectClientSocket());
    setPeriodText(QStringLiteral("15000"));
    loadTable({5, 9});
    FormMain->Timer1Timer(nullptr);
    QCOMPARE(sink.Frames(1).size(), 1);
    FormMain->LinkOpen = 1;
    FormMain->PollRunning = 1;
    FormMain->Timer1->SetEnabled(true);

    // The router resets the connection; the reset arrives before the next tick
    // has had any event handled, so the send itself meets it.
    const linger reset{1, 0};
    // Linger switched on with a time of zero makes the close send a reset instead of an orderly
    // end, and a reset is what the next send has to meet.
    QVERIFY(::setsockopt(static_cast<int>(sink.Peer()->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                         sizeof reset) == 0);
    sink.Peer()->abort();
    // A plain sleep runs no event loop. QTest::qWait would let the client socket handle the reset
    // before the tick.
    QThread::msleep(100);
    const qsizetype before = LogMessages().size();
    FormMain->Timer1Timer(nullptr);

    // The error event's line and the three tear-down lines come from inside the send.
    const QStringList lines = LogMessages().mid(before);
    // One line from the error event, three from the tear-down and one from the tick itself, in
    // that order.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.first(), QStringLiteral("   !!! Ошибка записи в Zelva-1! "));
    QCOMPARE(lines.last(), QStringLiteral("Ошибка отправки пакета запроса в сеть"));
    QCOMPARE(FormMain->LinkFault, 1);
    QCOMPARE(FormMain->PollRunning, 0);
    QCOMPARE(FormMain->LinkOpen, 0);
    QCOMPARE(FormMain->DbConnected, 0);
    QVERIFY(!FormMain->Timer1->Enabled());
}

QORT_TEST_MAIN(PollingTickTest)
#include "tst_net_exchange_poll.moc"
