#pragma once
// The replies of a benchmark run, the same for the collector and the floor: the
// simulator's mixed content (a current reading, a day total, a month total and a
// no-data mark in turn) for the meters in turn, read a second apart.

#include "ReplyMaker.h"

#include <QDateTime>
#include <QList>

class ReplyStream
{
public:
    explicit ReplyStream(const QList<int> &meters);
    ReplyFields Next();

private:
    ReplyMaker m_maker{ReplyContent::Mixed};
    QList<int> m_meters;
    QDateTime m_clock;
    long long m_index = 0;
};

// The benchmark's meters.
QList<int> BenchMeters();

// What the collector binds for a reply's fields on PostgreSQL and SQLite: a total
// as its text (seven significant digits, as the single it is), the reading time as
// "yyyy-MM-dd HH:mm:ss".
QString TotalText(float value);
QString ReadingTimeText(const ReplyFields &fields);
