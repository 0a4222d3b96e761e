#pragma once
// What the simulated module answers: the reply frame for a polled meter, and the
// line of the simulator's record that tells what was sent.

#include "wire/Packet.h"

#include <QDateTime>
#include <QString>

#include <map>

enum class ReplyContent { Current, Day, Month, Both, NoData, InvalidDate, Mixed };

struct ReplyFields
{
    int MeterNo = 0;
    // As the frame carries them: the year counts from 1900 and every field is one byte.
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int DayFlag = 0, MonthFlag = 0;
    float CurrentValue = 0, DayValue = 0, MonthValue = 0;
};

TPacket EncodeReply(const ReplyFields &fields);

// One line: meter, date and time (as the fields give them, also when they are not
// a valid date), the two flags and the three values. Each value is the shortest
// decimal text that reads back as the single widened to double, which is what
// the program stores in its float columns.
QString RecordLine(const ReplyFields &fields);

class ReplyMaker
{
public:
    explicit ReplyMaker(ReplyContent content) : m_content(content) {}
    void SetContent(ReplyContent content) { m_content = content; }

    // The reading of each meter grows with every reply about it, as a gas meter's would.
    ReplyFields Next(int meterNo, const QDateTime &readingTime);

private:
    ReplyContent m_content;
    long long m_sent = 0;
    std::map<int, int> m_readingsOf;
};
