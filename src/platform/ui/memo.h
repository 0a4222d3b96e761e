#pragma once
// TMemo: the multi-line edit control. Its lines are the rows as displayed: an
// entry wider than the memo counts once for each row it wraps onto.

#include "platform/ui/controls.h"

class QPlainTextEdit;

class TMemo : public TControl
{
public:
    explicit TMemo(TComponent *AOwner);

    // Rows as displayed at the memo's current width; the empty row behind the
    // last line break is not counted, so an empty memo counts 0.
    int LinesCount() const;
    // Appends a line; it always begins a row of its own, also behind text that
    // the operator typed after the last break.
    void LinesAdd(const String &line);
    // Removes the topmost displayed row with the break that ends it; the rest of
    // a wrapped line becomes the first line.
    void LinesDeleteFirst();

    String Text() const;

    void SetWordWrap(bool value);
    void SetScrollBarsVertical();
    void SetReadOnly(bool value);

private:
    QPlainTextEdit *m_edit;
};
