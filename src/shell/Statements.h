/*
 * Holds the SQL of the data module as plain data: each entry pairs a component's name with its
 * text and the variables it binds. SelectStatements gives the reads without variables, the
 * functions after it give one statement each, and DataModuleStatements joins them into the list
 * that UnitDM.cpp searches by component name. The statements that write are PL/SQL blocks with
 * their own commit, so a written row does not wait for the caller to commit. Nothing here needs a
 * session.
 */
#pragma once
// The data module's statements, line by line as they are sent, with their declared
// variables: the data module is built from them, and the database tests run them.

#include "platform/db/bindvalue.h"

#include <QStringList>

#include <utility>
#include <vector>

// The component name is the key of the lookup, where the first match wins, so it has to be unique.
// The query flag does not pick the class in UnitDM.cpp, where the template argument does, so the
// two must agree. Variables are declared in capitals while the text mixes cases, as with
// :RESETFORTHEDAY and :ResetForTheDay.
struct DataModuleStatement
{
    const char *component;
    bool query; // a TOracleQuery, run by Execute; else a data set
    QStringList lines;
    std::vector<std::pair<QString, TVariableType>> variables; // in declared order
};

// Only white space after the end of a block; it does not change what the block does.
inline const QString kFifteenBlanks = QString(15, u' ');

// The first select keeps to rows with NTIRV = -1, while the other three read their whole table.
inline std::vector<DataModuleStatement> SelectStatements()
{
    return {
        {"ODS_CurrentData_Sel", false, {"Select * from CurrentData  where NTIRV = -1", "", ""}, {}},
        {"ODS_ResetForDay", false, {"Select * from ResetForDay"}, {}},
        {"ODS_ResetForMonth", false, {"Select * from ResetForMonth"}, {}},
        {"ODS_TIRV", false, {"Select * from TIRV"}, {}},
    };
}

// The row's key comes from a sequence, so the caller binds only the meter number, the value and
// the date. The value is declared as a string here, unlike the floats of CurrentDataInsStatement.
inline DataModuleStatement ResetForDayInsStatement()
{
    return {"ODS_ResetForDay_Ins", false,
            {"begin",
             "Insert into  ResetForDay (IDDay,NTIRV,ResetForTheDay,Date1 ) values ",
             "\t\t(SEQResetForDay.nextval, :NTIRV, :ResetForTheDay, :Date1);",
             "commit;",
             "end;",
             kFifteenBlanks},
            {{":RESETFORTHEDAY", otString}, {":DATE1", otDate}, {":NTIRV", otInteger}}};
}

inline DataModuleStatement ResetForMonthInsStatement()
{
    return {"ODS_ResetForMonth_Ins", false,
            {"begin",
             "Insert into  ResetForMonth (IDMonth, NTIRV, ResetForTheMonth, Date1 ) values ",
             "\t\t(SEQResetForMonth.nextval, :NTIRV, :ResetForTheMonth, :Date1);",
             "commit;",
             "end;",
             kFifteenBlanks,
             "",
             kFifteenBlanks},
            {{":RESETFORTHEMONTH", otString}, {":DATE1", otDate}, {":NTIRV", otInteger}}};
}

// Values follow the column list by position, so a new column needs its value at the same place.
// The variable :STN feeds the column Notes; the other variables are named like their columns.
inline DataModuleStatement CurrentDataInsStatement()
{
    return {"ODS_CurrentData_Ins", false,
            {"begin",
             "Insert into  CurrentData (IDCurrent,NTIRV, CurrentReset , ",
             "\t\t\t\tResetFromBeginningOfDay, ",
             "\t\t\t\tResetFromBeginningOfMonth,",
             "\t\t\t       DateCurrent ,    Notes) values ",
             "\t\t(SEQCurrentData.nextval,",
             "\t\t:NTIRV, :CurrentReset , ",
             "\t\t:ResetFromBeginningOfDay, ",
             "\t\t:ResetFromBeginningOfMonth,",
             "\t       :DateCurrent ,   :Stn);",
             "commit;",
             "end;",
             kFifteenBlanks},
            {{":CURRENTRESET", otFloat},
             {":RESETFROMBEGINNINGOFDAY", otFloat},
             {":RESETFROMBEGINNINGOFMONTH", otFloat},
             {":DATECURRENT", otDate},
             {":NTIRV", otInteger},
             {":STN", otString}}};
}

// The row is found by comparing IDCurrent with :NTIRV, the same key the update uses; the insert
// sets that column from :Var1.
inline DataModuleStatement LatestRowLookUpStatement()
{
    return {"OracleDataSet1", false, {"Select * from CURRENTDATA35S where IDCurrent=:NTIRV"}, {{":NTIRV", otInteger}}};
}

inline DataModuleStatement LatestRowInsertStatement()
{
    return {"OracleQueryInsert", true,
            {"begin",
             "",
             "Insert INTO CURRENTDATA35S (IDCURRENT,IPTirv,CURRENTRESET,Resetfrombeginningofday,Resetfrombeginningofmonth,DATECURRENT)",
             "    values (:Var1,:Var2,:Var3,:Var4,:Var5,:Var6);",
             "commit;",
             "",
             "",
             "end;"},
            {{":VAR1", otInteger}, {":VAR2", otString}, {":VAR3", otFloat}, {":VAR4", otFloat}, {":VAR5", otFloat}, {":VAR6", otDate}}};
}

// The numbering differs from the insert's: the three readings are :Var1 to :Var3 here but :Var3 to
// :Var5 there, and the date is :Var4 instead of :Var6. IPTirv keeps the value it was inserted
// with.
inline DataModuleStatement LatestRowUpdateStatement()
{
    return {"OracleQueryUpdate", true,
            {"begin",
             "update CURRENTDATA35S set CURRENTRESET = :Var1,",
             "      Resetfrombeginningofday = :Var2,",
             "      Resetfrombeginningofmonth= :Var3,",
             "      DATECURRENT = :Var4",
             "      where IDCURRENT = :NTIRV; ",
             "commit;",
             "",
             "",
             "end;"},
            {{":VAR1", otFloat}, {":VAR2", otFloat}, {":VAR3", otFloat}, {":VAR4", otDate}, {":NTIRV", otInteger}}};
}

inline std::vector<DataModuleStatement> DataModuleStatements()
{
    std::vector<DataModuleStatement> all = SelectStatements();
    for (DataModuleStatement s : {ResetForDayInsStatement(), ResetForMonthInsStatement(), CurrentDataInsStatement(), LatestRowLookUpStatement(),
                              LatestRowInsertStatement(), LatestRowUpdateStatement()})
        all.push_back(s);
    return all;
}
