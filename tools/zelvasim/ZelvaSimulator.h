#pragma once
// The simulated module: a listening socket for requests and one connection of its
// own in to the collector, on which every reply goes out.

#include "ReplyMaker.h"
#include "SimulatorOptions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <map>

class QTcpServer;
class QTcpSocket;

class ZelvaSimulator : public QObject
{
    Q_OBJECT

public:
    explicit ZelvaSimulator(const SimulatorOptions &options, QObject *parent = nullptr);
    ~ZelvaSimulator() override;

    // Listens for requests and starts connecting in; false with a message if it cannot.
    bool Start(QString &error);
    // Stops taking requests, closes the reply connection normally once what was
    // written has left, then emits finished().
    void Stop();
    // Carries out one command of --control; false, with the reason, if it cannot.
    bool Control(const QString &command, QString &error);

    long long RequestsTaken() const { return m_requests; }
    long long RepliesSent() const { return m_sent; }
    long long RepliesDropped() const { return m_dropped; }
    long long BadRequests() const { return m_badRequests; }

signals:
    void finished();

private:
    struct Outgoing
    {
        QByteArray bytes;
        ReplyFields fields;
        qsizetype written = 0;
        bool stray = false; // bytes of no reply, between two replies
    };

    void acceptRequests();
    void readRequests(QTcpSocket *socket);
    void connectIn();
    void replyStateChanged();
    void answer(int meterNo);
    void send();
    void replyDone(const Outgoing &reply);
    void endConnectionIfDue();
    void resetConnection();
    void floodTick();
    void startFlood();
    bool replyLinkUp() const;
    bool replyLinkOpening() const;
    bool countReached() const { return m_options.count > 0 && m_queuedTotal >= m_options.count; }
    QDateTime readingTime() const;
    void tell(const QString &message) const;
    void finishWhenDrained();
    void finish();
    void closeRequestConnections();

    SimulatorOptions m_options;
    ReplyMaker m_maker;
    QTcpServer *m_requestServer;
    std::map<QTcpSocket *, QByteArray> m_requestBuffers;
    QPointer<QTcpSocket> m_reply;
    QTimer m_reconnectTimer;
    QTimer m_segmentTimer;
    QTimer m_floodTimer;
    QElapsedTimer m_running;
    std::deque<Outgoing> m_outgoing;
    QFile m_record;
    int m_sentOnConnection = 0;
    bool m_endingConnection = false;
    bool m_everConnected = false;
    bool m_stopping = false;
    bool m_finished = false;
    long long m_requests = 0;
    long long m_sent = 0;
    long long m_queuedTotal = 0;
    long long m_dropped = 0;
    long long m_badRequests = 0;
    QElapsedTimer m_flooding; // since the flood began: a set rate counts from there
    long long m_flooded = 0;
    qsizetype m_nextFloodMeter = 0;
};
