/*
 * Builds the socket layer's message texts from an error code, asking nativesocket for the system's
 * wording where the text includes it.
 */
#include "platform/net/socketerror.h"

#include "platform/net/nativesocket.h"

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
