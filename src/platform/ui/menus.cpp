/*
 * Builds menus from items that each wrap one QAction. Adding an item to a bar, a pop-up or another
 * item records its pointer for Items and inserts its action in the Qt menu; the item itself is not
 * deleted by that container's destructor. A triggered action and a direct call both reach OnClick
 * through Click.
 */
#include "platform/ui/menus.h"

#include "platform/events.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

TMenuItem::TMenuItem(TComponent *AOwner) : TComponent(AOwner), m_action(new QAction())
{
    QObject::connect(m_action, &QAction::triggered, [this] { Click(); });
}

TMenuItem::~TMenuItem()
{
    // A QPointer turns null once Qt has destroyed its object, so deleting it here cannot happen
    // twice.
    delete m_menu.data();
    delete m_action.data();
}

void TMenuItem::SetCaption(const String &caption)
{
    m_caption = caption;
    // A separator draws only its line: Qt's styles draw a separator's text too.
    const bool separator = caption == QStringLiteral("-");
    m_action->setSeparator(separator);
    m_action->setText(separator ? QString() : caption);
}

void TMenuItem::Add(TMenuItem *item)
{
    if (!m_menu) {
        // Made with the first child, so an item without children stays a plain entry.
        m_menu = new QMenu();
        m_action->setMenu(m_menu);
    }
    m_items.push_back(item);
    m_menu->addAction(item->Action());
}

void TMenuItem::Click()
{
    if (OnClick)
        InvokeEvent(this, [this] { OnClick(this); });
}

TMainMenu::TMainMenu(TComponent *AOwner) : TComponent(AOwner), m_bar(new QMenuBar()) {}

TMainMenu::~TMainMenu() { delete m_bar.data(); }

void TMainMenu::Add(TMenuItem *item)
{
    m_items.push_back(item);
    m_bar->addAction(item->Action());
}

TPopupMenu::TPopupMenu(TComponent *AOwner) : TComponent(AOwner), m_menu(new QMenu()) {}

TPopupMenu::~TPopupMenu() { delete m_menu.data(); }

void TPopupMenu::Add(TMenuItem *item)
{
    m_items.push_back(item);
    m_menu->addAction(item->Action());
}

void TPopupMenu::Popup(int x, int y) { m_menu->popup(QPoint(x, y)); }
