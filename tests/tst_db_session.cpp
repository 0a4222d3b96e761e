// What the program relies on the session, data sets and queries to do, against a
// real SQLite file and a real PostgreSQL server (scripts/pg.sh): every case runs on
// both, each row on a database of its own made from db/'s schemas.

#include "platform/db/oracle.h"
#include "scratchdatabase.h"
#include "shell/Statements.h"
#include "support/readonlydatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <ctime>
#include <memory>
#include <set>

// Runs a Qt Test class whose cases drive sessions, data sets and queries with the program's own
// statements and then check the result, often through ScratchDatabase's Value and Rows, which go
// past the layer under test. The backend comes from a global data row, and a case calls scratch()
// to make its database for that row. Free helpers fill in logon values, find statements by
// component name and attach them to commands. Cases declare the database first, then the session,
// then the commands, so destruction runs the other way round and a command goes before the session
// it points to.
Q_DECLARE_METATYPE(ScratchDatabase::Backend)

namespace {

// Sets the values without logging on, so that a case can spoil or replace one of them before the
// logon, as logonPaths and failedLogon do.
void setLogonValues(TOracleSession &session, const ScratchDatabase &db)
{
    session.LogonDatabase = db.Alias;
    session.LogonUsername = db.User;
    session.LogonPassword = db.Password;
}

// The values only count when a logon really takes place: on a healthy session that is already
// connected, SetConnected(true) does nothing and the new values wait for the next logon.
void logOn(TOracleSession &session, const ScratchDatabase &db)
{
    setLogonValues(session, db);
    session.SetConnected(true);
}

// The data module's statement of that component, wherever it stands in the lists.
DataModuleStatement statementOf(const char *component)
{
    // The match is returned by value, so the caller's copy does not depend on the list being
    // walked here.
    for (const DataModuleStatement &s : DataModuleStatements()) {
        if (qstrcmp(s.component, component) == 0)
            return s;
    }
    // qFatal ends the whole test program, so a misspelt component stops the run at once instead of
    // failing one case. It does not return, which is why no value follows it.
    qFatal("The data module has no statement %s", component);
}

// Needs no connection: loggedOffRaises calls it before the first logon. The command keeps the
// session's address, so the session has to stay alive while the command is used. Variables are
// declared with their types here, and their values come later from SetVariable.
void prepare(TOracleCommand &command, TOracleSession &session, const DataModuleStatement &statement)
{
    command.Session = &session;
    command.SQL = statement.lines;
    for (const auto &[name, type] : statement.variables)
        command.DeclareVariable(name, type);
}

void prepare(TOracleCommand &command, TOracleSession &session, const char *component)
{
    prepare(command, session, statementOf(component));
}

using DataSets = std::vector<std::unique_ptr<TOracleDataSet>>;

// The data sets that the logon opens, in its order.
DataSets logonSelects(TOracleSession &session)
{
    DataSets selects;
    for (const DataModuleStatement &s : SelectStatements()) {
        // Each data set has its own heap allocation, so its address holds while the vector grows
        // and selectOf can hand out a reference that lasts as long as the vector's element.
        selects.push_back(std::make_unique<TOracleDataSet>(nullptr));
        prepare(*selects.back(), session, s);
    }
    return selects;
}

// Finds the data set by position: entry i of SelectStatements() belongs to entry i of selects. The
// vector therefore has to be the one logonSelects made, complete and in its order.
TOracleDataSet &selectOf(const DataSets &selects, const char *component)
{
    const std::vector<DataModuleStatement> statements = SelectStatements();
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (qstrcmp(statements[i].component, component) == 0)
            return *selects.at(i);
    }
    qFatal("The logon opens no data set %s", component);
}

// Stores one total through the layer with a data set that lives for this call only. An
// EOracleError from the insert passes on to the caller, which
// aSessionWithAFailedStatementIsNotKept relies on.
void insertDayTotal(TOracleSession &session, int meter, float value, TDateTime when)
{
    TOracleDataSet insert(nullptr);
    prepare(insert, session, ResetForDayInsStatement());
    insert.SetVariable("ResetForTheDay", value);
    insert.SetVariable("NTirv", meter);
    insert.SetVariable("Date1", when);
    insert.ExecSQL();
}

// QCOMPARE on doubles allows a small relative difference, which would hide a value that lost its
// last digits on the way. Comparing the bytes accepts nothing but the identical double.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The stored date as text, read past the layer.
QString storedDate(const ScratchDatabase &db, const QString &column, const QString &table)
{
    // SQLite hands the stored text back as it is, while PostgreSQL formats its timestamp into the
    // same pattern, so one expected string serves both. There is no where clause, so cases call
    // this while the table holds a single row.
    if (db.backend() == ScratchDatabase::SQLite)
        return db.Value(QStringLiteral("select %1 from %2").arg(column, table)).toString();
    return db.Value(QStringLiteral("select to_char(%1, 'YYYY-MM-DD HH24:MI:SS') from %2").arg(column, table)).toString();
}

// No statement of the program's sessions is left in progress: on PostgreSQL every
// other session of the database is idle and holds no snapshot, on SQLite another
// connection can write, which a reader's lock would stop.
bool nothingInProgress(const ScratchDatabase &db)
{
    // The query leaves out its own connection by pg_backend_pid() and the server's background
    // processes by backend_type. What remains are the other client connections, and a single one
    // that is busy or holds a snapshot makes the count nonzero.
    if (db.backend() == ScratchDatabase::PostgreSQL)
        return db.Value("select count(*) from pg_stat_activity where datname = current_database() "
                        "and backend_type = 'client backend' and pid <> pg_backend_pid() "
                        "and (state <> 'idle' or backend_xmin is not null)")
                   .toInt()
            == 0;
    // The update assigns the column to itself, so no data changes, yet it still needs the write
    // lock. An error is logged and turned into false, so the caller's QVERIFY reports the failure
    // at its own line.
    try {
        db.Rows("update TIRV set SOCKET = SOCKET");
        return true;
    } catch (const EOracleError &e) {
        qWarning("%s", e.what());
        return false;
    }
}

