#include "platform/net/scktcomp.h"

#include "platform/events.h"
#include "platform/net/inetaddress.h"
#include "platform/net/nativesocket.h"
#include "platform/net/socketerror.h"

#include <QSocketNotifier>
#include <QTimer>

#include <climits>
#include <cstring>

namespace {
// What one read notification takes from the system at most.
constexpr qint64 kReadChunk = 64 * 1024;
// Beyond this many unread bytes the layer stops taking more from the system, so
// a peer that floods a connection nobody reads is held back by TCP itself.
constexpr qint64 kInboxLimit = 1024 * 1024;
} // namespace

// Destroying these ends every notification of the connection and drops its
// pending read event.
struct TCustomWinSocket::Notifiers
{
    std::unique_ptr<QSocketNotifier> connect;
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QTimer> reread;
};

TCustomWinSocket::TCustomWinSocket() = default;

TCustomWinSocket::TCustomWinSocket(qintptr descriptor)
    : m_descriptor(descriptor), m_state(TState::Connected)
{
    WatchRead();
}

TCustomWinSocket::~TCustomWinSocket() { Abandon(); }

String TCustomWinSocket::RemoteAddress() const
{
    int error = nativesocket::NotConnected();
    quint32 address = 0;
    if (m_descriptor != nativesocket::InvalidDescriptor)
        error = nativesocket::PeerAddress(m_descriptor, address);
    if (error != 0)
        throw ESocketError(WindowsSocketErrorMessage(error, "getpeername"));
    return IPv4AddressText(address);
}

int TCustomWinSocket::SendBuf(const void *buf, int count)
{
    if (m_state != TState::Connected || count <= 0)
        return 0;
    int error = 0;
    const qint64 sent = nativesocket::Send(m_descriptor, static_cast<const char *>(buf), count, error);
    if (sent >= 0)
        return static_cast<int>(sent);
    if (!nativesocket::WouldBlock(error))
        FailInCall(eeSend, error, "send");
    return 0;
}

int TCustomWinSocket::ReceiveBuf(void *buf, int count)
{
    if (m_state != TState::Connected || count <= 0 || !Fill(count))
        return 0;
    const int taken = static_cast<int>(qMin<qsizetype>(count, m_inbox.size()));
    if (taken > 0)
        std::memcpy(buf, m_inbox.constData(), static_cast<size_t>(taken));
    return DiscardBuf(taken);
}

std::span<const std::uint8_t> TCustomWinSocket::PeekBuf(int count)
{
    if (m_state != TState::Connected || !Fill(count))
        return {};
    return {reinterpret_cast<const std::uint8_t *>(m_inbox.constData()), static_cast<size_t>(m_inbox.size())};
}

int TCustomWinSocket::DiscardBuf(int count)
{
    if (m_state != TState::Connected || count <= 0 || m_inbox.isEmpty())
        return 0;
    const int taken = static_cast<int>(qMin<qsizetype>(count, m_inbox.size()));
    m_inbox.remove(0, taken);
    m_receivedInEvent = true;
    UpdateReadNotifier();
    return taken;
}

bool TCustomWinSocket::Fill(int count)
{
    if (m_inbox.size() >= count)
        return true;
    // A close seen here is reported by the read notification, which sees it again.
    int error = 0;
    if (Pull(error) < 0 && !nativesocket::WouldBlock(error)) {
        FailInCall(eeReceive, error, "recv");
        return false;
    }
    return true;
}

int TCustomWinSocket::ReceiveLength() const
{
    if (m_state != TState::Connected)
        return 0;
    return static_cast<int>(qMin<qint64>(m_inbox.size() + nativesocket::BytesWaiting(m_descriptor), INT_MAX));
}

void TCustomWinSocket::Close()
{
    if (m_state != TState::Connecting && m_state != TState::Connected)
        return;
    m_state = TState::Closing;
    m_notifiers.reset();
    m_inbox.clear();
    if (m_eventDepth == 0)
        Release();
}

bool TCustomWinSocket::Connected() const { return m_state == TState::Connected; }

void TCustomWinSocket::Connect(quint32 ipv4, quint16 port)
{
    Abandon();
    int error = 0;
    const qintptr descriptor = nativesocket::OpenStream(error);
    if (descriptor == nativesocket::InvalidDescriptor)
        throw ESocketError(WindowsSocketErrorMessage(error, "socket"));
    error = nativesocket::Connect(descriptor, ipv4, port);
    if (error != 0 && error != nativesocket::ConnectPending) {
        nativesocket::Close(descriptor);
        throw ESocketError(WindowsSocketErrorMessage(error, "connect"));
    }
    m_descriptor = descriptor;
    m_state = TState::Connecting;
    // Also a connect that completed at once is reported from the event loop.
    WatchConnect();
}

void TCustomWinSocket::Event(TSocketEvent event)
{
    // A copy: the handler may rebind the event while it runs.
    TObject *sender = Component();
    if (const TSocketNotifyEvent handler = Handler(event))
        InvokeEvent(sender, [&] { handler(sender, this); });
}

void TCustomWinSocket::Error(TErrorEvent errorEvent, int &errorCode)
{
    TObject *sender = Component();
    if (const TSocketErrorEvent handler = ErrorHandler())
        InvokeEvent(sender, [&] { handler(sender, this, errorEvent, errorCode); });
}

