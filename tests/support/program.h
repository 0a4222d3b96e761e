#pragma once
// The program's four single objects for a test of the whole program: created in
// start-up order for each test and destroyed, newest first, after it.

#include "platform/ui/application.h"
#include "platform/ui/memo.h"
#include "shell/About.h"
#include "shell/OptionUnit.h"
#include "shell/Startup.h"
#include "shell/UnitDM.h"
#include "shell/main.h"

struct Program
{
    // Creates the objects; the program looks for its configuration file in the
    // current directory. The data module's own timers are stopped unless a test
    // asks for them: tests drive the ticks they need.
    explicit Program(bool keepTimers = false)
    {
        CreateSingleObjects();
        if (!keepTimers) {
            DM->TimerConnect->SetEnabled(false);
            DM->TimerStopora->SetEnabled(false);
            FormMain->TimerFirstTryHide->SetEnabled(false);
        }
    }

    ~Program()
    {
        if (Application->Minimized())
            Application->Restore();
        DestroySingleObjects();
        Application->OnException = nullptr;
        Application->ClearTerminated();
    }

    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
};

// The event log's lines without their time and date.
inline QStringList LogMessages()
{
    QStringList messages;
    QStringList lines = FormMain->MemoRep->Text().split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the empty row behind the last break
    // The time and the date take a fixed number of blanks in the system's formats
    // (a 12-hour clock adds one before its AM/PM mark), then one blank each.
    const TDateTime now = Now();
    const int blanks = int(TimeToStr(now).count(u' ') + DateToStr(now).count(u' ')) + 2;
    for (const QString &line : lines) {
        qsizetype at = -1;
        int found = 0;
        while (found < blanks && (at = line.indexOf(u' ', at + 1)) >= 0)
            ++found;
        messages << (at < 0 ? line : line.mid(at + 1));
    }
    return messages;
}
