// The supervisor with the link events and the watchdog timers: logon, link and
// polling brought up, torn down on every fault and brought up again, on a real
// database and real sockets on the ports 50 and 51 of a private network.

#include "platform/ui/maskedit.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "support/modulelink.h"
#include "support/modulepeer.h"
#include "support/program.h"
#include "support/qorttest.h"
#include "scratchdatabase.h"

#include "platform/busycursor.h"
#include "platform/events.h"

#include <QElapsedTimer>
#include <QTcpServer>

namespace {
// The tests compare these lines with the log character for character, so the leading spaces and
// the dots count too: a message reworded in the program needs the same change here.
const QString kLogon = QStringLiteral("+++ Подключение к БД выполнено...");
const QString kLogonFailed = QStringLiteral("!!! Ошибка подключения к БД!");
const QString kLinkOpened = QStringLiteral("   +++ Соединение с Zelva-1...");
const QString kNoLink = QStringLiteral("   --- Нет линии передачи к Zelva-1!");
const QString kOutgoingUp = QStringLiteral("   +++ Zelva->ПК норма 127.0.0.1");
const QString kIncomingUp = QStringLiteral("   +++ ПК->Zelva норма 127.0.0.1");
const QString kPollingStarted = QStringLiteral("      +++ Запущен поток опроса TIRV ...");
const QString kWriteError = QStringLiteral("   !!! Ошибка записи в Zelva-1! ");
const QString kReceiveError = QStringLiteral("   !!! ОШИБКА приема данных от Zelva-1! .");
const QString kDropped = QStringLiteral("   !!! Произошло произвольное отключение Zelva-1! ");
const QString kNumbersError = QStringLiteral("Ошибка чтения номеров TIRV из БД");
// A tear-down goes polling first, then the link, then the database. Several tests count on these
// three lines: one fault line and a tear-down make 4.
const QStringList kTearDown{QStringLiteral("      --- Поток опроса TIRV остановлен..."),
                            QStringLiteral("   --- Cоединение с Zelva-1 закрыто!"),
                            QStringLiteral("---Отключение от БД осуществлено...")};

// The log lines written since a mark.
struct LogMark
{
    // Taken when the mark is constructed, so a mark is declared right before the action it
    // watches; what the log already holds is left out.
    qsizetype at = LogMessages().size();
    // Reads the log afresh at each call, so a QTRY_ check can repeat it until the lines have come.
    QStringList since() const { return LogMessages().mid(at); }
};

// Fills in the logon data and the module's address on the forms. It goes after the construction of
// Program and before the first logon. The tests declare the database before Program, so it is
// destroyed later and outlives the program that uses it.
void useDatabase(const ScratchDatabase &db)
{
    FormMain->DbName = db.Alias;
    FormMain->DbUser = db.User;
    FormMain->DbPassword = db.Password;
    OKBottomDlg->EditIp->SetText(QStringLiteral("127.0.0.1"));
}

// Copies the whole table, unused places included, so that a test can check the zeros behind the
// last meter as well.
QList<int> loadedNumbers()
{
    QList<int> numbers;
    for (int n : FormMain->TirvNumbers)
        numbers << n;
    return numbers;
}

// NumbersFault and NoValidReply are left out on purpose of the check: right after a bring-up
// NoValidReply is still 1, because no reply has come yet.
bool allUp()
{
    return FormMain->DbConnected == 1 && FormMain->LinkOpen == 1 && FormMain->PollRunning == 1 && FormMain->DbFault == 0
        && FormMain->LinkFault == 0 && FormMain->PollFault == 0;
}

// The fault flags have to be clear as well: one left set would make the next CheckFaults tear down
// a second time.
bool allDown()
{
    return FormMain->DbConnected == 0 && FormMain->LinkOpen == 0 && FormMain->PollRunning == 0 && FormMain->DbFault == 0
        && FormMain->LinkFault == 0 && FormMain->PollFault == 0;
}
} // namespace

