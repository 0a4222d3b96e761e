/*
 * Polls rather than waits on signals: the tray check repeats until its deadline, and a 20 ms timer
 * searches the top-level widgets for visible message boxes, records them, then answers them, so
 * that the blocked caller goes on.
 */
#include "qorttest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

bool WaitForSystemTray(int milliseconds)
{
    return QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, milliseconds);
}

struct MessageBoxCatcher::Private
{
    QTimer timer;
    QList<Box> boxes;
};

MessageBoxCatcher::MessageBoxCatcher() : d(new Private)
{
    // A modal box runs its own loop, in which this timer still fires.
    d->timer.setInterval(20);
    // No context object is given; the connection ends with the timer, which the destructor deletes
    // through d.
    QObject::connect(&d->timer, &QTimer::timeout, [this] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            Box seen;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.buttons = static_cast<int>(box->buttons().size());
            seen.hasIcon = box->icon() != QMessageBox::NoIcon;
            // Stored before the click, which closes the box and may lead its owner to destroy it.
            d->boxes.append(seen);
            // With no button to click, reject() is what ends the box's loop.
            if (!box->buttons().isEmpty())
                box->buttons().first()->click();
            else
                box->reject();
        }
    });
    d->timer.start();
}

MessageBoxCatcher::~MessageBoxCatcher() { delete d; }

QList<MessageBoxCatcher::Box> MessageBoxCatcher::boxes() const { return d->boxes; }

void MessageBoxCatcher::clear() { d->boxes.clear(); }

struct ScratchDir::Private
{
    QTemporaryDir dir;
};

ScratchDir::ScratchDir() : d(new Private) {}
ScratchDir::~ScratchDir() { delete d; }
QString ScratchDir::path() const { return d->dir.path(); }
QString ScratchDir::file(const QString &name) const { return d->dir.filePath(name); }
