// The supervisor: brings the database, the link to the Zelva-1 module and polling
// up, and takes them down again in the order polling, link, database. Every
// outcome is one log line; every error is caught here and turned into flags.

#include "platform/ui/application.h"
#include "platform/ui/stdctrls.h"
#include "shell/OptionUnit.h"
#include "shell/UnitDM.h"
#include "shell/main.h"

namespace {
constexpr int kReplyPort = 51;   // the module connects in here and sends its replies
constexpr int kRequestPort = 50; // the router takes the requests here
// In milliseconds: half a second between opening the listening socket and connecting to the
// router.
constexpr unsigned kLinkPauseMs = 500;

// The history, the day totals and the month totals, always in this order.
void closeSelects()
{
    DM->ODS_CurrentData_Sel->SetActive(false);
    DM->ODS_ResetForDay->SetActive(false);
    DM->ODS_ResetForMonth->SetActive(false);
}
} // namespace

// Logs on, then runs and opens the three selects; an exception on the way closes them, drops the
// session and gives false. A failed logon leaves DbFault at 0, so CheckFaults does not act on it;
// it is DbConnected at 0 that makes Reconnect try again.
bool TFormMain::ConnectDatabase()
{
    DbConnected = 0;
    DbFault = 0;
    try {
        DM->OracleSession1->LogonDatabase = DbName;
        DM->OracleSession1->LogonUsername = DbUser;
        DM->OracleSession1->LogonPassword = DbPassword;
        DM->OracleSession1->SetConnected(true);
        // This call may follow an earlier connection, so the data sets are closed before they are
        // run and opened.
        closeSelects();
        DM->ODS_CurrentData_Sel->ExecSQL();
        DM->ODS_ResetForDay->ExecSQL();
        DM->ODS_ResetForMonth->ExecSQL();
        DM->ODS_CurrentData_Sel->SetActive(true);
        DM->ODS_ResetForDay->SetActive(true);
        DM->ODS_ResetForMonth->SetActive(true);
        DbConnected = 1;
        DbFault = 0;
        AddToLog(QStringLiteral("+++ Подключение к БД выполнено..."));
    } catch (...) {
        AddToLog(QStringLiteral("!!! Ошибка подключения к БД!"));
        closeSelects();
        DM->OracleSession1->SetConnected(false);
        DbConnected = 0;
        DbFault = 0;
        return false;
    }
    NoValidReply = 1;
    return true;
}

// The listening socket opens first, because the module connects in to deliver its replies and
// needs a port to reach before a request goes out. An exception from either socket leaves LinkOpen
// at 0 and LinkFault at 1, which CheckFaults and AppException answer with a teardown.
void TFormMain::OpenLink()
{
    try {
        DM->ServerSocket->SetPort(kReplyPort);
        DM->ServerSocket->SetActive(true);
        Sleep(kLinkPauseMs);
        // Read from the settings dialog at each opening, so a changed address takes effect the
        // next time the link is opened.
        DM->ClientSocket->SetAddress(OKBottomDlg->EditIp->Text());
        DM->ClientSocket->SetPort(kRequestPort);
        DM->ClientSocket->SetActive(true);
        LinkOpen = 1;
        LinkFault = 0;
        AddToLog(QStringLiteral("   +++ Соединение с Zelva-1..."));
    } catch (...) {
        AddToLog(QStringLiteral("   --- Нет линии передачи к Zelva-1!"));
        LinkOpen = 0;
        LinkFault = 1;
    }
}

// The numbers are loaded before the timer is enabled, so that the first tick finds them in place.
// LoadTirvNumbers reports a failed read through the fault flags and not by an exception, so the
// flags have to be looked at afterwards.
void TFormMain::StartPolling()
{
    try {
        LoadTirvNumbers();
        Timer1->SetEnabled(true);
        AddToLog(QStringLiteral("      +++ Запущен поток опроса TIRV ..."));
        PollRunning = 1;
    } catch (...) {
        PollFault = 1;
        AddToLog(QStringLiteral("      !!! Ошибка при запуске потока опроса TIRV!"));
    }
}

// Does not ask whether polling runs, so TearDown can call it in any state.
void TFormMain::StopPolling()
{
    try {
        Timer1->SetEnabled(false);
        AddToLog(QStringLiteral("      --- Поток опроса TIRV остановлен..."));
        PollRunning = 0;
        PollFault = 0;
    } catch (...) {
        AddToLog(QStringLiteral("      !!! Ошибка остановки потока запросов к TIRV! "));
    }
}

// Closes in the reverse order of OpenLink. Both flags end at 0 even when closing throws, so
// Reconnect will open the link again.
void TFormMain::CloseLink()
{
    try {
        DM->ClientSocket->SetActive(false);
        DM->ServerSocket->SetActive(false);
        LinkOpen = 0;
        LinkFault = 0;
        AddToLog(QStringLiteral("   --- Cоединение с Zelva-1 закрыто!"));
    } catch (...) {
        AddToLog(QStringLiteral("   !!! Ошибка закрытия соединения с Zelva-1!"));
        LinkOpen = 0;
        LinkFault = 0;
    }
}

void TFormMain::DisconnectDatabase()
{
    try {
        AddToLog(QStringLiteral("---Отключение от БД осуществлено..."));
        closeSelects();
        DM->OracleSession1->SetConnected(false);
        DbConnected = 0;
        DbFault = 0;
    } catch (...) {
        AddToLog(QStringLiteral("Внимание! Проблемы с закратием сессии..."));
        DbConnected = 0;
        DbFault = 0;
    }
}

// The timer stops first, so that no tick sends a request over a closed link, and the session goes
// last, because replies from the link are written to the database. Each step catches its own
// errors, so one that fails to close does not keep the next from running.
void TFormMain::TearDown()
{
    StopPolling();
    CloseLink();
    DisconnectDatabase();
}

// Only a raised fault flag leads to a teardown; a part that is merely down is left as it is. One
// teardown normally serves several faults: a failed LoadTirvNumbers raises PollFault and DbFault,
// the first TearDown clears both, and the last test then finds DbFault at 0.
void TFormMain::CheckFaults()
{
    if (DbConnected == 1 && LinkOpen == 1 && PollRunning == 1 && DbFault == 0 && LinkFault == 0 && PollFault == 0)
        return;
    if (PollFault == 1)
        TearDown();
    if (LinkFault == 1)
        TearDown();
    if (DbFault == 1)
        TearDown();
}

// Leaves a part that is up and without fault alone. The link is tried even when the logon has just
// failed, and polling is not started here.
void TFormMain::Reconnect()
{
    if (DbConnected == 0 || DbFault == 1)
        ConnectDatabase();
    if (LinkOpen == 0 || LinkFault == 1)
        OpenLink();
}

void TFormMain::AppException(TObject *, Exception &)
{
    if (PollFault == 1 || DbFault == 1 || LinkFault == 1)
        TearDown();
}

void TFormMain::N7Click(TObject *) { Reconnect(); }

void TFormMain::N8Click(TObject *) { TearDown(); }

// TearDown runs whatever CheckFaults found, so the timer, the sockets and the session are closed
// before the application ends.
void TFormMain::N10Click(TObject *)
{
    CheckFaults();
    TearDown();
    Application->Terminate();
}

void TFormMain::FormClose(TObject *, TCloseAction &) { TearDown(); }
