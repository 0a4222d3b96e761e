#pragma once
// The data module: the database session with its data sets and queries, the two
// sockets of the link to the Zelva-1 module, the connect and stall timers and the
// report file's open dialog.

#include "platform/db/oracle.h"
#include "platform/net/scktcomp.h"
#include "platform/timer.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "wire/Packet.h"

class TDM : public TDataModule
{
public:
    explicit TDM(TComponent *Owner);
    ~TDM() override;

    TOracleSession *OracleSession1;
    TOracleDataSet *ODS_CurrentData_Sel;
    TOracleDataSet *ODS_CurrentData_Ins;
    TOracleDataSet *ODS_ResetForDay;
    TOracleDataSet *ODS_ResetForMonth;
    TOracleDataSet *ODS_ResetForDay_Ins;
    TOracleDataSet *ODS_ResetForMonth_Ins;
    TOracleDataSet *ODS_TIRV;
    TOpenDialog *OpenDialogReportFile;
    TClientSocket *ClientSocket;
    TServerSocket *ServerSocket;
    TTimer *TimerConnect;
    TTimer *TimerStopora;
    TOracleQuery *OracleQueryInsert;
    TOracleQuery *OracleQueryUpdate;
    TOracleDataSet *OracleDataSet1;

    void ClientSocketConnect(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocketError(TObject *Sender, TCustomWinSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode);
    void ClientSocketDisconnect(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocketClientConnect(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocketClientDisconnect(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocketClientRead(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocketClientError(TObject *Sender, TCustomWinSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode);
    void TimerConnectTimer(TObject *Sender);
    void TimerStoporaTimer(TObject *Sender);

    // Writes one decoded reply to the database and logs the outcome.
    void StoreReply(const DecodedReply &Reply);

    // The buffer every reply is received into.
    TPacket ReplyPacket;

private:
    void createSession();
    void createStatements();
    void createLink();
    void createTimers();
    void createLatestRowStatements();
    // After a reply that did not decode: gets the stream back in step.
    void skipToFrameStart(TCustomWinSocket *Socket);
    // False while the first bytes of a frame start wait for the rest of it.
    bool frameStartComplete(TCustomWinSocket *Socket);

    bool m_inReconnect = false;
    // A reply with a valid date and time has come since the last stall tick.
    bool m_validReplySinceStallTick = false;
    // The module's connection whose waiting bytes begin with the first bytes of a
    // frame start, left there by a reply out of step, and how many they are.
    const TCustomWinSocket *m_partialStartOn = nullptr;
    int m_partialStartBytes = 0;
};

extern TDM *DM;
