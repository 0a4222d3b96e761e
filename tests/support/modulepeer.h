#pragma once
// The Zelva-1 module as the supervisor meets it, on real loopback sockets: the
// router's port 50 that takes the program's outgoing connection, and the module's
// own connections in to the program's port 51, from an address of the test's
// choice. Needs a private network namespace (tst_net_* tests) for the low ports.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

#include <sys/socket.h>

class ModulePeer
{
public:
    bool ListenForRequests(const QString &address = QStringLiteral("127.0.0.1"))
    {
        return m_router.listen(QHostAddress(address), 50);
    }
    void StopListening() { m_router.close(); }

    // Waits for the program's outgoing connection and keeps it.
    bool AcceptRequests(int ms = 3000)
    {
        if (!QTest::qWaitFor([this] { return m_router.hasPendingConnections(); }, ms))
            return false;
        m_requests.reset(m_router.nextPendingConnection());
        return true;
    }
    QTcpSocket *Requests() const { return m_requests.get(); }

    // Connects in to port 51 from the given source address; returns the socket.
    QTcpSocket *ConnectIn(const QString &from = QStringLiteral("127.0.0.1"))
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(from), 0);
        socket->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), 51);
        if (!socket->waitForConnected(3000))
            return nullptr;
        m_replies.push_back(std::move(socket));
        return m_replies.back().get();
    }

    // Ends a connection with a reset instead of an orderly close.
    static void Reset(QTcpSocket *socket)
    {
        linger hard{1, 0};
        setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        socket->abort();
    }

private:
    QTcpServer m_router;
    std::unique_ptr<QTcpSocket> m_requests;
    std::vector<std::unique_ptr<QTcpSocket>> m_replies;
};
