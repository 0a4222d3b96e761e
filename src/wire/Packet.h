#pragma once
// The 32-byte frame exchanged with the Zelva-1 module, in both directions, and the
// content of one reply. Fields are read and written as explicit little-endian
// bytes, so the layout holds on any compiler and processor.

#include "platform/sysutils.h"

#include <cstdint>

constexpr int PacketSize = 32;

// Offsets of the frame's fields.
namespace PacketField {
constexpr int StartMark = 0;    // u16
constexpr int FrameLength = 2;  // u16
constexpr int MeterNo = 4;      // u8
constexpr int Second = 5;       // s8, then Minute, Hour, Day, Month, Year (since 1900)
constexpr int Minute = 6;
constexpr int Hour = 7;
constexpr int Day = 8;
constexpr int Month = 9;
constexpr int Year = 10;
constexpr int DayFlag = 12;     // s8
constexpr int MonthFlag = 13;   // s8
constexpr int RequestCode = 14; // u16
constexpr int CurrentValue = 16; // IEEE single
constexpr int DayValue = 20;
constexpr int MonthValue = 24;
constexpr int Checksum = 28;    // u16
constexpr int EndMark = 30;     // u16
} // namespace PacketField

struct TPacket
{
    std::uint8_t Bytes[PacketSize] = {};

    std::uint8_t U8(int offset) const { return Bytes[offset]; }
    std::int8_t S8(int offset) const { return static_cast<std::int8_t>(Bytes[offset]); }
    std::uint16_t U16(int offset) const;
    float Single(int offset) const; // bit for bit
    void SetU8(int offset, std::uint8_t value) { Bytes[offset] = value; }
    void SetU16(int offset, std::uint16_t value);
    void SetSingle(int offset, float value);
};

// Sum of bytes 4 to 23 taken unsigned, modulo 65536.
std::uint16_t PacketChecksum(TPacket frame);

// A request for meter number n (the low 8 bits of n are sent), checksum last.
void BuildRequest(TPacket &frame, int meterNumber);

// The content of one reply that has decoded.
struct DecodedReply
{
    int MeterNo = 0;          // 0 to 255
    TDateTime ReadingTime;    // to the second
    int DayFlag = 0;          // -128 to 127
    int MonthFlag = 0;
    float CurrentValue = 0;   // as received
    float DayValue = 0;
    float MonthValue = 0;
};

// Decodes a reply; raises EConvertError unless its date and time are a calendar
// date (Gregorian rule) and a time of day.
DecodedReply DecodeReply(const TPacket &frame);
