/*
 * Plays the module's side of two TCP connections: it listens for requests and connects in to the
 * collector to send replies. Requests and the flood both end in answer(), which queues a frame;
 * send() writes the queue out whole or in timed pieces, and replyDone() records each finished
 * reply and decides whether the connection or the run ends. When the reply connection drops, its
 * queue is discarded and connectIn() makes a new socket after a wait. Stop() lets the queue drain,
 * closes the reply connection and then the request connections, and finished is emitted last. All
 * of it is driven by Qt signals and timers, so an event loop must run after Start().
 */
#include "ZelvaSimulator.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kFloodBacklog = 64 * 1024; // bytes waiting in the socket before a fast flood holds back

bool isWellFormedRequest(const TPacket &frame)
{
    using namespace PacketField;
    return frame.U16(StartMark) == 0xFFFF && frame.U16(FrameLength) == PacketSize && frame.U16(RequestCode) == 1
        && frame.U16(EndMark) == 0xFFFF && frame.U16(Checksum) == PacketChecksum(frame);
}

} // namespace

ZelvaSimulator::ZelvaSimulator(const SimulatorOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_maker(options.content), m_requestServer(new QTcpServer(this))
{
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(options.reconnectMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &ZelvaSimulator::connectIn);
    // Single shot, because send() starts it anew for each piece; the flood timer repeats.
    m_segmentTimer.setSingleShot(true);
    connect(&m_segmentTimer, &QTimer::timeout, this, &ZelvaSimulator::send);
    connect(&m_floodTimer, &QTimer::timeout, this, &ZelvaSimulator::floodTick);
    connect(m_requestServer, &QTcpServer::newConnection, this, &ZelvaSimulator::acceptRequests);
}

ZelvaSimulator::~ZelvaSimulator() = default;

bool ZelvaSimulator::Start(QString &error)
{
    if (!m_options.recordPath.isEmpty()) {
        m_record.setFileName(m_options.recordPath);
        // Appending keeps the lines of earlier runs that used the same path.
        if (!m_record.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            error = QStringLiteral("cannot write the record %1: %2").arg(m_options.recordPath, m_record.errorString());
            return false;
        }
    }
    // Listening comes before connecting in, so the request port is open by the time the collector
    // sees the reply connection.
    if (!m_requestServer->listen(m_options.address, m_options.requestPort)) {
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(m_options.address.toString())
                    .arg(m_options.requestPort)
                    .arg(m_requestServer->errorString());
        return false;
    }
    // Started before any reply can be made, because readingTime() adds this elapsed time to a set
    // clock.
    m_running.start();
    connectIn();
    if (m_options.flood)
        startFlood();
    if (m_options.duration > 0)
        QTimer::singleShot(static_cast<int>(m_options.duration * 1000), this, &ZelvaSimulator::Stop);
    return true;
}

void ZelvaSimulator::Stop()
{
    // Several paths lead here, among them the duration timer, the reply count and the end of the
    // connection; only the first call acts. Request connections already open stay so for now, and
    // their requests are read but not answered.
    if (m_stopping)
        return;
    m_stopping = true;
    m_floodTimer.stop();
    m_reconnectTimer.stop();
    m_requestServer->close();
    finishWhenDrained();
}

bool ZelvaSimulator::Control(const QString &command, QString &error)
{
    const QString verb = command.section(u' ', 0, 0, QString::SectionSkipEmpty);
    const QString argument = command.section(u' ', 1, -1, QString::SectionSkipEmpty);
    if (verb == QLatin1String("mode")) {
        // Remembered before the options change: a flood that goes on keeps its count and timer,
        // and only a new one is started.
        const bool flooding = m_options.flood;
        if (!ApplyModeWords(argument, m_options, error))
            return false;
        m_maker.SetContent(m_options.content);
        if (m_options.flood && !flooding)
            startFlood();
        else if (!m_options.flood)
            m_floodTimer.stop();
        // A reply half sent goes on in the new way; whole ones wait no longer.
        if (!m_segmentTimer.isActive())
            send();
        return true;
    }
    if (verb == QLatin1String("rate")) {
        bool ok = argument == QLatin1String("max");
        // Zero and "max" mean the same, no limit. An empty argument fails the conversion.
        const int rate = ok ? 0 : argument.toInt(&ok);
        if (!ok || rate < 0) {
            error = QStringLiteral("rate: not a number or max: %1").arg(argument);
            return false;
        }
        m_options.rate = rate;
        // The flood's count begins again with the new rate. Otherwise, after 60 s at 10 a second,
        // a change to 100 would find 6000 - 600 = 5400 replies due at once.
        if (m_options.flood)
            startFlood();
        return true;
    }
    if (verb == QLatin1String("stray")) {
        bool ok = false;
        const int count = argument.toInt(&ok);
        if (!ok || count < 1 || count > 4096) {
            error = QStringLiteral("stray: not a count from 1 to 4096: %1").arg(argument);
            return false;
        }
        if (!replyLinkUp()) {
            error = QStringLiteral("the reply connection is not up");
            return false;
        }
        // Random bytes after the replies already made, sent as they are sent.
        Outgoing noise;
        noise.bytes.resize(count);
        for (char &b : noise.bytes)
            b = static_cast<char>(QRandomGenerator::global()->bounded(256));
        // Makes replyDone() record the bytes in hexadecimal and leave them out of the reply
        // counts.
        noise.stray = true;
        m_outgoing.push_back(noise);
        if (!m_segmentTimer.isActive())
            send();
        return true;
    }
    if (verb == QLatin1String("close") || verb == QLatin1String("reset")) {
        if (!replyLinkUp()) {
            error = QStringLiteral("the reply connection is not up");
            return false;
        }
        // From here replyLinkUp() is false although the socket may still be connected, so nothing
        // more is written to it. What is still queued is dropped when the socket reaches the
        // unconnected state, and connectIn() clears the flag for the next connection.
        m_endingConnection = true;
        // Hands what Qt has buffered to the system first, as the abort in a reset would discard
        // it.
        m_reply->flush();
        if (verb == QLatin1String("close")) {
            tell(QStringLiteral("closing the reply connection"));
            m_reply->disconnectFromHost();
        } else {
            resetConnection();
        }
        return true;
    }
    error = QStringLiteral("unknown command: %1").arg(command);
    return false;
}

void ZelvaSimulator::closeRequestConnections()
{
    // abort() emits disconnected at once, and that handler erases the socket's map entry; walking
    // the map itself would break the iteration.
    std::vector<QTcpSocket *> requestSockets;
    for (const auto &entry : m_requestBuffers)
        requestSockets.push_back(entry.first);
    for (QTcpSocket *socket : requestSockets)
        socket->abort();
}

void ZelvaSimulator::finishWhenDrained()
{
    // With no usable link the queue cannot drain, so the run goes on to its end without it.
    if (!m_outgoing.empty() && replyLinkUp())
        return; // send() calls back when the last reply has gone out
    m_outgoing.clear();
    // The reply connection goes first, so that the collector has read every reply
    // before it sees its requests' connection end.
    if (m_reply && m_reply->state() != QAbstractSocket::UnconnectedState) {
        // Ends once the written bytes have left; a peer that never reads gets a second.
        connect(m_reply, &QTcpSocket::disconnected, this, &ZelvaSimulator::finish, Qt::UniqueConnection);
        // This timer is not cancelled when the connection ends in time, and abort() may itself
        // lead to finish(); the check of m_finished there makes the later calls do nothing.
        QTimer::singleShot(1000, this, [this] {
            if (m_reply)
                m_reply->abort();
            finish();
        });
        m_reply->disconnectFromHost();
        return;
    }
    QTimer::singleShot(0, this, &ZelvaSimulator::finish);
}

void ZelvaSimulator::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // The collector reads a connection's last bytes at its next read event, which a
    // close of the other connection seen first would pre-empt: give it a moment.
    QTimer::singleShot(250, this, [this] {
        closeRequestConnections();
        emit finished();
    });
}