// Each test constructs its own Program and drives it through the globals FormMain, DM, OKBottomDlg
// and Application, often by calling a handler directly instead of waiting for its timer. The ports
// are fixed, so two runs on the same network would take them from each other.
class SupervisorTest : public QObject
{
    Q_OBJECT

private:
    // Logs on, opens the link and lets the module connect in: polling runs.
    void bringUp(ModulePeer &peer)
    {
        // The peer listens before the program connects; with nobody on port 50 the connect is
        // refused and everything is torn down, as aRefusedConnectTearsDownAndTheNextTickTriesAgain
        // shows.
        QVERIFY(peer.ListenForRequests());
        FormMain->Reconnect();
        QVERIFY(peer.AcceptRequests());
        // Waiting for the outgoing connection before connecting in fixes the order of the two log
        // lines, on which the exact comparison in theNormalCourseAndTheDisconnectCommand depends.
        QTRY_VERIFY(LogMessages().contains(kOutgoingUp));
        QVERIFY(peer.ConnectIn());
        QTRY_VERIFY(FormMain->PollRunning == 1);
        QVERIFY(allUp());
    }

    // Shared by the _data functions. It is not a slot, so Qt Test does not run it as a test.
    void backends()
    {
        QTest::addColumn<int>("backend");
        QTest::newRow("sqlite") << int(ScratchDatabase::SQLite);
        QTest::newRow("postgresql") << int(ScratchDatabase::PostgreSQL);
    }

private slots:
    // Qt Test runs this once before the tests, and if it fails, none of them is run.
    void initTestCase() { QVERIFY(WaitForSystemTray()); }

    void theNormalCourseAndTheDisconnectCommand_data() { backends(); }
    void theNormalCourseAndTheDisconnectCommand()
    {
        QFETCH(int, backend);
        QORT_REQUIRE_BACKEND(backend);
        ScratchDatabase db(ScratchDatabase::Backend(backend), {7, 12, 30});
        Program program;
        useDatabase(db);
        ModulePeer peer;
        LogMark mark;
        bringUp(peer);
        QCOMPARE(mark.since(), (QStringList{kLogon, kLinkOpened, kOutgoingUp, kIncomingUp, kPollingStarted}));
        // The fourth entry is compared too: the 0 behind 30 shows that the list ends after three
        // meters.
        QCOMPARE(loadedNumbers().mid(0, 4), (QList<int>{7, 12, 30, 0}));
        QCOMPARE(FormMain->TirvIndex, 3);
        QVERIFY(FormMain->Timer1->Enabled());
        // The logon sets this to 1 and no reply has been sent yet, so it still stands.
        QCOMPARE(FormMain->NoValidReply, 1);

        // "Отключить": one tear-down; the connect timer brings the database and the
        // link back within 3 seconds, and polling waits for the module.
        LogMark down;
        FormMain->N8->Click();
        QCOMPARE(down.since(), kTearDown);
        QVERIFY(allDown());
        QVERIFY(!FormMain->Timer1->Enabled());
        QElapsedTimer clock;
        clock.start();
        // From here on the timer has to bring the link back; the test no longer calls Reconnect
        // itself.
        DM->TimerConnect->SetEnabled(true);
        QVERIFY(peer.AcceptRequests(3500));
        QTRY_VERIFY_WITH_TIMEOUT(FormMain->DbConnected == 1 && FormMain->LinkOpen == 1, 3500);
        // Each of the two waits above may take 3500 ms, 7000 together. The clock bounds their sum:
        // the timer's 3000 ms and some room for the logon and the connect.
        QVERIFY(clock.elapsed() < 3600);
        QCOMPARE(FormMain->PollRunning, 0);
        QVERIFY(peer.ConnectIn());
        QTRY_COMPARE(FormMain->PollRunning, 1);
    }

