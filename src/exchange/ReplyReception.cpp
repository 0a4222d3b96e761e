#include "exchange/ModuleMark.h"
#include "shell/UnitDM.h"
#include "shell/main.h"

TPacket ReplyPacket;

void TDM::ServerSocketClientRead(TObject *, TCustomWinSocket *Socket)
{
    if (!IsFromModule(Socket))
        return;
    // A reply is taken only once all its bytes are there: a part of one waits for the
    // rest, and a second frame that came with it waits for the next read event.
    if (Socket->ReceiveLength() < PacketSize)
        return;

    bool PacketOk = false;
    DecodedReply reply;
    try {
        Socket->ReceiveBuf(ReplyPacket.Bytes, PacketSize);
        FormMain->NoValidReply = 0;
        reply = DecodeReply(ReplyPacket);
        PacketOk = true;
        FormMain->NoValidReply = 0;
        m_validReplySinceStallTick = true;
    } catch (...) {
        FormMain->AddToLog(QStringLiteral("      !!! Принятая от прибора дата недостоверна!"));
        PacketOk = false;
        FormMain->NoValidReply = 1;
        FormMain->AddToLog(QStringLiteral("   !!!Ошибка чтения Ip пакета"));
        FormMain->LinkFault = 1;
    }

    if (!PacketOk || FormMain->LinkFault != 0 || FormMain->LinkOpen == 0 || FormMain->DbConnected == 0
        || FormMain->DbFault != 0)
        return;
    StoreReply(reply);
}