void ZelvaSimulator::acceptRequests()
{
    while (QTcpSocket *socket = m_requestServer->nextPendingConnection()) {
        tell(QStringLiteral("request connection from %1").arg(socket->peerAddress().toString()));
        // Creates the empty buffer. The entry also marks the socket as alive: readRequests() gives
        // up when it is gone.
        m_requestBuffers[socket];
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequests(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            tell(QStringLiteral("request connection closed"));
            m_requestBuffers.erase(socket);
            socket->deleteLater();
        });
    }
}

void ZelvaSimulator::readRequests(QTcpSocket *socket)
{
    // Answering can end the run and with it this connection: work on a copy.
    const auto entry = m_requestBuffers.find(socket);
    if (entry == m_requestBuffers.end())
        return;
    QByteArray buffer = std::exchange(entry->second, QByteArray()) + socket->readAll();
    qsizetype used = 0;
    // TCP keeps no frame boundaries, so one read may bring part of a frame or several. With two
    // and a half waiting, two are handled and the half is kept for the next read. Frames are cut
    // by length alone, without a search for the start mark.
    for (; buffer.size() - used >= PacketSize; used += PacketSize) {
        TPacket request;
        std::memcpy(request.Bytes, buffer.constData() + used, PacketSize);
        ++m_requests;
        // A malformed request is counted and told of, then goes on to the same answer as a good
        // one.
        if (!isWellFormedRequest(request)) {
            ++m_badRequests;
            tell(QStringLiteral("malformed request: %1").arg(QString::fromLatin1(
                                                                 QByteArray(buffer.constData() + used, PacketSize).toHex(' '))));
        }
        if (!m_options.silent && !m_options.flood && !m_stopping)
            answer(request.U8(PacketField::MeterNo));
    }
    // Looked up again, because the entry may have been erased while the requests were answered.
    if (const auto still = m_requestBuffers.find(socket); still != m_requestBuffers.end())
        still->second = buffer.mid(used);
}

