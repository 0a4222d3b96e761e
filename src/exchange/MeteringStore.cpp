/*
 * Writes one decoded meter reply to the database, as up to four kinds of record. StoreReply gets
 * the kinds from StoreCasesFor and tests each on its own, so one reply can produce several
 * records. A kind binds its values to a prepared data set or query of the data module, runs it and
 * then logs the outcome. The data sets are shared between replies, so each path sets its variables
 * again before running. A failed kind leaves DbFault set, and ServerSocketClientRead passes no
 * reply on while that flag is non-zero.
 */
#include "shell/UnitDM.h"
#include "shell/main.h"
#include "wire/StoreCases.h"

#include <functional>

namespace {

String text(float value) { return FloatToStr(static_cast<double>(value)); }

// Each kind of record is stored under its own guard: a failure is flagged and
// logged, and the following kinds of the same reply are still tried.
void storeGuarded(const std::function<void()> &store, const std::function<String()> &failureLine)
{
    // The work and its log line come as callables, so the failure text is built only after
    // something has been thrown. The flag is raised before that text is made: if building or
    // logging it throws as well, the fault is already recorded when the exception reaches
    // StoreReply's outer handler.
    try {
        store();
    } catch (...) {
        FormMain->DbFault = 1;
        FormMain->AddToLog(failureLine());
    }
}

// Day and month totals differ only in the data set and in the name of the variable that takes the
// total; meter number and time go under the same names in both.
void storeTotal(TOracleDataSet *insert, const String &variable, float total, const DecodedReply &reply)
{
    insert->SetVariable(variable, total);
    insert->SetVariable(QStringLiteral("NTirv"), reply.MeterNo);
    insert->SetVariable(QStringLiteral("Date1"), reply.ReadingTime);
    insert->ExecSQL();
}

// Both the history row of a reading and a no-data mark; the note is set apart.
void setHistoryRow(TOracleDataSet *insert, const DecodedReply &reply)
{
    // Stn is not touched here, and both record kinds run the same data set. A caller must
    // therefore set Stn before ExecSQL, or the row could carry the note of an earlier reply.
    insert->SetVariable(QStringLiteral("CurrentReset"), reply.CurrentValue);
    insert->SetVariable(QStringLiteral("ResetFromBeginningOfDay"), reply.DayValue);
    insert->SetVariable(QStringLiteral("ResetFromBeginningOfMonth"), reply.MonthValue);
    insert->SetVariable(QStringLiteral("NTirv"), reply.MeterNo);
    insert->SetVariable(QStringLiteral("DATECURRENT"), reply.ReadingTime);
}

} // namespace

