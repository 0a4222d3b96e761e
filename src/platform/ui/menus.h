#pragma once
// Main and pop-up menus. A caption's "&" marks the next letter as the access key;
// a caption of "-" is a separator.

#include "platform/classes.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

class TMenuItem : public TComponent
{
public:
    explicit TMenuItem(TComponent *AOwner);
    ~TMenuItem() override;

    String Caption() const { return m_caption; }
    void SetCaption(const String &caption);
    void Add(TMenuItem *item); // makes this item a sub-menu
    int Count() const { return static_cast<int>(m_items.size()); }
    TMenuItem *Items(int index) const { return m_items.at(static_cast<size_t>(index)); }

    // Runs OnClick as a click on the item does.
    void Click();
    TNotifyEvent OnClick;

    QAction *Action() const { return m_action; }
    QMenu *SubMenu() const { return m_menu; }

private:
    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
    String m_caption;
    std::vector<TMenuItem *> m_items;
};

class TMainMenu : public TComponent
{
public:
    explicit TMainMenu(TComponent *AOwner);
    ~TMainMenu() override;
    void Add(TMenuItem *item);
    int Count() const { return static_cast<int>(m_items.size()); }
    TMenuItem *Items(int index) const { return m_items.at(static_cast<size_t>(index)); }
    QMenuBar *Bar() const { return m_bar; }

private:
    QPointer<QMenuBar> m_bar;
    std::vector<TMenuItem *> m_items;
};

class TPopupMenu : public TComponent
{
public:
    explicit TPopupMenu(TComponent *AOwner);
    ~TPopupMenu() override;
    void Add(TMenuItem *item);
    int Count() const { return static_cast<int>(m_items.size()); }
    TMenuItem *Items(int index) const { return m_items.at(static_cast<size_t>(index)); }
    void Popup(int x, int y); // at screen coordinates
    QMenu *Menu() const { return m_menu; }

private:
    QPointer<QMenu> m_menu;
    std::vector<TMenuItem *> m_items;
};
