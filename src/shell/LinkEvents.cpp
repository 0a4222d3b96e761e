// The link's socket events and the two watchdog timers of the data module: each
// fault tears everything down, the connect timer brings it back every 3 seconds,
// and the stall timer ends the program when no valid reply has come.

#include "platform/net/inetaddress.h"
#include "platform/ui/application.h"
#include "platform/ui/stdctrls.h"
#include "shell/ModuleMark.h"
#include "shell/OptionUnit.h"
#include "shell/UnitDM.h"
#include "shell/main.h"

#include <utility>

void TDM::ClientSocketConnect(TObject *, TCustomWinSocket *Socket)
{
    FormMain->AddToLog(QStringLiteral("   +++ Zelva->ПК норма ") + Socket->RemoteAddress());
}

void TDM::ClientSocketError(TObject *, TCustomWinSocket *, TErrorEvent, int &)
{
    FormMain->AddToLog(QStringLiteral("   !!! Ошибка записи в Zelva-1! "));
    FormMain->LinkFault = 1;
    FormMain->CheckFaults();
}

// The router closing the requests' connection is as much a loss of the link as
// the module closing its own: without this the link would wait for the stall timer.
void TDM::ClientSocketDisconnect(TObject *, TCustomWinSocket *)
{
    FormMain->AddToLog(QStringLiteral("   !!! Произошло произвольное отключение Zelva-1! "));
    FormMain->LinkFault = 1;
    FormMain->CheckFaults();
}

void TDM::ServerSocketClientConnect(TObject *, TCustomWinSocket *Socket)
{
    // Only the configured router is the module; anyone else is sent away unheard.
    const String peer = Socket->RemoteAddress();
    if (!SameIPv4Address(peer, OKBottomDlg->EditIp->Text())) {
        Socket->Close();
        return;
    }
    MarkFromModule(Socket);
    m_partialStartOn = nullptr; // a new connection starts in step
    FormMain->AddToLog(QStringLiteral("   +++ ПК->Zelva норма ") + peer);
    FormMain->LinkOpen = 1;
    FormMain->StartPolling();
}

void TDM::ServerSocketClientError(TObject *, TCustomWinSocket *Socket, TErrorEvent, int &ErrorCode)
{
    if (!IsFromModule(Socket)) {
        ErrorCode = 0;
        return;
    }
    FormMain->AddToLog(QStringLiteral("   !!! ОШИБКА приема данных от Zelva-1! ."));
    FormMain->LinkFault = 1;
    FormMain->CheckFaults();
}

void TDM::ServerSocketClientDisconnect(TObject *, TCustomWinSocket *Socket)
{
    if (!IsFromModule(Socket))
        return;
    FormMain->AddToLog(QStringLiteral("   !!! Произошло произвольное отключение Zelva-1! "));
    FormMain->LinkFault = 1;
    FormMain->CheckFaults();
}

void TDM::TimerConnectTimer(TObject *)
{
    // Ticks go on inside a dialog or message box that a command opened from this
    // tick's messages, so that recovery goes on while it is shown; only a Reconnect
    // still running is not entered again.
    if (m_inReconnect)
        return;
    {
        struct ReconnectScope
        {
            bool &running;
            explicit ReconnectScope(bool &flag) : running(flag) { running = true; }
            ~ReconnectScope() { running = false; }
        } scope(m_inReconnect);
        FormMain->Reconnect();
    }
    Application->ProcessMessages();
}

void TDM::TimerStoporaTimer(TObject *)
{
    // A logon or a bad reply just before the tick sets NoValidReply; a collector
    // that had valid replies during the period before the tick is not stalled.
    const bool validReplyInPeriod = std::exchange(m_validReplySinceStallTick, false);
    if (FormMain->NoValidReply == 1 && !validReplyInPeriod)
        Application->Terminate();
}
