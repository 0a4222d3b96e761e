/*
 * Wraps the simple Qt widgets as controls. Each constructor passes a new widget to TControl and
 * keeps a typed pointer to the same widget, through which the setters and getters work, so
 * captions and texts live in Qt alone. Buttons do more: a click runs OnClick and may then end the
 * modal form around them.
 */
#include "platform/ui/stdctrls.h"

#include "platform/events.h"
#include "platform/ui/formwindow.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Climbs the chain of parents, beginning with the control itself; null when no form is in it.
TForm *owningForm(TControl *control)
{
    for (TControl *c = control; c; c = c->Parent())
        if (auto *form = dynamic_cast<TForm *>(c))
            return form;
    return nullptr;
}
} // namespace

TLabel::TLabel(TComponent *AOwner) : TControl(AOwner, new QLabel()), m_label(static_cast<QLabel *>(Widget())) {}

String TLabel::Caption() const { return m_label->text(); }

void TLabel::SetCaption(const String &caption)
{
    m_label->setText(caption);
    // The label does not resize itself to a new text here, so it is fitted after each change of
    // caption or font.
    m_label->adjustSize();
}

void TLabel::SetFont(const TFont &font)
{
    // Starts from the current font, so the family and other settings stay.
    QFont f = m_label->font();
    f.setPixelSize(font.PixelHeight);
    f.setBold(font.Bold);
    m_label->setFont(f);
    m_label->adjustSize();
}

TEdit::TEdit(TComponent *AOwner) : TControl(AOwner, new QLineEdit()), m_edit(static_cast<QLineEdit *>(Widget())) {}

String TEdit::Text() const { return m_edit->text(); }

void TEdit::SetText(const String &text) { m_edit->setText(text); }

TButton::TButton(TComponent *AOwner)
    : TControl(AOwner, new QPushButton()), m_button(static_cast<QPushButton *>(Widget()))
{
    // Focus alone must not make a button the default one; SetDefault decides that.
    m_button->setAutoDefault(false);
    QObject::connect(m_button, &QPushButton::clicked, [this] { Click(); });
}

String TButton::Caption() const { return m_button->text(); }

void TButton::SetCaption(const String &caption) { m_button->setText(caption); }

void TButton::SetDefault(bool value) { m_button->setDefault(value); }

void TButton::SetCancel(bool value) { m_button->setProperty(kCancelButtonProperty, value); }

void TButton::SetGlyph(const TIcon &icon) { m_button->setIcon(icon.Handle()); }

void TButton::Click()
{
    if (OnClick)
        InvokeEvent(this, [this] { OnClick(this); });
    // Comes after OnClick, so the handler runs before the form gets its result. A button left at
    // mrNone, or one outside any form, sets none.
    if (m_modalResult != mrNone)
        if (TForm *form = owningForm(this))
            form->SetModalResult(m_modalResult);
}

TGroupBox::TGroupBox(TComponent *AOwner)
    : TControl(AOwner, new QGroupBox()), m_box(static_cast<QGroupBox *>(Widget()))
{
}

void TGroupBox::SetCaption(const String &caption) { m_box->setTitle(caption); }

String TGroupBox::Caption() const { return m_box->title(); }

TPanel::TPanel(TComponent *AOwner) : TControl(AOwner, new QFrame()), m_frame(static_cast<QFrame *>(Widget())) {}

void TPanel::SetDoubleBevel()
{
    m_frame->setFrameShape(QFrame::Panel);
    m_frame->setFrameShadow(QFrame::Sunken);
    m_frame->setLineWidth(1);
    m_frame->setMidLineWidth(1);
}
