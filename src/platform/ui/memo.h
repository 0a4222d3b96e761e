#pragma once
// TMemo: the multi-line edit control. Its lines are the rows as displayed: an
// entry wider than the memo counts once for each row it wraps onto.
//
// While the memo is hidden nothing is displayed, and laying text out for nobody
// would cost the most of a busy log: lines added then are kept aside as text and
// counted as one row each, the least they can take, so that deleting first rows
// removes only rows that are gone at any width. Once shown, the memo lays them out
// in one go and its form runs OnResize, whose trim then counts the rows exactly.

#include "platform/ui/controls.h"

#include <deque>
#include <functional>

class MemoEdit;

class TMemo : public TControl
{
public:
    explicit TMemo(TComponent *AOwner);

    // Rows as displayed at the memo's current width; the empty row behind the
    // last line break is not counted, so an empty memo counts 0. While the memo is
    // hidden, each line added since counts as one row.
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

    // For a watcher of the log (the benchmark): runs after each line added.
    std::function<void(const String &line)> OnLineAdded;

private:
    friend class MemoEdit;
    bool SetAside() const { return m_keptRows >= 0; }
    void BeginSetAside();
    // Lays out what was set aside while hidden; called when the memo is shown.
    void Settle();

    MemoEdit *m_edit;
    // While lines are set aside: the rows of the document that stay (-1 when
    // nothing is set aside), where its text that stays begins, and the lines added.
    int m_keptRows = -1;
    int m_keptFrom = 0;
    std::deque<String> m_aside;
};
