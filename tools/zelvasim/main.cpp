// zelva-sim: stands in for the Zelva-1 module (see --help).

#include "SimulatorOptions.h"
#include "ZelvaSimulator.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Carries a signal out of the handler: onSignal writes a byte to [1], and the event loop wakes on
// [0] and calls Stop() as ordinary code, where Qt calls and allocation are allowed.
int signalPipe[2];

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelva-sim"));
    const SimulatorOptions options = ParseSimulatorOptions(QCoreApplication::arguments());

    // The pipe must exist before the handlers are installed, since until then both entries are 0
    // and onSignal would write to descriptor 0.
    if (::pipe(signalPipe) != 0) {
        std::perror("zelva-sim: pipe");
        return 1;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, writing to a pipe or socket whose reader has gone fails with an error
    // instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    ZelvaSimulator simulator(options);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &simulator, [&] {
        char byte;
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
        simulator.Stop();
    });
    QObject::connect(&simulator, &ZelvaSimulator::finished, &app, &QCoreApplication::quit);

    // Commands, one a line, each answered once it has been carried out. The end of
    // the input means that whoever controlled the run has gone: the run ends too.
    std::unique_ptr<QSocketNotifier> control;
    // Holds input until its newline arrives, as one read may end in the middle of a command.
    QByteArray commands;
    if (options.control) {
        control = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(control.get(), &QSocketNotifier::activated, &simulator, [&] {
            char chunk[512];
            const auto n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                // At end of input the descriptor stays readable, so an enabled notifier would fire
                // again and again while Stop() drains.
                control->setEnabled(false);
                simulator.Stop();
                return;
            }
            commands.append(chunk, n);
            // With "a\nb\nc" buffered, a and b are carried out in order and "c" waits for the next
            // read; if the input ends first, it is never run.
            for (qsizetype end; (end = commands.indexOf('\n')) >= 0; commands.remove(0, end + 1)) {
                QString why;
                if (simulator.Control(QString::fromUtf8(commands.left(end)).trimmed(), why))
                    std::printf("ok\n");
                else
                    std::printf("error: %s\n", qPrintable(why));
                // Stdout is block-buffered on a pipe, so without the flush a controller waiting
                // for its answer would hang.
                std::fflush(stdout);
            }
        });
    }

    QString error;
    if (!simulator.Start(error)) {
        std::fprintf(stderr, "zelva-sim: %s\n", qPrintable(error));
        return 1;
    }
    const int rc = app.exec();
    std::fprintf(stderr, "zelva-sim: %lld requests (%lld malformed), %lld replies sent, %lld not sent\n",
                 simulator.RequestsTaken(), simulator.BadRequests(), simulator.RepliesSent(),
                 simulator.RepliesDropped());
    return rc;
}
