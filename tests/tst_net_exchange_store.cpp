// Replies from the module's connection to the rows and log lines they give: every
// flag pair, valid and invalid dates, the gate, writes that fail, and replies
// that arrive in pieces or together. On SQLite and, when configured, PostgreSQL.

#include "scratchdatabase.h"
#include "support/modulelink.h"
#include "support/program.h"
#include "support/qorttest.h"
#include "support/readonlydatabase.h"

#include <QLocale>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace {

using Backend = ScratchDatabase::Backend;
// The data functions make one set of rows for each of these; QORT_REQUIRE_BACKEND in the test then
// deals with a back end that is not configured.
const QList<Backend> kBackends{ScratchDatabase::SQLite, ScratchDatabase::PostgreSQL};

// A decimal written with "." as the log writes it on this system.
QString dec(QString text) { return text.replace(u'.', QLocale::system().decimalPoint()); }

// A stored value as the tests compare it: doubles to their last bit.
QString cell(const QVariant &v)
{
    // Tested before the type, because a null variant can still carry one and would otherwise come
    // out as 0 or as empty text.
    if (v.isNull())
        return QStringLiteral("NULL");
    // All number types go through one format, so a column that one driver gives as an integer and
    // another as a double compares equal: both 7 and 7.0 become "7". Seventeen digits are enough
    // to tell any two doubles apart.
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(v.toDouble(), 'g', 17);
    default:
        return v.toString();
    }
}

// What a float column keeps of a single: its exact value.
QString exact(float value) { return QString::number(static_cast<double>(value), 'g', 17); }
// What a total's column keeps: the single's text with seven digits, read as a number.
QString asTotal(float value) { return QString::number(QString::number(double(value), 'g', 7).toDouble(), 'g', 17); }

// One string for each row, its cells joined by "|" as row() joins them, so that a whole table
// compares with a list of expected texts in one step.
struct Tables
{
    QStringList current, latest, day, month;
};

// The date and time of a ReplyFrame that is given none. The year byte counts from 1900, so 106 is
// 2006.
const QString kDate = QStringLiteral("2006-03-05 07:04:09");

QString row(const QStringList &cells) { return cells.join(u'|'); }

QByteArray frameBytes(const TPacket &frame) { return QByteArray(reinterpret_cast<const char *>(frame.Bytes), PacketSize); }

// The reply of meter n, told apart from the others by its values and its day.
QByteArray readingOf(int n)
{
    // For n = 2 the values are 2.5, 3.5 and 4.5 and the date is 2 March 2006. As n is also the
    // day, it has to be from 1 to 31 for the frame to decode.
    return frameBytes(ReplyFrame(n, 0, 0, float(n) + 0.5f, float(n) + 1.5f, float(n) + 2.5f, 106, 3, n));
}

// Bytes that hold nothing like the start of a frame.
QByteArray stray(int count)
{
    QByteArray b(count, Qt::Uninitialized);
    // The product is reduced before 1 is added, so the bytes run 1, 38, 75, 112, 149 and so on,
    // always from 1 to 250. They are the same in every run, and a shorter result is the beginning
    // of a longer one.
    for (int i = 0; i < count; ++i)
        b[i] = char(1 + i * 37 % 250);
    return b;
}

} // namespace

// Lets a Backend be the type of a test data column. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Backend)

class MeteringStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(WaitForSystemTray());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    // Runs after each data row, also after one that failed. The order is the reverse of start():
    // the module's connection goes first, then the program, and the database last, when neither
    // uses it any more.
    void cleanup()
    {
        m_module.reset();
        m_program.reset();
        m_db.reset();
    }

    void reply_data();
    void reply();
    void laterReadingUpdatesTheLatestRow_data() { backends(); }
    void laterReadingUpdatesTheLatestRow();
    void failedDayTotalDoesNotStopTheMonthTotal_data() { backends(); }
    void failedDayTotalDoesNotStopTheMonthTotal();
    void failedHistoryInsertKeepsTheUpdatedLatestRow_data() { backends(); }
    void failedHistoryInsertKeepsTheUpdatedLatestRow();
    void valuesThatAreNotFiniteAreNotScreened_data() { backends(); }
    void valuesThatAreNotFiniteAreNotScreened();
    void gate_data();
    void gate();
    void replyInPieces_data();
    void replyInPieces();
    void twoRepliesInOneSegment();
    void theStreamGetsBackInStepAfterAFrameThatDoesNotDecode_data();
    void theStreamGetsBackInStepAfterAFrameThatDoesNotDecode();
    void connectionWithoutTheModuleMarkIsIgnored();
    void aSessionThatCannotWriteIsReplacedAtTheNextLogon_data() { backends(); }
    void aSessionThatCannotWriteIsReplacedAtTheNextLogon();

