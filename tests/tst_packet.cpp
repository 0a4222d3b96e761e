// The frame exchanged with the module: the request byte for byte, its checksum,
// and a reply's fields read at their offsets with their signedness.

#include "wire/Packet.h"
#include "support/timezone.h"

#include <QDate>
#include <QLocale>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// Checks how requests are built and replies decoded, on frames held as plain byte arrays. Request
// tests compare the output of BuildRequest and PacketChecksum with bytes written out by hand.
// Reply tests start from replyWithTime, because DecodeReply throws on an impossible date and a
// frame therefore needs a valid one before its other fields can be looked at. Expected date values
// come from QDate in dateTimeValue, independently of the decoder. The helpers carry data between
// frames, byte arrays and float bits, and the tests share no state.
QByteArray bytesOf(const TPacket &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.Bytes), PacketSize);
}

// The array must hold at least PacketSize bytes, since the copy takes that many whatever its
// length.
TPacket frameOf(const QByteArray &bytes)
{
    TPacket frame;
    std::memcpy(frame.Bytes, bytes.constData(), PacketSize);
    return frame;
}

// A reply frame whose date and time bytes are (in frame order) second, minute,
// hour, day, month, year.
TPacket replyWithTime(int second, int minute, int hour, int day, int month, int year)
{
    TPacket frame;
    const int fields[] = {second, minute, hour, day, month, year};
    // The six bytes lie next to each other from PacketField::Second on. The cast keeps just the
    // low eight bits, so a row can pass 0xE1 to put a byte on the wire that reads as -31 when
    // signed.
    for (int i = 0; i < 6; ++i)
        frame.SetU8(PacketField::Second + i, static_cast<std::uint8_t>(fields[i]));
    return frame;
}

// Copying the bits out lets a test tell apart values that compare as equal or have no useful
// order, such as -0 and 0, or two NaNs with different payloads.
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The date-time value counted directly: days since 30 December 1899, the time of
// day as the fraction, away from zero before that day.
double dateTimeValue(int year, int month, int day, int hour, int minute, int second)
{
    const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(year, month, day)));
    const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before day zero the whole part is negative but the time still counts as a magnitude, so it
    // is subtracted: 29 December 1899 at 06:00 is -1 - 0.25 = -1.25, not -0.75.
    return days >= 0 ? days + time : days - time;
}

} // namespace

// A slot whose name ends in _data fills the table for the slot it is named after. Qt Test runs
// that slot once per row, and QFETCH picks the columns by name.
class TestPacket : public QObject
{
    Q_OBJECT

private slots:
    void request_data();
    void request();
    void requestOverwritesEveryByte();
    void checksum_data();
    void checksum();
    void checksumIgnoresBytesOutsideItsRange();
    void replyDateTime_data();
    void replyDateTime();
    void aReadingInADaylightSavingGapKeepsItsClock();
    void replyFieldsAndSignedness();
    void replyValuesPassBitForBit_data();
    void replyValuesPassBitForBit();
    void replyFormatIsNotExamined();
};

void TestPacket::request_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QByteArray>("bytes");
    // Written out whole, as the module's manual shows a request.
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    QTest::newRow("meter 0") << 0
        << hex("FF FF 20 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 FF FF");
    // Byte 4 carries the entry and byte 14 a fixed 1, so the sum is 5 + 1 = 6, stored low byte
    // first at offsets 28 and 29.
    QTest::newRow("meter 5") << 5
        << hex("FF FF 20 00 05 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 06 00 FF FF");
    // The sum 255 + 1 = 256 needs its high byte: 00 01 on the wire.
    QTest::newRow("meter 255") << 255
        << hex("FF FF 20 00 FF 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 FF FF");
    // Just the low byte of the entry is sent: 300 is 0x12C, so byte 4 is 2C (44) and the sum 45,
    // or 2D. The sum is taken over the bytes sent, not over the entry passed in.
    QTest::newRow("entry 300") << 300
        << hex("FF FF 20 00 2C 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 2D 00 FF FF");
    QTest::newRow("entry 256") << 256
        << hex("FF FF 20 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 FF FF");
    // In two's complement the low byte of -1 is FF, which gives the same frame as entry 255.
    QTest::newRow("entry -1") << -1
        << hex("FF FF 20 00 FF 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 FF FF");
}

void TestPacket::request()
{
    QFETCH(int, entry);
    QFETCH(QByteArray, bytes);
    // Catches a mistyped row before it shows up as a difference in the frame.
    QCOMPARE(bytes.size(), PacketSize);
    TPacket frame;
    BuildRequest(frame, entry);
    QCOMPARE(bytesOf(frame).toHex(' '), bytes.toHex(' '));
}

