// How statements and bound values are prepared for each database, without a server:
// what Oracle is sent, how the blocks are split for SQLite and PostgreSQL, and what
// each declared type makes of a value.

#include "platform/db/bindvalue.h"
#include "platform/db/dbalias.h"
#include "platform/db/sqlplan.h"
#include "shell/Statements.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>

#include <cstring>

// Calls the statement planner, the value converter and the alias parser directly and compares what
// they return, so no connection is opened. Most tests come in pairs: the slot ending in _data
// fills a table, and Qt Test then runs its partner once per row, which fetches the columns by
// name. Statement rows go through PlanStatement and are flattened by stepTexts and names into
// string lists, so that one comparison covers content, order and count. The separator test depends
// on main having set the locale before the tests start. These declarations let the three types
// serve as table columns.
Q_DECLARE_METATYPE(TSqlDialect)
Q_DECLARE_METATYPE(TBindValue)
Q_DECLARE_METATYPE(TVariableType)

namespace {

// Commit and rollback steps become markers in angle brackets, so a single list comparison checks
// each step's kind as well as its place. An SQL step gives its text unchanged.
QStringList stepTexts(const TStatementPlan &plan)
{
    QStringList texts;
    for (const TPlannedStep &step : plan.steps)
        texts.append(step.kind == TPlannedStep::Commit ? QStringLiteral("<commit>")
                     : step.kind == TPlannedStep::Rollback ? QStringLiteral("<rollback>")
                                                           : step.text);
    return texts;
}

// Keeps the order of the placeholders and any repeats. The prefix seq: tells a sequence's next
// value from a variable, as in seq:SEQResetForDay beside :NTIRV.
QStringList names(const TPlannedStep &step)
{
    QStringList result;
    for (const TPlaceholder &p : step.placeholders)
        result.append(p.kind == TPlaceholder::SequenceValue ? QStringLiteral("seq:") + p.name : p.name);
    return result;
}

} // namespace

class TestDbStatements : public QObject
{
    Q_OBJECT

private slots:
    void oracleGetsTheTextAsWritten_data();
    void oracleGetsTheTextAsWritten();
    void blocksBecomeTheirStatements_data();
    void blocksBecomeTheirStatements();
    void unsupportedTextsRaise_data();
    void unsupportedTextsRaise();
    void literalsAndCommentsHoldNoVariables();
    void variableNames();
    void conversions_data();
    void conversions();
    void conversionsThatRaise_data();
    void conversionsThatRaise();
    void oracleTextUsesTheUsersSeparator();
    void aliases_data();
    void aliases();
};

void TestDbStatements::oracleGetsTheTextAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("declared");
    for (const DataModuleStatement &s : DataModuleStatements()) {
        QStringList declared;
        // Names are taken as declared, without normalising. The partner slot looks them up with a
        // case-sensitive contains, so a declaration must already have the planner's form, such as
        // :NTIRV.
        for (const auto &v : s.variables)
            declared.append(v.first);
        QTest::newRow(s.component) << s.lines.join(u'\n') << declared;
    }
}

// The Oracle path must not touch the text: the server parses the PL/SQL itself, and
// every placeholder is bound by its own spelling.
void TestDbStatements::oracleGetsTheTextAsWritten()
{
    QFETCH(QString, text);
    QFETCH(QStringList, declared);
    const TStatementPlan plan = PlanStatement(text, TSqlDialect::Oracle);
    // Even a block with a commit inside has to stay one step here. QCOMPARE leaves the function
    // when it fails, so front() is not reached on a plan of another size.
    QCOMPARE(plan.steps.size(), 1u);
    const TPlannedStep &step = plan.steps.front();
    QCOMPARE(step.kind, TPlannedStep::Statement);
    QCOMPARE(step.text, text);
    QVERIFY(step.namedBinding);
    // The name is the normalised form that declarations use, while the spelling is what stands in
    // the text. Oracle binds by the spelling, so that has to be found in the text literally.
    for (const TPlaceholder &p : step.placeholders) {
        QVERIFY2(declared.contains(p.name), qPrintable(p.name));
        QVERIFY(text.contains(p.spelling));
    }
    // A variable used twice gives two placeholders but has one declaration, so repeats go before
    // counting. As each bound name was found among the declared ones above, equal counts also show
    // that no declared variable is left unused.
    QStringList bound = names(step);
    bound.removeDuplicates();
    QCOMPARE(bound.size(), declared.size());
}