private:
    void backends();
    // The program logged on to a fresh database, its link open with the module
    // connected in; beforeLogon is done to the database first.
    void start(Backend backend, const std::function<void(const ScratchDatabase &)> &beforeLogon = nullptr);
    Tables tables() const;
    // The lines added since the last markLog(). Comparing them as a whole also catches a line too
    // many.
    QStringList newLog() const { return LogMessages().mid(m_logStart); }
    void markLog() { m_logStart = LogMessages().size(); }

    ScratchDir m_dir;
    // These three are filled by start() in this order and released by cleanup() in the opposite
    // one; they are null between tests.
    std::unique_ptr<ScratchDatabase> m_db;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<ReplySource> m_module;
    qsizetype m_logStart = 0;
};

// The whole data function of the tests that vary only the back end. Each of them fetches the
// column by the name "backend".
void MeteringStoreTest::backends()
{
    QTest::addColumn<Backend>("backend");
    for (Backend b : kBackends)
        QTest::newRow(ScratchDatabase::BackendName(b)) << b;
}

void MeteringStoreTest::start(Backend backend, const std::function<void(const ScratchDatabase &)> &beforeLogon)
{
    // Meters 7 and 12 are in the database's meter table; most replies in these tests come from one
    // of them.
    m_db = std::make_unique<ScratchDatabase>(backend, QList<int>{7, 12});
    // Has to run before the logon, because what it changes may be fixed in a session at the moment
    // the session opens.
    if (beforeLogon)
        beforeLogon(*m_db);
    m_program = std::make_unique<Program>();
    FormMain->DbName = m_db->Alias;
    FormMain->DbUser = m_db->User;
    FormMain->DbPassword = m_db->Password;
    QVERIFY(FormMain->ConnectDatabase());
    QCOMPARE(FormMain->DbConnected, 1);
    m_module = std::make_unique<ReplySource>();
    QVERIFY(m_module->Connect());
    // Set by hand, as no link is opened here; with 0 the program drops each reply without storing
    // it, as the gate test shows.
    FormMain->LinkOpen = 1;
    // Leaves the logon's own lines out of what newLog() returns.
    markLog();
}

Tables MeteringStoreTest::tables() const
{
    // Runs one query and turns its rows into text through cell(), so that the expected rows can be
    // written the same way for both back ends.
    const auto read = [this](const char *statement) {
        QStringList rows;
        for (const QVariantList &r : m_db->Rows(QString::fromLatin1(statement))) {
            QStringList cells;
            for (const QVariant &v : r)
                cells << cell(v);
            rows << row(cells);
        }
        return rows;
    };
    Tables t;
    // IDCURRENT numbers the history rows here, so sorting by it gives the order in which they were
    // stored. In the table of latest values the column of the same name holds the meter number.
    t.current = read("SELECT NTIRV, CURRENTRESET, RESETFROMBEGINNINGOFDAY, RESETFROMBEGINNINGOFMONTH, DATECURRENT, "
                     "Notes FROM CurrentData ORDER BY IDCURRENT");
    t.latest = read("SELECT IDCURRENT, IPTirv, CURRENTRESET, Resetfrombeginningofday, Resetfrombeginningofmonth, "
                    "DATECURRENT FROM CURRENTDATA35S ORDER BY IDCURRENT");
    t.day = read("SELECT NTIRV, RESETFORTHEDAY, DATE1 FROM ResetForDay ORDER BY IDDAY");
    t.month = read("SELECT NTIRV, RESETFORTHEMONTH, DATE1 FROM ResetForMonth ORDER BY IDMONTH");
    return t;
}

