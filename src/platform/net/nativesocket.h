#pragma once
// The few system socket calls that the socket layer makes itself, for POSIX and
// Windows alike. Qt's sockets report a connection reset by the peer as an orderly
// close and buffer every send, so the connections are driven by these calls, each
// of which hands back the system's own error code. The listening socket is
// driven by them as well, so that the program needs no Qt Network.

#include "platform/sysutils.h"

#include <QtGlobal>

namespace nativesocket {

using Descriptor = qintptr;
inline constexpr Descriptor InvalidDescriptor = -1;

// Result of Connect while the attempt goes on in the background.
inline constexpr int ConnectPending = -1;

// A non-blocking IPv4 stream socket, or InvalidDescriptor with the error set.
Descriptor OpenStream(int &error);
// A non-blocking socket listening on every IPv4 address at the port, or
// InvalidDescriptor with the error and the call that failed set.
Descriptor Listen(quint16 port, int backlog, int &error, const char *&api);
// A waiting connection, non-blocking, or InvalidDescriptor with the error set.
Descriptor Accept(Descriptor listening, int &error);
// Whether a failed Accept only means that no connection is to be had now: none
// waits, or the one that waited was dropped by its peer before it was taken.
bool NothingToAccept(int error);
// Makes a descriptor that the system handed over (an accepted one) non-blocking.
bool SetNonBlocking(Descriptor socket, int &error);
// 0 once connected, ConnectPending, or the system's error code.
int Connect(Descriptor socket, quint32 ipv4, quint16 port);
// The outcome of a pending connect once the socket has become writable.
int PendingError(Descriptor socket);

// Bytes received (> 0), 0 when the peer has closed, -1 with the error set.
qint64 Receive(Descriptor socket, char *buffer, qint64 size, int &error);
// Bytes taken, -1 with the error set. Never raises a broken-pipe signal.
qint64 Send(Descriptor socket, const char *buffer, qint64 size, int &error);
// Bytes the system holds for reading.
qint64 BytesWaiting(Descriptor socket);
// 0 with the peer's IPv4 address, or the system's error code.
int PeerAddress(Descriptor socket, quint32 &ipv4);
void Close(Descriptor socket);

// The system's code for an operation on a socket that is not connected.
int NotConnected();
bool WouldBlock(int error);
// A reset or abort that ended the connection, as opposed to a failed read.
bool ConnectionLost(int error);
// The system's own text for an error code.
String ErrorText(int error);

// The 16 bytes of an IPv6 address in the system's text form (no scope).
bool ParseIPv6(const char *text, unsigned char (&address)[16]);

} // namespace nativesocket
