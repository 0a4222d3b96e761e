/*
 * Takes meter replies off the module's socket and hands the good ones to StoreReply. Each read
 * event peeks at one packet, decodes it and only then removes bytes: the whole packet after
 * success, or as many as the resync asks for after a failure. If a resync ends on an incomplete
 * frame start, the socket and the length of that part are remembered, and later events on it go
 * through frameStartComplete first.
 */
#include "shell/ModuleMark.h"
#include "shell/UnitDM.h"
#include "shell/main.h"
#include "wire/FrameSync.h"

#include <algorithm>

void TDM::ServerSocketClientRead(TObject *, TCustomWinSocket *Socket)
{
    if (!IsFromModule(Socket))
        return;
    if (Socket == m_partialStartOn && !frameStartComplete(Socket))
        return;
    // A reply is taken only once all its bytes are there: a part of one waits for the
    // rest, and a second frame that came with it waits for the next read event.
    if (Socket->ReceiveLength() < PacketSize)
        return;

    bool PacketOk = false;
    DecodedReply reply;
    try {
        // Peeked, not read, so that after a failed decode the bytes are still there for
        // skipToFrameStart to search.
        const std::span<const std::uint8_t> waiting = Socket->PeekBuf(PacketSize);
        std::copy_n(waiting.begin(), std::min<size_t>(waiting.size(), PacketSize), ReplyPacket.Bytes);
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
    if (PacketOk)
        Socket->DiscardBuf(PacketSize);
    else
        skipToFrameStart(Socket);

    // The packet has left the buffer by now, so a reply that arrives while a flag blocks storing
    // is dropped, not kept for later.
    if (!PacketOk || FormMain->LinkFault != 0 || FormMain->LinkOpen == 0 || FormMain->DbConnected == 0
        || FormMain->DbFault != 0)
        return;
    StoreReply(reply);
}

void TDM::skipToFrameStart(TCustomWinSocket *Socket)
{
    const TResync resync = ResyncAfterFailedFrame(Socket->PeekBuf(0));
    Socket->DiscardBuf(resync.Drop);
    if (resync.PartialStart > 0) {
        m_partialStartOn = Socket;
        m_partialStartBytes = resync.PartialStart;
    }
}

bool TDM::frameStartComplete(TCustomWinSocket *Socket)
{
    const TResync resync = ResyncPartialStart(Socket->PeekBuf(0), m_partialStartBytes);
    Socket->DiscardBuf(resync.Drop);
    // Still incomplete: the new length is kept and the caller waits for another read event.
    if (resync.PartialStart > 0) {
        m_partialStartBytes = resync.PartialStart;
        return false;
    }
    m_partialStartOn = nullptr;
    return true;
}
