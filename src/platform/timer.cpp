#include "platform/timer.h"

#include "platform/events.h"

#include <QTimer>

TTimer::TTimer(TComponent *AOwner) : TComponent(AOwner), m_timer(std::make_unique<QTimer>())
{
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        if (OnTimer)
            InvokeEvent(this, [this] { OnTimer(this); });
    });
    // Like the form resource, creation applies the design values: a new timer runs.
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
        m_timer->start(m_interval);
    else
        m_timer->stop();
}