// The second frame starts out full of 0xA5. A byte that BuildRequest did not write would keep that
// value and differ from the frame built on a new TPacket, so a frame can be reused without
// clearing it.
void TestPacket::requestOverwritesEveryByte()
{
    TPacket fresh;
    BuildRequest(fresh, 5);
    TPacket used;
    std::memset(used.Bytes, 0xA5, PacketSize);
    BuildRequest(used, 5);
    QCOMPARE(bytesOf(used), bytesOf(fresh));
}

void TestPacket::checksum_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sum");
    QTest::newRow("all zero") << QByteArray(PacketSize, '\0') << 0;
    QByteArray summedFF(PacketSize, '\0');
    summedFF.replace(4, 20, QByteArray(20, '\xFF'));
    QTest::newRow("bytes 4 to 23 all FF") << summedFF << 20 * 255;
    // The same sum as the row before, 20 * 255 = 5100 = 0x13EC, although the other twelve bytes
    // are now FF too. It also shows that the sum is wider than a byte.
    QTest::newRow("every byte FF") << QByteArray(PacketSize, '\xFF') << 0x13EC;
    QByteArray ends(PacketSize, '\0');
    // Different values at the two ends show which one is lost if the range is off by one: 2
    // without byte 4, 1 without byte 23.
    ends[4] = 1;
    ends[23] = 2;
    QTest::newRow("first and last summed byte") << ends << 3;
}

void TestPacket::checksum()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, sum);
    const TPacket frame = frameOf(bytes);
    QCOMPARE(int(PacketChecksum(frame)), sum);
    // Computing the sum leaves the frame as it was.
    QCOMPARE(bytesOf(frame), bytes);
}

void TestPacket::checksumIgnoresBytesOutsideItsRange()
{
    TPacket frame;
    BuildRequest(frame, 77);
    const std::uint16_t sum = PacketChecksum(frame);
    // These are the offsets outside 4 to 23, the stored checksum at 28 and 29 among them. The sum
    // can thus be computed before or after it is written into the frame.
    for (int offset : {0, 1, 2, 3, 24, 25, 26, 27, 28, 29, 30, 31}) {
        TPacket changed = frame;
        // XOR with a nonzero value is sure to change the byte, whatever it held.
        changed.Bytes[offset] ^= 0x5A;
        QCOMPARE(PacketChecksum(changed), sum);
    }
    QCOMPARE(int(sum), 78);
}

