#pragma once
// The simulator's command line.

#include "ReplyMaker.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

enum class Delivery { Whole, Split, ByteByByte };

struct SimulatorOptions
{
    QHostAddress address{QHostAddress::LocalHost}; // ours: requests come to it, replies leave from it
    QHostAddress collector{QHostAddress::LocalHost};
    quint16 requestPort = 50;
    quint16 replyPort = 51;

    ReplyContent content = ReplyContent::Current;
    Delivery delivery = Delivery::Whole;
    int pauseMs = 20; // between the segments of one reply
    bool flood = false;
    int rate = 0; // replies per second while flooding; 0 as fast as the connection takes them
    QList<int> floodMeters{1};
    bool silent = false;

    int closeAfter = 0; // replies on one connection, then a normal close
    int resetAfter = 0; // replies on one connection, then a reset
    bool reconnect = true;
    int reconnectMs = 1000; // after the reply connection has ended or been refused
    bool control = false;   // commands on standard input change the behaviour while running

    QString recordPath;
    long long count = 0;  // replies, then stop
    double duration = 0;  // seconds, then stop
    QDateTime clock;      // the reading time of the first reply; invalid: the wall clock
    bool verbose = false;
};

// Exits with a message on a bad command line, as QCommandLineParser does.
SimulatorOptions ParseSimulatorOptions(const QStringList &arguments);

// Sets what the replies hold and how they are sent from a --mode list; what the
// list does not name goes back to its default. False, with the reason, on a bad list.
bool ApplyModeWords(const QString &list, SimulatorOptions &options, QString &error);