// Day totals of meter 1, from IDDAY 1 up, put in past the layer.
void fillDayTotals(const ScratchDatabase &db, int rows)
{
    // A recursive query counts n from 1 to rows and gives each row the total n * 0.5, so IDDAY 3
    // gets 1.5. The PostgreSQL branch builds the same totals with generate_series.
    if (db.backend() == ScratchDatabase::SQLite) {
        db.Rows(QStringLiteral("with recursive g(n) as (select 1 union all select n + 1 from g where n < %1) "
                               "insert into ResetForDay (IDDAY, RESETFORTHEDAY, DATE1, NTIRV) "
                               "select n, n * 0.5, '2024-01-01 00:00:00', 1 from g")
                    .arg(rows));
        // Records the numbers up to rows as used, so that inserts made later through the layer go
        // on after them instead of meeting an IDDAY that is taken. On PostgreSQL the nextval calls
        // in the insert have the same effect.
        db.Rows(QStringLiteral("insert into SEQResetForDay (VALUE) values (%1)").arg(rows)); // the numbers drawn
    } else {
        db.Rows(QStringLiteral("insert into ResetForDay (IDDAY, RESETFORTHEDAY, DATE1, NTIRV) "
                               "select nextval('SEQResetForDay'), g * 0.5, timestamp '2024-01-01', 1 "
                               "from generate_series(1, %1) g")
                    .arg(rows));
    }
}

} // namespace

// Qt Test runs the private slots in the order they are declared and finds some of them by name: a
// slot ending in _data supplies the rows of its namesake, while init, initTestCase_data and
// cleanupTestCase are hooks. Renaming one of these turns it into an ordinary case or cuts it off
// from its rows.
class TestDbSession : public QObject
{
    Q_OBJECT

public:
    // Dates must keep their clock reading in a zone that is not UTC.
    static void initMain()
    {
        // Qt Test calls initMain before it creates the application object, so the zone is in force
        // before a case converts a date. tzset makes the C library read the changed variable.
        qputenv("TZ", "Europe/Moscow");
        tzset();
    }

private:
    // A database on the backend of the current global row.
    std::unique_ptr<ScratchDatabase> scratch(const QList<int> &meters = {7, 12, 30})
    {
        // QFETCH_GLOBAL reads the global row of the case now running, so scratch() can only be
        // called from within a test function.
        QFETCH_GLOBAL(ScratchDatabase::Backend, backend);
        // Counts databases asked for, not cases: logonValuesTakeEffectAtTheNextLogon calls
        // scratch() twice and adds 2 for each backend. The count goes up before the database is
        // made, so a failure in making it is still counted.
        ++m_rowsRun[backend];
        return std::make_unique<ScratchDatabase>(backend, meters);
    }
    // Indexed by the Backend value itself, so the enumerators have to stay 0 and 1. A third
    // backend needs a larger array.
    int m_rowsRun[2] = {};

private slots:
    void initTestCase_data();
    void init();
    void cleanupTestCase();

    void zeroDate_data();
    void zeroDate();
    void singlesReachTheirColumns();
    void datesKeepTheirClockReading();
    void sequencesNeverRepeat();
    void execSqlOnAnOpenDataSet();
    void loggedOffRaises();
    void logonValuesTakeEffectAtTheNextLogon();
    void logonPaths_data();
    void logonPaths();
    void failedLogon_data();
    void failedLogon();
    void logoffClosesTheDataSets();
    void variables();
    void rowsAndFields();
    void fetchedTexts_data();
    void fetchedTexts();
    void failedBlockUndoesItsWork();
    void changedTextRunsTheNewText();
    void readingForward_data();
    void readingForward();
    void givingBackALongResult();
    void blockOutcomes_data();
    void blockOutcomes();
    void datesAreStoredAsTheirClockReading_data();
    void datesAreStoredAsTheirClockReading();
    void aSessionWithAFailedStatementIsNotKept();
};

// Every case, and each row of a case's own table, runs once on each database; a row
// that says which database it runs on is skipped on the other one.
void TestDbSession::initTestCase_data()
{
    // Rows added in initTestCase_data are global: Qt Test repeats each case for each of them. The
    // column's type is the reason for the Q_DECLARE_METATYPE at the top.
    QTest::addColumn<ScratchDatabase::Backend>("backend");
    for (ScratchDatabase::Backend b : {ScratchDatabase::SQLite, ScratchDatabase::PostgreSQL})
        QTest::newRow(ScratchDatabase::BackendName(b)) << b;
}

// Runs before each row of each case, so the requirement on the backend is checked before scratch()
// tries to make a database there.
void TestDbSession::init()
{
    QFETCH_GLOBAL(ScratchDatabase::Backend, backend);
    QORT_REQUIRE_BACKEND(backend);
}

// Prints the totals at the end, so that a run in which one backend was left out shows a 0 for it
// instead of passing unnoticed.
void TestDbSession::cleanupTestCase()
{
    qInfo("Database rows run: %d on SQLite, %d on PostgreSQL", m_rowsRun[ScratchDatabase::SQLite],
          m_rowsRun[ScratchDatabase::PostgreSQL]);
}

void TestDbSession::zeroDate_data()
{
    // These two rows combine with the two global ones, so zeroDate runs four times in all.
    QTest::addColumn<bool>("zeroDateIsNull");
    QTest::newRow("ZeroDateIsNull on") << true;
    QTest::newRow("ZeroDateIsNull off") << false;
}

void TestDbSession::zeroDate()
{
    QFETCH(bool, zeroDateIsNull);
    const auto db = scratch();
    TOracleSession session(nullptr);
    session.Preferences.ZeroDateIsNull = zeroDateIsNull;
    logOn(session, *db);
    // TDateTime(0) is day zero of the date type, 30 December 1899 at midnight. With the preference
    // on it stands for "no date" and reaches the column as NULL; with it off it is stored as that
    // real day.
    insertDayTotal(session, 5, 1.0f, TDateTime(0));
    if (zeroDateIsNull) {
        QCOMPARE(db->Value("select count(*) from ResetForDay where DATE1 is null").toInt(), 1);
    } else {
        QCOMPARE(storedDate(*db, "DATE1", "ResetForDay"), QStringLiteral("1899-12-30 00:00:00"));
    }
}

