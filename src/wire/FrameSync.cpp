#include "wire/FrameSync.h"

#include "wire/Packet.h"

#include <algorithm>

namespace {

constexpr int FrameStartSize = 4;

// The first place from `from` to `last` where a frame may begin: the four bytes of
// a frame's beginning stand there, or the bytes left from there are the first of
// them. -1 when there is none.
int frameStartAt(std::span<const std::uint8_t> bytes, int from, int last)
{
    static constexpr std::uint8_t start[FrameStartSize] = {0xFF, 0xFF, PacketSize, 0x00};
    const int size = static_cast<int>(bytes.size());
    for (int at = std::max(from, 0); at <= last && at < size; ++at) {
        const int compared = std::min(FrameStartSize, size - at);
        if (std::equal(start, start + compared, bytes.begin() + at))
            return at;
    }
    return -1;
}

// Drops what comes before the frame start found at `at`, or `none` bytes when
// there is none; a start cut short by the end of the bytes waits for the rest.
TResync resyncAt(int at, int size, int none)
{
    TResync resync;
    resync.Drop = at < 0 ? none : at;
    if (at >= 0 && size - at < FrameStartSize)
        resync.PartialStart = size - at;
    return resync;
}

} // namespace

TResync ResyncAfterFailedFrame(std::span<const std::uint8_t> waiting)
{
    const int size = static_cast<int>(waiting.size());
    return resyncAt(frameStartAt(waiting, 1, size - 1), size, size);
}

TResync ResyncPartialStart(std::span<const std::uint8_t> waiting, int partialStart)
{
    const int size = static_cast<int>(waiting.size());
    return resyncAt(frameStartAt(waiting, 0, partialStart), size, partialStart);
}
