#include "platform/ui/trayicon.h"

#include "platform/events.h"
#include "platform/ui/application.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/menus.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSystemTrayIcon>

// Turns the icon's activations into the mouse actions of TTrayMouseOn. Some
// platforms report a click when the button goes down (X11 does), others when it
// comes up: a click that arrives with its button still held waits for the release
// on the icon's own window.
class TrayClickWatcher : public QObject
{
public:
    explicit TrayClickWatcher(TTrayIcon *tray) : m_tray(tray) {}

    void Activated(QSystemTrayIcon::ActivationReason reason)
    {
        switch (reason) {
        case QSystemTrayIcon::DoubleClick:
            StopWaiting();
            Act(imDoubleClick);
            break;
        case QSystemTrayIcon::Trigger:
            Click(Qt::LeftButton, imLeftClickUp);
            break;
        case QSystemTrayIcon::Context:
            Click(Qt::RightButton, imRightClickUp);
            break;
        default:
            break;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonRelease || !watched->isWidgetType())
            return false;
        if (static_cast<QMouseEvent *>(event)->button() != m_button)
            return false;
        const TTrayMouseOn action = m_action;
        StopWaiting();
        // The window that shows the icon; a release anywhere else is no click on it.
        if (watched->inherits("QSystemTrayIconSys"))
            Act(action);
        return false;
    }

private:
    void Click(Qt::MouseButton button, TTrayMouseOn action)
    {
        StopWaiting();
        if (!(QGuiApplication::mouseButtons() & button)) {
            Act(action);
            return;
        }
        m_button = button;
        m_action = action;
        qApp->installEventFilter(this);
    }

    void StopWaiting()
    {
        if (m_button != Qt::NoButton)
            qApp->removeEventFilter(this);
        m_button = Qt::NoButton;
        m_action = imNone;
    }

    void Act(TTrayMouseOn action)
    {
        InvokeEvent(m_tray, [this, action] { m_tray->MouseAction(action); });
    }

    TTrayIcon *m_tray;
    Qt::MouseButton m_button = Qt::NoButton;
    TTrayMouseOn m_action = imNone;
};

TTrayIcon::TTrayIcon(TComponent *AOwner)
    : TComponent(AOwner), m_icon(new QSystemTrayIcon()), m_watcher(new TrayClickWatcher(this))
{
    QObject::connect(m_icon, &QSystemTrayIcon::activated, m_watcher, &TrayClickWatcher::Activated);
}

TTrayIcon::~TTrayIcon()
{
    if (m_visible && Application)
        Application->SetHideOnMinimize(false);
    delete m_icon.data(); // leaves the notification area
    delete m_watcher;
}

void TTrayIcon::SetIcons(TImageList *list)
{
    m_icons = list;
    UpdateIcon();
}

void TTrayIcon::SetIconIndex(int index)
{
    m_iconIndex = index;
    UpdateIcon();
}

void TTrayIcon::UpdateIcon()
{
    if (m_icons && m_iconIndex >= 0 && m_iconIndex < m_icons->Count())
        m_icon->setIcon(m_icons->Get(m_iconIndex).Handle());
    else
        m_icon->setIcon(QIcon());
}

void TTrayIcon::SetVisible(bool value)
{
    if (value == m_visible)
        return;
    if (value) {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            throw Exception(QStringLiteral("Cannot Create System Shell Notification Icon"));
        UpdateIcon(); // the list may have got its pictures after it was assigned
        m_icon->show();
    } else {
        m_icon->hide();
    }
    m_visible = value;
    if (Application)
        Application->SetHideOnMinimize(value);
}

void TTrayIcon::Restore()
{
    if (Application)
        Application->Restore();
}

void TTrayIcon::MouseAction(TTrayMouseOn action)
{
    if (action == imNone)
        return;
    if (action == m_restoreOn)
        Restore();
    if (action == m_popupMenuOn && m_popupMenu) {
        const QPoint at = QCursor::pos();
        m_popupMenu->Popup(at.x(), at.y());
    }
    if (action == imDoubleClick && OnDblClick)
        OnDblClick(this);
}