// A single 12.3 reaches a float variable as its exact double and a string variable
// as the text 12.3, which the total's column stores as a number.
void TestDbSession::singlesReachTheirColumns()
{
    const auto db = scratch();
    TOracleSession session(nullptr);
    logOn(session, *db);

    insertDayTotal(session, 1, 12.3f, EncodeDateTime(2024, 3, 5, 0, 0, 0));
    TOracleDataSet history(nullptr);
    prepare(history, session, CurrentDataInsStatement());
    history.SetVariable("CurrentReset", 12.3f);
    history.SetVariable("ResetFromBeginningOfDay", 0.1f);
    // A value this small shows that the exponent survives the trip: written as a decimal with a
    // fixed number of places it would arrive as 0.
    history.SetVariable("ResetFromBeginningOfMonth", 1e-30f);
    history.SetVariable("NTirv", 1);
    history.SetVariable("DATECURRENT", EncodeDateTime(2024, 3, 5, 0, 0, 0));
    history.SetVariable("Stn", " ");
    history.ExecSQL();

    const QVariantList row = db->Rows("select CURRENTRESET, RESETFROMBEGINNINGOFDAY, RESETFROMBEGINNINGOFMONTH from CurrentData").front();
    // 12.3 has no exact single, and the nearest one widens to 12.300000190734863. Finding exactly
    // that double in the column shows that the value was not rounded to a short decimal text on
    // its way.
    QVERIFY2(sameBits(row[0].toDouble(), 12.300000190734863), qPrintable(QString::number(row[0].toDouble(), 'g', 17)));
    QVERIFY(sameBits(row[1].toDouble(), double(0.1f)));
    QVERIFY(sameBits(row[2].toDouble(), double(1e-30f)));
    // Here the opposite holds: the single was turned into the text 12.3 first, and reading that
    // text as a number gives the double nearest to 12.3, without the single's extra digits.
    const QVariant total = db->Value("select RESETFORTHEDAY from ResetForDay");
    QVERIFY2(sameBits(total.toDouble(), 12.3), qPrintable(total.toString()));
    if (db->backend() == ScratchDatabase::SQLite)
        QCOMPARE(db->Value("select typeof(RESETFORTHEDAY) from ResetForDay").toString(), QStringLiteral("real"));

    TOracleDataSet read(nullptr);
    read.Session = &session;
    read.SQL = QStringList{"Select * from CurrentData"};
    read.SetActive(true);
    QVERIFY(sameBits(read.FieldByName("CURRENTRESET")->AsFloat(), 12.300000190734863));
    QCOMPARE(read.FieldByName("Notes")->AsString(), QString()); // one blank, trimmed
}

void TestDbSession::datesKeepTheirClockReading()
{
    // Proves that the zone set in initMain is in force, as 3 * 3600 seconds is Moscow's offset on
    // that day. In UTC a wrong conversion would shift nothing and the checks below would pass
    // without meaning.
    QCOMPARE(QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)).offsetFromUtc(), 3 * 3600);
    const auto db = scratch();
    TOracleSession session(nullptr);
    logOn(session, *db);
    const TDateTime when = EncodeDateTime(2024, 3, 5, 10, 20, 30);
    insertDayTotal(session, 1, 1.0f, when);
    QCOMPARE(storedDate(*db, "DATE1", "ResetForDay"), QStringLiteral("2024-03-05 10:20:30"));

    TOracleDataSet read(nullptr);
    prepare(read, session, "ODS_ResetForDay");
    read.SetActive(true);
    QCOMPARE(read.FieldByName("DATE1")->AsDateTime().Val, when.Val);
}

// Two sessions draw in turn, the rows are deleted, everything logs off and a new
// session goes on: no number comes twice.
void TestDbSession::sequencesNeverRepeat()
{
    const auto db = scratch();
    std::set<int> seen;
    // Adds the numbers now in the table to seen and then empties the table. A scheme that took the
    // highest stored number plus one would start again at 1 after this and be caught at the next
    // call. A failing QVERIFY2 returns from the lambda only: the case is marked as failed but goes
    // on.
    auto drawn = [&] {
        for (const QVariantList &row : db->Rows("select IDDAY from ResetForDay")) {
            QVERIFY2(seen.insert(row.front().toInt()).second, qPrintable(row.front().toString()));
        }
        db->Rows("delete from ResetForDay");
    };
    const TDateTime when = EncodeDateTime(2024, 1, 1, 0, 0, 0);
    {
        // Both sessions end with this block, so the session after it starts when nobody else is
        // logged on. A number kept only in a session's memory would be lost by then.
        TOracleSession a(nullptr), b(nullptr);
        logOn(a, *db);
        logOn(b, *db);
        for (int i = 0; i < 3; ++i) {
            insertDayTotal(a, 1, 1.0f, when);
            insertDayTotal(b, 2, 2.0f, when);
        }
        drawn();
        insertDayTotal(a, 1, 1.0f, when);
        drawn();
    }
    TOracleSession later(nullptr);
    logOn(later, *db);
    insertDayTotal(later, 3, 3.0f, when);
    insertDayTotal(later, 3, 3.0f, when);
    drawn();
    // Three rounds of two inserts, one more from the first session and two from the later one: 6 +
    // 1 + 2 = 9 different numbers.
    QCOMPARE(seen.size(), 9u);
    // The set is sorted, so its last element is the largest number drawn. It may be above 9,
    // because a sequence is allowed to skip numbers but not to repeat them.
    QVERIFY(*seen.rbegin() >= 9);
}

void TestDbSession::execSqlOnAnOpenDataSet()
{
    const auto db = scratch();
    TOracleSession session(nullptr);
    logOn(session, *db);
    TOracleDataSet meters(nullptr);
    prepare(meters, session, "ODS_TIRV");
    meters.SetActive(true);
    meters.SetActive(true); // nothing happens when open
    QVERIFY(meters.Active());
    // ExecSQL refuses to run on an open data set and leaves it as it was: still open, with its
    // three rows. After SetActive(false) the same call succeeds, and it does not open the data
    // set.
    QVERIFY_THROWS_EXCEPTION(EOracleError, meters.ExecSQL());
    QVERIFY(meters.Active());
    QCOMPARE(meters.RecordCount(), 3);
    meters.SetActive(false);
    meters.SetActive(false); // nothing happens when closed
    meters.ExecSQL();
    QVERIFY(!meters.Active());
}

