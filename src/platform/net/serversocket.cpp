#include "platform/net/scktcomp.h"

#include "platform/events.h"
#include "platform/net/nativesocket.h"
#include "platform/net/socketerror.h"

#include <QTcpServer>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kListenQueue = 5;
// After a failed accept Qt stops accepting; the program runs unattended, so the
// listening socket takes connections again after this pause.
constexpr int kResumeAcceptingMs = 1000;
} // namespace

// Qt listens and accepts; every accepted descriptor goes to the server socket.
class TServerSocket::Listener : public QTcpServer
{
public:
    explicit Listener(TServerSocket *server) : m_server(server)
    {
        connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
            QTimer::singleShot(kResumeAcceptingMs, this, [this] { resumeAccepting(); });
            m_server->ListenerError(SystemErrorCode(error));
        });
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_server->Accept(descriptor); }

private:
    TServerSocket *m_server;
};

TServerClientWinSocket::TServerClientWinSocket(TServerSocket *server, qintptr descriptor)
    : TCustomWinSocket(descriptor), m_server(server)
{
}

TObject *TServerClientWinSocket::Component() const { return m_server; }

const TSocketNotifyEvent &TServerClientWinSocket::Handler(TSocketEvent event) const
{
    return event == TSocketEvent::Connect ? m_server->OnClientConnect
        : event == TSocketEvent::Read     ? m_server->OnClientRead
                                          : m_server->OnClientDisconnect;
}

const TSocketErrorEvent &TServerClientWinSocket::ErrorHandler() const { return m_server->OnClientError; }

void TServerClientWinSocket::Released() { m_server->Release(this); }

TServerSocket::TServerSocket(TComponent *AOwner) : TComponent(AOwner) {}

TServerSocket::~TServerSocket()
{
    for (TServerClientWinSocket *connection : m_connections)
        delete connection;
}

void TServerSocket::SetPort(int value)
{
    if (value == m_port)
        return;
    if (Active())
        throw ESocketError(QStringLiteral("Can't change value while socket is active"));
    m_port = value;
}

bool TServerSocket::Active() const { return m_listener != nullptr; }

void TServerSocket::SetActive(bool value)
{
    if (value == Active())
        return;
    if (!value) {
        for (TServerClientWinSocket *connection : LiveConnections())
            connection->Close();
        m_listener.reset();
        return;
    }
    if (m_port < 0 || m_port > 65535)
        throw ESocketError(QStringLiteral("%1 is not a valid port").arg(m_port));
    auto listener = std::make_unique<Listener>(this);
    listener->setListenBacklogSize(kListenQueue);
    if (!listener->listen(QHostAddress::AnyIPv4, static_cast<quint16>(m_port))) {
        const QAbstractSocket::SocketError error = listener->serverError();
        const bool atBind = error == QAbstractSocket::AddressInUseError
            || error == QAbstractSocket::SocketAccessError
            || error == QAbstractSocket::SocketAddressNotAvailableError;
        throw ESocketError(WindowsSocketErrorMessage(SystemErrorCode(error), atBind ? "bind" : "listen"));
    }
    m_listener = std::move(listener);
}

int TServerSocket::ActiveConnections() const { return static_cast<int>(LiveConnections().size()); }

TServerClientWinSocket *TServerSocket::Connection(int index) const
{
    const auto live = LiveConnections();
    return index >= 0 && index < static_cast<int>(live.size()) ? live[static_cast<size_t>(index)] : nullptr;
}

void TServerSocket::Accept(qintptr descriptor)
{
    int error = 0;
    if (!nativesocket::SetNonBlocking(descriptor, error)) {
        nativesocket::Close(descriptor);
        ListenerError(error);
        return;
    }
    auto *connection = new TServerClientWinSocket(this, descriptor);
    m_connections.push_back(connection);
    TCustomWinSocket *socket = connection;
    socket->RunEvent([socket] { socket->Event(TCustomWinSocket::TSocketEvent::Connect); });
}

void TServerSocket::ListenerError(int errorCode)
{
    ESocketError error(AsyncSocketErrorMessage(errorCode));
    RaiseToSink(this, error);
}

void TServerSocket::Release(TServerClientWinSocket *connection)
{
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection),
                        m_connections.end());
    delete connection;
}

std::vector<TServerClientWinSocket *> TServerSocket::LiveConnections() const
{
    std::vector<TServerClientWinSocket *> live;
    std::copy_if(m_connections.begin(), m_connections.end(), std::back_inserter(live),
                 [](TServerClientWinSocket *c) { return c->Connected(); });
    return live;
}