void ZelvaSimulator::connectIn()
{
    if (m_stopping)
        return;
    // Deleted later, not now, as the old socket may still be delivering a signal. Once m_reply
    // points to the new one, replyStateChanged() ignores the old.
    if (m_reply)
        m_reply->deleteLater();
    m_reply = new QTcpSocket(this);
    m_sentOnConnection = 0;
    m_endingConnection = false;
    connect(m_reply, &QTcpSocket::stateChanged, this, &ZelvaSimulator::replyStateChanged);
    connect(m_reply, &QTcpSocket::bytesWritten, this, [this] {
        // In a flood, room made in the socket calls for more replies at once, besides the timer.
        if (m_options.flood)
            floodTick();
    });
    connect(m_reply, &QTcpSocket::readyRead, this, [this] { m_reply->readAll(); });
    // Port 0 lets the system pick a free one; the bind is there so that the connection leaves from
    // the configured address.
    if (!m_reply->bind(m_options.address, 0)) {
        tell(QStringLiteral("cannot bind %1: %2").arg(m_options.address.toString(), m_reply->errorString()));
        if (m_options.reconnect)
            m_reconnectTimer.start();
        return;
    }
    m_reply->connectToHost(m_options.collector, m_options.replyPort);
}

void ZelvaSimulator::replyStateChanged()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (socket != m_reply)
        return;
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // Turns off Nagle's algorithm, which could hold small pieces back and join them into one
        // segment.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_everConnected = true;
        tell(QStringLiteral("connected in to %1:%2").arg(m_options.collector.toString()).arg(m_options.replyPort));
        // Sends the replies that answer() queued while the connection was still being made.
        send();
    } else if (socket->state() == QAbstractSocket::UnconnectedState) {
        tell(QStringLiteral("reply connection ended: %1").arg(socket->errorString()));
        // A reply partly written is lost too: its remainder would make no sense at the start of a
        // new connection.
        m_dropped += static_cast<long long>(m_outgoing.size());
        m_outgoing.clear();
        m_segmentTimer.stop();
        if (m_stopping)
            return;
        // Until the collector has first taken the connection it is only not listening yet.
        if (m_options.reconnect || !m_everConnected)
            m_reconnectTimer.start();
        else
            Stop();
    }
}

