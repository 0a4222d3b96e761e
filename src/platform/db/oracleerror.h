#pragma once

#include "platform/sysutils.h"

// Every failure of the database layer: a logon, a statement, a bind, a fetch.
class EOracleError : public Exception { using Exception::Exception; };
