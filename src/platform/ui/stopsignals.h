#pragma once
// The system's requests to stop the program (a service stop or a shutdown:
// SIGTERM, SIGINT and SIGHUP on POSIX systems, the console's control events on
// Windows) end it as closing its main window does: the main form's close handler
// runs, then the message loop ends, and main returns as on any other end. The
// request is handled from the event loop, so the event handler that is running
// when it comes (a reply being stored, say) finishes first.

class TApplication;

// Installs the watch for the life of the application object, which owns it.
void WatchStopSignals(TApplication *application);