bool ZelvaSimulator::replyLinkUp() const
{
    return m_reply && m_reply->state() == QAbstractSocket::ConnectedState && !m_endingConnection;
}

bool ZelvaSimulator::replyLinkOpening() const
{
    return m_reply && !m_endingConnection
        && (m_reply->state() == QAbstractSocket::HostLookupState
            || m_reply->state() == QAbstractSocket::ConnectingState);
}

QDateTime ZelvaSimulator::readingTime() const
{
    // With the clock set to 12:00:00, a reply made 90 s after Start() carries 12:01:30.
    if (m_options.clock.isValid())
        return m_options.clock.addMSecs(m_running.elapsed());
    return QDateTime::currentDateTime();
}

void ZelvaSimulator::answer(int meterNo)
{
    // The collector counts the connection as established, and may send a request,
    // before this process has seen its connect complete: such a reply waits for it.
    if (!(replyLinkUp() || replyLinkOpening()) || countReached()) {
        ++m_dropped;
        return;
    }
    // Called only once the reply is sure to be queued, so a dropped one does not advance the
    // meter's values.
    const ReplyFields fields = m_maker.Next(meterNo, readingTime());
    const TPacket frame = EncodeReply(fields);
    m_outgoing.push_back({QByteArray(reinterpret_cast<const char *>(frame.Bytes), PacketSize), fields});
    ++m_queuedTotal;
    // While the timer runs, a pause between pieces is under way; its own call of send() takes this
    // reply in turn.
    if (!m_segmentTimer.isActive())
        send();
}

void ZelvaSimulator::send()
{
    // Tested anew each time round, since replyDone() may have ended the connection. In whole
    // delivery the loop empties the queue in one call; otherwise it writes one piece and leaves
    // the rest to the timer.
    while (replyLinkUp() && !m_outgoing.empty()) {
        Outgoing &reply = m_outgoing.front();
        if (m_options.delivery == Delivery::Whole) {
            m_reply->write(reply.bytes.mid(reply.written)); // the rest, when a piecewise mode has ended
            reply.written = reply.bytes.size();
        } else {
            // Uneven pieces, so that no piece boundary falls where a field does.
            constexpr qsizetype splits[] = {7, 20, 32};
            // One byte, unless split delivery picks the first boundary past what is written: from
            // 0, 7 and 20 the ends are 7, 20 and 32, which makes pieces of 7, 13 and 12 bytes.
            qsizetype end = reply.written + 1;
            if (m_options.delivery == Delivery::Split)
                for (qsizetype s : splits)
                    if (s > reply.written) {
                        end = s;
                        break;
                    }
            m_reply->write(reply.bytes.mid(reply.written, end - reply.written));
            // Without this Qt could gather the piece with the next one into a single write.
            m_reply->flush();
            reply.written = end;
        }
        if (reply.written == reply.bytes.size()) {
            // Copied because pop_front() destroys what the reference names. The removal has to
            // come before replyDone(), which looks for an empty queue to decide whether to stop.
            const Outgoing done = reply;
            m_outgoing.pop_front();
            replyDone(done);
        }
        // The pause also falls between the last piece of one reply and the first of the next.
        if (m_options.delivery != Delivery::Whole && (!m_outgoing.empty())) {
            m_segmentTimer.start(m_options.pauseMs);
            return;
        }
    }
    // Stop() returned early if replies were still queued; this takes the ending up again.
    if (m_stopping)
        finishWhenDrained();
}

