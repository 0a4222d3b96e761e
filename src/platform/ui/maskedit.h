#pragma once
// TMaskEdit: an edit whose text is a row of places given by an edit mask. Only
// optional-digit masks are supported ("!99999;1;_": five places, each taking one
// digit, a shorter text aligned to the right, "_" shown for an unfilled place).

#include "platform/ui/controls.h"

class MaskEditField;

class TMaskEdit : public TControl
{
public:
    explicit TMaskEdit(TComponent *AOwner);

    // Raises EInvalidOperation for a mask of other kinds of places; an empty mask
    // makes a plain edit.
    void SetEditMask(const String &mask);
    void SetMaxLength(int length);

    // One character per place: its digit, or a blank where it is unfilled.
    String Text() const;
    // Aligns a shorter text as the mask says, keeps the last places of a longer
    // one; a blank becomes an unfilled place, any other character is kept.
    void SetText(const String &text);

private:
    MaskEditField *m_field;
};
