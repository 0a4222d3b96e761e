#include "replystream.h"

ReplyStream::ReplyStream(const QList<int> &meters)
    : m_meters(meters), m_clock(QDate(2024, 3, 5), QTime(7, 4, 9))
{
}

ReplyFields ReplyStream::Next()
{
    const long long i = m_index++;
    return m_maker.Next(m_meters[static_cast<qsizetype>(i % m_meters.size())], m_clock.addSecs(i));
}

QList<int> BenchMeters() { return {1, 2, 3}; }
