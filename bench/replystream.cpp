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

QString TotalText(float value) { return QString::number(double(value), 'g', 7).toUpper(); }

QString ReadingTimeText(const ReplyFields &f)
{
    return QDateTime(QDate(1900 + f.Year, f.Month, f.Day), QTime(f.Hour, f.Minute, f.Second))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
