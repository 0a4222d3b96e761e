// qort-floor: the least a program can do to store the benchmark's replies with Qt
// Sql alone: statements prepared once, the same statements as the collector in the
// same order with the same commits, the meter's row of latest values looked up
// twice before it is inserted or updated (the collector's data set is executed,
// then opened); on SQLite the key drawn from the sequence's table and the table
// trimmed, as the collector's database layer does. At the logon it runs the
// collector's selects and reads every row, keeping none.
//
// Two variants that send less or more than the collector, shown beside it only:
// --look-up-once looks the row up once, and without --autocommit every write is a
// transaction of its own. With --receive the replies come over a loopback
// connection, as the collector's do, rather than from memory.
//
// Command line: dboptions.h. Figures as qort-bench prints them.

#include "dboptions.h"
#include "logonselects.h"
#include "measure.h"
#include "receivedstore.h"
#include "storerun.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "qort-floor: %s\n", qPrintable(message));
    std::_Exit(1);
}

QSqlDatabase open(const DbOptions &o)
{
    QSqlDatabase db;
    if (!o.sqlite.isEmpty()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        db.setDatabaseName(o.sqlite);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("floor"));
        db.setHostName(o.host);
        db.setPort(o.port);
        db.setDatabaseName(o.database);
        db.setUserName(o.user);
        db.setPassword(o.password);
    }
    if (!db.open())
        fail(QStringLiteral("cannot open the database: ") + db.lastError().text());
    return db;
}

class Statement
{
public:
    Statement(const QSqlDatabase &db, const QString &text) : m_query(db)
    {
        m_query.setForwardOnly(true);
        if (!m_query.prepare(text))
            fail(m_query.lastError().text() + QStringLiteral(" in ") + text);
    }
    // Binds the values in order and runs the statement.
    QSqlQuery &Run(const QVariantList &values)
    {
        for (qsizetype i = 0; i < values.size(); ++i)
            m_query.bindValue(static_cast<int>(i), values[i]);
        if (!m_query.exec())
            fail(m_query.lastError().text() + QStringLiteral(" in ") + m_query.lastQuery());
        return m_query;
    }
    QVariant lastInsertId() const { return m_query.lastInsertId(); }
    void finish() { m_query.finish(); }

private:
    QSqlQuery m_query;
};

// The collector's writes on one database.
class Writes
{
public:
    Writes(QSqlDatabase &db, bool autocommit, bool lookUpOnce)
        : m_db(db), m_sqlite(db.driverName() == QLatin1String("QSQLITE")), m_autocommit(autocommit),
          m_lookUps(lookUpOnce ? 1 : 2)
    {
        const auto id = [this](const char *sequence) {
            return m_sqlite ? QStringLiteral("?") : QStringLiteral("nextval('%1')").arg(QLatin1String(sequence));
        };
        m_day = std::make_unique<Statement>(
            db, QStringLiteral("Insert into ResetForDay (IDDay,NTIRV,ResetForTheDay,Date1) values (%1, ?, ?, ?)").arg(id("SEQResetForDay")));
        m_month = std::make_unique<Statement>(
            db, QStringLiteral("Insert into ResetForMonth (IDMonth,NTIRV,ResetForTheMonth,Date1) values (%1, ?, ?, ?)").arg(id("SEQResetForMonth")));
        m_history = std::make_unique<Statement>(
            db, QStringLiteral("Insert into CurrentData (IDCurrent,NTIRV,CurrentReset,ResetFromBeginningOfDay,"
                               "ResetFromBeginningOfMonth,DateCurrent,Notes) values (%1, ?, ?, ?, ?, ?, ?)").arg(id("SEQCurrentData")));
        m_lookUp = std::make_unique<Statement>(db, QStringLiteral("Select * from CURRENTDATA35S where IDCurrent=?"));
        m_insertLatest = std::make_unique<Statement>(
            db, QStringLiteral("Insert INTO CURRENTDATA35S (IDCURRENT,IPTirv,CURRENTRESET,Resetfrombeginningofday,"
                               "Resetfrombeginningofmonth,DATECURRENT) values (?,?,?,?,?,?)"));
        m_updateLatest = std::make_unique<Statement>(
            db, QStringLiteral("update CURRENTDATA35S set CURRENTRESET = ?, Resetfrombeginningofday = ?, "
                               "Resetfrombeginningofmonth = ?, DATECURRENT = ? where IDCURRENT = ?"));
        if (m_sqlite)
            for (const char *sequence : {"SEQResetForDay", "SEQResetForMonth", "SEQCurrentData"}) {
                const QString s = QLatin1String(sequence);
                m_draw[s] = std::make_unique<Statement>(db, QStringLiteral("insert into %1 default values").arg(s));
                m_trim[s] = std::make_unique<Statement>(db, QStringLiteral("delete from %1 where rowid < ?").arg(s));
            }
    }

