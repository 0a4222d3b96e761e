#pragma once
// Whether bytes written by a test's peer have reached the other end: on loopback
// they wait in the sender's queue until the receiving system has taken them in,
// so a count on the receiving side may not show them yet right after the write.

#include <QAbstractSocket>

#include <sys/ioctl.h>

// Bytes the peer's system has not yet handed over, -1 when it cannot tell.
inline int UnsentBytes(const QAbstractSocket &peer)
{
    int queued = 0;
    return ::ioctl(static_cast<int>(peer.socketDescriptor()), TIOCOUTQ, &queued) == 0 ? queued : -1;
}
