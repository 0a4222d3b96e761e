#pragma once

class QSqlQuery;

// Gives back a result that the server may still be sending, so that the connection
// is free and idle for the next statement. Qt's PostgreSQL driver reads a
// forward-only result one row at a time while the server streams the rest, and
// finishing the query leaves that stream pending until the connection's next
// statement reads it away; meanwhile the server holds the statement's snapshot. So
// the rest is read here, and where the layer is built with libpq's header the server
// is first asked to cancel the statement, so that only what is already on its way is
// read.
void GiveBackResult(QSqlQuery &query);