void MeteringStoreTest::reply_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QStringList>("latest");
    QTest::addColumn<QStringList>("day");
    QTest::addColumn<QStringList>("month");
    QTest::addColumn<bool>("valid");

    const auto bytes = [](const TPacket &p) { return QByteArray(reinterpret_cast<const char *>(p.Bytes), PacketSize); };
    const float c = 12.3f, d = 0.1f, m = 1234.5678f;
    // The log shows a single widened to a double with 15 significant digits, so the part that a
    // single cannot hold exactly becomes visible: 0.1 turns into 0.100000001490116.
    const QString C = dec("12.3000001907349"), D = dec("0.100000001490116"), M = dec("1234.56774902344");
    const QString reading = QStringLiteral("Получены текущие данные от прибора №7 - Норма | ") + C + " | " + D + " | "
        + M + " |";
    // Both lines for totals show the day and the month value, whichever of the two is stored; the
    // current value does not appear.
    const QString dayLine =
        QStringLiteral("Занесена информация о суточном учете по прибору № 12 | ") + D + " | " + M + " |";
    const QString monthLine =
        QStringLiteral("Занесена информация о месячном учете по прибору № 12 | ") + D + " | " + M + " |";
    // The blank in the last cell is the Notes text of a normal reading.
    const QString currentRow = row({"7", exact(c), exact(d), exact(m), kDate, " "});
    // The "0" is what the address column gets when a meter's first reading creates its row.
    const QString latestRow = row({"7", "0", exact(c), exact(d), exact(m), kDate});
    // A day total stores only the day value and a month total only the month value. Both pass
    // through seven digits, so 1234.5678f is kept as 1234.568, while the tables of readings keep
    // the single exactly.
    const QString dayRow = row({"12", asTotal(d), kDate});
    const QString monthRow = row({"12", asTotal(m), kDate});
    const QStringList none;
    // The two lines of any reply whose date does not decode. Its flags and values then play no
    // part.
    const QStringList badDate{QStringLiteral("      !!! Принятая от прибора дата недостоверна!"),
                              QStringLiteral("   !!!Ошибка чтения Ip пакета")};

    for (Backend b : kBackends) {
        const auto name = [b](const char *what) {
            return QByteArray(ScratchDatabase::BackendName(b)) + ": " + what;
        };
        QTest::newRow(name("current reading (0, 0)"))
            << b << bytes(ReplyFrame(7, 0, 0, c, d, m)) << QStringList{reading} << QStringList{currentRow}
            << QStringList{latestRow} << none << none << true;
        QTest::newRow(name("day total (1, 0)")) << b << bytes(ReplyFrame(12, 1, 0, c, d, m)) << QStringList{dayLine}
                                                << none << none << QStringList{dayRow} << none << true;
        // A flag of 1 alone asks for a total. The 2 beside it, here and in the (2, 1) row, adds
        // nothing.
        QTest::newRow(name("day total (1, 2)")) << b << bytes(ReplyFrame(12, 1, 2, c, d, m)) << QStringList{dayLine}
                                                << none << none << QStringList{dayRow} << none << true;
        QTest::newRow(name("month total (0, 1)"))
            << b << bytes(ReplyFrame(12, 0, 1, c, d, m)) << QStringList{monthLine} << none << none << none
            << QStringList{monthRow} << true;
        QTest::newRow(name("month total (2, 1)"))
            << b << bytes(ReplyFrame(12, 2, 1, c, d, m)) << QStringList{monthLine} << none << none << none
            << QStringList{monthRow} << true;
        QTest::newRow(name("both totals (1, 1)"))
            << b << bytes(ReplyFrame(12, 1, 1, c, d, m)) << QStringList{dayLine, monthLine} << none << none
            << QStringList{dayRow} << QStringList{monthRow} << true;
        // The values still go into the history, marked "No Data", but the latest row is left alone
        // and the log line shows no numbers.
        QTest::newRow(name("no data (2, 2)"))
            << b << bytes(ReplyFrame(7, 2, 2, c, d, m))
            << QStringList{QStringLiteral("Получены текущие данные от прибора №7 - Нет данных")}
            << QStringList{row({"7", exact(c), exact(d), exact(m), kDate, "No Data"})} << none << none << none << true;
        // Pairs with no meaning for storing: the frame decodes and counts as a valid reply, yet it
        // leaves neither a row nor a line.
        for (auto [df, mf] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{3, 3}, std::pair{-1, 0}})
            QTest::newRow(name(qPrintable(QStringLiteral("nothing (%1, %2)").arg(df).arg(mf))))
                << b << bytes(ReplyFrame(7, df, mf, c, d, m)) << none << none << none << none << none << true;

        // 104 gives the leap year 2004. The values 2.5, -0.5 and 0 are exact in binary, so they
        // show no further digits in the log.
        QTest::newRow(name("29 Feb 2004 decodes"))
            << b << bytes(ReplyFrame(7, 0, 0, 2.5f, -0.5f, 0, 104, 2, 29, 23, 59, 59))
            << QStringList{QStringLiteral("Получены текущие данные от прибора №7 - Норма | 2") + dec(".5") + " | -0"
                           + dec(".5") + " | 0 |"}
            << QStringList{row({"7", "2.5", "-0.5", "0", "2004-02-29 23:59:59", " "})}
            << QStringList{row({"7", "0", "2.5", "-0.5", "0", "2004-02-29 23:59:59"})} << none << none << true;
        // Each value lies exactly halfway between two texts of 15 digits: the log
        // rounds it away from zero, as the runtime's general format does.
        const float hc = 917.7935791015625f, hd = -2.103179931640625f, hm = 3812.302001953125f;
        // The first value is 917.7935791015625: rounding to the even digit would end in 562, and
        // the log has to end in 563. The other two likewise end in 063 and 313, not 062 and 312;
        // the negative one shows that halves move away from zero and not upwards.
        QTest::newRow(name("values halfway between two texts"))
            << b << bytes(ReplyFrame(7, 0, 0, hc, hd, hm))
            << QStringList{QStringLiteral("Получены текущие данные от прибора №7 - Норма | ") + dec("917.793579101563")
                           + " | " + dec("-2.10317993164063") + " | " + dec("3812.30200195313") + " |"}
            << QStringList{row({"7", exact(hc), exact(hd), exact(hm), kDate, " "})}
            << QStringList{row({"7", "0", exact(hc), exact(hd), exact(hm), kDate})} << none << none << true;
        // The same day one year after the leap year, so only the calendar check can refuse it;
        // each byte by itself is in range.
        QTest::newRow(name("29 Feb 2005 does not"))
            << b << bytes(ReplyFrame(7, 0, 0, c, d, m, 105, 2, 29)) << badDate << none << none << none << none
            << false;
        // 0xF7 read as a signed byte is -9. Both flags ask for a total, but the date is judged
        // first, so nothing is stored.
        QTest::newRow(name("negative hour byte"))
            << b << bytes(ReplyFrame(7, 1, 1, c, d, m, 106, 3, 5, 0xF7)) << badDate << none << none << none << none
            << false;
        // The year byte is signed: 255 is -1, which makes the date 30 December 1899 at midnight.
        // That is the zero of a TDateTime, and it goes into the tables as NULL while the reading
        // is stored and logged as usual.
        QTest::newRow(name("zero date is stored as NULL"))
            << b << bytes(ReplyFrame(7, 0, 0, c, d, m, 255, 12, 30, 0, 0, 0)) << QStringList{reading}
            << QStringList{row({"7", exact(c), exact(d), exact(m), "NULL", " "})}
            << QStringList{row({"7", "0", exact(c), exact(d), exact(m), "NULL"})} << none << none << true;
        // 127 is the largest signed year byte, so 2027 is the last year a frame can carry. The
        // meter byte is unsigned: 255 stays 255.
        QTest::newRow(name("meter 255 in 2027"))
            << b << bytes(ReplyFrame(255, 1, 0, c, d, m, 127, 1, 2, 3, 4, 5))
            << QStringList{QStringLiteral("Занесена информация о суточном учете по прибору № 255 | ") + D + " | " + M
                           + " |"}
            << none << none << QStringList{row({"255", asTotal(d), "2027-01-02 03:04:05"})} << none << true;
        // 200 as a signed byte is -56, and 1900 - 56 is 1844. The date is a real one, so it is
        // stored as it stands.
        QTest::newRow(name("a year before 1900"))
            << b << bytes(ReplyFrame(12, 0, 1, c, d, m, 200, 1, 1, 18, 0, 5)) << QStringList{monthLine} << none
            << none << none << QStringList{row({"12", asTotal(m), "1844-01-01 18:00:05"})} << true;
    }
}