void TestPacket::replyDateTime_data()
{
    // Bytes in frame order, then the expected reading (year 0: does not decode).
    QTest::addColumn<QList<int>>("bytes");
    QTest::addColumn<QList<int>>("expected"); // year, month, day, hour, minute, second

    // A list of one element marks a row that must not decode; replyDateTime tells the two kinds
    // apart by the size of the list.
    const QList<int> invalid{0};
    // The year byte counts from 1900: 106 gives 2006.
    QTest::newRow("5 March 2006 07:04:09") << QList<int>{9, 4, 7, 5, 3, 106} << QList<int>{2006, 3, 5, 7, 4, 9};
    QTest::newRow("last second of a year") << QList<int>{59, 59, 23, 31, 12, 99} << QList<int>{1999, 12, 31, 23, 59, 59};
    QTest::newRow("29 Feb 2004") << QList<int>{0, 0, 12, 29, 2, 104} << QList<int>{2004, 2, 29, 12, 0, 0};
    QTest::newRow("29 Feb 2000") << QList<int>{0, 0, 0, 29, 2, 100} << QList<int>{2000, 2, 29, 0, 0, 0};
    QTest::newRow("29 Feb 2005") << QList<int>{0, 0, 12, 29, 2, 105} << invalid;
    // A year byte of 0 is 1900, which is no leap year, while 2000 two rows up is one.
    QTest::newRow("29 Feb 1900") << QList<int>{0, 0, 0, 29, 2, 0} << invalid;
    QTest::newRow("31 April") << QList<int>{0, 0, 0, 31, 4, 110} << invalid;
    QTest::newRow("day 0") << QList<int>{0, 0, 0, 0, 4, 110} << invalid;
    QTest::newRow("month 0") << QList<int>{0, 0, 0, 1, 0, 110} << invalid;
    QTest::newRow("month 13") << QList<int>{0, 0, 0, 1, 13, 110} << invalid;
    QTest::newRow("hour 24") << QList<int>{0, 0, 24, 1, 1, 110} << invalid;
    QTest::newRow("minute 60") << QList<int>{0, 60, 0, 1, 1, 110} << invalid;
    QTest::newRow("second 60") << QList<int>{60, 0, 0, 1, 1, 110} << invalid;
    // The bytes are signed, so 0xFF is second -1 and not 255. The decoder has to refuse values
    // below the range as well as above it.
    QTest::newRow("negative second") << QList<int>{0xFF, 0, 0, 1, 1, 110} << invalid;
    QTest::newRow("negative minute") << QList<int>{0, 0x80, 0, 1, 1, 110} << invalid;
    QTest::newRow("negative hour") << QList<int>{0, 0, 0xF0, 1, 1, 110} << invalid;
    QTest::newRow("negative day") << QList<int>{0, 0, 0, 0xE1, 1, 110} << invalid;
    QTest::newRow("negative month") << QList<int>{0, 0, 0, 1, 0xF4, 110} << invalid;
    QTest::newRow("day byte 129 is not day 129") << QList<int>{0, 0, 0, 129, 1, 110} << invalid;
    QTest::newRow("all zero: 0.0.1900") << QList<int>{0, 0, 0, 0, 0, 0} << invalid;
    QTest::newRow("year 127 is 2027") << QList<int>{1, 2, 3, 4, 5, 127} << QList<int>{2027, 5, 4, 3, 2, 1};
    // The year byte is signed too: 128 reads as -128, and 1900 - 128 = 1772. Dates before 30
    // December 1899 also exercise the negative date-time values.
    QTest::newRow("year byte 128 is 1772") << QList<int>{0, 30, 6, 14, 7, 128} << QList<int>{1772, 7, 14, 6, 30, 0};
    QTest::newRow("year byte 200 is 1844") << QList<int>{5, 0, 18, 1, 1, 200} << QList<int>{1844, 1, 1, 18, 0, 5};
    QTest::newRow("year byte 255 is 1899") << QList<int>{0, 0, 0, 31, 12, 255} << QList<int>{1899, 12, 31, 0, 0, 0};
    QTest::newRow("29 Feb 1896 (byte 252)") << QList<int>{0, 0, 0, 29, 2, 252} << QList<int>{1896, 2, 29, 0, 0, 0};
    QTest::newRow("29 Feb 1897 (byte 253)") << QList<int>{0, 0, 0, 29, 2, 253} << invalid;
    // Day zero at midnight has the value 0 and is still a valid reading, so 0 cannot serve as a
    // sign of failure.
    QTest::newRow("zero date 30.12.1899") << QList<int>{0, 0, 0, 30, 12, 255} << QList<int>{1899, 12, 30, 0, 0, 0};
}

