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

// Not through QDateTime, whose local time costs a time zone look-up, nor through
// a format string: the collector's layer writes the digits, and so does the floor.
QString ReadingTimeText(const ReplyFields &f)
{
    char text[] = "yyyy-MM-dd HH:mm:ss";
    const auto put = [&text](int at, int digits, int value) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = static_cast<char>('0' + value % 10);
    };
    put(0, 4, 1900 + f.Year);
    put(5, 2, f.Month);
    put(8, 2, f.Day);
    put(11, 2, f.Hour);
    put(14, 2, f.Minute);
    put(17, 2, f.Second);
    return QLatin1String(text);
}