    void aRefusedConnectTearsDownAndTheNextTickTriesAgain()
    {
        ScratchDatabase db(ScratchDatabase::SQLite, {1});
        Program program;
        useDatabase(db);
        LogMark mark;
        FormMain->Reconnect(); // nothing listens on port 50
        // Three lines up to the write error and three of the tear-down make 6. The link counts as
        // opened before the refusal is known, so kLinkOpened comes first and the error follows
        // from the event loop.
        QTRY_COMPARE(mark.since().size(), 6);
        QCOMPARE(mark.since(), (QStringList{kLogon, kLinkOpened, kWriteError} + kTearDown));
        QVERIFY(allDown());
        LogMark again;
        // Calls the tick's handler directly, which saves the 3 seconds of the timer.
        DM->TimerConnect->OnTimer(DM->TimerConnect);
        // Only the first two lines are compared, because the refusal of this second attempt may
        // add more at any later moment.
        QCOMPARE(again.since().mid(0, 2), (QStringList{kLogon, kLinkOpened}));
    }

    void theModuleDroppingItsConnection_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("orderly close") << false;
        QTest::newRow("reset") << true;
    }
    // The way the connection ends decides the first log line, a receive error for a reset and a
    // plain disconnection for an orderly close; the tear-down after it is the same.
    void theModuleDroppingItsConnection()
    {
        QFETCH(bool, reset);
        ScratchDatabase db(ScratchDatabase::SQLite, {1, 2});
        Program program;
        useDatabase(db);
        ModulePeer peer;
        bringUp(peer);
        // bringUp has already logged a start of polling. A new mark makes the wait below look for
        // the one that belongs to the second connection, whose socket the test keeps so that it
        // can close it.
        LogMark connected;
        QTcpSocket *module = peer.ConnectIn(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY(connected.since().contains(kPollingStarted));
        LogMark mark;
        if (reset)
            ModulePeer::Reset(module);
        else
            module->disconnectFromHost();
        // One fault line and three of the tear-down. With >= an extra line does not run into the
        // timeout but reaches the comparison below, which prints the log.
        QTRY_VERIFY2(mark.since().size() >= 4, qPrintable(mark.since().join(u'|')));
        QVERIFY2(mark.since() == QStringList{reset ? kReceiveError : kDropped} + kTearDown, qPrintable(mark.since().join(u'|')));
        QVERIFY(allDown());
    }

    void aSecondConnectionFromTheRouterStartsPollingAfresh()
    {
        ScratchDatabase db(ScratchDatabase::SQLite, {5, 9});
        Program program;
        useDatabase(db);
        ModulePeer peer;
        bringUp(peer);
        // With the index moved to 1, the 2 checked below can only come from a new load of the two
        // meters.
        FormMain->TirvIndex = 1; // as after a tick
        LogMark mark;
        QVERIFY(peer.ConnectIn());
        // No fault line and no tear-down may appear: the new connection takes over while the
        // database and the outgoing link stay up.
        QTRY_COMPARE(mark.since(), (QStringList{kIncomingUp, kPollingStarted}));
        QCOMPARE(FormMain->TirvIndex, 2);
        QVERIFY(allUp());
    }

    void aConnectionFromAnotherAddressIsSentAway()
    {
        ScratchDatabase db(ScratchDatabase::SQLite, {5});
        Program program;
        useDatabase(db);
        ModulePeer peer;
        QVERIFY(peer.ListenForRequests());
        FormMain->Reconnect();
        QVERIFY(peer.AcceptRequests());
        QTRY_VERIFY(LogMessages().contains(kOutgoingUp));
        LogMark mark;
        QTcpSocket *stranger = peer.ConnectIn(QStringLiteral("127.0.0.2"));
        QVERIFY(stranger);
        // The stranger does not close its socket itself, so this state shows that the program
        // ended the connection.
        QTRY_COMPARE(stranger->state(), QAbstractSocket::UnconnectedState);
        QVERIFY2(mark.since().isEmpty(), qPrintable(mark.since().join(u'|')));
        QCOMPARE(FormMain->PollRunning, 0);
        QVERIFY(!FormMain->Timer1->Enabled());
        // Its closing, seen after the fact, changes nothing either.
        QTest::qWait(100);
        QVERIFY(mark.since().isEmpty());
        // Still logged on, so the stranger's closing was not taken for the module dropping out,
        // which would have torn everything down.
        QCOMPARE(FormMain->DbConnected, 1);
    }

    // The loss of the outgoing connection is logged with the same line as an orderly close of the
    // incoming one, so the log does not tell which of the two went.
    void theRouterClosingTheOutgoingConnectionTearsDown()
    {
        ScratchDatabase db(ScratchDatabase::SQLite, {5});
        Program program;
        useDatabase(db);
        ModulePeer peer;
        bringUp(peer);
        LogMark mark;
        peer.Requests()->disconnectFromHost();
        QTRY_COMPARE(mark.since().size(), 4);
        QCOMPARE(mark.since(), QStringList{kDropped} + kTearDown);
    }

    // Needs a server that checks passwords, hence PostgreSQL only.
    void aWrongPasswordFailsTheLogon()
    {
        QORT_REQUIRE_BACKEND(ScratchDatabase::PostgreSQL);
        ScratchDatabase db(ScratchDatabase::PostgreSQL, {5});
        Program program;
        useDatabase(db);
        FormMain->DbPassword = QStringLiteral("wrong");
        // Set to 0 beforehand, since a successful logon sets it to 1: the 0 below proves that the
        // failed logon left it alone, and the 1 at the end that the good one did not.
        FormMain->NoValidReply = 0;
        LogMark mark;
        QCOMPARE(FormMain->ConnectDatabase(), false);
        QCOMPARE(mark.since(), QStringList{kLogonFailed});
        QCOMPARE(FormMain->DbConnected, 0);
        // A failed logon raises no fault flag, so CheckFaults finds nothing to tear down and a
        // later attempt can simply log on.
        QCOMPARE(FormMain->DbFault, 0);
        QCOMPARE(FormMain->NoValidReply, 0);
        QVERIFY(!DM->OracleSession1->Connected());
        FormMain->DbPassword = db.Password;
        QCOMPARE(FormMain->ConnectDatabase(), true);
        QCOMPARE(FormMain->NoValidReply, 1);
    }

    // The query that ends the session leaves out its own backend, so the scratch database can go
    // on working, and keeps to the current database, so sessions in others are not touched.
    void aLostServerConnectionComesBackAtTheNextLogon()
    {
        QORT_REQUIRE_BACKEND(ScratchDatabase::PostgreSQL);
        ScratchDatabase db(ScratchDatabase::PostgreSQL, {5});
        Program program;
        useDatabase(db);
        QVERIFY(FormMain->ConnectDatabase());
        // The server ends the program's session, as a restart of the server does.
        db.Rows(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                               "where datname = current_database() and pid <> pg_backend_pid()"));
        LogMark mark;
        // Nothing has told the program of the loss; it shows only when this query fails, which
        // raises DbFault.
        FormMain->LoadTirvNumbers();
        QCOMPARE(mark.since(), QStringList{kNumbersError});
        QCOMPARE(FormMain->DbFault, 1);
        // The next connect tick finds the session ended and logs on afresh at once.
        const unsigned logons = DM->OracleSession1->LogonCount();
        LogMark again;
        FormMain->Reconnect();
        // Reconnect goes on to open the link and may log more, so only the first line is compared.
        QCOMPARE(again.since().mid(0, 1), QStringList{kLogon});
        // Exactly one logon more. On a session that is still alive the count does not move, see
        // aDatabaseFaultOnALiveSessionReopensTheDataSetsOnly.
        QCOMPARE(DM->OracleSession1->LogonCount(), logons + 1);
        QCOMPARE(FormMain->DbConnected, 1);
        QCOMPARE(FormMain->DbFault, 0);
        FormMain->LoadTirvNumbers();
        QCOMPARE(FormMain->TirvIndex, 1);
    }

    void theLogonAndTheLogoffShowTheHourglass()
    {
        ScratchDatabase db(ScratchDatabase::SQLite, {5});
        Program program;
        useDatabase(db);
        QStringList seen;
        // The shower stands in for the real cursor and notes each change, so the order and the
        // pairing can be compared.
        SetBusyCursorShower([&](bool busy) { seen << (busy ? QStringLiteral("busy") : QStringLiteral("done")); });
        QVERIFY(FormMain->ConnectDatabase());
        FormMain->DisconnectDatabase();
        // The lambda refers to the local list, so it is taken out before the comparison, which
        // returns at once when it fails, and before the program is destroyed.
        SetBusyCursorShower(nullptr);
        // One pair for the logon and one for the logoff: the cursor goes back to normal in
        // between.
        QCOMPARE(seen, (QStringList{QStringLiteral("busy"), QStringLiteral("done"), QStringLiteral("busy"),
                                    QStringLiteral("done")}));
    }

    // Reconnect logs the same line as for a real logon, so the log alone cannot tell the two
    // apart; the unchanged LogonCount does.
    void aDatabaseFaultOnALiveSessionReopensTheDataSetsOnly()
    {
        ScratchDatabase db(ScratchDatabase::SQLite, {5});
        Program program;
        useDatabase(db);
        QVERIFY(FormMain->ConnectDatabase());
        const unsigned logons = DM->OracleSession1->LogonCount();
        FormMain->DbFault = 1;
        FormMain->NoValidReply = 0;
        // With the link marked open, Reconnect leaves it alone, and the log holds the database
        // line only.
        FormMain->LinkOpen = 1; // the link is not the question here
        LogMark mark;
        FormMain->Reconnect();
        QCOMPARE(mark.since(), QStringList{kLogon});
        QCOMPARE(DM->OracleSession1->LogonCount(), logons);
        QCOMPARE(FormMain->DbFault, 0);
        // Set again although there was no new logon.
        QCOMPARE(FormMain->NoValidReply, 1);
    }

    void theLinkOpeningFails_data()
    {
        QTest::addColumn<bool>("portTaken");
        QTest::newRow("port 51 taken") << true;
        QTest::newRow("no address") << false;
    }
    void theLinkOpeningFails()
    {
        QFETCH(bool, portTaken);
        // OpenLink is called directly and needs no logon, so there is no database here.
        Program program;
        QTcpServer squatter;
        if (portTaken)
            QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 51));
        else
            OKBottomDlg->EditIp->SetText(QString());
        LogMark mark;
        QElapsedTimer clock;
        clock.start();
        FormMain->OpenLink();
        // Read before the checks, so that their own time does not count.
        const qint64 took = clock.elapsed();
        // Both causes end in the same line and the same flags; only the time and the listening
        // socket tell them apart.
        QCOMPARE(mark.since(), QStringList{kNoLink});
        QCOMPARE(FormMain->LinkOpen, 0);
        QCOMPARE(FormMain->LinkFault, 1);
        // A taken port fails before the pause; a missing address after it, with the
        // listening socket left open.
        if (portTaken) {
            // The two bounds lie on either side of the pause: below 400 ms it was not reached,
            // from 490 ms on it was waited out.
            QVERIFY(took < 400);
        } else {
            QVERIFY(took >= 490);
            QVERIFY(DM->ServerSocket->Active());
        }
    }

    void anAddressChangedWhileConnectedFailsUntilATearDown()
    {
        ScratchDatabase db(ScratchDatabase::SQLite, {5});
        Program program;
        useDatabase(db);
        ModulePeer peer;
        bringUp(peer);
        FormMain->LinkFault = 1; // as after a reply that did not decode
        LogMark mark;
        // The address is unchanged and the connection still up, so opening again just logs success
        // and clears the fault.
        FormMain->OpenLink();
        QCOMPARE(mark.since(), QStringList{kLinkOpened});
        QCOMPARE(FormMain->LinkFault, 0);
        OKBottomDlg->EditIp->SetText(QStringLiteral("127.0.0.5"));
        FormMain->OpenLink();
        // The mark is still the first one, so the line of the successful call stands before the
        // new one.
        QCOMPARE(mark.since(), (QStringList{kLinkOpened, kNoLink}));
        QCOMPARE(FormMain->LinkOpen, 0);
        QCOMPARE(FormMain->LinkFault, 1);
    }

    // Each letter in the flags column raises one flag: P, L, D and N. Two letters still give 3
    // lines, a single tear-down, and N alone gives none, because neither check looks at
    // NumbersFault.
    void faultChecksTearDownOnceForAnyFaultFlag_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<int>("checkFaultsLines");
        QTest::addColumn<int>("appExceptionLines");
        QTest::newRow("none") << QString() << 0 << 0;
        QTest::newRow("PollFault") << QStringLiteral("P") << 3 << 3;
        QTest::newRow("LinkFault") << QStringLiteral("L") << 3 << 3;
        QTest::newRow("DbFault") << QStringLiteral("D") << 3 << 3;
        QTest::newRow("PollFault and LinkFault") << QStringLiteral("PL") << 3 << 3;
        QTest::newRow("NumbersFault alone") << QStringLiteral("N") << 0 << 0;
    }
    void faultChecksTearDownOnceForAnyFaultFlag()
    {
        QFETCH(QString, flags);
        QFETCH(int, checkFaultsLines);
        QFETCH(int, appExceptionLines);
        Program program;
        // Writes all four flags, 0 as well as 1, so nothing is left over from the check before.
        auto setFlags = [&] {
            FormMain->PollFault = flags.contains(u'P');
            FormMain->LinkFault = flags.contains(u'L');
            FormMain->DbFault = flags.contains(u'D');
            FormMain->NumbersFault = flags.contains(u'N');
        };
        setFlags();
        LogMark mark;
        FormMain->CheckFaults();
        QCOMPARE(mark.since().size(), checkFaultsLines);
        // Set again because the tear-down by CheckFaults clears them; AppException would otherwise
        // find no fault.
        setFlags();
        LogMark second;
        Exception error(QStringLiteral("escaped"));
        FormMain->AppException(nullptr, error);
        QCOMPARE(second.since().size(), appExceptionLines);
        // Nothing was ever brought up in this test, yet a tear-down logs all three lines. The text
        // of the error itself does not get into the log.
        if (appExceptionLines)
            QCOMPARE(second.since(), kTearDown);
    }

    void anErrorEscapingAHandlerReachesTheHook_data()
    {
        QTest::addColumn<bool>("fault");
        QTest::newRow("no fault flag: ignored") << false;
        QTest::newRow("a fault flag: one tear-down") << true;
    }
    void anErrorEscapingAHandlerReachesTheHook()
    {
        QFETCH(bool, fault);
        Program program;
        FormMain->LinkFault = fault;
        // The period field cannot be read as a number at a polling tick; the error
        // leaves the tick and the layer hands it to the hook.
        OKBottomDlg->MEditTimeout->SetText(QString());
        LogMark mark;
        // InvokeEvent is the way a real event takes, with the hook behind it. Calling OnTimer
        // directly would let the exception out into the test.
        InvokeEvent(FormMain->Timer1, [] { FormMain->Timer1->OnTimer(FormMain->Timer1); });
        QCOMPARE(mark.since(), fault ? kTearDown : QStringList());
    }

    void theExitCommand_data()
    {
        QTest::addColumn<bool>("fault");
        QTest::newRow("no fault") << false;
        QTest::newRow("with a fault") << true;
    }
    void theExitCommand()
    {
        QFETCH(bool, fault);
        Program program;
        FormMain->LinkFault = fault;
        LogMark mark;
        FormMain->N10->Click();
        // The command always tears down once, 3 lines. A fault flag that is still set brings a
        // tear-down of its own, 6 lines in all.
        QCOMPARE(mark.since(), fault ? kTearDown + kTearDown : kTearDown);
        QVERIFY(Application->Terminated());
    }

    // With the database and the link marked up, the start command neither logs on nor opens
    // anything, and it does not react to PollFault or to polling standing still.
    void startWhenEverythingIsUpDoesNothing()
    {
        Program program;
        FormMain->DbConnected = 1;
        FormMain->LinkOpen = 1;
        FormMain->PollRunning = 0;
        FormMain->PollFault = 1;
        LogMark mark;
        FormMain->N7->Click();
        QCOMPARE(mark.since(), QStringList());
    }

    void theStallTimerEndsTheProgramWithoutATearDown_data()
    {
        QTest::addColumn<int>("noValidReply");
        QTest::newRow("a valid reply came") << 0;
        QTest::newRow("no valid reply") << 1;
    }
    void theStallTimerEndsTheProgramWithoutATearDown()
    {
        QFETCH(int, noValidReply);
        Program program(true);
        // 600000 ms are 10 minutes for the stall timer; the connect timer ticks every 3 seconds.
        QCOMPARE(DM->TimerStopora->Interval(), 600000);
        QVERIFY(DM->TimerStopora->Enabled());
        QCOMPARE(DM->TimerConnect->Interval(), 3000);
        // A connect tick in the middle of the test could log on, which adds log lines and sets
        // NoValidReply.
        DM->TimerConnect->SetEnabled(false);
        FormMain->NoValidReply = static_cast<std::uint8_t>(noValidReply);
        LogMark mark;
        DM->TimerStopora->OnTimer(DM->TimerStopora);
        QCOMPARE(Application->Terminated(), noValidReply == 1);
        // The program ends without the tear-down lines, unlike with the exit command.
        QCOMPARE(mark.since(), QStringList());
    }

    // What comes during the stall period before a tick decides whether the tick ends
    // the program: a tick ends it only when no valid reply has come in that whole
    // period and, besides, none since the latest logon or the latest reply is bad.
    void theStallTimerEndsOnlyAfterAWholePeriodWithoutAValidReply_data()
    {
        QTest::addColumn<QStringList>("steps"); // before the tick that is checked
        QTest::addColumn<bool>("ends");
        QTest::newRow("nothing since start") << QStringList{} << true;
        QTest::newRow("a valid reply") << QStringList{"valid"} << false;
        QTest::newRow("a logon after a valid reply") << QStringList{"valid", "logon"} << false;
        QTest::newRow("a bad reply after a valid one") << QStringList{"valid", "bad"} << false;
        // The first tick uses up the valid reply and starts a new period. The logon then sets
        // NoValidReply, and as no reply came in this period, the checked tick ends the program.
        QTest::newRow("a logon, the valid reply a period before")
            << QStringList{"valid", "tick", "logon"} << true;
        QTest::newRow("a bad reply, the valid one a period before") << QStringList{"valid", "tick", "bad"} << true;
        QTest::newRow("a valid reply after a logon and a bad reply")
            << QStringList{"valid", "tick", "logon", "bad", "valid"} << false;
    }
    void theStallTimerEndsOnlyAfterAWholePeriodWithoutAValidReply()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, ends);
        ScratchDatabase db(ScratchDatabase::SQLite, {5});
        Program program;
        useDatabase(db);
        QVERIFY(FormMain->ConnectDatabase());
        ReplySource module;
        QVERIFY(module.Connect());
        // Set by hand, because ReplySource takes the place of the module and the link is never
        // opened.
        FormMain->LinkOpen = 1;
        const TPacket bad = ReplyFrame(5, 0, 0, 1.5f, 2.5f, 3.5f, 106, 4, 31);
        for (const QString &step : steps) {
            if (step == QLatin1String("valid"))
                QVERIFY(module.Send(ReplyFrame(5, 0, 0, 1.5f, 2.5f, 3.5f)));
            else if (step == QLatin1String("bad")) // 31 April; its end mark waits for what follows
                QVERIFY(module.Send(QByteArray(reinterpret_cast<const char *>(bad.Bytes), PacketSize), 2));
            else if (step == QLatin1String("logon"))
                QVERIFY(FormMain->ConnectDatabase());
            else
                DM->TimerStopora->OnTimer(DM->TimerStopora);
            // Checked after each step, so a program that ends too early is reported with the step
            // that did it. Any word other than valid, bad and logon runs as a tick, so a misspelt
            // step would too.
            QVERIFY2(!Application->Terminated(), qPrintable(step));
        }
        LogMark mark;
        DM->TimerStopora->OnTimer(DM->TimerStopora);
        QCOMPARE(Application->Terminated(), ends);
        QCOMPARE(mark.since(), QStringList());
    }

    void theMeterTable_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QList<int>>("loaded"); // the first entries
        QTest::addColumn<int>("index");
        QTest::newRow("three meters") << QList<int>{7, 12, 30} << QList<int>{7, 12, 30, 0} << 3;
        QTest::newRow("no meters") << QList<int>{} << QList<int>{0, 0} << 0;
        // The table has 45 places, so of 46 rows the first 45 are kept and the index stops at 45.
        QList<int> many;
        for (int i = 1; i <= 46; ++i)
            many << i;
        QTest::newRow("46 meters: the 46th is left out") << many << many.mid(0, 45) << 45;
    }
    void theMeterTable()
    {
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, loaded);
        QFETCH(int, index);
        ScratchDatabase db(ScratchDatabase::SQLite, rows);
        Program program;
        useDatabase(db);
        QVERIFY(FormMain->ConnectDatabase());
        std::fill(std::begin(FormMain->TirvNumbers), std::end(FormMain->TirvNumbers), 99); // an earlier, longer load
        LogMark mark;
        FormMain->LoadTirvNumbers();
        QCOMPARE(mark.since(), QStringList());
        QCOMPARE(loadedNumbers().mid(0, loaded.size()), loaded);
        // Everything from the index to the end must have been cleared of the 99s: for three meters
        // 45 - 3 = 42 zeros, for a full table none.
        QCOMPARE(loadedNumbers().mid(index), QList<int>(45 - index, 0));
        QCOMPARE(FormMain->TirvIndex, index);
        // Leaving out the 46th meter does not count as a fault either.
        QCOMPARE(FormMain->NumbersFault, 0);
    }

    void aNullMeterNumberLoadsAsZero()
    {
        ScratchDatabase db(ScratchDatabase::SQLite, {4, 5, 6});
        db.Rows(QStringLiteral("update TIRV set NUMBERTIRV = NULL where NUMBERTIRV = 5"));
        Program program;
        useDatabase(db);
        QVERIFY(FormMain->ConnectDatabase());
        FormMain->LoadTirvNumbers();
        // The row without a number still takes a place, so the count stays 3.
        QCOMPARE(FormMain->TirvIndex, 3);
        // Where the null is sorted is left open; one of the three entries has to be 0.
        QVERIFY(loadedNumbers().mid(0, 3).contains(0));
    }

    // The failed load raises all three flags checked here, but StartPolling goes on and marks
    // polling as running, with an empty table.
    void loadingWhileLoggedOffFailsAndPollingStartsAnyway()
    {
        Program program;
        LogMark mark;
        FormMain->StartPolling();
        QCOMPARE(mark.since(), (QStringList{kNumbersError, kPollingStarted}));
        QCOMPARE(FormMain->NumbersFault, 1);
        QCOMPARE(FormMain->DbFault, 1);
        QCOMPARE(FormMain->PollFault, 1);
        QCOMPARE(FormMain->PollRunning, 1);
        QCOMPARE(loadedNumbers(), QList<int>(45, 0));
        QCOMPARE(FormMain->TirvIndex, 0);
        // Polling was started, so its timer is stopped before the program is taken apart.
        FormMain->Timer1->SetEnabled(false);
    }
};

QORT_TEST_MAIN(SupervisorTest)
#include "tst_net_supervisor.moc"
