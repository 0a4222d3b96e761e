#include "platform/net/nativesocket.h"

#include <climits>
#include <system_error>

#ifdef Q_OS_WIN
#  include <winsock2.h>
#  include <ws2tcpip.h>
#else
#  include <arpa/inet.h>
#  include <cerrno>
#  include <fcntl.h>
#  include <netinet/in.h>
#  include <sys/ioctl.h>
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace nativesocket {

namespace {

#ifdef Q_OS_WIN
using Handle = SOCKET;
int lastError() { return WSAGetLastError(); }

// Qt starts Winsock only once its own first socket exists; the outgoing
// connection may come before any.
struct WinsockStartup
{
    WinsockStartup()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockStartup() { WSACleanup(); }
};
const WinsockStartup winsockStartup;
#else
using Handle = int;
int lastError() { return errno; }
#endif

Handle handle(Descriptor socket) { return static_cast<Handle>(socket); }

bool isInvalid(Handle s)
{
#ifdef Q_OS_WIN
    return s == INVALID_SOCKET;
#else
    return s < 0;
#endif
}

// A socket that the system has just made, ready for the layer: non-blocking and
// not inherited by a child process; or InvalidDescriptor with the error set.
Descriptor adopt(Handle s, int &error)
{
    if (isInvalid(s)) {
        error = lastError();
        return InvalidDescriptor;
    }
    const auto socket = static_cast<Descriptor>(s);
    if (!SetNonBlocking(socket, error)) {
        Close(socket);
        return InvalidDescriptor;
    }
#ifdef Q_OS_UNIX
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
#endif
    return socket;
}

} // namespace

Descriptor OpenStream(int &error) { return adopt(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), error); }

Descriptor Listen(quint16 port, int backlog, int &error, const char *&api)
{
    api = "socket";
    const Descriptor socket = OpenStream(error);
    if (socket == InvalidDescriptor)
        return InvalidDescriptor;
    const Handle s = handle(socket);
    const auto fail = [&](const char *call) {
        error = lastError();
        api = call;
        Close(socket);
        return InvalidDescriptor;
    };
    // A restarted program takes its port back although connections of the one
    // before linger; on Windows that same option would let another program take
    // the port from under this one, so there the port is taken exclusively.
    int one = 1;
#ifdef Q_OS_WIN
    if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one), sizeof one) != 0)
#else
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
#endif
        return fail("setsockopt");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return fail("bind");
    if (::listen(s, backlog) != 0)
        return fail("listen");
    return socket;
}

Descriptor Accept(Descriptor listening, int &error)
{
    Handle s;
#ifdef Q_OS_WIN
    s = ::accept(handle(listening), nullptr, nullptr);
#else
    do {
        s = ::accept(handle(listening), nullptr, nullptr);
    } while (isInvalid(s) && errno == EINTR);
#endif
    return adopt(s, error);
}

bool NothingToAccept(int error)
{
#ifdef Q_OS_WIN
    return error == WSAEWOULDBLOCK || error == WSAECONNRESET;
#else
    // Linux hands a connection's own pending network error to accept; it is
    // that connection's, not the listening socket's.
    return error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EPROTO
        || error == ENETDOWN || error == ENETUNREACH || error == EHOSTDOWN || error == EHOSTUNREACH
        || error == ENOPROTOOPT || error == EOPNOTSUPP;
#endif
}

bool SetNonBlocking(Descriptor socket, int &error)
{
#ifdef Q_OS_WIN
    u_long on = 1;
    if (::ioctlsocket(handle(socket), FIONBIO, &on) != 0) {
#else
    const int flags = ::fcntl(handle(socket), F_GETFL);
    if (flags < 0 || ::fcntl(handle(socket), F_SETFL, flags | O_NONBLOCK) < 0) {
#endif
        error = lastError();
        return false;
    }
#if defined(SO_NOSIGPIPE)
    int one = 1;
    ::setsockopt(handle(socket), SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return true;
}

int Connect(Descriptor socket, quint32 ipv4, quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(ipv4);
    if (::connect(handle(socket), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return 0;
    const int error = lastError();
#ifdef Q_OS_WIN
    if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS)
#else
    if (error == EINPROGRESS || error == EINTR)
#endif
        return ConnectPending;
    return error;
}

int PendingError(Descriptor socket)
{
    int value = 0;
#ifdef Q_OS_WIN
    int size = sizeof value;
    if (::getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&value), &size) != 0)
#else
    socklen_t size = sizeof value;
    if (::getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, &value, &size) != 0)
#endif
        return lastError();
    return value;
}

qint64 Receive(Descriptor socket, char *buffer, qint64 size, int &error)
{
#ifdef Q_OS_WIN
    const int n = ::recv(handle(socket), buffer, static_cast<int>(qMin<qint64>(size, INT_MAX)), 0);
#else
    ssize_t n;
    do {
        n = ::recv(handle(socket), buffer, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
#endif
    if (n < 0) {
        error = lastError();
        return -1;
    }
    return n;
}

qint64 Send(Descriptor socket, const char *buffer, qint64 size, int &error)
{
#ifdef Q_OS_WIN
    const int n = ::send(handle(socket), buffer, static_cast<int>(qMin<qint64>(size, INT_MAX)), 0);
#else
#  ifdef MSG_NOSIGNAL
    const int flags = MSG_NOSIGNAL;
#  else
    const int flags = 0;
#  endif
    ssize_t n;
    do {
        n = ::send(handle(socket), buffer, static_cast<size_t>(size), flags);
    } while (n < 0 && errno == EINTR);
#endif
    if (n < 0) {
        error = lastError();
        return -1;
    }
    return n;
}

qint64 BytesWaiting(Descriptor socket)
{
#ifdef Q_OS_WIN
    u_long count = 0;
    if (::ioctlsocket(handle(socket), FIONREAD, &count) != 0)
        return 0;
#else
    int count = 0;
    if (::ioctl(handle(socket), FIONREAD, &count) < 0)
        return 0;
#endif
    return static_cast<qint64>(count);
}

int PeerAddress(Descriptor socket, quint32 &ipv4)
{
    sockaddr_in peer {};
#ifdef Q_OS_WIN
    int size = sizeof peer;
#else
    socklen_t size = sizeof peer;
#endif
    if (::getpeername(handle(socket), reinterpret_cast<sockaddr *>(&peer), &size) != 0)
        return lastError();
    ipv4 = ntohl(peer.sin_addr.s_addr);
    return 0;
}

void Close(Descriptor socket)
{
    if (socket == InvalidDescriptor)
        return;
#ifdef Q_OS_WIN
    ::closesocket(handle(socket));
#else
    ::close(handle(socket));
#endif
}

int NotConnected()
{
#ifdef Q_OS_WIN
    return WSAENOTCONN;
#else
    return ENOTCONN;
#endif
}

bool WouldBlock(int error)
{
#ifdef Q_OS_WIN
    return error == WSAEWOULDBLOCK;
#else
    return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

bool ConnectionLost(int error)
{
#ifdef Q_OS_WIN
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAETIMEDOUT
        || error == WSAENETRESET;
#else
    return error == ECONNRESET || error == ECONNABORTED || error == ETIMEDOUT || error == ENETRESET
        || error == EPIPE;
#endif
}

String ErrorText(int error)
{
    return String::fromLocal8Bit(std::system_category().message(error)).trimmed();
}

bool ParseIPv6(const char *text, unsigned char (&address)[16])
{
    return ::inet_pton(AF_INET6, text, address) == 1;
}

} // namespace nativesocket
