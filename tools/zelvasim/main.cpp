// zelva-sim: stands in for the Zelva-1 module (see --help).

#include "SimulatorOptions.h"
#include "ZelvaSimulator.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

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
    std::signal(SIGPIPE, SIG_IGN);

    ZelvaSimulator simulator(options);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &simulator, [&] {
        char byte;
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
        simulator.Stop();
    });
    QObject::connect(&simulator, &ZelvaSimulator::finished, &app, &QCoreApplication::quit);

    // Commands, one a line; each answered once it has been carried out.
    QSocketNotifier controlNotifier(STDIN_FILENO, QSocketNotifier::Read);
    controlNotifier.setEnabled(options.control);
    QByteArray commands;
    QObject::connect(&controlNotifier, &QSocketNotifier::activated, &simulator, [&] {
        char chunk[512];
        const auto n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            controlNotifier.setEnabled(false); // the controller has gone: run on as told
            return;
        }
        commands.append(chunk, n);
        for (qsizetype end; (end = commands.indexOf('\n')) >= 0; commands.remove(0, end + 1)) {
            QString why;
            const QString command = QString::fromUtf8(commands.left(end)).trimmed();
            if (simulator.Control(command, why))
                std::printf("ok\n");
            else
                std::printf("error: %s\n", qPrintable(why));
            std::fflush(stdout);
        }
    });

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
