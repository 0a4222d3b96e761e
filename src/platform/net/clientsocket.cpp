/*
 * Implements the outgoing connection's component and the link from its socket back to its
 * handlers. The component keeps address and port, which SetActive checks and passes to the socket;
 * the socket's state alone decides whether the component is active.
 */
#include "platform/net/scktcomp.h"

#include "platform/net/inetaddress.h"

namespace {
const char *const kCantChangeWhileActive = "Can't change value while socket is active";
} // namespace

TObject *TClientWinSocket::Component() const { return m_client; }

const TSocketNotifyEvent &TClientWinSocket::Handler(TSocketEvent event) const
{
    return event == TSocketEvent::Connect ? m_client->OnConnect
        : event == TSocketEvent::Read     ? m_client->OnRead
                                          : m_client->OnDisconnect;
}

const TSocketErrorEvent &TClientWinSocket::ErrorHandler() const { return m_client->OnError; }

TClientSocket::TClientSocket(TComponent *AOwner)
    : TComponent(AOwner), m_socket(std::make_unique<TClientWinSocket>(this))
{
}

TClientSocket::~TClientSocket() = default;

void TClientSocket::SetAddress(const String &value)
{
    // Compared before the active check, so that setting the same value again never raises.
    if (value.compare(m_address, Qt::CaseInsensitive) == 0)
        return;
    if (Active())
        throw ESocketError(QString::fromLatin1(kCantChangeWhileActive));
    m_address = value;
}

void TClientSocket::SetPort(int value)
{
    if (value == m_port)
        return;
    if (Active())
        throw ESocketError(QString::fromLatin1(kCantChangeWhileActive));
    m_port = value;
}

bool TClientSocket::Active() const { return m_socket->Connected(); }

void TClientSocket::SetActive(bool value)
{
    if (!value) {
        // Done without asking Active, which is false during a pending attempt that must be
        // cancelled as well.
        m_socket->Close();
        return;
    }
    if (Active())
        return;
    if (m_address.isEmpty())
        throw ESocketError(QStringLiteral("No address specified"));
    quint32 v4 = 0;
    if (!ParseIPv4Address(m_address, v4))
        throw ESocketError(QStringLiteral("'%1' is not a valid IPv4 address").arg(m_address));
    // Keeps the cast below from cutting the number: 65537 would become port 1.
    if (m_port < 0 || m_port > 65535)
        throw ESocketError(QStringLiteral("%1 is not a valid port").arg(m_port));
    m_socket->Connect(v4, static_cast<quint16>(m_port));
}
