#pragma once
// Which records a reply's two case flags ask for. Each kind is decided on its own,
// so one reply may ask for both totals; a pair that matches no kind asks for none.

struct TStoreCases
{
    bool DayTotal = false;       // day flag 1
    bool MonthTotal = false;     // month flag 1
    bool CurrentReading = false; // both flags 0
    bool NoDataMark = false;     // both flags 2
};

TStoreCases StoreCasesFor(int dayFlag, int monthFlag);
