/*
 * Makes up the simulated replies and puts them into bytes and into text. ReplyMaker::Next chooses
 * the field values from the meter, the time and its running counts; EncodeReply and RecordLine
 * then each take the same ReplyFields. Both narrow the integer fields through byteOf, so a record
 * line shows what the frame held even where a value does not fit its byte.
 */
#include "ReplyMaker.h"

#include <QLocale>

#include <iterator>

namespace {

// Negative values wrap as two's complement: -3 becomes 0xFD and -1 becomes 0xFF.
std::uint8_t byteOf(int value) { return static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFu); }

// Widening comes before formatting, so 0.1f gives 0.10000000149011612 and not 0.1. The C locale
// keeps the decimal point whatever the user's settings.
QString exact(float value) { return QLocale::c().toString(static_cast<double>(value), 'g', QLocale::FloatingPointShortest); }

struct BadDate
{
    // In the units of ReplyFields, the year counting from 1900: the first row is 29 February 2005,
    // not a leap year.
    int year, month, day, hour, minute, second;
};

// Dates and times that no valid reading carries, one after the other.
constexpr BadDate kBadDates[] = {
    {105, 2, 29, 12, 0, 0}, {110, 4, 31, 8, 30, 0}, {110, 1, 0, 0, 0, 0},   {110, 13, 1, 0, 0, 0},
    {110, 1, 1, 24, 0, 0},  {110, 1, 1, 0, 60, 0},  {110, 1, 1, 0, 0, 60},  {110, 1, 1, -1, 0, 0},
    {110, -3, 1, 0, 0, 0},  {0, 0, 0, 0, 0, 0},
};

} // namespace

TPacket EncodeReply(const ReplyFields &f)
{
    using namespace PacketField;
    TPacket frame;
    frame.SetU16(StartMark, 0xFFFF);
    frame.SetU16(FrameLength, PacketSize);
    frame.SetU8(MeterNo, byteOf(f.MeterNo));
    frame.SetU8(Second, byteOf(f.Second));
    frame.SetU8(Minute, byteOf(f.Minute));
    frame.SetU8(Hour, byteOf(f.Hour));
    frame.SetU8(Day, byteOf(f.Day));
    frame.SetU8(Month, byteOf(f.Month));
    frame.SetU8(Year, byteOf(f.Year));
    frame.SetU8(PacketField::DayFlag, byteOf(f.DayFlag));
    frame.SetU8(PacketField::MonthFlag, byteOf(f.MonthFlag));
    frame.SetU16(RequestCode, 1);
    frame.SetSingle(PacketField::CurrentValue, f.CurrentValue);
    frame.SetSingle(PacketField::DayValue, f.DayValue);
    frame.SetSingle(PacketField::MonthValue, f.MonthValue);
    // Computed from the frame as it stands, so the fields above must be filled in first.
    frame.SetU16(Checksum, PacketChecksum(frame));
    frame.SetU16(EndMark, 0xFFFF);
    return frame;
}

QString RecordLine(const ReplyFields &f)
{
    // Every field as the frame carries it: one byte, signed where the program reads it so.
    const auto sent = [](int v) { return int(static_cast<std::int8_t>(byteOf(v))); };
    const auto two = [&](int v) { return QStringLiteral("%1").arg(sent(v), 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1\t%2-%3-%4 %5:%6:%7\t%8\t%9\t")
               .arg(int(byteOf(f.MeterNo)))
               .arg(sent(f.Year) + 1900)
               .arg(two(f.Month), two(f.Day), two(f.Hour), two(f.Minute), two(f.Second))
               .arg(sent(f.DayFlag))
               .arg(sent(f.MonthFlag))
        + exact(f.CurrentValue) + u'\t' + exact(f.DayValue) + u'\t' + exact(f.MonthValue);
}

ReplyFields ReplyMaker::Next(int meterNo, const QDateTime &readingTime)
{
    const long long index = m_sent++;
    // A meter not seen before starts from zero, so its first reply has n = 1. The count moves on
    // for every kind of content, nodata too.
    const int n = ++m_readingsOf[meterNo];

    ReplyFields f;
    f.MeterNo = meterNo;
    f.Year = readingTime.date().year() - 1900;
    f.Month = readingTime.date().month();
    f.Day = readingTime.date().day();
    f.Hour = readingTime.time().hour();
    f.Minute = readingTime.time().minute();
    f.Second = readingTime.time().second();
    // The second reply for meter 3 carries about 3000.74, 0.2 and 102.6.
    f.CurrentValue = static_cast<float>(meterNo) * 1000.0f + static_cast<float>(n) * 0.37f;
    f.DayValue = static_cast<float>(n) * 0.1f;
    f.MonthValue = 100.0f + static_cast<float>(n) * 1.3f;

    ReplyContent kind = m_content;
    if (kind == ReplyContent::Mixed) {
        constexpr ReplyContent cycle[] = {ReplyContent::Current, ReplyContent::Day, ReplyContent::Month,
                                          ReplyContent::NoData};
        // The turn follows the count over all meters, not that of this one: replies 0 to 3 are
        // current, day, month and nodata, and reply 4 is current again.
        kind = cycle[index % std::size(cycle)];
    }
    switch (kind) {
    case ReplyContent::Current:
    case ReplyContent::Mixed:
        break;
    case ReplyContent::Day:
        f.DayFlag = 1;
        break;
    case ReplyContent::Month:
        f.MonthFlag = 1;
        break;
    case ReplyContent::Both:
        f.DayFlag = f.MonthFlag = 1;
        break;
    case ReplyContent::NoData:
        f.DayFlag = f.MonthFlag = 2;
        f.CurrentValue = f.DayValue = f.MonthValue = 0;
        break;
    case ReplyContent::InvalidDate: {
        // The ten dates come round in order, while the values set above stay and go on growing.
        const BadDate &bad = kBadDates[index % std::size(kBadDates)];
        f.Year = bad.year;
        f.Month = bad.month;
        f.Day = bad.day;
        f.Hour = bad.hour;
        f.Minute = bad.minute;
        f.Second = bad.second;
        break;
    }
    }
    return f;
}