void MeteringStoreTest::reply()
{
    QFETCH(Backend, backend);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, log);
    QFETCH(bool, valid);
    QORT_REQUIRE_BACKEND(backend);
    start(backend);
    QCOMPARE(FormMain->NoValidReply, 1); // set by the logon

    // A bad reply leaves its end mark waiting: it may be the start of a next frame.
    QVERIFY(m_module->Send(frame, valid ? 0 : 2));
    QCOMPARE(newLog(), log);
    const Tables t = tables();
    // QTEST fetches the expected list from the column of that name, which is why these four are
    // not among the QFETCH lines.
    QTEST(t.current, "current");
    QTEST(t.latest, "latest");
    QTEST(t.day, "day");
    QTEST(t.month, "month");
    // A valid reply clears the flag that the logon set; a bad one leaves it and raises LinkFault
    // instead.
    QCOMPARE(FormMain->NoValidReply, valid ? 0 : 1);
    QCOMPARE(FormMain->LinkFault, valid ? 0 : 1);
    QCOMPARE(FormMain->DbFault, 0);
    // A bad reply is no tear-down.
    QCOMPARE(FormMain->DbConnected, 1);
    QCOMPARE(FormMain->LinkOpen, 1);
}

void MeteringStoreTest::laterReadingUpdatesTheLatestRow()
{
    QFETCH(Backend, backend);
    QORT_REQUIRE_BACKEND(backend);
    start(backend);
    QVERIFY(m_module->Send(ReplyFrame(7, 0, 0, 1.5f, 2.5f, 3.5f)));
    // An address that no reply carries. If the next reading replaced the row instead of updating
    // it, or wrote this column, the address would be gone.
    m_db->Rows(QStringLiteral("UPDATE CURRENTDATA35S SET IPTirv = '10.0.0.9'"));
    QVERIFY(m_module->Send(ReplyFrame(7, 0, 0, 0.37f, 4.0f, 5.0f, 106, 3, 6, 8, 0, 0)));

    const Tables t = tables();
    // Still a single row for the meter, with the second reading's values and date, while the
    // history keeps both readings.
    QCOMPARE(t.latest, QStringList{row({"7", "10.0.0.9", exact(0.37f), "4", "5", "2006-03-06 08:00:00"})});
    QCOMPARE(t.current, (QStringList{row({"7", "1.5", "2.5", "3.5", kDate, " "}),
                                     row({"7", exact(0.37f), "4", "5", "2006-03-06 08:00:00", " "})}));
    QCOMPARE(newLog().size(), 2);
    QCOMPARE(FormMain->DbFault, 0);
}

