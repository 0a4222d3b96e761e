/*
 * Refills the list of meter numbers from the data set ODS_TIRV. The list is zeroed first, so a 0
 * follows the loaded numbers as their end mark unless all places are taken. A failed read raises
 * three fault flags and does not throw, so the caller learns of it from them.
 */
#include "shell/UnitDM.h"
#include "shell/main.h"

void TFormMain::LoadTirvNumbers()
{
    for (std::int32_t &number : TirvNumbers)
        number = 0;
    TirvIndex = 0;
    try {
        DM->ODS_TIRV->SetActive(false);
        DM->ODS_TIRV->ExecSQL();
        DM->ODS_TIRV->SetActive(true);
        DM->ODS_TIRV->First();
        // The table holds 45 numbers; meters beyond them are not polled.
        while (!DM->ODS_TIRV->Eof() && TirvIndex < TirvCapacity) {
            TirvNumbers[TirvIndex] = DM->ODS_TIRV->FieldByName(QStringLiteral("NUMBERTIRV"))->AsInteger();
            // Ends as the count of numbers loaded: with three rows, entries 0 to 2 are filled,
            // entry 3 is 0 and the index is 3.
            ++TirvIndex;
            DM->ODS_TIRV->Next();
        }
    } catch (...) {
        NumbersFault = 1;
        AddToLog(QStringLiteral("Ошибка чтения номеров TIRV из БД"));
        DbFault = 1;
        PollFault = 1;
    }
}