void TCustomWinSocket::WatchConnect()
{
    m_notifiers = std::make_unique<Notifiers>();
    m_notifiers->connect = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Write);
    QObject::connect(m_notifiers->connect.get(), &QSocketNotifier::activated, [this] { ConnectDone(); });
}

void TCustomWinSocket::WatchRead()
{
    if (!m_notifiers)
        m_notifiers = std::make_unique<Notifiers>();
    m_notifiers->read = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    QObject::connect(m_notifiers->read.get(), &QSocketNotifier::activated, [this] { Readable(); });
    UpdateReadNotifier();
}

void TCustomWinSocket::ConnectDone()
{
    m_notifiers->connect->setEnabled(false);
    const int error = nativesocket::PendingError(m_descriptor);
    if (error != 0) {
        // The attempt holds nothing open once it has failed, also while its
        // handler runs (which may well start the next attempt).
        Abandon();
        NotifiedError(eeConnect, error);
        return;
    }
    m_notifiers->connect.reset();
    m_state = TState::Connected;
    WatchRead();
    RunEvent([this] { Event(TSocketEvent::Connect); });
}

void TCustomWinSocket::Readable()
{
    if (m_state != TState::Connected || m_eventDepth > 0 || m_inbox.size() >= kInboxLimit) {
        // Inside an event of this connection, whose handler lets the event loop run:
        // the notifier rests until the event returns.
        m_readHeld = m_eventDepth > 0;
        UpdateReadNotifier();
        return;
    }
    int error = 0;
    const qint64 received = Pull(error);
    if (received > 0) {
        ReadEvent();
    } else if (received == 0) {
        RunEvent([this] {
            Event(TSocketEvent::Disconnect);
            Close();
        });
    } else if (!nativesocket::WouldBlock(error)) {
        NotifiedError(nativesocket::ConnectionLost(error) ? eeDisconnect : eeReceive, error);
    }
}

void TCustomWinSocket::ReadEvent()
{
    m_receivedInEvent = false;
    RunEvent([this] { Event(TSocketEvent::Read); });
}

void TCustomWinSocket::QueueReread()
{
    // Qt raises no new notification for bytes left unread: the next read event
    // comes from here, through the event loop, so that frames that arrived
    // together are read one per event. A timer of no delay, since an event posted
    // to this thread would wake its event loop through a system call each time.
    if (!m_notifiers || !m_notifiers->read)
        return;
    if (!m_notifiers->reread) {
        m_notifiers->reread = std::make_unique<QTimer>();
        m_notifiers->reread->setSingleShot(true);
        m_notifiers->reread->setInterval(0);
        QObject::connect(m_notifiers->reread.get(), &QTimer::timeout, [this] {
            if (m_state != TState::Connected || m_inbox.isEmpty())
                return;
            if (m_eventDepth > 0)
                m_receivedInEvent = true; // asks again once the running event returns
            else
                ReadEvent();
        });
    }
    if (!m_notifiers->reread->isActive())
        m_notifiers->reread->start();
}

qint64 TCustomWinSocket::Pull(int &error)
{
    const qsizetype old = m_inbox.size();
    m_inbox.resize(old + kReadChunk);
    const qint64 received = nativesocket::Receive(m_descriptor, m_inbox.data() + old, kReadChunk, error);
    m_inbox.resize(old + qMax<qint64>(received, 0));
    return received;
}

void TCustomWinSocket::UpdateReadNotifier()
{
    // No notification while an event of the connection runs: a handler that lets
    // the event loop run must not see this connection's events nested in it. The
    // notifier is not turned off for every event, which would cost the event loop
    // two changes of what it waits for: a notification that comes while one runs
    // holds it until the event returns.
    if (m_notifiers && m_notifiers->read)
        m_notifiers->read->setEnabled(m_state == TState::Connected && !m_readHeld && m_inbox.size() < kInboxLimit);
}

void TCustomWinSocket::RunEvent(const std::function<void()> &body)
{
    ++m_eventDepth;
    body();
    if (--m_eventDepth > 0)
        return;
    m_readHeld = false;
    if (m_state == TState::Closing) {
        Release(); // may delete this
        return;
    }
    if (m_state == TState::Connected && m_receivedInEvent && !m_inbox.isEmpty())
        QueueReread();
    m_receivedInEvent = false;
    UpdateReadNotifier();
}

void TCustomWinSocket::NotifiedError(TErrorEvent errorEvent, int errorCode)
{
    RunEvent([this, errorEvent, errorCode] {
        int code = errorCode;
        Error(errorEvent, code);
        Close();
        if (code != 0) {
            ESocketError error(AsyncSocketErrorMessage(code));
            RaiseToSink(Component(), error);
        }
    });
}

void TCustomWinSocket::FailInCall(TErrorEvent errorEvent, int errorCode, const char *api)
{
    int code = errorCode;
    RunEvent([this, errorEvent, &code] {
        Error(errorEvent, code);
        Close();
    });
    // This object may be gone now: only locals from here on.
    if (code != 0)
        throw ESocketError(WindowsSocketErrorMessage(code, api));
}

void TCustomWinSocket::Abandon()
{
    m_notifiers.reset();
    m_inbox.clear();
    nativesocket::Close(m_descriptor);
    m_descriptor = nativesocket::InvalidDescriptor;
    m_state = TState::Closed;
}

void TCustomWinSocket::Release()
{
    Abandon();
    Released();
}
