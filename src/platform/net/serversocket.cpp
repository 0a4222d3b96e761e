/*
 * Accepts TCP connections on a port and raises their events on handlers held by the server socket.
 * Activating opens the listening descriptor and hands it to a Listener, which passes accepted
 * descriptors to Accept from the Qt event loop. Accept wraps each in a connection, lists it and
 * runs its connect event. A connection that ends comes back through Released to Release, which
 * unlists and deletes it.
 */
#include "platform/net/scktcomp.h"

#include "platform/events.h"
#include "platform/net/nativesocket.h"
#include "platform/net/socketerror.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
constexpr int kListenQueue = 5;
// A failed accept (out of descriptors, say) would fail again at once; the program
// runs unattended, so the listening socket rests this long and then takes
// connections again.
constexpr int kResumeAcceptingMs = 1000;
} // namespace

// The listening socket: each connection it accepts goes to the server socket, one
// for each notification, so that a handler that deactivates the server socket
// ends the accepting there.
class TServerSocket::Listener : public QObject
{
public:
    // Takes over the descriptor, which Stop or the destructor closes.
    Listener(TServerSocket *server, nativesocket::Descriptor descriptor)
        : m_server(server), m_descriptor(descriptor), m_notifier(descriptor, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { AcceptOne(); });
        m_resume.setSingleShot(true);
        m_resume.setInterval(kResumeAcceptingMs);
        connect(&m_resume, &QTimer::timeout, this, [this] { m_notifier.setEnabled(true); });
    }
    ~Listener() override { nativesocket::Close(m_descriptor); }

    // Frees the port at once, and the object as soon as it is not inside its own
    // notification.
    void Stop()
    {
        // The notifier is turned off before its descriptor is closed, because the system may give
        // the same number to another socket.
        m_notifier.setEnabled(false);
        m_resume.stop();
        nativesocket::Close(m_descriptor);
        m_descriptor = nativesocket::InvalidDescriptor;
        m_stopped = true;
        // Inside AcceptOne the object is still in use further up the stack, so AcceptOne deletes
        // it on its way out.
        if (!m_accepting)
            delete this;
    }

private:
    void AcceptOne()
    {
        m_accepting = true;
        int error = 0;
        const nativesocket::Descriptor accepted = nativesocket::Accept(m_descriptor, error);
        if (accepted != nativesocket::InvalidDescriptor) {
            m_server->Accept(accepted);
        } else if (!nativesocket::NothingToAccept(error)) {
            // The timer starts before the error is reported, so that a Stop during the report
            // cancels it too.
            m_notifier.setEnabled(false);
            m_resume.start();
            m_server->ListenerError(error);
        }
        m_accepting = false;
        if (m_stopped)
            delete this;
    }

    TServerSocket *m_server;
    nativesocket::Descriptor m_descriptor;
    QSocketNotifier m_notifier;
    QTimer m_resume;
    bool m_accepting = false;
    bool m_stopped = false;
};

// The base class starts out connected and watching for data, so no connect notification follows;
// TServerSocket::Accept raises that event itself.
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

// The base class calls this last, because the connection is deleted here.
void TServerClientWinSocket::Released() { m_server->Release(this); }

TServerSocket::TServerSocket(TComponent *AOwner) : TComponent(AOwner) {}

TServerSocket::~TServerSocket()
{
    // Deleting directly raises no event and does not call Release, so the list stays unchanged
    // during the loop.
    for (TServerClientWinSocket *connection : m_connections)
        delete connection;
    if (m_listener)
        m_listener->Stop();
}

void TServerSocket::SetPort(int value)
{
    // Setting the current value again is accepted even while active; the range is checked only on
    // activation.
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
        // The loop runs over a copy, since Close may delete the connection and erase it from
        // m_connections. One that is inside its own event is released when that event returns.
        for (TServerClientWinSocket *connection : LiveConnections())
            connection->Close();
        std::exchange(m_listener, nullptr)->Stop();
        return;
    }
    if (m_port < 0 || m_port > 65535)
        throw ESocketError(QStringLiteral("%1 is not a valid port").arg(m_port));
    int error = 0;
    const char *api = nullptr;
    const nativesocket::Descriptor descriptor = nativesocket::Listen(static_cast<quint16>(m_port), kListenQueue, error, api);
    if (descriptor == nativesocket::InvalidDescriptor)
        throw ESocketError(WindowsSocketErrorMessage(error, api));
    m_listener = new Listener(this, descriptor);
}

// A connection that is closing but still listed is not counted: three listed with one closing give
// 2.
int TServerSocket::ActiveConnections() const { return static_cast<int>(LiveConnections().size()); }

TServerClientWinSocket *TServerSocket::Connection(int index) const
{
    const auto live = LiveConnections();
    return index >= 0 && index < static_cast<int>(live.size()) ? live[static_cast<size_t>(index)] : nullptr;
}

void TServerSocket::Accept(qintptr descriptor)
{
    auto *connection = new TServerClientWinSocket(this, descriptor);
    m_connections.push_back(connection);
    TCustomWinSocket *socket = connection;
    // The connection is already listed when its handler runs. A Close in the handler takes effect
    // when RunEvent ends, so the pointer may be dangling afterwards.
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

// Keeps the order of acceptance, so later indexes move down when a connection ends.
std::vector<TServerClientWinSocket *> TServerSocket::LiveConnections() const
{
    std::vector<TServerClientWinSocket *> live;
    std::copy_if(m_connections.begin(), m_connections.end(), std::back_inserter(live),
                 [](TServerClientWinSocket *c) { return c->Connected(); });
    return live;
}
