#pragma once
// A stand-in for the module on real loopback sockets, for the exchange tests: it
// listens where the polling tick sends its requests (port 50) and connects in to
// the data module's listening socket (port 51), where its connection is marked as
// the module's without the rest of the connect handling.

#include "platform/net/scktcomp.h"
#include "shell/ModuleMark.h"
#include "shell/UnitDM.h"
#include "support/peerqueue.h"
#include "wire/Packet.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// Collects the request frames that reach port 50.
class RequestSink
{
public:
    bool Listen() { return m_server.listen(QHostAddress::LocalHost, 50); }

    // Connects the data module's outgoing socket to the sink and waits for it.
    bool ConnectClientSocket()
    {
        DM->ClientSocket->SetAddress(QStringLiteral("127.0.0.1"));
        DM->ClientSocket->SetPort(50);
        DM->ClientSocket->SetActive(true);
        if (!QTest::qWaitFor([this] { return DM->ClientSocket->Active() && m_server.hasPendingConnections(); }))
            return false;
        m_peer.reset(m_server.nextPendingConnection());
        return true;
    }

    QTcpSocket *Peer() const { return m_peer.get(); }

    // Waits for count whole frames and returns every frame received so far.
    QList<QByteArray> Frames(int count)
    {
        // Fewer frames than asked for is for the caller to notice.
        (void)QTest::qWaitFor([&] {
            m_bytes += m_peer->readAll();
            return m_bytes.size() >= count * PacketSize;
        }, 3000);
        m_bytes += m_peer->readAll();
        QList<QByteArray> frames;
        for (qsizetype i = 0; i + PacketSize <= m_bytes.size(); i += PacketSize)
            frames << m_bytes.mid(i, PacketSize);
        return frames;
    }

private:
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_peer;
    QByteArray m_bytes;
};

// The module's own connection in to port 51, on which it sends replies.
class ReplySource
{
public:
    // Opens the data module's listening socket and connects in from 127.0.0.1.
    bool Connect()
    {
        DM->ServerSocket->OnClientConnect = [](TObject *, TCustomWinSocket *socket) { MarkFromModule(socket); };
        DM->ServerSocket->SetPort(51);
        DM->ServerSocket->SetActive(true);
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket.connectToHost(QHostAddress::LocalHost, 51);
        return QTest::qWaitFor([this] {
            return m_socket.state() == QAbstractSocket::ConnectedState && DM->ServerSocket->ActiveConnections() == 1
                && IsFromModule(DM->ServerSocket->Connection(0));
        });
    }

    // Writes the bytes as one segment and waits until the data module has taken
    // every whole frame of them, leaving the rest with the connection.
    bool Send(const QByteArray &bytes) { return Send(bytes, static_cast<int>((m_sent + bytes.size()) % PacketSize)); }
    // The same, for a stream that is not made of whole frames alone: waits until
    // waiting bytes are left with the connection.
    bool Send(const QByteArray &bytes, int waiting)
    {
        m_socket.write(bytes);
        m_socket.flush();
        m_sent += bytes.size();
        // Settled once the data module holds every byte that came (none waits in the
        // system for a read event) and has left the given number.
        const auto settled = [&] {
            if (m_socket.bytesToWrite() != 0 || UnsentBytes(m_socket) != 0 || DM->ServerSocket->ActiveConnections() != 1)
                return false;
            TCustomWinSocket *connection = DM->ServerSocket->Connection(0);
            return connection->ReceiveLength() == waiting && connection->PeekBuf(0).size() == size_t(waiting);
        };
        if (!QTest::qWaitFor(settled, 3000))
            return false;
        // The bytes may still wait in the system for their read event: let it come,
        // so that each piece is read by events of its own.
        QTest::qWait(30);
        return settled();
    }

    bool Send(const TPacket &frame) { return Send(QByteArray(reinterpret_cast<const char *>(frame.Bytes), PacketSize)); }

    QTcpSocket &Socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    qint64 m_sent = 0;
};

// A reply frame as the module builds it: fields in frame order for the time.
inline TPacket ReplyFrame(int meterNo, int dayFlag, int monthFlag, float current, float day, float month,
                          int year = 106, int monthOfYear = 3, int dayOfMonth = 5, int hour = 7, int minute = 4,
                          int second = 9)
{
    TPacket frame;
    frame.SetU16(PacketField::StartMark, 0xFFFF);
    frame.SetU16(PacketField::FrameLength, PacketSize);
    frame.SetU8(PacketField::MeterNo, static_cast<std::uint8_t>(meterNo));
    frame.SetU8(PacketField::Second, static_cast<std::uint8_t>(second));
    frame.SetU8(PacketField::Minute, static_cast<std::uint8_t>(minute));
    frame.SetU8(PacketField::Hour, static_cast<std::uint8_t>(hour));
    frame.SetU8(PacketField::Day, static_cast<std::uint8_t>(dayOfMonth));
    frame.SetU8(PacketField::Month, static_cast<std::uint8_t>(monthOfYear));
    frame.SetU8(PacketField::Year, static_cast<std::uint8_t>(year));
    frame.SetU8(PacketField::DayFlag, static_cast<std::uint8_t>(dayFlag));
    frame.SetU8(PacketField::MonthFlag, static_cast<std::uint8_t>(monthFlag));
    frame.SetSingle(PacketField::CurrentValue, current);
    frame.SetSingle(PacketField::DayValue, day);
    frame.SetSingle(PacketField::MonthValue, month);
    frame.SetU16(PacketField::EndMark, 0xFFFF);
    return frame;
}