void MeteringStoreTest::failedDayTotalDoesNotStopTheMonthTotal()
{
    QFETCH(Backend, backend);
    QORT_REQUIRE_BACKEND(backend);
    start(backend);
    // With its table gone the insert of the day total fails, while the month's table still takes
    // rows.
    m_db->Rows(QStringLiteral("DROP TABLE ResetForDay"));
    // The flags (1, 1) ask for both totals in one reply; the day total is tried first.
    QVERIFY(m_module->Send(ReplyFrame(12, 1, 1, 2.5f, 0.1f, 7.0f)));

    const QString D = dec("0.100000001490116");
    QCOMPARE(newLog(), (QStringList{QStringLiteral("Ошибка занесения данных за сутки прибора № 12 | ") + D + " | ",
                                    QStringLiteral("Занесена информация о месячном учете по прибору № 12 | ") + D
                                        + " | 7 |"}));
    const auto months = [this] {
        return m_db->Value(QStringLiteral("SELECT COUNT(*) FROM ResetForMonth WHERE RESETFORTHEMONTH = 7")).toInt();
    };
    QCOMPARE(months(), 1);
    // The month total that went in afterwards does not clear the fault of the day total.
    QCOMPARE(FormMain->DbFault, 1);

    // Until the next logon every reply is dropped without a line.
    markLog();
    QVERIFY(m_module->Send(ReplyFrame(12, 0, 1, 2.5f, 0.1f, 8.0f)));
    QCOMPARE(newLog(), QStringList());
    // Still 1: DbFault closes the gate, so the second month total did not reach the database.
    QCOMPARE(m_db->Value(QStringLiteral("SELECT COUNT(*) FROM ResetForMonth")).toInt(), 1);
}

void MeteringStoreTest::failedHistoryInsertKeepsTheUpdatedLatestRow()
{
    QFETCH(Backend, backend);
    QORT_REQUIRE_BACKEND(backend);
    start(backend);
    QVERIFY(m_module->Send(ReplyFrame(7, 0, 0, 1.5f, 2.5f, 3.5f)));
    // Renamed only after the first reading, so the meter already has a latest row to update, and
    // the stored history stays countable under the new name.
    m_db->Rows(QStringLiteral("ALTER TABLE CurrentData RENAME TO CurrentDataAway"));
    markLog();
    QVERIFY(m_module->Send(ReplyFrame(7, 0, 0, 9.5f, 8.5f, 7.5f, 106, 3, 6)));

    // The latest row is written before the history row. When the history insert fails, the update
    // before it is kept, which the query below shows.
    QCOMPARE(newLog(), QStringList{QStringLiteral("Ошибка занесения текущих данных прибора №7")});
    QCOMPARE(FormMain->DbFault, 1);
    const QList<QVariantList> latest =
        m_db->Rows(QStringLiteral("SELECT CURRENTRESET, Resetfrombeginningofday, Resetfrombeginningofmonth, DATECURRENT "
                                  "FROM CURRENTDATA35S"));
    QCOMPARE(latest.size(), 1);
    // The date cell carries 07:04:09, the time of day that ReplyFrame uses when only the date is
    // given.
    QCOMPARE(cell(latest[0][0]) + "|" + cell(latest[0][1]) + "|" + cell(latest[0][2]) + "|" + cell(latest[0][3]),
             QStringLiteral("9.5|8.5|7.5|2006-03-06 07:04:09"));
    // Just the first reading: the failed insert went neither here nor anywhere else.
    QCOMPARE(m_db->Value(QStringLiteral("SELECT COUNT(*) FROM CurrentDataAway")).toInt(), 1);
}

void MeteringStoreTest::valuesThatAreNotFiniteAreNotScreened()
{
    QFETCH(Backend, backend);
    QORT_REQUIRE_BACKEND(backend);
    start(backend);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QVERIFY(m_module->Send(ReplyFrame(7, 0, 0, nan, inf, -inf)));
    // The log writes these values in capitals, with a sign for the negative infinity, and the line
    // is that of a normal reading.
    QCOMPARE(newLog(), QStringList{QStringLiteral("Получены текущие данные от прибора №7 - Норма | NAN | INF | -INF |")});
    QCOMPARE(m_db->Value(QStringLiteral("SELECT COUNT(*) FROM CurrentData")).toInt(), 1);
    QCOMPARE(FormMain->DbFault, 0);

    // A total is bound as text, which a value that is not a number does not give.
    markLog();
    QVERIFY(m_module->Send(ReplyFrame(12, 1, 0, 1.0f, nan, 2.0f)));
    // The failure line for a day total shows the day value alone and ends after its separator.
    QCOMPARE(newLog(), QStringList{QStringLiteral("Ошибка занесения данных за сутки прибора № 12 | NAN | ")});
    QCOMPARE(FormMain->DbFault, 1);
}

void MeteringStoreTest::gate_data()
{
    QTest::addColumn<QString>("flag");
    // The value that replaces the one start() left. There the link is open, the database connected
    // and no fault set, so each row changes one condition only.
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("stored");
    QTest::newRow("LinkFault 1") << "LinkFault" << 1 << false;
    QTest::newRow("LinkOpen 0") << "LinkOpen" << 0 << false;
    QTest::newRow("DbConnected 0") << "DbConnected" << 0 << false;
    QTest::newRow("DbFault 1") << "DbFault" << 1 << false;
    QTest::newRow("PollRunning 0 is not tested") << "PollRunning" << 0 << true;
    QTest::newRow("PollFault 1 is not tested") << "PollFault" << 1 << true;
}

