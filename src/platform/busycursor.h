#pragma once
// The hourglass pointer shown while the program waits on something of its own,
// such as a database logon. The widget layer installs what shows it; without a
// widget layer (a test of the database alone) nothing is shown.

#include <functional>

void SetBusyCursorShower(std::function<void(bool busy)> shower);

// Shows the hourglass for its lifetime.
class TBusyCursor
{
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};