void TestDbStatements::blocksBecomeTheirStatements_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TSqlDialect>("dialect");
    QTest::addColumn<bool>("block");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("firstStepNames");

    const QString day = ResetForDayInsStatement().lines.join(u'\n');
    // SQLite gets the sequence value through a placeholder of its own, first in the list because
    // IDDay is the first value. The text has four question marks, so four names are expected.
    QTest::newRow("day total, sqlite") << day << TSqlDialect::SQLite << true
        << QStringList{"Insert into  ResetForDay (IDDay,NTIRV,ResetForTheDay,Date1 ) values \n\t\t(?, ?, ?, ?)", "<commit>"}
        << QStringList{"seq:SEQResetForDay", ":NTIRV", ":RESETFORTHEDAY", ":DATE1"};
    // PostgreSQL draws the number itself through nextval in the text. The same block therefore has
    // one question mark and one name fewer than on SQLite.
    QTest::newRow("day total, postgresql") << day << TSqlDialect::PostgreSQL << true
        << QStringList{"Insert into  ResetForDay (IDDay,NTIRV,ResetForTheDay,Date1 ) values \n\t\t(nextval('SEQResetForDay'), ?, ?, ?)", "<commit>"}
        << QStringList{":NTIRV", ":RESETFORTHEDAY", ":DATE1"};
    // Names follow the question marks from left to right. :NTIRV comes last because the where
    // clause does, and binding by position would put values in the wrong columns if this order
    // changed.
    QTest::newRow("update, postgresql") << LatestRowUpdateStatement().lines.join(u'\n') << TSqlDialect::PostgreSQL << true
        << QStringList{"update CURRENTDATA35S set CURRENTRESET = ?,\n      Resetfrombeginningofday = ?,\n"
                       "      Resetfrombeginningofmonth= ?,\n      DATECURRENT = ?\n      where IDCURRENT = ?", "<commit>"}
        << QStringList{":VAR1", ":VAR2", ":VAR3", ":VAR4", ":NTIRV"};
    QTest::newRow("look-up") << LatestRowLookUpStatement().lines.join(u'\n') << TSqlDialect::SQLite << false
        << QStringList{"Select * from CURRENTDATA35S where IDCurrent=?"} << QStringList{":NTIRV"};
    QTest::newRow("select with empty lines") << SelectStatements().front().lines.join(u'\n') << TSqlDialect::PostgreSQL << false
        << QStringList{"Select * from CurrentData  where NTIRV = -1"} << QStringList{};
    // Five inner statements give four steps: null; leaves nothing behind, and COMMIT WORK counts
    // as a plain commit. Keywords are recognised in either case, and SEQ.NEXTVAL turns into a
    // question mark in the third step.
    QTest::newRow("several steps, rollback, null, END in capitals")
        << "BEGIN\n  delete from TIRV;\n  null;\n  rollback;\n  insert into TIRV (IDTIRV) values (SEQ.NEXTVAL);\n  COMMIT WORK;\nEND;"
        << TSqlDialect::SQLite << true
        << QStringList{"delete from TIRV", "<rollback>", "insert into TIRV (IDTIRV) values (?)", "<commit>"} << QStringList{};
    // The semicolon after the closing end is optional. No commit step is expected either, since
    // the block has none and the planner must not add one.
    QTest::newRow("end without semicolon") << "begin\ndelete from TIRV;\nend" << TSqlDialect::SQLite << true
        << QStringList{"delete from TIRV"} << QStringList{};
    // A semicolon at the end does not make the text a block. It is dropped along with the blanks
    // and the line break around it.
    QTest::newRow("trailing semicolon of one statement") << "select 1;  \n" << TSqlDialect::SQLite << false
        << QStringList{"select 1"} << QStringList{};
    // Only :A is a variable. The double colon is PostgreSQL's cast operator and has to reach the
    // server intact, so :text must not be taken for a second name.
    QTest::newRow("postgresql cast is no variable") << "select :A::text" << TSqlDialect::PostgreSQL << false
        << QStringList{"select ?::text"} << QStringList{":A"};
}

