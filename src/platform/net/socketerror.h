#pragma once
// The socket layer's error texts.

#include "platform/sysutils.h"

// "Windows socket error: <system text> (<code>), on API '<api>'"
String WindowsSocketErrorMessage(int errorCode, const char *api);
// "Asynchronous socket error <code>"
String AsyncSocketErrorMessage(int errorCode);
