/*
 * Sorts the log's lines by how their message begins into stored replies and failures, and counts
 * both. The constructor hooks added() into the main window's log and the destructor unhooks it;
 * OnStored runs inside added(), before the log call returns.
 */
#include "logwatch.h"

#include "measure.h"
#include "platform/ui/memo.h"
#include "shell/main.h"

namespace {
// "HH:mm:ss dd.MM.yyyy message": the message starts after the second blank.
QStringView messageOf(const QString &line)
{
    const qsizetype first = line.indexOf(u' ');
    const qsizetype second = first < 0 ? -1 : line.indexOf(u' ', first + 1);
    return second < 0 ? QStringView(line) : QStringView(line).mid(second + 1);
}
} // namespace

LogWatch::LogWatch()
{
    FormMain->MemoRep->OnLineAdded = [this](const QString &line) { added(line); };
}

LogWatch::~LogWatch()
{
    // The form may already be gone; if not, its callback must not outlive the object it captured.
    if (FormMain)
        FormMain->MemoRep->OnLineAdded = nullptr;
}

void LogWatch::added(const QString &line)
{
    const double now = SteadySeconds();
    const QStringView message = messageOf(line);
    if (message.startsWith(u"Получены текущие данные") || message.startsWith(u"Занесена информация")) {
        // Beyond the capacity, 0 until KeepTimes(), lines are counted without a time.
        if (m_times.size() < m_capacity)
            m_times.push_back(now);
        ++m_stored;
        if (OnStored)
            OnStored(m_stored);
    } else if (message.startsWith(u"Ошибка") || message.contains(u"Возможны проблемы")) {
        ++m_failed;
        m_lastFailure = message.toString();
    }
}