void TestDbSession::loggedOffRaises()
{
    const auto db = scratch();
    TOracleSession session(nullptr);
    setLogonValues(session, *db);
    TOracleDataSet meters(nullptr);
    prepare(meters, session, "ODS_TIRV");
    TOracleQuery insert(nullptr);
    prepare(insert, session, LatestRowInsertStatement());

    QVERIFY_THROWS_EXCEPTION(EOracleError, meters.SetActive(true));
    QVERIFY(!meters.Active());
    QVERIFY_THROWS_EXCEPTION(EOracleError, meters.ExecSQL());
    QVERIFY_THROWS_EXCEPTION(EOracleError, insert.Execute());
    session.SetConnected(false); // nothing happens when logged off

    // Logged on once and off again: the same.
    session.SetConnected(true);
    // Opened here so that the logoff on the next line has an open data set to close. Otherwise the
    // SetActive(true) after it would find the set still open, do nothing and not raise.
    meters.SetActive(true);
    session.SetConnected(false);
    QVERIFY_THROWS_EXCEPTION(EOracleError, meters.SetActive(true));
    QVERIFY_THROWS_EXCEPTION(EOracleError, meters.ExecSQL());

    // This data set has a text but no Session at all, which has to end in the same exception as a
    // session that is logged off.
    TOracleDataSet orphan(nullptr);
    orphan.SQL = meters.SQL;
    QVERIFY_THROWS_EXCEPTION(EOracleError, orphan.SetActive(true));
}

void TestDbSession::logonValuesTakeEffectAtTheNextLogon()
{
    // The databases hold one and two meters, so the record count alone tells which of them the
    // session is reading.
    const auto first = scratch({1});
    const auto second = scratch({1, 2});
    TOracleSession session(nullptr);
    logOn(session, *first);
    TOracleDataSet meters(nullptr);
    prepare(meters, session, "ODS_TIRV");

    session.LogonDatabase = second->Alias;
    // The wrong password is a trap for the next call: if SetConnected(true) tried a new logon
    // here, it would raise. The username is not changed in this case, so both databases have to
    // accept the first one's user.
    session.LogonPassword = QStringLiteral("wrong");
    session.SetConnected(true); // logged on already: nothing happens
    meters.SetActive(true);
    QCOMPARE(meters.RecordCount(), 1);

    session.LogonPassword = second->Password;
    session.SetConnected(false);
    session.SetConnected(true);
    // The logoff closed the data set, so this opening runs the select again, now on the second
    // database.
    meters.SetActive(true);
    QCOMPARE(meters.RecordCount(), 2);
}

void TestDbSession::logonPaths_data()
{
    QTest::addColumn<ScratchDatabase::Backend>("runsOn");
    QTest::addColumn<QString>("path");
    QTest::newRow("absolute path") << ScratchDatabase::SQLite << "absolute";
    QTest::newRow("relative to the current folder") << ScratchDatabase::SQLite << "relative";
    QTest::newRow("unix socket") << ScratchDatabase::PostgreSQL << "socket";
    QTest::newRow("tcp loopback") << ScratchDatabase::PostgreSQL << "tcp";
}

void TestDbSession::logonPaths()
{
    QFETCH_GLOBAL(ScratchDatabase::Backend, backend);
    QFETCH(ScratchDatabase::Backend, runsOn);
    if (backend != runsOn)
        QSKIP("this row runs on the other database only");
    QFETCH(QString, path);
    const auto db = scratch();
    TOracleSession session(nullptr);
    setLogonValues(session, *db);
    const QString savedFolder = QDir::currentPath();
    if (path == "relative") {
        const QString file = db->Alias.mid(int(std::strlen("sqlite:")));
        // The alias is cut down to the bare file name, which resolves only from the file's own
        // folder. The current folder belongs to the whole process, which is why the old one was
        // saved above.
        QDir::setCurrent(QFileInfo(file).absolutePath());
        session.LogonDatabase = QStringLiteral("sqlite:") + QFileInfo(file).fileName();
    } else if (path == "tcp") {
        if (db->TcpAlias.isEmpty())
            QSKIP("QORT_TEST_PG_TCP_ALIAS is not set");
        session.LogonDatabase = db->TcpAlias;
    } else if (path == "socket") {
        // A socket's folder stands in the host part of a PostgreSQL URI with its slashes written
        // as %2F. Finding one shows that the scratch alias really goes through a socket and not
        // over TCP.
        QVERIFY2(db->Alias.contains(QStringLiteral("%2F")), qPrintable(db->Alias));
    }
    session.SetConnected(true);
    // Put back before the checks, because a failing QVERIFY returns from the function at once and
    // would leave later cases in the wrong folder. The reading below also shows that the open
    // connection does not depend on the current folder.
    QDir::setCurrent(savedFolder);
    QVERIFY(session.Connected());
    TOracleDataSet meters(nullptr);
    prepare(meters, session, "ODS_TIRV");
    meters.SetActive(true);
    QCOMPARE(meters.RecordCount(), 3);
}

void TestDbSession::failedLogon_data()
{
    QTest::addColumn<ScratchDatabase::Backend>("runsOn");
    QTest::addColumn<QString>("fault");
    QTest::newRow("missing file") << ScratchDatabase::SQLite << "missing file";
    QTest::newRow("not a database") << ScratchDatabase::SQLite << "not a database";
    QTest::newRow("a folder") << ScratchDatabase::SQLite << "folder";
    // This row and the next need no SQLite file for the logon that fails. Being tied to one
    // backend makes them run once, and the good logon at the end of the case uses that backend's
    // scratch database.
    QTest::newRow("oracle driver not installed") << ScratchDatabase::SQLite << "oracle";
    QTest::newRow("odbc, unknown data source") << ScratchDatabase::SQLite << "odbc";
    QTest::newRow("wrong password") << ScratchDatabase::PostgreSQL << "wrong password";
    QTest::newRow("wrong password over tcp") << ScratchDatabase::PostgreSQL << "wrong password tcp";
    QTest::newRow("unknown database") << ScratchDatabase::PostgreSQL << "unknown database";
    QTest::newRow("nothing listening") << ScratchDatabase::PostgreSQL << "no server";
}

