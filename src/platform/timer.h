#pragma once
// TTimer: raises OnTimer every Interval milliseconds while Enabled, through the
// event loop.

#include "platform/classes.h"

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

    TNotifyEvent OnTimer;

private:
    void Update();

    std::unique_ptr<QTimer> m_timer;
    bool m_enabled = true;
    int m_interval = 1000;
};
