#include "platform/ui/controls.h"

#include <QBoxLayout>
#include <QWidget>

TControl::TControl(TComponent *AOwner, QWidget *widget) : TComponent(AOwner), m_widget(widget) {}

TControl::~TControl()
{
    // A parent's window may have taken this window with it already.
    delete m_widget.data();
}

void TControl::SetParent(TControl *parent)
{
    m_parent = parent;
    m_widget->setParent(parent ? parent->Widget() : nullptr);
    if (m_align == alClient)
        SetAlign(alClient);
    m_widget->show();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    m_widget->setGeometry(left, top, width, height);
}

int TControl::Left() const { return m_widget->x(); }
int TControl::Top() const { return m_widget->y(); }
int TControl::Width() const { return m_widget->width(); }
int TControl::Height() const { return m_widget->height(); }

void TControl::SetAlign(TAlign align)
{
    m_align = align;
    if (align != alClient || !m_parent)
        return;
    // Filling the parent is a layout of one: it follows every resize, and a
    // group box keeps its caption and frame.
    QWidget *host = m_parent->Widget();
    auto *layout = qobject_cast<QBoxLayout *>(host->layout());
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setSpacing(0);
        // A group box keeps only a thin frame around its contents: 2 pixels at
        // the sides and at the bottom, none under the caption.
        if (host->inherits("QGroupBox"))
            layout->setContentsMargins(2, 0, 2, 2);
        else
            layout->setContentsMargins(0, 0, 0, 0);
    }
    if (layout->indexOf(m_widget) < 0)
        layout->addWidget(m_widget);
}

bool TControl::Visible() const { return m_widget->isVisibleTo(m_widget->parentWidget()); }

void TControl::SetVisible(bool value) { m_widget->setVisible(value); }

void TControl::SetEnabled(bool value) { m_widget->setEnabled(value); }

void TControl::SetFocus() { m_widget->setFocus(Qt::OtherFocusReason); }