void TestDbStatements::blocksBecomeTheirStatements()
{
    QFETCH(QString, text);
    QFETCH(TSqlDialect, dialect);
    QFETCH(bool, block);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, firstStepNames);
    const TStatementPlan plan = PlanStatement(text, dialect);
    QCOMPARE(plan.block, block);
    QCOMPARE(stepTexts(plan), steps);
    // An empty list means that names are not checked for this row. Only the first step is compared
    // in any case, so the sequence placeholder in the third step of the rollback row shows up
    // through its question mark alone.
    if (!firstStepNames.isEmpty())
        QCOMPARE(names(plan.steps.front()), firstStepNames);
    // SQLite and PostgreSQL plans bind by position, unlike the Oracle plan, so each step must say
    // so, commits and rollbacks included.
    for (const TPlannedStep &step : plan.steps)
        QVERIFY(!step.namedBinding);
}

// Texts the planner has to refuse with EOracleError instead of passing on a part of them. They
// cover PL/SQL beyond a flat list of statements, blocks without a proper end, and literals or
// comments left open.
void TestDbStatements::unsupportedTextsRaise_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("declare") << "declare x number; begin null; end;";
    QTest::newRow("assignment") << "begin\n x := 1;\nend;";
    QTest::newRow("if") << "begin\nif 1 = 1 then null; end if;\nend;";
    QTest::newRow("nested block") << "begin\nbegin null; end;\nend;";
    QTest::newRow("select into") << "begin\nselect 1 into :X from dual;\nend;";
    QTest::newRow("no end") << "begin\ninsert into TIRV (IDTIRV) values (1);\n";
    QTest::newRow("text after end") << "begin\nnull;\nend;\nselect 1";
    // One trailing semicolon is accepted elsewhere, but a second statement after it is not:
    // outside begin and end, a text holds exactly one statement.
    QTest::newRow("two statements") << "delete from TIRV; delete from TIRV";
    // Of the two sequence calls only nextval has a translation, so currval is refused.
    QTest::newRow("currval") << "select SEQCurrentData.currval from dual";
    QTest::newRow("open literal") << "select 'abc from TIRV";
    QTest::newRow("open comment") << "select 1 /* from TIRV";
    // Blanks and line breaks alone raise as well, so a caller does not get a plan without steps.
    QTest::newRow("empty") << "  \n  ";
}

void TestDbStatements::unsupportedTextsRaise()
{
    QFETCH(QString, text);
    // Oracle is not tried here, because it receives the text as written and needs no translation
    // of these forms.
    for (TSqlDialect dialect : {TSqlDialect::SQLite, TSqlDialect::PostgreSQL})
        QVERIFY_THROWS_EXCEPTION(EOracleError, PlanStatement(text, dialect));
}

void TestDbStatements::literalsAndCommentsHoldNoVariables()
{
    // Five of the six names stand where they are not variables: in two literals, a quoted
    // identifier, a line comment and a block comment. The doubled quote in it''s must not end its
    // literal, or :B would count as a variable.
    const QString text = "select ':A', 'it''s :B', \":C\" -- :D\n from T /* :E\n */ where x = :F";
    const TStatementPlan plan = PlanStatement(text, TSqlDialect::PostgreSQL);
    QCOMPARE(names(plan.steps.front()), QStringList{":F"});
    // Each comment is replaced by one blank, so words on both sides stay apart. That gives two
    // blanks before the line break, which is kept, and three between T and where.
    QCOMPARE(plan.steps.front().text, QStringLiteral("select ':A', 'it''s :B', \":C\"  \n from T   where x = ?"));
    QCOMPARE(names(PlanStatement(text, TSqlDialect::Oracle).steps.front()), QStringList{":F"});
}

void TestDbStatements::variableNames()
{
    // Normalising puts the name in capitals and adds a colon only where there is none, so both
    // spellings of NTirv lead to the same variable.
    QCOMPARE(NormalizedVariableName("NTirv"), QStringLiteral(":NTIRV"));
    QCOMPARE(NormalizedVariableName(":NTirv"), QStringLiteral(":NTIRV"));
    QCOMPARE(NormalizedVariableName("VAR1"), QStringLiteral(":VAR1"));
}

