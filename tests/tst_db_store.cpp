// Every statement of the data module, as written, runs on SQLite and PostgreSQL with
// the schemas of db/, in the order the program runs them, and writes what it should.

#include "platform/db/oracle.h"
#include "scratchdatabase.h"
#include "shell/Statements.h"

#include <QTest>

#include <cstring>
#include <memory>

// Runs the data module's statements through the session, data set and query components on a
// scratch database, then reads the tables back with ScratchDatabase::Rows, past those components.
// One slot does the whole sequence, once per backend. Statements owns the components, and all of
// them share the session of that run. The steps build on each other: ids, row counts and dates
// checked at the end follow from the order of the earlier writes.
Q_DECLARE_METATYPE(ScratchDatabase::Backend)

namespace {

// Builds either kind of component, as both take their session, SQL and variables alike. The caller
// owns the result, which keeps a bare pointer to the session, so the session has to outlive it.
template <class Command>
std::unique_ptr<Command> make(TOracleSession &session, const DataModuleStatement &statement)
{
    auto command = std::make_unique<Command>(nullptr);
    command->Session = &session;
    command->SQL = statement.lines;
    for (const auto &[name, type] : statement.variables)
        command->DeclareVariable(name, type);
    return command;
}

struct Statements
{
    explicit Statements(TOracleSession &session)
        : dayIns(make<TOracleDataSet>(session, ResetForDayInsStatement())),
          monthIns(make<TOracleDataSet>(session, ResetForMonthInsStatement())),
          historyIns(make<TOracleDataSet>(session, CurrentDataInsStatement())),
          lookUp(make<TOracleDataSet>(session, LatestRowLookUpStatement())),
          latestIns(make<TOracleQuery>(session, LatestRowInsertStatement())),
          latestUpd(make<TOracleQuery>(session, LatestRowUpdateStatement()))
    {
        // The order of SelectStatements fixes the indexes used later: 0 to 2 are run at logon, and
        // 3 is read for the meters' numbers.
        for (const DataModuleStatement &s : SelectStatements())
            selects.push_back(make<TOracleDataSet>(session, s));
    }
    std::unique_ptr<TOracleDataSet> dayIns, monthIns, historyIns, lookUp;
    std::unique_ptr<TOracleQuery> latestIns, latestUpd;
    std::vector<std::unique_ptr<TOracleDataSet>> selects; // history, day, month, meters
};

// A current reading: the meter's latest row inserted or updated, then a history row.
void storeCurrent(Statements &s, int meter, float current, float day, float month, TDateTime when)
{
    s.historyIns->SetVariable("CurrentReset", current);
    s.historyIns->SetVariable("ResetFromBeginningOfDay", day);
    s.historyIns->SetVariable("ResetFromBeginningOfMonth", month);
    s.historyIns->SetVariable("NTirv", meter);
    s.historyIns->SetVariable("DATECURRENT", when);
    // The look-up is still open from the previous call, so it is closed before its variable
    // changes, then executed and opened again for this meter.
    s.lookUp->SetActive(false);
    s.lookUp->SetVariable("NTIRV", meter);
    s.lookUp->ExecSQL();
    s.lookUp->SetActive(true);
    s.lookUp->First();
    // At the end right after First means that the meter has no latest row yet. Meter 7 is inserted
    // on its first reading and updated on its second.
    if (s.lookUp->Eof()) {
        s.latestIns->SetVariable("VAR3", current);
        s.latestIns->SetVariable("VAR4", day);
        s.latestIns->SetVariable("VAR5", month);
        s.latestIns->SetVariable("VAR1", meter);
        s.latestIns->SetVariable("VAR2", 0);
        s.latestIns->SetVariable("VAR6", when);
        s.latestIns->Execute();
    } else {
        // The VAR names are numbered separately in each statement: VAR1 is the reading here but
        // the meter in the insert above, so the two lists cannot be shared.
        s.latestUpd->SetVariable("VAR1", current);
        s.latestUpd->SetVariable("VAR2", day);
        s.latestUpd->SetVariable("VAR3", month);
        s.latestUpd->SetVariable("VAR4", when);
        s.latestUpd->SetVariable("NTIRV", meter);
        s.latestUpd->Execute();
    }
    // Set on each call because a variable keeps its value between runs, and a text left from an
    // earlier row would be stored again. The single blank must come back as a blank.
    s.historyIns->SetVariable("Stn", " ");
    s.historyIns->ExecSQL();
}

// SQLite keeps these dates as text already, so the column is read as it is. PostgreSQL's are
// formatted to the same pattern, and one expected string then serves both.
QString dateText(const ScratchDatabase &db, const QString &column)
{
    return db.backend() == ScratchDatabase::SQLite ? column
                                                   : QStringLiteral("to_char(%1, 'YYYY-MM-DD HH24:MI:SS')").arg(column);
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

class TestDbStore : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase()
    {
        // The count is raised only after QORT_REQUIRE_BACKEND, so a backend at which that check
        // leaves the test shows as 0.
        qInfo("Database rows run: %d on SQLite, %d on PostgreSQL", m_rowsRun[0], m_rowsRun[1]);
    }
    void everyStatementRuns_data();
    void everyStatementRuns();

private:
    // Indexed by the Backend value itself, so the enum's values have to stay 0 for SQLite and 1
    // for PostgreSQL.
    int m_rowsRun[2] = {};
};

void TestDbStore::everyStatementRuns_data()
{
    QTest::addColumn<ScratchDatabase::Backend>("backend");
    QTest::newRow("sqlite") << ScratchDatabase::SQLite;
    QTest::newRow("postgresql") << ScratchDatabase::PostgreSQL;
}

void TestDbStore::everyStatementRuns()
{
    QFETCH(ScratchDatabase::Backend, backend);
    QORT_REQUIRE_BACKEND(backend);
    ++m_rowsRun[backend];
    // Declared before the session and the statements, and so destroyed after both. The three
    // numbers are the meters that the select further down has to return, in this order.
    const ScratchDatabase db(backend, {7, 12, 30});
    TOracleSession session(nullptr);
    session.LogonDatabase = db.Alias;
    session.LogonUsername = db.User;
    session.LogonPassword = db.Password;
    Statements s(session);

    // The logon: the three selects closed, executed and opened, twice over.
    for (int logon = 0; logon < 2; ++logon) {
        // On the first pass the session was never connected, so disconnecting has to be accepted
        // then too. On the second it happens while the selects are open.
        session.SetConnected(false);
        session.SetConnected(true);
        for (int i = 0; i < 3; ++i)
            s.selects[i]->SetActive(false);
        for (int i = 0; i < 3; ++i)
            s.selects[i]->ExecSQL();
        for (int i = 0; i < 3; ++i)
            s.selects[i]->SetActive(true);
        // Nothing has been written yet, so the history has to be empty after each logon.
        QVERIFY(s.selects[0]->Eof());
    }

    // The meters' numbers.
    TOracleDataSet &meters = *s.selects[3];
    meters.SetActive(false);
    meters.ExecSQL();
    meters.SetActive(true);
    QList<int> numbers;
    for (meters.First(); !meters.Eof(); meters.Next())
        numbers.append(meters.FieldByName("NUMBERTIRV")->AsInteger());
    QCOMPARE(numbers, (QList<int>{7, 12, 30}));

    const TDateTime t1 = EncodeDateTime(2024, 3, 5, 10, 20, 30);
    const TDateTime t2 = EncodeDateTime(2024, 3, 5, 10, 25, 0);

    // Day and month totals.
    s.dayIns->SetVariable("ResetForTheDay", 12.3f);
    s.dayIns->SetVariable("NTirv", 255);
    s.dayIns->SetVariable("Date1", t1);
    s.dayIns->ExecSQL();
    s.monthIns->SetVariable("ResetForTheMonth", 456.75f);
    s.monthIns->SetVariable("NTirv", 255);
    s.monthIns->SetVariable("Date1", t1);
    s.monthIns->ExecSQL();

    // A meter's first current reading inserts its latest row, the next one updates it.
    storeCurrent(s, 7, 12.3f, 1.5f, 2.5f, t1);
    storeCurrent(s, 7, 13.5f, 2.5f, 3.5f, t2);
    // A meter numbered 0 gets rows like any other: the zero has to be stored as a number and not
    // as NULL.
    storeCurrent(s, 0, 1.0f, 2.0f, 3.0f, t2);

    // A no-data mark.
    s.historyIns->SetVariable("CurrentReset", 0.0f);
    s.historyIns->SetVariable("ResetFromBeginningOfDay", 0.0f);
    s.historyIns->SetVariable("ResetFromBeginningOfMonth", 0.0f);
    s.historyIns->SetVariable("NTirv", 12);
    s.historyIns->SetVariable("DATECURRENT", t2);
    s.historyIns->SetVariable("Stn", "No Data");
    s.historyIns->ExecSQL();

    const QVariantList day = db.Rows("select IDDAY, NTIRV, RESETFORTHEDAY, " + dateText(db, "DATE1") + " from ResetForDay").front();
    QCOMPARE(day[0].toInt(), 1);
    QCOMPARE(day[1].toInt(), 255);
    // The same single 12.3f is stored as exactly 12.3 here but as 12.300000190734863 in the
    // history below. ConvertBindValue has these two outcomes for a text and for a float variable.
    QVERIFY(sameBits(day[2].toDouble(), 12.3));
    QCOMPARE(day[3].toString(), QStringLiteral("2024-03-05 10:20:30"));
    const QVariantList month = db.Rows("select IDMONTH, NTIRV, RESETFORTHEMONTH from ResetForMonth").front();
    QCOMPARE(month[0].toInt(), 1);
    // 456.75 has an exact binary form, so it comes back the same whichever way it was bound.
    QVERIFY(sameBits(month[2].toDouble(), 456.75));

    const QList<QVariantList> latest = db.Rows(
        "select IDCURRENT, IPTirv, CURRENTRESET, Resetfrombeginningofday, Resetfrombeginningofmonth, "
        + dateText(db, "DATECURRENT") + " from CURRENTDATA35S order by IDCURRENT");
    // Meter 7 was stored twice but has one row, meter 0 has the other. The no-data mark for meter
    // 12 went to the history alone.
    QCOMPARE(latest.size(), 2);
    QCOMPARE(latest[0][0].toInt(), 0);
    QCOMPARE(latest[1][0].toInt(), 7);
    QCOMPARE(latest[1][1].toString(), QStringLiteral("0"));
    QVERIFY(sameBits(latest[1][2].toDouble(), 13.5));
    QVERIFY(sameBits(latest[1][3].toDouble(), 2.5));
    QVERIFY(sameBits(latest[1][4].toDouble(), 3.5));
    QCOMPARE(latest[1][5].toString(), QStringLiteral("2024-03-05 10:25:00"));

    const QList<QVariantList> history = db.Rows(
        "select IDCURRENT, NTIRV, CURRENTRESET, Notes, " + dateText(db, "DATECURRENT") + " from CurrentData order by IDCURRENT");
    // Three calls of storeCurrent and the no-data mark make four rows, numbered 1 to 4 in the
    // order they were written.
    QCOMPARE(history.size(), 4);
    QList<int> ids, meterOf;
    QStringList notes;
    for (const QVariantList &row : history) {
        ids.append(row[0].toInt());
        meterOf.append(row[1].toInt());
        notes.append(row[3].toString());
    }
    QCOMPARE(ids, (QList<int>{1, 2, 3, 4}));
    QCOMPARE(meterOf, (QList<int>{7, 7, 0, 12}));
    QCOMPARE(notes, (QStringList{" ", " ", " ", "No Data"}));
    QVERIFY(sameBits(history[0][2].toDouble(), 12.300000190734863));
    QCOMPARE(history[0][4].toString(), QStringLiteral("2024-03-05 10:20:30"));

    // The look-up stays open on the meter's row until the logoff closes it.
    QVERIFY(s.lookUp->Active());
    QCOMPARE(s.lookUp->FieldByName("IDCURRENT")->AsInteger(), 0);
    // Disconnecting has to close the data sets that are still open, without a SetActive(false) for
    // each.
    session.SetConnected(false);
    QVERIFY(!s.lookUp->Active());
    QVERIFY(!meters.Active());
}

QTEST_GUILESS_MAIN(TestDbStore)
#include "tst_db_store.moc"
