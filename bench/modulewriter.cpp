#include "modulewriter.h"

#include "measure.h"
#include "replystream.h"

#include <QTcpSocket>

#include <chrono>
#include <thread>

ModuleWriter::ModuleWriter(const QHostAddress &address, std::vector<Phase> phases, quint16 port)
    : m_address(address), m_port(port), m_phases(std::move(phases))
{
    long long total = 0;
    for (const Phase &p : m_phases)
        total += p.replies;
    m_writeTimes.reserve(static_cast<std::size_t>(total));
}

void ModuleWriter::run()
{
    QTcpSocket socket;
    socket.bind(m_address, 0);
    socket.connectToHost(m_address, m_port);
    if (!socket.waitForConnected(5000)) {
        m_error = QStringLiteral("cannot connect in to port %1: ").arg(m_port) + socket.errorString();
        m_done = true;
        m_finish.acquire();
        return;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    ReplyStream stream(BenchMeters());
    long long written = 0;
    // Until at most `unstored` of the replies written wait to be stored; the writer's
    // naps are its own time, which is not counted as the collector's.
    const auto waitFor = [this, &written](long long unstored) {
        while (written - m_stored.load(std::memory_order_acquire) > unstored)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    };
    for (const Phase &phase : m_phases) {
        const double start = SteadySeconds();
        const double cpu = ProcessCpuSeconds();
        const double own = ThreadCpuSeconds();
        for (long long i = 0; i < phase.replies; ++i) {
            waitFor(phase.window - 1);
            const TPacket frame = EncodeReply(stream.Next());
            socket.write(reinterpret_cast<const char *>(frame.Bytes), PacketSize);
            while (socket.bytesToWrite() > 0)
                socket.waitForBytesWritten(1000);
            m_writeTimes.push_back(SteadySeconds());
            ++written;
        }
        waitFor(0);
        m_results.push_back({SteadySeconds() - start, ProcessCpuSeconds() - cpu, ThreadCpuSeconds() - own});
    }
    m_done = true;
    // The connection stays until the collector is done with it: its end would tear
    // the collector down while it is still being measured.
    m_finish.acquire();
    socket.abort();
}