void TestPacket::replyDateTime()
{
    QFETCH(QList<int>, bytes);
    QFETCH(QList<int>, expected);
    const TPacket frame = replyWithTime(bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
    if (expected.size() == 1) {
        QVERIFY_THROWS_EXCEPTION(EConvertError, DecodeReply(frame));
        return;
    }
    const DecodedReply reply = DecodeReply(frame);
    // QCOMPARE allows doubles a tiny relative difference, so the fields are decoded again below
    // and compared exactly.
    QCOMPARE(reply.ReadingTime.Val,
             dateTimeValue(expected[0], expected[1], expected[2], expected[3], expected[4], expected[5]));
    int year, month, day, hour, minute, second;
    DecodeDateTime(reply.ReadingTime, year, month, day, hour, minute, second);
    QCOMPARE((QList<int>{year, month, day, hour, minute, second}), expected);
}

// A reading has no time zone: one that falls into the hour a local clock skips
// when daylight saving starts is still that reading, in the log as well.
void TestPacket::aReadingInADaylightSavingGapKeepsItsClock()
{
    // On 31 March 2024 Berlin clocks go from 02:00 straight to 03:00, so 02:30:15 does not exist
    // there as local time. A conversion through local time would move it.
    const ScopedTimeZone berlin("Europe/Berlin");
    const DecodedReply reply = DecodeReply(replyWithTime(15, 30, 2, 31, 3, 124));
    int year, month, day, hour, minute, second;
    DecodeDateTime(reply.ReadingTime, year, month, day, hour, minute, second);
    QCOMPARE((QList<int>{year, month, day, hour, minute, second}), (QList<int>{2024, 3, 31, 2, 30, 15}));
    QCOMPARE(DateToStr(reply.ReadingTime), QLocale::system().toString(QDate(2024, 3, 31), QLocale::ShortFormat));
    // The same clock reading on a day without a gap.
    QCOMPARE(TimeToStr(reply.ReadingTime), TimeToStr(TDateTime(reply.ReadingTime.Val - 1)));
    // Just the start is fixed, which leaves room for what the locale's format may put after the
    // seconds.
    QVERIFY(TimeToStr(reply.ReadingTime).startsWith(QStringLiteral("02:30:15")));
}

void TestPacket::replyFieldsAndSignedness()
{
    // The date has to be valid, or DecodeReply would throw before giving back any field.
    TPacket frame = replyWithTime(9, 4, 7, 5, 3, 106);
    // 0xC8 is 200 for the unsigned meter number; as a signed byte it would be -56. The two flags
    // are signed, so 0xFF is -1 and 0x80 is -128.
    frame.SetU8(PacketField::MeterNo, 0xC8);
    frame.SetU8(PacketField::DayFlag, 0xFF);
    frame.SetU8(PacketField::MonthFlag, 0x80);
    frame.SetSingle(PacketField::CurrentValue, 12.3f);
    frame.SetSingle(PacketField::DayValue, -0.1f);
    frame.SetSingle(PacketField::MonthValue, 1e30f);
    // Values are little-endian on the wire.
    QCOMPARE(bytesOf(frame).mid(PacketField::CurrentValue, 4).toHex(), QByteArray("cdcc4441"));

    const DecodedReply reply = DecodeReply(frame);
    QCOMPARE(reply.MeterNo, 200);
    QCOMPARE(reply.DayFlag, -1);
    QCOMPARE(reply.MonthFlag, -128);
    QCOMPARE(reply.CurrentValue, 12.3f);
    QCOMPARE(reply.DayValue, -0.1f);
    QCOMPARE(reply.MonthValue, 1e30f);

    // The other end of each range: 0x7F is the largest signed flag, 0xFF the largest meter number.
    frame.SetU8(PacketField::DayFlag, 0x7F);
    frame.SetU8(PacketField::MonthFlag, 2);
    frame.SetU8(PacketField::MeterNo, 0xFF);
    const DecodedReply other = DecodeReply(frame);
    QCOMPARE(other.DayFlag, 127);
    QCOMPARE(other.MonthFlag, 2);
    QCOMPARE(other.MeterNo, 255);
}

void TestPacket::replyValuesPassBitForBit_data()
{
    QTest::addColumn<quint32>("bits");
    // These patterns are ones that arithmetic, a change of precision or a check for odd values
    // would be likely to alter. Decoding has to hand them on untouched, NaNs included.
    QTest::newRow("quiet NaN with payload") << quint32(0x7FC12345);
    QTest::newRow("signalling NaN") << quint32(0x7F800001);
    QTest::newRow("negative NaN") << quint32(0xFFFFFFFF);
    QTest::newRow("+inf") << quint32(0x7F800000);
    QTest::newRow("-inf") << quint32(0xFF800000);
    QTest::newRow("-0") << quint32(0x80000000);
    QTest::newRow("smallest subnormal") << quint32(0x00000001);
    QTest::newRow("largest finite") << quint32(0x7F7FFFFF);
}

void TestPacket::replyValuesPassBitForBit()
{
    QFETCH(quint32, bits);
    TPacket frame = replyWithTime(0, 0, 0, 1, 1, 100);
    // The bits go in byte by byte, lowest first, so no float is formed on the way: 0x7FC12345
    // becomes 45 23 C1 7F.
    for (int field : {PacketField::CurrentValue, PacketField::DayValue, PacketField::MonthValue})
        for (int i = 0; i < 4; ++i)
            frame.SetU8(field + i, static_cast<std::uint8_t>(bits >> (8 * i)));
    const DecodedReply reply = DecodeReply(frame);
    QCOMPARE(bitsOf(reply.CurrentValue), bits);
    QCOMPARE(bitsOf(reply.DayValue), bits);
    QCOMPARE(bitsOf(reply.MonthValue), bits);
    QCOMPARE(bitsOf(frame.Single(PacketField::DayValue)), bits);
}

void TestPacket::replyFormatIsNotExamined()
{
    TPacket frame = replyWithTime(0, 0, 0, 1, 1, 100);
    // Offsets 28 and 29 hold the checksum in a request. Here they get a filler, as the other
    // listed bytes do, and the reply must still decode to the same meter number and time.
    for (int offset : {0, 1, 2, 3, 11, 14, 15, 28, 29, 30, 31})
        frame.SetU8(offset, 0x3C);
    frame.SetU8(PacketField::MeterNo, 7);
    const DecodedReply reply = DecodeReply(frame);
    QCOMPARE(reply.MeterNo, 7);
    QCOMPARE(reply.ReadingTime.Val, dateTimeValue(2000, 1, 1, 0, 0, 0));
}

// No application object is created, since nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestPacket)
#include "tst_packet.moc"