// Each expected QVariant carries its type along with its value. The NULL rows give a type without
// a value, since the null has to be bound with the type that the column would otherwise get.
void TestDbStatements::conversions_data()
{
    QTest::addColumn<TBindValue>("value");
    QTest::addColumn<TVariableType>("type");
    QTest::addColumn<TSqlDialect>("dialect");
    QTest::addColumn<QVariant>("expected");

    const auto sqlite = TSqlDialect::SQLite;
    const auto oracle = TSqlDialect::Oracle;
    QTest::newRow("integer") << TBindValue(255) << otInteger << sqlite << QVariant(255);
    QTest::newRow("integer 0 as text") << TBindValue(0) << otString << sqlite << QVariant(QStringLiteral("0"));
    QTest::newRow("integer -7 as text") << TBindValue(-7) << otString << sqlite << QVariant(QStringLiteral("-7"));
    QTest::newRow("integer as float") << TBindValue(3) << otFloat << sqlite << QVariant(3.0);
    // A single goes to a float variable by plain widening. The nearest single to 12.3 is
    // 12.300000190734863 as a double, and it must not be tidied back to 12.3.
    QTest::newRow("single 12.3 widened") << TBindValue(12.3f) << otFloat << sqlite << QVariant(12.300000190734863);
    QTest::newRow("single 0.1 widened") << TBindValue(0.1f) << otFloat << sqlite << QVariant(double(0.1f));
    QTest::newRow("single 12.3 as text") << TBindValue(12.3f) << otString << sqlite << QVariant(QStringLiteral("12.3"));
    QTest::newRow("single 0.1 as text") << TBindValue(0.1f) << otString << sqlite << QVariant(QStringLiteral("0.1"));
    // As text a single keeps at most seven significant digits. The stored value is 1234567.75,
    // which therefore comes out as 1234568, while 12.3 loses its widening noise.
    QTest::newRow("single 1234567.8 as text") << TBindValue(1234567.8f) << otString << sqlite << QVariant(QStringLiteral("1234568"));
    QTest::newRow("single 1e10 as text") << TBindValue(1e10f) << otString << sqlite << QVariant(QStringLiteral("1E+10"));
    QTest::newRow("single -0.5 as text") << TBindValue(-0.5f) << otString << TSqlDialect::PostgreSQL << QVariant(QStringLiteral("-0.5"));
    // Halves round away from zero here; rounding to the nearest even number would give 2.
    QTest::newRow("single 2.5 as integer") << TBindValue(2.5f) << otInteger << sqlite << QVariant(3);
    QTest::newRow("date to the second") << TBindValue(EncodeDateTime(2024, 3, 5, 10, 20, 30)) << otDate << sqlite
                                        << QVariant(QStringLiteral("2024-03-05 10:20:30"));
    // TDateTime counts in days, so 0.4 / 86400 adds four tenths of a second. The fraction must not
    // carry 30 seconds over to 31.
    QTest::newRow("date with 0.4 s rounds down")
        << TBindValue(TDateTime(EncodeDateTime(2024, 3, 5, 10, 20, 30).Val + 0.4 / 86400)) << otDate << sqlite
        << QVariant(QStringLiteral("2024-03-05 10:20:30"));
    // Day 0 stands for no date. The null is a string because SQLite gets its dates as text, while
    // the Oracle row below expects a null QDateTime.
    QTest::newRow("date 0 is NULL") << TBindValue(TDateTime(0)) << otDate << sqlite << QVariant(QMetaType(QMetaType::QString));
    // In much of Europe the clocks went from 02:00 to 03:00 that night, so 02:30 did not exist as
    // local time. UTC has no such gap, and the hour stays as it was.
    QTest::newRow("date on oracle keeps the clock")
        << TBindValue(EncodeDateTime(2024, 3, 31, 2, 30, 0)) << otDate << oracle
        << QVariant(QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC));
    QTest::newRow("date 0 on oracle is NULL") << TBindValue(TDateTime(0)) << otDate << oracle << QVariant(QMetaType(QMetaType::QDateTime));
    QTest::newRow("text unchanged") << TBindValue(QStringLiteral("No Data")) << otString << sqlite << QVariant(QStringLiteral("No Data"));
    QTest::newRow("one blank") << TBindValue(QStringLiteral(" ")) << otString << sqlite << QVariant(QStringLiteral(" "));
    QTest::newRow("text loses carriage returns") << TBindValue(QStringLiteral("a\r\nb\r")) << otString << sqlite << QVariant(QStringLiteral("a\nb"));
    QTest::newRow("text as integer") << TBindValue(QStringLiteral("42")) << otInteger << sqlite << QVariant(42);
    // A value that was never set gives a NULL of the declared type. An empty text is different:
    // for an integer it raises, as a row of conversionsThatRaise shows.
    QTest::newRow("unset integer is NULL") << TBindValue() << otInteger << sqlite << QVariant(QMetaType(QMetaType::Int));
}

