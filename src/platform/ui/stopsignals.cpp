#include "platform/ui/stopsignals.h"

#include "platform/ui/application.h"
#include "platform/ui/forms.h"

#include <QObject>

#include <memory>

#ifdef Q_OS_WIN
#  include <mutex>
#  include <windows.h>
#else
#  include <QSocketNotifier>
#  include <cerrno>
#  include <csignal>
#  include <fcntl.h>
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace {

void stopAsTheMainFormCloses()
{
    if (!Application || Application->Terminated())
        return; // already on its way out
    if (TForm *main = Application->MainForm())
        main->Close();
    else
        Application->Terminate();
}

#ifdef Q_OS_WIN

// The console's control handler runs on a thread of its own: it only posts the
// stop to the event loop's thread.
std::mutex targetLock;
QObject *target = nullptr;
HANDLE ended = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    {
        const std::lock_guard<std::mutex> lock(targetLock);
        if (!target)
            return FALSE;
        QMetaObject::invokeMethod(target, stopAsTheMainFormCloses, Qt::QueuedConnection);
    }
    // After a close, logoff or shutdown event the system ends the process as soon
    // as this returns: it waits for the orderly end (the system allows 5 s).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(ended, 5000);
    return TRUE;
}

class StopSignals : public TComponent
{
public:
    explicit StopSignals(TComponent *owner) : TComponent(owner)
    {
        ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        {
            const std::lock_guard<std::mutex> lock(targetLock);
            target = &m_target;
        }
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    }
    ~StopSignals() override
    {
        {
            const std::lock_guard<std::mutex> lock(targetLock);
            target = nullptr;
        }
        SetEvent(ended);
    }

private:
    QObject m_target;
};

#else

// The signal handler writes a byte to this pair's one end; the event loop reads
// it from the other.
int stopPair[2] = {-1, -1};
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stopPair[1], &byte, 1);
    errno = saved;
}

class StopSignals : public TComponent
{
public:
    explicit StopSignals(TComponent *owner) : TComponent(owner)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, stopPair) != 0)
            return; // the signals keep their default: the program ends at once
        for (const int fd : stopPair) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        m_notifier = std::make_unique<QSocketNotifier>(stopPair[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [] {
            char bytes[16];
            while (::read(stopPair[0], bytes, sizeof bytes) > 0) {
            }
            stopAsTheMainFormCloses();
        });
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int stop : kStopSignals)
            ::sigaction(stop, &action, nullptr);
    }
    ~StopSignals() override
    {
        if (!m_notifier)
            return;
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (const int stop : kStopSignals)
            ::sigaction(stop, &fallback, nullptr);
        m_notifier.reset();
        for (int &fd : stopPair) {
            ::close(fd);
            fd = -1;
        }
    }

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

#endif

} // namespace

void WatchStopSignals(TApplication *application) { new StopSignals(application); }
