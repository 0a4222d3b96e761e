#pragma once
// TControl: a component with a window of its own, placed in its parent by its
// bounds or filling it (alClient).

#include "platform/classes.h"

#include <QPointer>
#include <QWidget>

enum TAlign { alNone, alClient };

class TControl : public TComponent
{
public:
    ~TControl() override;

    TControl *Parent() const { return m_parent; }
    void SetParent(TControl *parent);

    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    void SetAlign(TAlign align);

    // For controls: whether the control is shown within its parent.
    virtual bool Visible() const;
    virtual void SetVisible(bool value);

    void SetEnabled(bool value);
    void SetFocus();

    // The layer's own access to the Qt widget (tests drive it with real events).
    QWidget *Widget() const { return m_widget; }

protected:
    TControl(TComponent *AOwner, QWidget *widget);

private:
    QPointer<QWidget> m_widget;
    TControl *m_parent = nullptr;
    TAlign m_align = alNone;
};