void MeteringStoreTest::gate()
{
    QFETCH(QString, flag);
    QFETCH(int, value);
    QFETCH(bool, stored);
    start(ScratchDatabase::SQLite);
    // Raised first, so that the row which sets it to 0 really changes something.
    FormMain->PollRunning = 1;
    // The flags and the names below are matched by position, so a new flag goes into both lists at
    // the same place. A name in the data has to be one of these, as indexOf gives -1 for any
    // other.
    std::uint8_t *flags[] = {&FormMain->LinkFault, &FormMain->LinkOpen, &FormMain->DbConnected, &FormMain->DbFault,
                             &FormMain->PollRunning, &FormMain->PollFault};
    const QStringList names{"LinkFault", "LinkOpen", "DbConnected", "DbFault", "PollRunning", "PollFault"};
    *flags[names.indexOf(flag)] = static_cast<std::uint8_t>(value);

    QVERIFY(m_module->Send(ReplyFrame(7, 0, 0, 1.5f, 2.5f, 3.5f)));
    QCOMPARE(newLog().size(), stored ? 1 : 0);
    QCOMPARE(tables().current.size(), stored ? 1 : 0);
    QCOMPARE(FormMain->NoValidReply, 0); // a valid reply counts whether or not it is stored
}

void MeteringStoreTest::replyInPieces_data()
{
    // The sizes of the segments in which a stream of two 32-byte frames is sent. They need not use
    // all of it: 20 + 12 and 32 single bytes send the first frame only, 48 + 16 send both.
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("two segments") << QList<int>{20, 12};
    QTest::newRow("byte by byte") << QList<int>(32, 1);
    QTest::newRow("a frame and a half, then the rest") << QList<int>{48, 16};
}

void MeteringStoreTest::replyInPieces()
{
    QFETCH(QList<int>, pieces);
    start(ScratchDatabase::SQLite);
    // An earlier reply leaves its bytes in the buffer: a part of the next must
    // not be decoded with them.
    QVERIFY(m_module->Send(ReplyFrame(7, 0, 0, 1.5f, 2.5f, 3.5f)));
    markLog();

    // Meter, values and date differ from those of the earlier reply, so a row decoded from a mix
    // of old and new bytes would show in the comparison.
    const TPacket first = ReplyFrame(12, 0, 0, 9.5f, 8.5f, 7.5f, 106, 3, 6);
    const TPacket second = ReplyFrame(7, 0, 0, 4.5f, 5.5f, 6.5f, 106, 3, 7);
    const QByteArray stream = QByteArray(reinterpret_cast<const char *>(first.Bytes), PacketSize)
        + QByteArray(reinterpret_cast<const char *>(second.Bytes), PacketSize);
    qsizetype at = 0;
    for (int size : pieces) {
        QVERIFY(m_module->Send(stream.mid(at, size)));
        at += size;
        // One line for each complete frame so far, and none for a part: 20 bytes give 0, 32 give
        // 1, 48 give 1 and 64 give 2.
        QCOMPARE(newLog().size(), at / PacketSize);
    }
    const int frames = static_cast<int>(at / PacketSize);
    const Tables t = tables();
    QStringList expected{row({"7", "1.5", "2.5", "3.5", kDate, " "}),
                         row({"12", "9.5", "8.5", "7.5", "2006-03-06 07:04:09", " "})};
    // Expected only when the pieces completed the second frame; otherwise it was never sent.
    if (frames == 2)
        expected << row({"7", "4.5", "5.5", "6.5", "2006-03-07 07:04:09", " "});
    QCOMPARE(t.current, expected);
    QCOMPARE(FormMain->NoValidReply, 0);
    QCOMPARE(FormMain->LinkFault, 0);
}

void MeteringStoreTest::twoRepliesInOneSegment()
{
    start(ScratchDatabase::SQLite);
    const TPacket day = ReplyFrame(12, 1, 0, 1.0f, 2.0f, 3.0f);
    const TPacket month = ReplyFrame(12, 0, 1, 1.0f, 4.0f, 5.0f);
    // Both frames go out in a single write, 64 bytes, so the second has to be taken without
    // further data arriving to prompt it.
    QVERIFY(m_module->Send(QByteArray(reinterpret_cast<const char *>(day.Bytes), PacketSize)
                           + QByteArray(reinterpret_cast<const char *>(month.Bytes), PacketSize)));
    QCOMPARE(newLog(), (QStringList{QStringLiteral("Занесена информация о суточном учете по прибору № 12 | 2 | 3 |"),
                                    QStringLiteral("Занесена информация о месячном учете по прибору № 12 | 4 | 5 |")}));
    const Tables t = tables();
    // The day total keeps the day value 2 and the month total the month value 5; the other value
    // of each reply appears only in its log line.
    QCOMPARE(t.day, QStringList{row({"12", "2", kDate})});
    QCOMPARE(t.month, QStringList{row({"12", "5", kDate})});
}

