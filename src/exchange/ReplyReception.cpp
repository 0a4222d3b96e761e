#include "shell/ModuleMark.h"
#include "shell/UnitDM.h"
#include "shell/main.h"

#include <algorithm>

TPacket ReplyPacket;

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

    if (!PacketOk || FormMain->LinkFault != 0 || FormMain->LinkOpen == 0 || FormMain->DbConnected == 0
        || FormMain->DbFault != 0)
        return;
    StoreReply(reply);
}

void TDM::skipToFrameStart(TCustomWinSocket *Socket)
{
    // A frame that does not decode may have been read out of step, after stray
    // bytes on the line. The next frame is taken where the next frame start
    // stands, looked for from the failed frame's second byte on, since its own
    // bytes may hold it; without one every waiting byte goes, and the next
    // arrival starts a new frame. The failed frame is not judged by its marks,
    // nor is any other: they only tell where to start again.
    const std::span<const std::uint8_t> waiting = Socket->PeekBuf(0);
    const int size = static_cast<int>(waiting.size());
    const int at = FrameStartAt(waiting, 1, size - 1);
    Socket->DiscardBuf(at < 0 ? size : at);
    if (at >= 0 && size - at < FrameStartSize) {
        // Only the first bytes of a frame start are here (they may as well be the
        // failed frame's end mark): the bytes that follow them decide.
        m_partialStartOn = Socket;
        m_partialStartBytes = size - at;
    }
}

bool TDM::frameStartComplete(TCustomWinSocket *Socket)
{
    // The kept bytes, or a place right after one of them, begin a frame; when none
    // does, they were no frame start, and what follows them starts a frame.
    const std::span<const std::uint8_t> waiting = Socket->PeekBuf(0);
    const int size = static_cast<int>(waiting.size());
    const int at = FrameStartAt(waiting, 0, m_partialStartBytes);
    Socket->DiscardBuf(at < 0 ? m_partialStartBytes : at);
    if (at >= 0 && size - at < FrameStartSize) {
        m_partialStartBytes = size - at;
        return false;
    }
    m_partialStartOn = nullptr;
    return true;
}
