/*
 * Keeps one program-wide callback, created on first use, which a TBusyCursor calls with true when
 * constructed and false when destroyed.
 */
#include "platform/busycursor.h"

namespace {
std::function<void(bool)> &shower()
{
    static std::function<void(bool)> instance;
    return instance;
}
} // namespace

void SetBusyCursorShower(std::function<void(bool busy)> s) { shower() = std::move(s); }

TBusyCursor::TBusyCursor()
{
    if (shower())
        shower()(true);
}

TBusyCursor::~TBusyCursor()
{
    if (shower())
        shower()(false);
}
