#include "modulewriter.h"

#include "measure.h"
#include "replystream.h"

#include <QTcpSocket>

ModuleWriter::ModuleWriter(const QHostAddress &address, std::vector<Phase> phases)
    : m_address(address), m_phases(std::move(phases))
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
    socket.connectToHost(m_address, 51);
    if (!socket.waitForConnected(5000)) {
        m_error = QStringLiteral("cannot connect in to port 51: ") + socket.errorString();
        m_done = true;
        m_finish.acquire();
        return;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    ReplyStream stream(BenchMeters());
    int unstored = 0;
    for (const Phase &phase : m_phases) {
        const double start = SteadySeconds();
        const double cpu = ProcessCpuSeconds();
        const double own = ThreadCpuSeconds();
        for (long long i = 0; i < phase.replies; ++i) {
            for (; unstored >= phase.window; --unstored)
                m_stored.acquire();
            const TPacket frame = EncodeReply(stream.Next());
            socket.write(reinterpret_cast<const char *>(frame.Bytes), PacketSize);
            while (socket.bytesToWrite() > 0)
                socket.waitForBytesWritten(1000);
            m_writeTimes.push_back(SteadySeconds());
            ++unstored;
        }
        for (; unstored > 0; --unstored)
            m_stored.acquire();
        m_results.push_back({SteadySeconds() - start, ProcessCpuSeconds() - cpu, ThreadCpuSeconds() - own});
    }
    m_done = true;
    // The connection stays until the collector is done with it: its end would tear
    // the collector down while it is still being measured.
    m_finish.acquire();
    socket.abort();
}