void ZelvaSimulator::replyDone(const Outgoing &reply)
{
    if (reply.stray) {
        if (m_record.isOpen()) {
            m_record.write("stray\t" + reply.bytes.toHex() + '\n');
            // Flushed line by line, so that a reader of the record sees a reply as soon as it is
            // written there.
            m_record.flush();
        }
        tell(QStringLiteral("stray bytes %1").arg(QString::fromLatin1(reply.bytes.toHex(' '))));
        return;
    }
    ++m_sent;
    ++m_sentOnConnection;
    if (m_record.isOpen() || m_options.verbose) {
        const QString line = RecordLine(reply.fields);
        if (m_record.isOpen()) {
            m_record.write(line.toUtf8() + '\n');
            m_record.flush();
        }
        tell(QStringLiteral("reply %1").arg(line));
    }
    endConnectionIfDue();
    // Reaching the count is not enough: what is already queued goes out first.
    if (countReached() && m_outgoing.empty())
        Stop();
}

void ZelvaSimulator::endConnectionIfDue()
{
    // The count starts at 0 on each connection, so with closeAfter at 3 every connection ends
    // after its third reply. When a close and a reset fall due together, the close is done.
    const bool close = m_options.closeAfter > 0 && m_sentOnConnection >= m_options.closeAfter;
    const bool reset = m_options.resetAfter > 0 && m_sentOnConnection >= m_options.resetAfter;
    if (!close && !reset)
        return;
    m_endingConnection = true;
    m_reply->flush();
    if (close) {
        tell(QStringLiteral("closing the reply connection"));
        m_reply->disconnectFromHost();
    } else {
        // The last replies are let through before the reset discards what is unsent.
        QTimer::singleShot(100, this, &ZelvaSimulator::resetConnection);
    }
}

void ZelvaSimulator::resetConnection()
{
    if (!m_reply || m_reply->state() != QAbstractSocket::ConnectedState)
        return;
    tell(QStringLiteral("resetting the reply connection"));
    // Lingering switched on with a time of zero makes the system send a reset when the socket is
    // closed, instead of the normal end.
    const linger noLinger{1, 0};
    ::setsockopt(static_cast<int>(m_reply->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    m_reply->abort();
}

void ZelvaSimulator::startFlood()
{
    // A set rate is kept by counting what is due since the flood began, so that the
    // timer's coarseness does not show in the long run.
    m_flooding.start();
    m_flooded = 0;
    // The interval is 1000 / rate held between 1 and 10 ms: 5 ms for 200 a second, 10 ms for 5, 1
    // ms for 5000. Without a rate it is 0, which fires at every turn of the event loop.
    m_floodTimer.start(m_options.rate > 0 ? std::max(1, std::min(10, 1000 / m_options.rate)) : 0);
}

void ZelvaSimulator::floodTick()
{
    if (m_stopping || !replyLinkUp() || !m_options.flood)
        return;
    long long due;
    // At 50 a second, with 1000 ms gone and 48 made, 2 are due. Time without a link counts too, so
    // those replies are made up when it is back. Without a rate, up to 256 are made at a time, and
    // none while the socket or the queue is well filled.
    if (m_options.rate > 0)
        due = m_flooding.elapsed() * m_options.rate / 1000 - m_flooded;
    else
        due = m_reply->bytesToWrite() < kFloodBacklog && m_outgoing.size() < 64 ? 256 : 0;
    // The link is checked for each reply because answer() may send at once and so reach the limit
    // that ends the connection.
    for (; due > 0 && !countReached() && replyLinkUp(); --due) {
        ++m_flooded;
        answer(m_options.floodMeters[m_nextFloodMeter]);
        // The position is kept between ticks, so the meters take turns evenly however few replies
        // a tick makes.
        m_nextFloodMeter = (m_nextFloodMeter + 1) % m_options.floodMeters.size();
    }
    if (replyLinkUp())
        m_reply->flush();
}

void ZelvaSimulator::tell(const QString &message) const
{
    // Goes to standard error, as standard output carries the answers to control commands.
    if (m_options.verbose)
        std::fprintf(stderr, "zelva-sim: %s\n", qPrintable(message));
}
