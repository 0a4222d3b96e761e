#pragma once
// Labels, edits, buttons, group boxes and panels.

#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QGroupBox;
class QFrame;

class TLabel : public TControl
{
public:
    explicit TLabel(TComponent *AOwner);
    String Caption() const;
    void SetCaption(const String &caption); // the label sizes itself to its text
    void SetFont(const TFont &font);

private:
    QLabel *m_label;
};

class TEdit : public TControl
{
public:
    explicit TEdit(TComponent *AOwner);
    String Text() const;
    void SetText(const String &text);

private:
    QLineEdit *m_edit;
};

// A push button; a non-zero ModalResult closes its modal form with that result.
class TButton : public TControl
{
public:
    explicit TButton(TComponent *AOwner);
    String Caption() const;
    void SetCaption(const String &caption);
    void SetModalResult(TModalResult result) { m_modalResult = result; }
    void SetDefault(bool value); // Enter in the form presses it
    void SetCancel(bool value);  // Esc in the form presses it
    void SetGlyph(const TIcon &icon);
    void Click();
    TNotifyEvent OnClick;

private:
    QPushButton *m_button;
    TModalResult m_modalResult = mrNone;
};

class TGroupBox : public TControl
{
public:
    explicit TGroupBox(TComponent *AOwner);
    void SetCaption(const String &caption);
    String Caption() const;

private:
    QGroupBox *m_box;
};

class TPanel : public TControl
{
public:
    explicit TPanel(TComponent *AOwner);
    void SetDoubleBevel(); // lowered outside, raised inside

private:
    QFrame *m_frame;
};