void TDM::StoreReply(const DecodedReply &Reply)
{
    // These helpers format on demand, so a reply pays only for the log lines it causes. They hold
    // references to Reply and to each other, which is sound because storeGuarded calls them before
    // StoreReply returns.
    const auto N = [&Reply] { return IntToStr(Reply.MeterNo); };
    const auto C = [&Reply] { return text(Reply.CurrentValue); };
    const auto D = [&Reply] { return text(Reply.DayValue); };
    const auto M = [&Reply] { return text(Reply.MonthValue); };
    // For a day value of 12 and a month value of 340 this gives " | 12 | 340 |".
    const auto values = [&] { return QStringLiteral(" | ") + D() + QStringLiteral(" | ") + M() + QStringLiteral(" |"); };
    const auto currentDataFailure = [&] { return QStringLiteral("Ошибка занесения текущих данных прибора №") + N(); };

    const TStoreCases cases = StoreCasesFor(Reply.DayFlag, Reply.MonthFlag);
    try {
        if (cases.DayTotal)
            storeGuarded(
                [&] {
                    storeTotal(ODS_ResetForDay_Ins, QStringLiteral("ResetForTheDay"), Reply.DayValue, Reply);
                    // Logged inside the guard and after the insert, so the line appears only when
                    // the insert did not throw.
                    FormMain->AddToLog(QStringLiteral("Занесена информация о суточном учете по прибору № ") + N()
                                       + values());
                },
                [&] {
                    return QStringLiteral("Ошибка занесения данных за сутки прибора № ") + N() + QStringLiteral(" | ")
                        + D() + QStringLiteral(" | ");
                });

        if (cases.MonthTotal)
            storeGuarded(
                [&] {
                    storeTotal(ODS_ResetForMonth_Ins, QStringLiteral("ResetForTheMonth"), Reply.MonthValue, Reply);
                    FormMain->AddToLog(QStringLiteral("Занесена информация о месячном учете по прибору № ") + N()
                                       + values());
                },
                [&] {
                    return QStringLiteral("Ошибка занесения данных за месяц прибора №") + N() + QStringLiteral(" | ")
                        + M() + QStringLiteral(" | ");
                });

        if (cases.CurrentReading)
            storeGuarded(
                [&] {
                    setHistoryRow(ODS_CurrentData_Ins, Reply);

                    // The meter's row of latest values: inserted the first time, updated after.
                    OracleDataSet1->SetActive(false);
                    OracleDataSet1->SetVariable(QStringLiteral("NTIRV"), Reply.MeterNo);
                    OracleDataSet1->ExecSQL();
                    OracleDataSet1->SetActive(true);
                    OracleDataSet1->First();
                    if (OracleDataSet1->Eof()) {
                        // The two queries number their variables differently: VAR1 is the meter
                        // number in the insert but the current value in the update, and VAR3 is
                        // the current value here but the month value there. Copying lines from one
                        // branch to the other would put values in the wrong places.
                        OracleQueryInsert->SetVariable(QStringLiteral("VAR3"), Reply.CurrentValue);
                        OracleQueryInsert->SetVariable(QStringLiteral("VAR4"), Reply.DayValue);
                        OracleQueryInsert->SetVariable(QStringLiteral("VAR5"), Reply.MonthValue);
                        OracleQueryInsert->SetVariable(QStringLiteral("VAR1"), Reply.MeterNo);
                        OracleQueryInsert->SetVariable(QStringLiteral("VAR2"), 0);
                        OracleQueryInsert->SetVariable(QStringLiteral("VAR6"), Reply.ReadingTime);
                        OracleQueryInsert->Execute();
                    } else {
                        OracleQueryUpdate->SetVariable(QStringLiteral("VAR1"), Reply.CurrentValue);
                        OracleQueryUpdate->SetVariable(QStringLiteral("VAR2"), Reply.DayValue);
                        OracleQueryUpdate->SetVariable(QStringLiteral("VAR3"), Reply.MonthValue);
                        OracleQueryUpdate->SetVariable(QStringLiteral("VAR4"), Reply.ReadingTime);
                        OracleQueryUpdate->SetVariable(QStringLiteral("NTIRV"), Reply.MeterNo);
                        OracleQueryUpdate->Execute();
                    }

                    // The history row goes in after the latest values, so a failure above leaves
                    // this reading without a history row too. The blank replaces a "No Data" note
                    // that an earlier reply may have left in the variable.
                    ODS_CurrentData_Ins->SetVariable(QStringLiteral("Stn"), QStringLiteral(" "));
                    ODS_CurrentData_Ins->ExecSQL();
                    FormMain->AddToLog(QStringLiteral("Получены текущие данные от прибора №") + N()
                                       + QStringLiteral(" - Норма") + QStringLiteral(" | ") + C() + values());
                },
                currentDataFailure);

        if (cases.NoDataMark)
            storeGuarded(
                [&] {
                    // A no-data mark adds a history row only; the meter's row of latest values
                    // keeps what it had.
                    setHistoryRow(ODS_CurrentData_Ins, Reply);
                    ODS_CurrentData_Ins->SetVariable(QStringLiteral("Stn"), QStringLiteral("No Data"));
                    ODS_CurrentData_Ins->ExecSQL();
                    FormMain->AddToLog(QStringLiteral("Получены текущие данные от прибора №") + N()
                                       + QStringLiteral(" - Нет данных"));
                },
                currentDataFailure);
    } catch (...) {
        // Only a failure's own handling gets here; the kinds after it are not tried.
        FormMain->AddToLog(N() + QStringLiteral("Возможны проблемы !"));
    }
}