// A failed logon raises and leaves the session logged off; the next logon with
// good values succeeds.
void TestDbSession::failedLogon()
{
    QFETCH_GLOBAL(ScratchDatabase::Backend, backend);
    QFETCH(ScratchDatabase::Backend, runsOn);
    if (backend != runsOn)
        QSKIP("this row runs on the other database only");
    QFETCH(QString, fault);
    const auto db = scratch();
    QTemporaryDir folder;
    TOracleSession session(nullptr);
    setLogonValues(session, *db);
    const QString missing = folder.filePath("missing.db");
    if (fault == "missing file") {
        session.LogonDatabase = "sqlite:" + missing;
    } else if (fault == "not a database") {
        QFile file(folder.filePath("text.db"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // SQLite does not look at a file's contents until something is read from it, so opening
        // this one can succeed. The logon has to touch the database to notice the fault and raise.
        file.write(QByteArray(4096, 'x'));
        file.close();
        session.LogonDatabase = "sqlite:" + file.fileName();
    } else if (fault == "folder") {
        session.LogonDatabase = "sqlite:" + folder.path();
    } else if (fault == "oracle") {
        session.LogonDatabase = "QORTNET";
    } else if (fault == "odbc") {
        session.LogonDatabase = "odbc:NoSuchQortDataSource";
    } else if (fault == "wrong password") {
        session.LogonPassword = "not" + db->Password;
    } else if (fault == "wrong password tcp") {
        if (db->TcpAlias.isEmpty())
            QSKIP("QORT_TEST_PG_TCP_ALIAS is not set");
        session.LogonDatabase = db->TcpAlias;
        session.LogonPassword = "not" + db->Password;
    } else if (fault == "unknown database") {
        session.LogonDatabase = db->Alias + "_none";
    } else if (fault == "no server") {
        session.LogonDatabase = "postgresql://127.0.0.1:1/qort";
    }
    QVERIFY_THROWS_EXCEPTION(EOracleError, session.SetConnected(true));
    QVERIFY(!session.Connected());
    // SQLite creates a missing file by default when it opens one. A logon to a mistyped path must
    // not leave a new, empty database behind.
    QVERIFY(!QFile::exists(missing));
    TOracleDataSet meters(nullptr);
    prepare(meters, session, "ODS_TIRV");
    QVERIFY_THROWS_EXCEPTION(EOracleError, meters.SetActive(true));

    // logOn sets all three values again, so it repairs whichever of them the fault had changed.
    // The data set was prepared during the failed state and works from here on without being
    // prepared again.
    logOn(session, *db);
    QVERIFY(session.Connected());
    meters.SetActive(true);
    QCOMPARE(meters.RecordCount(), 3);
}

void TestDbSession::logoffClosesTheDataSets()
{
    const auto db = scratch();
    TOracleSession session(nullptr);
    logOn(session, *db);
    const DataSets selects = logonSelects(session);
    // ExecSQL raises on an open data set, so each select is closed, executed and only then opened.
    // Closing one that is not open does nothing.
    for (const auto &dataSet : selects) {
        dataSet->SetActive(false);
        dataSet->ExecSQL();
        dataSet->SetActive(true);
    }
    TOracleQuery update(nullptr);
    prepare(update, session, LatestRowUpdateStatement());
    update.Execute();

    session.SetConnected(false);
    QVERIFY(!session.Connected());
    // After the logoff a data set reports itself closed and at its end, and has no fields to ask
    // for. A loop that runs until Eof therefore stops at once instead of reading rows of a
    // connection that is gone.
    for (const auto &dataSet : selects) {
        QVERIFY(!dataSet->Active());
        QVERIFY(dataSet->Eof());
        QVERIFY_THROWS_EXCEPTION(EOracleError, dataSet->FieldByName("NTIRV"));
    }

    // At the next logon every statement is prepared anew on the new connection.
    session.SetConnected(true);
    // The logon does not open the data sets again by itself: ExecSQL succeeds here, which it would
    // not do on an open one. Each has to be opened explicitly.
    for (const auto &dataSet : selects) {
        dataSet->ExecSQL();
        dataSet->SetActive(true);
    }
    update.Execute();
    QCOMPARE(selectOf(selects, "ODS_TIRV").RecordCount(), 3);
}

void TestDbSession::variables()
{
    const auto db = scratch();
    db->Rows("insert into CURRENTDATA35S (IDCURRENT, IPTirv) values (12, '0')");
    TOracleSession session(nullptr);
    logOn(session, *db);
    TOracleDataSet lookUp(nullptr);
    prepare(lookUp, session, LatestRowLookUpStatement());

    // Names match whatever their case, with or without the leading colon. Each spelling sets 12,
    // which finds the row, and then 13, which does not. A spelling that was ignored would leave
    // the 13 of the one before it in place, and the first check would fail.
    for (const char *name : {"NTIRV", "ntirv", "NTirv", ":nTiRv"}) {
        lookUp.SetActive(false);
        lookUp.SetVariable(name, 12);
        lookUp.SetActive(true);
        QVERIFY2(!lookUp.Eof(), name);
        QCOMPARE(lookUp.FieldByName("IDCURRENT")->AsInteger(), 12);
        lookUp.SetActive(false);
        lookUp.SetVariable(name, 13);
        lookUp.SetActive(true);
        QVERIFY2(lookUp.Eof(), name);
    }

    // Four refusals, each at the time of setting: a name close to a declared one, a column's name
    // that is no variable, a text that is no number and a date given to an integer variable.
    QVERIFY_THROWS_EXCEPTION(EOracleError, lookUp.SetVariable("NTIRV2", 12));
    QVERIFY_THROWS_EXCEPTION(EOracleError, lookUp.SetVariable("IDCurrent", 12));
    QVERIFY_THROWS_EXCEPTION(EOracleError, lookUp.SetVariable("NTIRV", "twelve"));
    QVERIFY_THROWS_EXCEPTION(EOracleError, lookUp.SetVariable("NTIRV", TDateTime(1.0)));
    lookUp.SetVariable("NTIRV", "12"); // a text that reads as an integer
    // The loop left the data set open, and SetActive(true) does nothing on an open one. Without
    // this close the new value would not reach the select.
    lookUp.SetActive(false);
    lookUp.SetActive(true);
    QVERIFY(!lookUp.Eof());

    // A placeholder without a declared variable must not bind NULL silently.
    TOracleDataSet undeclared(nullptr);
    undeclared.Session = &session;
    undeclared.SQL = LatestRowLookUpStatement().lines;
    QVERIFY_THROWS_EXCEPTION(EOracleError, undeclared.SetActive(true));
    QVERIFY_THROWS_EXCEPTION(EOracleError, undeclared.ExecSQL());
}

void TestDbSession::rowsAndFields()
{
    const auto db = scratch({});
    const char *const inserts[] = {
        "insert into TIRV (IDTIRV, NUMBERTIRV, P1) values (1, 7, 2.5)",
        "insert into TIRV (IDTIRV, NUMBERTIRV, P1) values (2, NULL, -2.5)",
        "insert into TIRV (IDTIRV, NUMBERTIRV, P1) values (3, 30, 7.4)",
    };
    TOracleSession session(nullptr);
    logOn(session, *db);
    TOracleDataSet meters(nullptr);
    prepare(meters, session, "ODS_TIRV");

    meters.SetActive(true);
    QVERIFY(meters.Eof()); // an empty result is at its end at once
    meters.First();
    QVERIFY(meters.Eof());
    QVERIFY_THROWS_EXCEPTION(EOracleError, meters.FieldByName("NOSUCHCOLUMN"));
    meters.SetActive(false);

    // The rows go in while the data set is closed, and opening it again is what makes them
    // visible.
    for (const char *insert : inserts)
        db->Rows(insert);
    meters.SetActive(true);
    QVERIFY_THROWS_EXCEPTION(EOracleError, meters.FieldByName("NUMBER_TIRV"));
    QList<int> numbers, rounded;
    QList<bool> nulls;
    for (meters.First(); !meters.Eof(); meters.Next()) {
        numbers.append(meters.FieldByName("NUMBERTIRV")->AsInteger());
        nulls.append(meters.FieldByName("numbertirv")->IsNull());
        rounded.append(meters.FieldByName("p1")->AsInteger());
    }
    // A NULL reads as 0 through AsInteger, so the number alone cannot tell it from a stored 0.
    // IsNull can, and it is true for the second row only.
    QCOMPARE(numbers, (QList<int>{7, 0, 30}));
    QCOMPARE(nulls, (QList<bool>{false, true, false}));
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where rounding to the even
    // number would give 2 and -2. 7.4 goes down to 7.
    QCOMPARE(rounded, (QList<int>{3, -3, 7}));
    meters.Next(); // stays at the end
    QVERIFY(meters.Eof());
    meters.First();
    QVERIFY(!meters.Eof());
    QCOMPARE(meters.FieldByName("NUMBERTIRV")->AsInteger(), 7);
}

void TestDbSession::fetchedTexts_data()
{
    QTest::addColumn<bool>("preferences");
    QTest::newRow("preferences on") << true;
    QTest::newRow("preferences off") << false;
}

// TrimStringFields and ConvertCRLF on fetched texts, and CR dropped from bound ones.
void TestDbSession::fetchedTexts()
{
    QFETCH(bool, preferences);
    const auto db = scratch({});
    // The two blanks inside the note and those in front of the address are there to show that
    // trimming takes blanks from the end only.
    db->Rows("insert into TIRV (IDTIRV, NUMBERTIRV, NOTES, IPTIRV) values (1, 7, 'gas  line   ', '  10.0.0.7')");
    TOracleSession session(nullptr);
    session.Preferences.TrimStringFields = preferences;
    session.Preferences.ConvertCRLF = preferences;
    logOn(session, *db);

    TOracleDataSet history(nullptr);
    prepare(history, session, CurrentDataInsStatement());
    history.SetVariable("NTirv", 1);
    history.SetVariable("Stn", "two\r\nlines ");
    history.ExecSQL();
    // The blank at the end is stored in both rows, because TrimStringFields works on texts that
    // are fetched, not on those that are bound.
    const QString stored = db->Value("select Notes from CurrentData").toString();
    QCOMPARE(stored, preferences ? QStringLiteral("two\nlines ") : QStringLiteral("two\r\nlines "));

    TOracleDataSet meters(nullptr);
    prepare(meters, session, "ODS_TIRV");
    meters.SetActive(true);
    QCOMPARE(meters.FieldByName("NOTES")->AsString(), preferences ? QStringLiteral("gas  line") : QStringLiteral("gas  line   "));
    QCOMPARE(meters.FieldByName("IPTIRV")->AsString(), QStringLiteral("  10.0.0.7"));
    QCOMPARE(meters.FieldByName("NUMBERTIRV")->AsString(), QStringLiteral("7"));

    TOracleDataSet notes(nullptr);
    notes.Session = &session;
    notes.SQL = QStringList{"Select Notes from CurrentData"};
    notes.SetActive(true);
    // With the preferences on, the column holds a bare LF, which becomes CR LF again on reading,
    // and the last blank is trimmed. With them off the text was stored with its CR LF and comes
    // back untouched.
    QCOMPARE(notes.FieldByName("Notes")->AsString(), preferences ? QStringLiteral("two\r\nlines") : QStringLiteral("two\r\nlines "));
}

// The block's statements before a failure are undone; what it committed before stays.
void TestDbSession::failedBlockUndoesItsWork()
{
    const auto db = scratch({});
    TOracleSession session(nullptr);
    logOn(session, *db);
    TOracleQuery query(nullptr);
    query.Session = &session;
    query.DeclareVariable(":N", otInteger);
    query.SetVariable("N", 1);
    query.SQL = QStringList{"begin", "insert into TIRV (IDTIRV) values (:N);", "insert into NOSUCHTABLE (X) values (1);", "commit;", "end;"};
    QVERIFY_THROWS_EXCEPTION(EOracleError, query.Execute());
    QCOMPARE(db->Value("select count(*) from TIRV").toInt(), 0);

    // With N = 1 the block stores key 1 and commits, adds key 2, then fails on key 1. Key 2 is
    // undone with the failure, so one row is left.
    query.SQL = QStringList{"begin", "insert into TIRV (IDTIRV) values (:N);", "commit;",
                            "insert into TIRV (IDTIRV) values (:N + 1);", "insert into TIRV (IDTIRV) values (:N);", "commit;", "end;"};
    QVERIFY_THROWS_EXCEPTION(EOracleError, query.Execute()); // the second key 1 is a duplicate
    QCOMPARE(db->Value("select count(*) from TIRV").toInt(), 1);

    // The session goes on working after the failures.
    query.SQL = QStringList{"begin", "insert into TIRV (IDTIRV) values (:N);", "commit;", "end;"};
    query.SetVariable("N", 5);
    query.Execute();
    QCOMPARE(db->Value("select count(*) from TIRV").toInt(), 2);
}

// Statements stay prepared while their text is unchanged; a new text must run as such.
void TestDbSession::changedTextRunsTheNewText()
{
    const auto db = scratch();
    TOracleSession session(nullptr);
    logOn(session, *db);
    TOracleDataSet dataSet(nullptr);
    dataSet.Session = &session;
    for (bool optimize : {true, false}) {
        dataSet.Optimize = optimize;
        // The second round goes back to a text that has already run, so switching back is tested
        // as well as switching to a new one. Of the meters 7, 12 and 30 two are above 10, so a
        // stale statement shows up as a wrong count.
        for (int round = 0; round < 2; ++round) {
            dataSet.SetActive(false);
            dataSet.SQL = QStringList{"Select * from TIRV"};
            dataSet.SetActive(true);
            QCOMPARE(dataSet.RecordCount(), 3);
            dataSet.SetActive(false);
            dataSet.SQL = QStringList{"Select * from TIRV where NUMBERTIRV > 10"};
            dataSet.SetActive(true);
            QCOMPARE(dataSet.RecordCount(), 2);
        }
    }
}

void TestDbSession::readingForward_data()
{
    QTest::addColumn<int>("readBuffer");
    // The case reads seven rows: one at a time, in threes with a last part of one row, and all at
    // once with room to spare.
    for (int rows : {1, 3, 25})
        QTest::addRow("%d rows at a time", rows) << rows;
}

// A data set reads its rows as it moves onto them, while other statements run on
// the same connection between the moves; the connection is free after every call,
// and the first row comes back after the data set has moved past it.
void TestDbSession::readingForward()
{
    QFETCH(int, readBuffer);
    const QList<int> numbers{10, 20, 30, 40, 50, 60, 70};
    const auto db = scratch(numbers);
    db->Rows("insert into CURRENTDATA35S (IDCURRENT, IPTirv) values (5, '0')");
    TOracleSession session(nullptr);
    logOn(session, *db);
    TOracleDataSet meters(nullptr);
    meters.Session = &session;
    meters.SQL = QStringList{"Select * from TIRV order by IDTIRV"};
    meters.ReadBuffer = readBuffer;
    TOracleQuery update(nullptr);
    prepare(update, session, LatestRowUpdateStatement());
    update.SetVariable("VAR4", EncodeDateTime(2024, 1, 1, 0, 0, 0));
    update.SetVariable("NTIRV", 5);

    meters.SetActive(true);
    QList<int> seen;
    for (meters.First(); !meters.Eof(); meters.Next()) {
        QVERIFY(nothingInProgress(*db));
        seen << meters.FieldByName("NUMBERTIRV")->AsInteger();
        // Each pass writes the number of rows seen so far, so the column holds 7 after the loop.
        // That shows that the updates between the moves took effect, down to the last one.
        update.SetVariable("VAR1", float(seen.size()));
        update.Execute();
    }
    QCOMPARE(seen, numbers);
    QCOMPARE(db->Value("select CURRENTRESET from CURRENTDATA35S").toInt(), numbers.size());
    // Eof becomes true when Next finds no further row, but the fields go on showing the last one.
    // Code that reads a field after such a loop gets 70 here, not an error.
    QCOMPARE(meters.FieldByName("NUMBERTIRV")->AsInteger(), 70); // the last row stays current
    meters.Next();
    QVERIFY(meters.Eof());
    meters.First();
    QVERIFY(!meters.Eof());
    QCOMPARE(meters.FieldByName("NUMBERTIRV")->AsInteger(), 10);
    meters.Next();
    QCOMPARE(meters.FieldByName("NUMBERTIRV")->AsInteger(), 20);
    // RecordCount has to know the whole result, of which the data set may have read only a part.
    // Asking for it must not move the current row, which is still 20 afterwards.
    QCOMPARE(meters.RecordCount(), numbers.size());
    QCOMPARE(meters.FieldByName("NUMBERTIRV")->AsInteger(), 20);
    QVERIFY(nothingInProgress(*db));
}

// The logon's selects on a totals table far larger than what a read keeps: what the
// server had still to send is given back, the statements that follow at once on the
// same connection run as usual, and each opening shows the table as it is then.
void TestDbSession::givingBackALongResult()
{
    const auto db = scratch();
    const int rows = 20000;
    fillDayTotals(*db, rows);
    TOracleSession session(nullptr);
    logOn(session, *db);
    const DataSets selects = logonSelects(session);
    TOracleDataSet &days = selectOf(selects, "ODS_ResetForDay");
    QCOMPARE(days.SQL, QStringList{"Select * from ResetForDay"});
    for (auto &select : selects)
        select->ExecSQL();
    for (auto &select : selects)
        select->SetActive(true);
    QVERIFY(nothingInProgress(*db));

    const TDateTime when = EncodeDateTime(2024, 2, 1, 0, 0, 0);
    // Each round closes the data set after reading only its first row and at once runs further
    // statements on the connection. Rows left over from the abandoned result would disturb them.
    // The new totals belong to meter 2, so the first row still shows meter 1.
    for (int round = 1; round <= 20; ++round) {
        insertDayTotal(session, 2, float(round), when);
        days.SetActive(false);
        days.ExecSQL();
        days.SetActive(true);
        QVERIFY(!days.Eof());
        QCOMPARE(days.FieldByName("NTIRV")->AsInteger(), 1);
    }
    QVERIFY(nothingInProgress(*db));
    QCOMPARE(db->Value("select count(*) from ResetForDay where NTIRV = 2").toInt(), 20);
    // The 20 totals added in the loop are counted, 20020 rows in all, and the data set is still on
    // its first row after the counting.
    QCOMPARE(days.RecordCount(), rows + 20);
    QCOMPARE(days.FieldByName("IDDAY")->AsInteger(), 1);
}

void TestDbSession::blockOutcomes_data()
{
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<bool>("raises");
    QTest::addColumn<int>("stored");
    const QString one = "insert into TIRV (IDTIRV) values (:N);";
    const QString taken = "insert into TIRV (IDTIRV) values (1);"; // a key the table has
    const QString missing = "insert into NOSUCHTABLE (X) values (:N);";
    const struct
    {
        const char *name;
        QStringList block;
        bool raises;
        // Rows that the block leaves beyond the one meter already in the table. A block without a
        // commit still stores its row, so it has 1. The last case has 1 too, because its first
        // insert was committed before the other one broke the key.
        int stored;
    } cases[] = {
        {"one statement and its commit", {"begin", one, "commit;", "end;"}, false, 1},
        {"one statement, no commit", {"begin", one, "end;"}, false, 1},
        {"one statement and a rollback", {"begin", one, "rollback;", "end;"}, false, 0},
        {"one statement that breaks a key", {"begin", taken, "commit;", "end;"}, true, 0},
        {"one statement on a missing table", {"begin", missing, "commit;", "end;"}, true, 0},
        {"two statements, the second breaks a key", {"begin", one, taken, "commit;", "end;"}, true, 0},
        {"a commit, then a statement that breaks a key", {"begin", one, "commit;", taken, "commit;", "end;"}, true, 1},
    };
    for (const auto &c : cases)
        QTest::newRow(c.name) << c.block << c.raises << c.stored;
}

// What a block stores and whether it raises, whether it runs as one statement alone
// or as a transaction; the session goes on working after it.
void TestDbSession::blockOutcomes()
{
    QFETCH(QStringList, block);
    QFETCH(bool, raises);
    QFETCH(int, stored);
    const auto db = scratch({7});
    TOracleSession session(nullptr);
    logOn(session, *db);
    TOracleQuery query(nullptr);
    query.Session = &session;
    query.DeclareVariable(":N", otInteger);
    // Key 1 belongs to the meter that scratch({7}) made, so the block's own insert uses 2.
    query.SetVariable("N", 2);
    query.SQL = block;
    if (raises)
        QVERIFY_THROWS_EXCEPTION(EOracleError, query.Execute());
    else
        query.Execute();
    QCOMPARE(db->Value("select count(*) from TIRV").toInt(), 1 + stored);

    query.SQL = QStringList{"begin", "insert into TIRV (IDTIRV) values (:N);", "commit;", "end;"};
    // Key 3 is free whether or not the block above managed to store its 2, so this insert can only
    // fail if the session was left unusable.
    query.SetVariable("N", 3);
    query.Execute();
    QCOMPARE(db->Value("select count(*) from TIRV where IDTIRV = 3").toInt(), 1);
}

void TestDbSession::datesAreStoredAsTheirClockReading_data()
{
    QTest::addColumn<QString>("clock");
    // The first three lie before day zero of the date type, where the day count is negative while
    // the time of day still runs forward. The years 0001 and 0987 need their leading zeros, and
    // the last is the final second that a year of four digits can hold.
    for (const char *clock : {"1844-01-01 18:00:05", "0001-01-01 00:00:00", "0987-06-05 04:03:02", "9999-12-31 23:59:59"})
        QTest::newRow(clock) << QString::fromLatin1(clock);
}

// Every digit of a date far from today's reaches the column, and reads back as the
// same date-time.
void TestDbSession::datesAreStoredAsTheirClockReading()
{
    QFETCH(QString, clock);
    const auto db = scratch();
    TOracleSession session(nullptr);
    logOn(session, *db);
    // Only used to split the text into its parts. The parts go to EncodeDateTime one by one, so no
    // zone offset enters the value.
    const QDateTime given = QDateTime::fromString(clock, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(given.isValid());
    const TDateTime when = EncodeDateTime(given.date().year(), given.date().month(), given.date().day(),
                                          given.time().hour(), given.time().minute(), given.time().second());
    insertDayTotal(session, 1, 1.0f, when);
    QCOMPARE(storedDate(*db, "DATE1", "ResetForDay"), clock);
    TOracleDataSet read(nullptr);
    prepare(read, session, "ODS_ResetForDay");
    read.SetActive(true);
    QCOMPARE(read.FieldByName("DATE1")->AsDateTime().Val, when.Val);

    // A date-time past the year 9999 cannot be bound, and says so when it is set.
    TOracleDataSet insert(nullptr);
    prepare(insert, session, ResetForDayInsStatement());
    // Adding 1 moves the value on by a day, from the last day of 9999 to the first of the year
    // 10000. The exception comes from SetVariable, before anything is executed.
    QVERIFY_THROWS_EXCEPTION(EOracleError, insert.SetVariable("Date1", TDateTime(EncodeDateTime(9999, 12, 31, 0, 0, 0).Val + 1)));
}

// A session that opened a database while it refused writes cannot write later
// either; a logon asked for after a statement has failed on it starts a fresh
// session, and a logon on a healthy session changes nothing.
void TestDbSession::aSessionWithAFailedStatementIsNotKept()
{
    const auto db = scratch();
    const TDateTime when = EncodeDateTime(2024, 3, 5, 0, 0, 0);
    TOracleSession session(nullptr);
    ReadOnlyDatabase readOnly(*db);
    QVERIFY2(readOnly.Error.isEmpty(), qPrintable(readOnly.Error));
    // The logon takes place while the database refuses writes, and End() then lifts that. The
    // insert below still fails, because the session keeps the state it was opened in.
    logOn(session, *db);
    QCOMPARE(readOnly.End(), QString());
    QVERIFY_THROWS_EXCEPTION(EOracleError, insertDayTotal(session, 1, 1.0f, when));
    const unsigned logons = session.LogonCount();
    // The session still counts as connected, and on a healthy one this call would do nothing.
    // After a failed statement it logs on anew, which raises the count by one and lets the next
    // insert through.
    session.SetConnected(true);
    QCOMPARE(session.LogonCount(), logons + 1);
    insertDayTotal(session, 1, 2.0f, when);
    session.SetConnected(true);
    QCOMPARE(session.LogonCount(), logons + 1);
    // Only the insert made after the fresh logon is stored; the refused one left nothing behind.
    QCOMPARE(db->Value("select count(*) from ResetForDay").toInt(), 1);
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included because a class with Q_OBJECT that is defined in a .cpp file needs its generated code
// in the same unit.
QTEST_GUILESS_MAIN(TestDbSession)
#include "tst_db_session.moc"
