/*
 * Plays both ends of a loopback connection in one process: a ModuleWriter thread sends encoded
 * replies, and this thread's event loop cuts the byte stream into frames, decodes them and calls
 * the store function. Each stored reply is counted back to the writer, which holds back its next
 * write by that count. When the writer is done the loop ends, the thread is joined, and its
 * results are read after that.
 */
#include "receivedstore.h"

#include "measure.h"
#include "modulewriter.h"

#include "wire/Packet.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWindow = 64; // as the collector's flood

[[noreturn]] void fail(const QString &message)
{
    // Ends at once without running destructors, so a failure does not wait for the writer's
    // thread.
    std::fprintf(stderr, "qort-floor: %s\n", qPrintable(message));
    std::_Exit(1);
}

ReplyFields fieldsOf(const DecodedReply &r)
{
    ReplyFields f;
    f.MeterNo = r.MeterNo;
    DecodeDateTime(r.ReadingTime, f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second);
    // ReplyFields counts years from 1900, and ReadingTimeText() adds them back: 2024 is held as
    // 124.
    f.Year -= 1900;
    f.DayFlag = r.DayFlag;
    f.MonthFlag = r.MonthFlag;
    f.CurrentValue = r.CurrentValue;
    f.DayValue = r.DayValue;
    f.MonthValue = r.MonthValue;
    return f;
}

} // namespace

void RunReceivedStore(const DbOptions &o, const std::function<void(const ReplyFields &)> &store)
{
    QTcpServer server;
    // No port is given, so the system picks a free one; the server must listen before serverPort()
    // can be passed to the writer.
    if (!server.listen(QHostAddress::LocalHost))
        fail(QStringLiteral("cannot listen: ") + server.errorString());
    // With a window of 1 a reply is written only after the one before it is stored, so the first
    // and last phases have no queue.
    ModuleWriter writer(QHostAddress::LocalHost, {{o.warmup, 1}, {o.flood, kWindow}, {o.latency, 1}},
                        server.serverPort());
    std::vector<double> storedAt;
    storedAt.reserve(static_cast<std::size_t>(o.warmup + o.flood + o.latency));
    QByteArray inbox;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] {
            inbox.append(socket->readAll());
            // A read may end in the middle of a frame. With two and a half frames in the inbox,
            // two are stored and the half stays for the next read.
            qsizetype at = 0;
            for (; inbox.size() - at >= PacketSize; at += PacketSize) {
                TPacket frame;
                std::memcpy(frame.Bytes, inbox.constData() + at, PacketSize);
                store(fieldsOf(DecodeReply(frame)));
                // Taken after the store returns and in order of arrival, so entry i belongs to the
                // writer's i-th write time.
                storedAt.push_back(SteadySeconds());
                writer.ReplyStored();
            }
            inbox.remove(0, at);
        });
    });
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (writer.Done())
            QCoreApplication::quit();
    });
    done.start(20);
    writer.start();
    QCoreApplication::exec();
    // The writer waits on its semaphore even after a failed connection, so without this call the
    // wait below would not end.
    writer.Finish();
    writer.wait();
    if (!writer.Error().isEmpty())
        fail(writer.Error());

    // Phase 1 is the flood, between the warm-up and the latency phase. The error check comes first
    // because a failed connection leaves no results.
    const ModuleWriter::PhaseResult &flood = writer.Results()[1];
    const auto &sent = writer.WriteTimes();
    std::vector<double> delays;
    // With a warm-up of 100 and a flood of 1000, the delays start at index 1100.
    for (std::size_t i = static_cast<std::size_t>(o.warmup + o.flood); i < sent.size(); ++i)
        delays.push_back(storedAt[i] - sent[i]);
    Report("replies", static_cast<double>(o.flood));
    Report("rate", static_cast<double>(o.flood) / flood.seconds);
    Report("cpu_us", (flood.processCpu - flood.writerCpu) / static_cast<double>(o.flood) * 1e6);
    Report("latency_median_ms", Quantile(delays, 0.5) * 1e3);
    Report("latency_p99_ms", Quantile(delays, 0.99) * 1e3);
    Report("peak_kib", static_cast<double>(StatusKiB("VmHWM")));
}
