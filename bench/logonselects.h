#pragma once
// What the collector's logon sends once the session is up, in order (the data
// module's three select data sets, each executed, then each opened), for the
// programs that run the same logon without it.

#include <QStringList>

inline QStringList LogonSelects()
{
    const QStringList sets{QStringLiteral("Select * from CurrentData  where NTIRV = -1"),
                           QStringLiteral("Select * from ResetForDay"), QStringLiteral("Select * from ResetForMonth")};
    return sets + sets;
}
