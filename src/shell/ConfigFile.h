#pragma once
// The configuration file QORT.cfg: a leading integer that is read and ignored,
// then the database alias, user and password, the polling period and the TIRV
// router's address, separated by any whitespace.

#include "platform/sysutils.h"

#include <QByteArray>

struct TConfigTokens
{
    String DbName;
    String DbUser;
    String DbPassword;
    String Period;
    String RouterAddress;
};

// Reads the six tokens as the C runtime's formatted input reads them ("%d", then
// five "%s", each into a buffer of 80 bytes). Raises EInOutError when the file
// cannot be opened, and EConvertError when it ends before its sixth token or a
// token does not fit such a buffer.
TConfigTokens ReadConfigFile(const String &path);

// The same reading of the file's bytes; raises EConvertError as above.
TConfigTokens ParseConfigText(const QByteArray &text);

class EInOutError : public Exception { using Exception::Exception; };
