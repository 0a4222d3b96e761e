#pragma once
// The socket layer's error texts and the system codes behind Qt's socket errors.

#include "platform/sysutils.h"

#include <QAbstractSocket>

// "Windows socket error: <system text> (<code>), on API '<api>'"
String WindowsSocketErrorMessage(int errorCode, const char *api);
// "Asynchronous socket error <code>"
String AsyncSocketErrorMessage(int errorCode);

// The system's error code (errno on POSIX, WSAE codes on Windows) for an error
// that Qt reports only as its own kind.
int SystemErrorCode(QAbstractSocket::SocketError error);
