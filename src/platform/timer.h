#pragma once
// TTimer: raises OnTimer every Interval milliseconds while Enabled, through the
// event loop, on the fixed phase of its last start.

#include "platform/classes.h"

#include <chrono>
#include <memory>

class QTimer;

class TTimer : public TComponent
{
public:
    explicit TTimer(TComponent *AOwner);
    ~TTimer() override;

    bool Enabled() const { return m_enabled; }
    int Interval() const { return m_interval; }
    // Setting the value that the timer already has does nothing. Enabling, or a
    // new interval while enabled, starts a new period. An interval of 0 or below
    // gives no ticks.
    void SetEnabled(bool value);
    void SetInterval(int value);

    // A handler that runs a modal loop or handles the waiting messages gets the
    // ticks that fall due meanwhile, nested inside it. A handler that blocks gets
    // one late tick, not one for each period it missed.
    TNotifyEvent OnTimer;

private:
    using Clock = std::chrono::steady_clock;
    void Update();
    void Tick();
    void ArmFor(Clock::time_point due);

    std::unique_ptr<QTimer> m_timer;
    bool m_enabled = true;
    int m_interval = 1000;
    Clock::time_point m_due;
};
