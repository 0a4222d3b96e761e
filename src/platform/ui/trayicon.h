#pragma once
// TTrayIcon: the program's icon in the notification area of the task bar, with
// its picture from an image list, a restore action and a pop-up menu bound to
// mouse actions on the icon.

#include "platform/classes.h"

#include <QPointer>
#include <QSystemTrayIcon>

class QObject;
class QSystemTrayIcon;
class TImageList;
class TPopupMenu;
class TrayClickWatcher;

enum TTrayMouseOn { imNone, imLeftClickUp, imRightClickUp, imDoubleClick };

class TTrayIcon : public TComponent
{
public:
    explicit TTrayIcon(TComponent *AOwner);
    ~TTrayIcon() override;

    void SetIcons(TImageList *list);
    void SetIconIndex(int index);

    // Showing the icon raises "Cannot Create System Shell Notification Icon" when
    // the system has no notification area. While it is shown, minimising the main
    // form leaves only the icon.
    void SetVisible(bool value);
    bool Visible() const { return m_visible; }

    void SetRestoreOn(TTrayMouseOn value) { m_restoreOn = value; }
    void SetPopupMenuOn(TTrayMouseOn value) { m_popupMenuOn = value; }
    void SetPopupMenu(TPopupMenu *menu) { m_popupMenu = menu; }

    // Restores a minimised application, shows its task-bar button and brings it
    // to the front.
    void Restore();

    // Runs what the given mouse action on the icon does: Restore when it is
    // RestoreOn, the pop-up menu at the cursor when it is PopupMenuOn, then
    // OnDblClick for a double click.
    void MouseAction(TTrayMouseOn action);

    TNotifyEvent OnDblClick;

    QSystemTrayIcon *Handle() const { return m_icon; }

private:
    void UpdateIcon();

    QPointer<QSystemTrayIcon> m_icon;
    TrayClickWatcher *m_watcher;
    TImageList *m_icons = nullptr;
    int m_iconIndex = 0;
    bool m_visible = false;
    TTrayMouseOn m_restoreOn = imNone;
    TTrayMouseOn m_popupMenuOn = imNone;
    TPopupMenu *m_popupMenu = nullptr;
};
