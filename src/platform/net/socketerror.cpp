#include "platform/net/socketerror.h"

#include "platform/net/nativesocket.h"

#ifdef Q_OS_WIN
#  include <winsock2.h>
#  define QORT_SOCKET_ERROR(name) WSA##name
#else
#  include <cerrno>
#  define QORT_SOCKET_ERROR(name) name
#endif

String WindowsSocketErrorMessage(int errorCode, const char *api)
{
    return QStringLiteral("Windows socket error: %1 (%2), on API '%3'")
        .arg(nativesocket::ErrorText(errorCode))
        .arg(errorCode)
        .arg(QLatin1String(api));
}

String AsyncSocketErrorMessage(int errorCode)
{
    return QStringLiteral("Asynchronous socket error %1").arg(errorCode);
}

int SystemErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QORT_SOCKET_ERROR(ECONNREFUSED);
    case QAbstractSocket::RemoteHostClosedError:
        return QORT_SOCKET_ERROR(ECONNRESET);
    case QAbstractSocket::HostNotFoundError:
        return QORT_SOCKET_ERROR(EHOSTUNREACH);
    case QAbstractSocket::SocketAccessError:
        return QORT_SOCKET_ERROR(EACCES);
    case QAbstractSocket::SocketResourceError:
        return QORT_SOCKET_ERROR(EMFILE);
    case QAbstractSocket::SocketTimeoutError:
        return QORT_SOCKET_ERROR(ETIMEDOUT);
    case QAbstractSocket::AddressInUseError:
        return QORT_SOCKET_ERROR(EADDRINUSE);
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QORT_SOCKET_ERROR(EADDRNOTAVAIL);
    case QAbstractSocket::UnsupportedSocketOperationError:
        return QORT_SOCKET_ERROR(EOPNOTSUPP);
    case QAbstractSocket::DatagramTooLargeError:
        return QORT_SOCKET_ERROR(EMSGSIZE);
    case QAbstractSocket::TemporaryError:
        return QORT_SOCKET_ERROR(EWOULDBLOCK);
    default:
        // Qt's remaining kinds (network, proxy, TLS, unknown) carry no system code.
        return QORT_SOCKET_ERROR(ENETDOWN);
    }
}