void TestDbStatements::conversions()
{
    QFETCH(TBindValue, value);
    QFETCH(TVariableType, type);
    QFETCH(TSqlDialect, dialect);
    QFETCH(QVariant, expected);
    const QVariant bound = ConvertBindValue(value, type, dialect, TOraclePreferences());
    // Null state and type are checked apart from the value, because QVariant's equality accepts
    // numbers of different types: QVariant(3) equals QVariant(3.0).
    QCOMPARE(bound.isNull(), expected.isNull());
    QCOMPARE(bound.metaType(), expected.metaType());
    if (expected.typeId() == QMetaType::Double) {
        // Bit for bit, not QCOMPARE's fuzzy comparison.
        const double a = bound.toDouble(), b = expected.toDouble();
        QVERIFY2(std::memcmp(&a, &b, sizeof a) == 0, qPrintable(QString::number(a, 'g', 17)));
    } else {
        QCOMPARE(bound, expected);
    }
    // QDateTime equality compares moments, so a local time for the same moment would pass the
    // comparison above. The time specification has to be checked by itself.
    if (expected.typeId() == QMetaType::QDateTime && !expected.isNull())
        QCOMPARE(bound.toDateTime().timeSpec(), Qt::UTC);
}

void TestDbStatements::conversionsThatRaise_data()
{
    QTest::addColumn<TBindValue>("value");
    QTest::addColumn<TVariableType>("type");
    QTest::newRow("bad text as integer") << TBindValue(QStringLiteral("12a")) << otInteger;
    QTest::newRow("empty text as integer") << TBindValue(QString()) << otInteger;
    QTest::newRow("bad text as float") << TBindValue(QStringLiteral("x")) << otFloat;
    // Text is not parsed as a date, even in the year-month-day order that SQLite dates are written
    // in.
    QTest::newRow("text as date") << TBindValue(QStringLiteral("2024-01-01")) << otDate;
    QTest::newRow("date as integer") << TBindValue(TDateTime(1.5)) << otInteger;
    // A date is written as text only when the variable is declared otDate; otString does not
    // format it.
    QTest::newRow("date as text") << TBindValue(TDateTime(1.5)) << otString;
    QTest::newRow("infinite single as text") << TBindValue(std::numeric_limits<float>::infinity()) << otString;
    QTest::newRow("nan as text") << TBindValue(std::numeric_limits<float>::quiet_NaN()) << otString;
    // 3e9 is above 2147483647, the largest int, so it has to raise instead of wrapping round.
    QTest::newRow("huge single as integer") << TBindValue(3e9f) << otInteger;
    QTest::newRow("date beyond year 9999") << TBindValue(TDateTime(3e6)) << otDate;
    QTest::newRow("nan date") << TBindValue(TDateTime(std::numeric_limits<double>::quiet_NaN())) << otDate;
}

void TestDbStatements::conversionsThatRaise()
{
    QFETCH(TBindValue, value);
    QFETCH(TVariableType, type);
    QVERIFY_THROWS_EXCEPTION(EOracleError, ConvertBindValue(value, type, TSqlDialect::SQLite, TOraclePreferences()));
}

