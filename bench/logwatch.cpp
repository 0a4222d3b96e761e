#include "logwatch.h"

#include "measure.h"
#include "platform/ui/memo.h"
#include "shell/main.h"

#include <QPlainTextEdit>
#include <QTextBlock>

namespace {
// "HH:mm:ss dd.MM.yyyy message": the message starts after the second blank.
QString messageOf(const QString &line)
{
    const qsizetype first = line.indexOf(u' ');
    const qsizetype second = first < 0 ? -1 : line.indexOf(u' ', first + 1);
    return second < 0 ? line : line.mid(second + 1);
}
} // namespace

LogWatch::LogWatch(QObject *parent)
    : QObject(parent), m_document(static_cast<QPlainTextEdit *>(FormMain->MemoRep->Widget())->document())
{
    connect(m_document, &QTextDocument::contentsChange, this, &LogWatch::changed);
}

void LogWatch::changed(int, int, int added)
{
    if (added <= 0)
        return; // the trim at the top
    const double now = SteadySeconds();
    // A new line ends with a break: it is the block before the empty last one.
    const QString message = messageOf(m_document->lastBlock().previous().text());
    if (message.startsWith(QStringLiteral("Получены текущие данные")) || message.startsWith(QStringLiteral("Занесена информация"))) {
        if (m_times.size() < m_capacity)
            m_times.push_back(now);
        ++m_stored;
        if (OnStored)
            OnStored(m_stored);
    } else if (message.startsWith(QStringLiteral("Ошибка")) || message.contains(QStringLiteral("Возможны проблемы"))) {
        ++m_failed;
        m_lastFailure = message;
    }
}