    void Store(const ReplyFields &f)
    {
        const QString date = ReadingTimeText(f);
        const QVariant meter = f.MeterNo;
        const QVariant current = double(f.CurrentValue), day = double(f.DayValue), month = double(f.MonthValue);
        if (f.DayFlag == 1)
            write("SEQResetForDay", *m_day, {meter, TotalText(f.DayValue), date});
        if (f.MonthFlag == 1)
            write("SEQResetForMonth", *m_month, {meter, TotalText(f.MonthValue), date});
        if (f.DayFlag == 0 && f.MonthFlag == 0) {
            bool found = false;
            for (int i = 0; i < m_lookUps; ++i) {
                found = m_lookUp->Run({meter}).next();
                m_lookUp->finish();
            }
            if (found)
                write(nullptr, *m_updateLatest, {current, day, month, date, meter});
            else
                write(nullptr, *m_insertLatest, {meter, QStringLiteral("0"), current, day, month, date});
            write("SEQCurrentData", *m_history, {meter, current, day, month, date, QStringLiteral(" ")});
        }
        if (f.DayFlag == 2 && f.MonthFlag == 2)
            write("SEQCurrentData", *m_history, {meter, current, day, month, date, QStringLiteral("No Data")});
    }

private:
    // One write, committed by itself; on SQLite the key is drawn from the sequence's
    // table, in the write's transaction.
    void write(const char *sequence, Statement &statement, QVariantList values)
    {
        const bool drawKey = m_sqlite && sequence;
        const bool transaction = !m_autocommit || drawKey;
        if (transaction && !m_db.transaction())
            fail(m_db.lastError().text());
        if (drawKey) {
            const QString s = QLatin1String(sequence);
            Statement &draw = *m_draw[s];
            draw.Run({});
            const QVariant key = draw.lastInsertId();
            draw.finish();
            m_trim[s]->Run({key}).finish();
            values.prepend(key);
        }
        statement.Run(values).finish();
        if (transaction && !m_db.commit())
            fail(m_db.lastError().text());
    }

    QSqlDatabase &m_db;
    bool m_sqlite;
    bool m_autocommit;
    int m_lookUps;
    std::unique_ptr<Statement> m_day, m_month, m_history, m_lookUp, m_insertLatest, m_updateLatest;
    std::map<QString, std::unique_ptr<Statement>> m_draw, m_trim;
};

int store(const DbOptions &o)
{
    QSqlDatabase db = open(o);
    Writes writes(db, o.autocommit, o.lookUpOnce);
    const auto store = [&writes](const ReplyFields &f) { writes.Store(f); };
    if (o.receive)
        RunReceivedStore(o, store);
    else
        RunStore(o, store);
    return 0;
}

int logon(const DbOptions &o)
{
    const double start = SteadySeconds();
    QSqlDatabase db = open(o);
    long long rows = 0;
    for (const QString &select : LogonSelects()) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(select))
            fail(query.lastError().text());
        while (query.next())
            ++rows;
    }
    ReportLogon(start, rows);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const DbOptions o = ParseDbOptions(QCoreApplication::arguments());
    if (o.mode == QLatin1String("store"))
        return store(o);
    if (o.mode == QLatin1String("logon"))
        return logon(o);
    fail(QStringLiteral("unknown mode ") + o.mode);
}
