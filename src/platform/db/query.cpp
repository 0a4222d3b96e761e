/*
 * Runs the statement or block and discards any result left pending.
 */
#include "platform/db/oracle.h"

#include <QSqlQuery>

TOracleQuery::TOracleQuery(TComponent *AOwner) : TOracleCommand(AOwner) {}

void TOracleQuery::Execute()
{
    if (QSqlQuery *query = Run())
        query->finish();
}
