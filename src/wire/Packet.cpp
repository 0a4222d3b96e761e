/*
 * Translates between the raw bytes of a frame and the values in it. BuildRequest writes a request
 * into a frame, and DecodeReply reads a received frame into a DecodedReply. Numbers of several
 * bytes stand low byte first and are handled by shifts, so the result does not depend on the byte
 * order of the machine. The accessors do not check the offset, so a caller must keep the whole
 * field inside the frame.
 */
#include "wire/Packet.h"

#include <cstring>

// For example, the bytes 20 00 give 0x20 | (0x00 << 8) = 32.
std::uint16_t TPacket::U16(int offset) const
{
    return static_cast<std::uint16_t>(Bytes[offset] | (Bytes[offset + 1] << 8));
}

// Collects the bits in an integer and copies them into the float, since reading them through a
// cast pointer would break the aliasing rules. The bytes 00 00 80 3F become 0x3F800000, which is
// 1.0.
float TPacket::Single(int offset) const
{
    const std::uint32_t bits = static_cast<std::uint32_t>(Bytes[offset]) | (static_cast<std::uint32_t>(Bytes[offset + 1]) << 8)
        | (static_cast<std::uint32_t>(Bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(Bytes[offset + 3]) << 24);
    float value;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void TPacket::SetU16(int offset, std::uint16_t value)
{
    Bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    Bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The inverse of Single: byte i takes the eight bits from bit 8 * i on, so 1.0 is stored as 00 00
// 80 3F.
void TPacket::SetSingle(int offset, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        Bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Adds the bytes from the meter number through the last of the four bytes of DayValue. Even 32
// bytes of 255 make only 8160, so the 16-bit sum does not wrap.
std::uint16_t PacketChecksum(TPacket frame)
{
    std::uint16_t sum = 0;
    for (int offset = PacketField::MeterNo; offset < PacketField::DayValue + 4; ++offset)
        sum = static_cast<std::uint16_t>(sum + frame.Bytes[offset]);
    return sum;
}

// The frame is reused, so the date and value fields are cleared of what they held. The checksum is
// written last, because it is taken over bytes set above it. Only the low byte of the meter number
// is sent: 300 would go out as 44.
void BuildRequest(TPacket &frame, int meterNumber)
{
    frame.SetU16(PacketField::StartMark, 0xFFFF);
    frame.SetU16(PacketField::FrameLength, PacketSize);
    frame.SetU8(PacketField::MeterNo, static_cast<std::uint8_t>(static_cast<unsigned>(meterNumber) & 0xFFu));
    for (int offset = PacketField::Second; offset <= PacketField::MonthFlag; ++offset)
        frame.SetU8(offset, 0);
    frame.SetU16(PacketField::RequestCode, 1);
    for (int offset = PacketField::CurrentValue; offset < PacketField::Checksum; ++offset)
        frame.SetU8(offset, 0);
    frame.SetU16(PacketField::EndMark, 0xFFFF);
    frame.SetU16(PacketField::Checksum, PacketChecksum(frame));
}

// An impossible date or time is the one thing rejected here, by an EConvertError that quotes the
// fields; the caller then gets no reply at all.
DecodedReply DecodeReply(const TPacket &frame)
{
    using namespace PacketField;
    DecodedReply reply;
    reply.CurrentValue = frame.Single(CurrentValue);
    reply.DayValue = frame.Single(DayValue);
    reply.MonthValue = frame.Single(MonthValue);
    reply.MeterNo = frame.U8(MeterNo);
    // The year is sent as its distance from 1900, so 106 stands for 2006.
    if (!TryEncodeDateTime(frame.S8(Year) + 1900, frame.S8(Month), frame.S8(Day), frame.S8(Hour), frame.S8(Minute),
                           frame.S8(Second), reply.ReadingTime))
        throw EConvertError(QStringLiteral("'%1.%2.%3 %4:%5:%6' is not a valid date and time")
                                .arg(frame.S8(Day))
                                .arg(frame.S8(Month))
                                .arg(frame.S8(Year) + 1900)
                                .arg(frame.S8(Hour), 2, 10, QLatin1Char('0'))
                                .arg(frame.S8(Minute), 2, 10, QLatin1Char('0'))
                                .arg(frame.S8(Second), 2, 10, QLatin1Char('0')));
    reply.DayFlag = frame.S8(DayFlag);
    reply.MonthFlag = frame.S8(MonthFlag);
    return reply;
}