// Oracle's client reads numbers in the user's national format; SQLite and PostgreSQL
// read only a point, whatever the locale.
void TestDbStatements::oracleTextUsesTheUsersSeparator()
{
    // States the precondition first: without the comma set up in main, the Oracle case below would
    // prove nothing.
    QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
    const TOraclePreferences preferences;
    QCOMPARE(ConvertBindValue(12.3f, otString, TSqlDialect::Oracle, preferences), QVariant(QStringLiteral("12,3")));
    QCOMPARE(ConvertBindValue(12.3f, otString, TSqlDialect::SQLite, preferences), QVariant(QStringLiteral("12.3")));
    QCOMPARE(ConvertBindValue(12.3f, otString, TSqlDialect::PostgreSQL, preferences), QVariant(QStringLiteral("12.3")));
    // Reading differs from writing: a text for a float variable may carry the user's comma even on
    // SQLite, and 2,5 is bound as the number 2.5.
    QCOMPARE(ConvertBindValue(QStringLiteral("2,5"), otFloat, TSqlDialect::SQLite, preferences), QVariant(2.5));
}

// A port of -1 means that the alias names none, and an empty host that the backend has none. The
// backend travels as an int, so its enum needs no metatype declaration.
void TestDbStatements::aliases_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<int>("backend");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("sqlite relative") << "sqlite:qort.db" << int(TDatabaseAlias::SQLite) << "qort.db" << "" << -1;
    // The scheme is recognised in any case, while the path after it keeps its leading slash.
    QTest::newRow("sqlite absolute") << "SQLite:/var/lib/qort.db" << int(TDatabaseAlias::SQLite) << "/var/lib/qort.db" << "" << -1;
    QTest::newRow("postgresql tcp") << "postgresql://127.0.0.1:5433/qort" << int(TDatabaseAlias::PostgreSQL) << "qort" << "127.0.0.1" << 5433;
    QTest::newRow("postgresql no port") << "postgresql://db.plant/qort" << int(TDatabaseAlias::PostgreSQL) << "qort" << "db.plant" << -1;
    // Slashes in a socket directory have to be written %2F, or the first would end the host part.
    // Decoding gives /tmp/pg.
    QTest::newRow("postgresql socket") << "postgresql://%2Ftmp%2Fpg:5433/qort" << int(TDatabaseAlias::PostgreSQL) << "qort" << "/tmp/pg" << 5433;
    QTest::newRow("postgresql ipv6") << "postgresql://[::1]:5433/qort" << int(TDatabaseAlias::PostgreSQL) << "qort" << "::1" << 5433;
    QTest::newRow("odbc") << "odbc:QortDsn" << int(TDatabaseAlias::Odbc) << "QortDsn" << "" << -1;
    // An alias without a known scheme is taken whole as an Oracle net service name.
    QTest::newRow("oracle net service") << "ORCL" << int(TDatabaseAlias::Oracle) << "ORCL" << "" << -1;
}

void TestDbStatements::aliases()
{
    QFETCH(QString, alias);
    QFETCH(int, backend);
    QFETCH(QString, database);
    QFETCH(QString, host);
    QFETCH(int, port);
    const TDatabaseAlias parsed = ParseDatabaseAlias(alias);
    QCOMPARE(int(parsed.backend), backend);
    QCOMPARE(parsed.database, database);
    QCOMPARE(parsed.host, host);
    QCOMPARE(parsed.port, port);

    // These do not depend on the row and are tried again with each one. They include a port above
    // 65535, a port that is no number, missing database names and a user name in the address. The
    // empty alias raises too instead of counting as an Oracle name.
    for (const char *bad : {"sqlite:", "postgresql://host:99999/qort", "postgresql://host/", "postgresql://host:x/qort",
                            "postgresql://u@host/qort", "odbc:", ""})
        QVERIFY_THROWS_EXCEPTION(EOracleError, ParseDatabaseAlias(QString::fromLatin1(bad)));
}

// Written out in place of Qt's ready-made main so that LC_ALL is set before the application object
// exists and a test asks for the system locale. LC_ALL overrides LANG and LC_NUMERIC, so the
// caller's own settings do not matter.
int main(int argc, char *argv[])
{
    // The Russian separator for the Oracle case; Qt's own locale data needs no
    // generated system locale.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    QCoreApplication app(argc, argv);
    TestDbStatements test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_db_statements.moc"
