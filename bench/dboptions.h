#pragma once
// The command line of the programs that do the collector's database work without
// the collector (the floor and the limit):
//
//   PROGRAM store CONNECTION [--warmup N] [--flood N] [--latency N] [--autocommit] [--look-up-once] [--receive]
//   PROGRAM logon CONNECTION
//   CONNECTION: --sqlite FILE | --pg-host H --pg-port P --pg-db D, and [--user U --password P]
//
// --autocommit: a write of one statement runs alone, committed by the server; without
// it each write is a transaction of its own (BEGIN, the statements, COMMIT).
// --look-up-once: the meter's row of latest values is looked up once, where the
// collector looks it up twice (the floor only).
// --receive: the replies come as frames over a loopback connection, read by the
// event loop, as the collector's come (the floor only).

#include <QString>
#include <QStringList>

struct DbOptions
{
    QString mode, sqlite, host, database, user = QStringLiteral("qort"), password = QStringLiteral("qort");
    int port = -1;
    long long warmup = 300, flood = 5000, latency = 1000;
    bool autocommit = false;
    bool lookUpOnce = false;
    bool receive = false;
};

// Shows the usage and ends the program when the command line is wrong.
DbOptions ParseDbOptions(const QStringList &arguments);
