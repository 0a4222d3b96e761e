#include "platform/timer.h"

#include "platform/events.h"

#include <QTimer>

#include <algorithm>

TTimer::TTimer(TComponent *AOwner) : TComponent(AOwner), m_timer(std::make_unique<QTimer>())
{
    m_timer->setTimerType(Qt::PreciseTimer);
    // Qt holds a timer's next shot back until its slot has returned, so a periodic
    // QTimer never ticks inside its own handler. Each period is a single shot of
    // its own instead, armed before the handler runs.
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Tick(); });
    // A new timer is enabled with an interval of 1 second: it runs from its creation.
    Update();
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value)
{
    if (value == m_enabled)
        return;
    m_enabled = value;
    Update();
}

void TTimer::SetInterval(int value)
{
    if (value == m_interval)
        return;
    m_interval = value;
    Update();
}

void TTimer::Update()
{
    // QTimer fires continuously at 0 and restarts on every start(): only a real
    // change reaches it.
    if (m_enabled && m_interval > 0)
        ArmFor(Clock::now() + std::chrono::milliseconds(m_interval));
    else
        m_timer->stop();
}

void TTimer::Tick()
{
    // The next tick stays on the phase; the periods that a blocked thread let
    // pass are dropped.
    const Clock::duration period = std::chrono::milliseconds(m_interval);
    const Clock::time_point now = Clock::now();
    m_due += period;
    if (m_due <= now)
        m_due += ((now - m_due) / period + 1) * period;
    ArmFor(m_due);
    if (OnTimer)
        InvokeEvent(this, [this] { OnTimer(this); });
}

void TTimer::ArmFor(Clock::time_point due)
{
    m_due = due;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    m_timer->start(std::max(wait, std::chrono::milliseconds(0)));
}
