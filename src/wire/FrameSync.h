#pragma once
// Finding the frames again in the module's stream after it was read out of step,
// after stray bytes on the line. Every frame begins with the start mark 0xFFFF and
// the length 32, the bytes FF FF 20 00, and reading starts again where they stand.
// No frame is judged by its marks, the failed one included: they only tell where
// to start again.

#include <cstdint>
#include <span>

// What to do with the bytes waiting on the connection: drop the first Drop of them.
// When PartialStart is not 0, the bytes left are that many of the first bytes of a
// frame start (they may as well be a failed frame's end mark), and the bytes that
// follow them decide.
struct TResync
{
    int Drop = 0;
    int PartialStart = 0;
};

// After a frame that did not decode, given the waiting bytes from its first one on.
// The next frame is taken where the next frame start stands, looked for from the
// failed frame's second byte on, since its own bytes may hold it; without one every
// waiting byte goes, and the next arrival starts a new frame.
TResync ResyncAfterFailedFrame(std::span<const std::uint8_t> waiting);

// Before a frame is taken while the waiting bytes begin with `partialStart` of the
// first bytes of a frame start: those bytes, or a place right after one of them,
// begin a frame; when none does, they were no frame start, and what follows them
// starts a frame.
TResync ResyncPartialStart(std::span<const std::uint8_t> waiting, int partialStart);