void MeteringStoreTest::theStreamGetsBackInStepAfterAFrameThatDoesNotDecode_data()
{
    // Each delivery is one segment on the module's connection; after it, waiting
    // bytes are left with the connection and the link fault that a bad frame set
    // is cleared, as the next connect tick does.
    QTest::addColumn<QList<QByteArray>>("deliveries");
    // One count for each delivery: the bytes still unread on the module's connection once that
    // delivery has been handled.
    QTest::addColumn<QList<int>>("waiting");
    QTest::addColumn<QList<int>>("decoded"); // the meters of the replies that decoded, in order
    QTest::addColumn<int>("failures");
    // Can be shorter than decoded: a bad frame raises LinkFault, and a good reply found behind it
    // in the same delivery is decoded but stopped at the gate.
    QTest::addColumn<QList<int>>("stored");
    const QByteArray r1 = readingOf(1), r2 = readingOf(2), r3 = readingOf(3), r4 = readingOf(4), r5 = readingOf(5);
    // Five bytes are less than a frame and wait. With the next reply there are 37: the first 32
    // fail, then reply 2 is found within them and decoded, but not stored. Reply 3 comes after the
    // fault is cleared.
    QTest::newRow("stray bytes alone between paced replies")
        << QList<QByteArray>{r1, stray(5), r2, r3} << QList<int>{0, 5, 0, 0} << QList<int>{1, 2, 3} << 1
        << QList<int>{1, 3};
    QTest::newRow("stray bytes stuck before a reply")
        << QList<QByteArray>{r1, stray(13) + r2, r3} << QList<int>{0, 0, 0} << QList<int>{1, 2, 3} << 1
        << QList<int>{1, 3};
    // The largest remainder that still waits, one byte short of a frame.
    QTest::newRow("stray bytes stuck after a reply")
        << QList<QByteArray>{r1 + stray(31), r2, r3} << QList<int>{31, 0, 0} << QList<int>{1, 2, 3} << 1
        << QList<int>{1, 3};
    // The first stray bytes raise the fault for the rest of the delivery, so replies 2, 3 and 4
    // are decoded but not stored. There are two failures, one for each stretch of stray bytes.
    QTest::newRow("a flood with stray bytes between replies")
        << QList<QByteArray>{r1 + stray(7) + r2 + r3 + stray(4) + r4, r5} << QList<int>{0, 0}
        << QList<int>{1, 2, 3, 4, 5} << 2 << QList<int>{1, 5};
    // 30 stray bytes and the first 2 of reply 2 make up 32 and fail. The 2 stay, as they may begin
    // a frame, and the rest completes it in later deliveries. By then the fault is cleared, so
    // reply 2 is stored as well.
    QTest::newRow("the next frame start split across deliveries")
        << QList<QByteArray>{r1, stray(30), r2.left(2), r2.mid(2, 1), r2.mid(3), r3} << QList<int>{0, 30, 2, 3, 0, 0}
        << QList<int>{1, 2, 3} << 1 << QList<int>{1, 2, 3};
    // There is no 31 April, so the date fails. The two waiting bytes are dropped when reply 2
    // arrives, without a second failure, and reply 2 is stored.
    QTest::newRow("a bad date in step: its end mark waits, the next reply is in step")
        << QList<QByteArray>{r1, frameBytes(ReplyFrame(9, 0, 0, 1, 2, 3, 106, 4, 31)), r2, r3} << QList<int>{0, 2, 0, 0}
        << QList<int>{1, 2, 3} << 1 << QList<int>{1, 2, 3};
    // The failing frame is 6 bytes of reply 2 and 26 of reply 3. Reply 2 is lost for good, but
    // reply 3 is found whole from its own start; it is decoded under the fault, and storing begins
    // again with reply 4.
    QTest::newRow("a frame cut short after its first bytes")
        << QList<QByteArray>{r1, r2.left(6), r3, r4} << QList<int>{0, 6, 0, 0} << QList<int>{1, 3, 4} << 1
        << QList<int>{1, 4};
    // 100 bytes would fill three frames, but they count as one failure: where no frame start is
    // found, all of them are dropped at once.
    QTest::newRow("more than a frame of bytes with no frame start")
        << QList<QByteArray>{r1, stray(100), r2} << QList<int>{0, 0, 0} << QList<int>{1, 2} << 1 << QList<int>{1, 2};
}

