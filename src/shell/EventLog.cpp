// The event log: every outcome of the program is one line of the main window's
// memo, and the memo keeps no more rows than its height allows.

#include "platform/ui/memo.h"
#include "shell/main.h"

void TFormMain::AddToLog(String message)
{
    const TDateTime now = Now();
    MemoRep->LinesAdd(TimeToStr(now) + u' ' + DateToStr(now) + u' ' + message);
    TrimLog();
}

void TFormMain::FormResize(TObject *) { TrimLog(); }

void TFormMain::TrimLog()
{
    // Count and height are read afresh on every pass, and the oldest rows go first.
    // A memo lower than 12 pixels would have a negative budget that no number of
    // deletions meets: it is emptied, and that is the end.
    int count = MemoRep->LinesCount();
    while (count > 0 && count > MemoRep->Height() / 12 - 1) {
        MemoRep->LinesDeleteFirst();
        const int left = MemoRep->LinesCount();
        if (left >= count)
            return;
        count = left;
    }
}
