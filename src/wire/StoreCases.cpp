/*
 * Maps a reply's flag pair to record kinds: 1 and 0 ask only for the day total.
 */
#include "wire/StoreCases.h"

TStoreCases StoreCasesFor(int dayFlag, int monthFlag)
{
    TStoreCases cases;
    cases.DayTotal = dayFlag == 1;
    cases.MonthTotal = monthFlag == 1;
    cases.CurrentReading = dayFlag == 0 && monthFlag == 0;
    cases.NoDataMark = dayFlag == 2 && monthFlag == 2;
    return cases;
}