void MeteringStoreTest::theStreamGetsBackInStepAfterAFrameThatDoesNotDecode()
{
    QFETCH(QList<QByteArray>, deliveries);
    QFETCH(QList<int>, waiting);
    QFETCH(QList<int>, decoded);
    QFETCH(int, failures);
    QFETCH(QList<int>, stored);
    start(ScratchDatabase::SQLite);
    // A frame taken changes the reply buffer; whether it decoded shows in NoValidReply.
    QList<int> decodedMeters;
    int failed = 0;
    // The program's own handler, kept so that the one below can call it and only watch what it
    // does.
    const TSocketNotifyEvent read = DM->ServerSocket->OnClientRead;
    DM->ServerSocket->OnClientRead = [&](TObject *sender, TCustomWinSocket *socket) {
        // A copy from before the call, since the handler overwrites the buffer. The comparison
        // needs successive frames to differ, which readingOf() sees to by giving each meter its
        // own values and day.
        const TPacket before = DM->ReplyPacket;
        read(sender, socket);
        if (std::memcmp(before.Bytes, DM->ReplyPacket.Bytes, PacketSize) == 0)
            return;
        // A frame that fails has to raise NoValidReply again after an earlier good reply cleared
        // it, otherwise it would be counted here as decoded.
        if (FormMain->NoValidReply == 0)
            decodedMeters << DM->ReplyPacket.U8(PacketField::MeterNo);
        else
            ++failed;
    };
    QList<int> left;
    for (qsizetype i = 0; i < deliveries.size(); ++i) {
        // Waits for the bytes to settle; a count that differs shows below.
        (void)m_module->Send(deliveries[i], waiting[i]);
        // Connection(0) is the module's, the only connection in this test. The count is taken
        // before the next delivery adds to it.
        left << DM->ServerSocket->Connection(0)->ReceiveLength();
        FormMain->LinkFault = 0;
    }
    QList<int> storedMeters;
    // The first cell of a history row is the meter number, and the rows come in the order they
    // were stored.
    for (const QString &r : tables().current)
        storedMeters << r.section(u'|', 0, 0).toInt();
    QCOMPARE(storedMeters, stored);
    QCOMPARE(decodedMeters, decoded);
    QCOMPARE(failed, failures);
    QCOMPARE(left, waiting);
}

void MeteringStoreTest::connectionWithoutTheModuleMarkIsIgnored()
{
    start(ScratchDatabase::SQLite);
    // With the program's connect handler replaced by an empty one, the second connection is
    // accepted but gets no mark as the module's. The module itself connected earlier, in start(),
    // and keeps its own.
    DM->ServerSocket->OnClientConnect = [](TObject *, TCustomWinSocket *) {};
    QTcpSocket stranger;
    stranger.connectToHost(QHostAddress::LocalHost, 51);
    // The module and the stranger.
    QVERIFY(QTest::qWaitFor([] { return DM->ServerSocket->ActiveConnections() == 2; }));
    // 29 February 2005 does not decode, so if the program took this frame there would be two log
    // lines and a LinkFault.
    const TPacket frame = ReplyFrame(7, 0, 0, 1.5f, 2.5f, 3.5f, 105, 2, 29);
    stranger.write(reinterpret_cast<const char *>(frame.Bytes), PacketSize);
    QVERIFY(stranger.waitForBytesWritten());
    // Nothing is expected to happen, so there is no condition to wait for; the fixed time gives a
    // wrongly handled frame the chance to show.
    QTest::qWait(200);
    QCOMPARE(newLog(), QStringList());
    QCOMPARE(FormMain->LinkFault, 0);
    QCOMPARE(FormMain->NoValidReply, 1);
}

// A logon on a database that refuses writes succeeds, and the session it opens keeps
// refusing them after the database takes writes again (an SQLite file that was
// read-only, a PostgreSQL database whose sessions began read-only). The logon of the
// connect tick that follows the failed store starts a fresh session, and storing
// goes on.
void MeteringStoreTest::aSessionThatCannotWriteIsReplacedAtTheNextLogon()
{
    QFETCH(Backend, backend);
    QORT_REQUIRE_BACKEND(backend);
    std::unique_ptr<ReadOnlyDatabase> readOnly;
    // Made read-only before the logon, so that the session itself begins in that state.
    start(backend, [&readOnly](const ScratchDatabase &db) { readOnly = std::make_unique<ReadOnlyDatabase>(db); });
    QVERIFY2(readOnly->Error.isEmpty(), qPrintable(readOnly->Error));
    const TPacket reading = ReplyFrame(7, 0, 0, 1.5f, 2.5f, 3.5f);
    // The logon succeeded, so this first write is what reveals the refusal and raises DbFault.
    QVERIFY(m_module->Send(reading));
    QCOMPARE(newLog(), QStringList{QStringLiteral("Ошибка занесения текущих данных прибора №7")});
    QCOMPARE(FormMain->DbFault, 1);

    // End() returns an error text, empty when the database takes writes again. It has to come
    // before the connect tick, or the fresh session would refuse writes too.
    QCOMPARE(readOnly->End(), QString());
    markLog();
    // Called directly instead of waiting for the timer. With DbFault set the tick logs on again,
    // which clears the fault and opens the gate.
    DM->TimerConnectTimer(nullptr);
    QCOMPARE(newLog(), QStringList{QStringLiteral("+++ Подключение к БД выполнено...")});
    QCOMPARE(FormMain->DbFault, 0);
    markLog();
    QVERIFY(m_module->Send(reading));
    QCOMPARE(newLog(), QStringList{QStringLiteral("Получены текущие данные от прибора №7 - Норма | 1") + dec(".5")
                                   + " | 2" + dec(".5") + " | 3" + dec(".5") + " |"});
    // One row although the same reply was sent twice: the refused attempt left nothing behind and
    // is not made up for later.
    QCOMPARE(tables().current, QStringList{row({"7", "1.5", "2.5", "3.5", kDate, " "})});
    QCOMPARE(FormMain->DbFault, 0);
}

QORT_TEST_MAIN(MeteringStoreTest)
#include "tst_net_exchange_store.moc"
