// The memo counts and deletes its rows as they are displayed, at its current width.

#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/memo.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Checks a memo that counts rows as displayed, so that a wrapped entry counts once per row and
// deleting the first line removes one row of it. The first tests share one memo, shown as a window
// of its own, and add, type, delete or change the width before comparing count and text. The last
// test feeds the same lines to two log windows that trim their oldest rows, hides one of them for
// a while, and expects both to hold the same text afterwards. Wrapping depends on the width, so a
// resize is waited for before rows are counted.
class TestMemo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyMemoCountsNothing();
    void addedLinesEachTakeTheirOwnRow();
    void wrappedEntryCountsOncePerRow();
    void widthChangeRecountsRowsOffScreen();
    void deletingFirstRowOfWrappedEntryLeavesTheRest();
    void typedTextCountsAndNextLineStartsNewRow();
    void typedLineBreakAfterLastLine();
    void aHiddenMemoEndsWithWhatAShownOneHolds_data();
    void aHiddenMemoEndsWithWhatAShownOneHolds();

private:
    // Gives the tests the font, viewport, scroll bar and document behind the memo. The cast is
    // unchecked and needs the widget to be a QPlainTextEdit.
    QPlainTextEdit *edit() const { return static_cast<QPlainTextEdit *>(m_memo->Widget()); }
    void resize(int width, int height = 165);
    // Words "w01 w02 ..." about 1.4 times as wide as the memo's text area now,
    // so two rows at this width and one at twice the width.
    String twoRowEntry(const String &prefix) const;

    std::unique_ptr<TMemo> m_memo;
};

void TestMemo::init()
{
    // Created without an owner, so this pointer alone frees it, and without a parent, so it is
    // shown as a window.
    m_memo = std::make_unique<TMemo>(nullptr);
    m_memo->SetScrollBarsVertical();
    // The base width: entries made by twoRowEntry at this width take two rows, and tests that
    // change it come back to it to see the count return.
    resize(507);
    m_memo->Widget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_memo->Widget()));
}

void TestMemo::cleanup() { m_memo.reset(); }

void TestMemo::resize(int width, int height)
{
    m_memo->SetBounds(0, 0, width, height);
    // The new width may arrive only after events are handled; a count taken earlier could still be
    // for the old one. Only the width is waited for, as the height does not affect wrapping.
    QTRY_COMPARE(edit()->width(), width);
}

String TestMemo::twoRowEntry(const String &prefix) const
{
    const QFontMetrics metrics(edit()->font());
    // The room for text is the viewport, which leaves out the scroll bar, less the document margin
    // on both sides.
    const int available = edit()->viewport()->width() - 2 * int(edit()->document()->documentMargin());
    String text = prefix;
    // Stops at the first word that reaches 1.4 times the room: with 490 pixels, at 686 or just
    // above. The width is read at the time of the call, so entries have to be made before a
    // resize, not after it.
    for (int i = 1; metrics.horizontalAdvance(text) < available * 14 / 10; ++i)
        text += QStringLiteral(" w%1").arg(i, 2, 10, QLatin1Char('0'));
    return text;
}

void TestMemo::emptyMemoCountsNothing()
{
    QCOMPARE(m_memo->LinesCount(), 0);
    // Deleting from an empty memo must change nothing.
    m_memo->LinesDeleteFirst();
    QCOMPARE(m_memo->LinesCount(), 0);
    QCOMPARE(m_memo->Text(), String());
}

void TestMemo::addedLinesEachTakeTheirOwnRow()
{
    m_memo->LinesAdd(QStringLiteral("first"));
    QCOMPARE(m_memo->LinesCount(), 1);
    m_memo->LinesAdd(QString());
    m_memo->LinesAdd(QStringLiteral(" third "));
    QCOMPARE(m_memo->LinesCount(), 3);
    // Each added line ends with its own line break, the empty one too, and blanks at the ends of a
    // line are kept. The break after the last line does not count as a further row.
    QCOMPARE(m_memo->Text(), QStringLiteral("first\n\n third \n"));

    m_memo->LinesDeleteFirst();
    QCOMPARE(m_memo->Text(), QStringLiteral("\n third \n"));
    m_memo->LinesDeleteFirst();
    m_memo->LinesDeleteFirst();
    QCOMPARE(m_memo->LinesCount(), 0);
    QCOMPARE(m_memo->Text(), String());
}

void TestMemo::wrappedEntryCountsOncePerRow()
{
    m_memo->LinesAdd(QStringLiteral("short"));
    m_memo->LinesAdd(twoRowEntry(QStringLiteral("long")));
    m_memo->LinesAdd(QStringLiteral("last"));
    // One row, two and one. At about twice the width the long entry fits on one row, which makes
    // three.
    QCOMPARE(m_memo->LinesCount(), 4);

    resize(1000);
    QCOMPARE(m_memo->LinesCount(), 3);
    resize(250);
    // Only a lower bound, because where words break at this width depends on the font. The long
    // entry needs at least three rows here, and the two short ones add one each.
    QVERIFY2(m_memo->LinesCount() >= 5, qPrintable(QString::number(m_memo->LinesCount())));
    resize(507);
    QCOMPARE(m_memo->LinesCount(), 4);
}

void TestMemo::widthChangeRecountsRowsOffScreen()
{
    // Far more rows than the memo shows: most of them are off screen, where the
    // text layout is not redone after a width change until asked.
    const String entry = twoRowEntry(QStringLiteral("entry"));
    for (int i = 0; i < 40; ++i)
        m_memo->LinesAdd(entry);
    QCOMPARE(m_memo->LinesCount(), 80);
    // The scroll bar has a range only if the rows do not all fit, so this proves that some are off
    // screen.
    QVERIFY(edit()->verticalScrollBar()->maximum() > 0);
    resize(1000);
    QCOMPARE(m_memo->LinesCount(), 40);
    resize(507);
    QCOMPARE(m_memo->LinesCount(), 80);
    // One call for each of the 80 rows, not for each of the 40 entries: every entry takes two
    // calls to go.
    for (int i = 0; i < 80; ++i)
        m_memo->LinesDeleteFirst();
    QCOMPARE(m_memo->LinesCount(), 0);
}

void TestMemo::deletingFirstRowOfWrappedEntryLeavesTheRest()
{
    const String entry = twoRowEntry(QStringLiteral("long"));
    m_memo->LinesAdd(entry);
    m_memo->LinesAdd(QStringLiteral("next"));
    QCOMPARE(m_memo->LinesCount(), 3);

    m_memo->LinesDeleteFirst();
    QCOMPARE(m_memo->LinesCount(), 2);
    const QStringList lines = m_memo->Text().split(QLatin1Char('\n'));
    // The tail of the entry, the next line, and an empty part after the final line break.
    QCOMPARE(lines.size(), 3);
    // What is left must be a real end of the entry. As the entry begins with "long", a first line
    // that still begins so would mean that its first row was not removed.
    QVERIFY2(!lines[0].isEmpty() && entry.endsWith(lines[0]) && !lines[0].startsWith(QLatin1String("long")),
             qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("next"));

    m_memo->LinesDeleteFirst();
    QCOMPARE(m_memo->Text(), QStringLiteral("next\n"));
}

void TestMemo::typedTextCountsAndNextLineStartsNewRow()
{
    m_memo->LinesAdd(QStringLiteral("logged"));
    QWidget *viewport = edit()->viewport();
    // A click near the bottom, below the only line, gives the memo the focus; Ctrl+End then puts
    // the cursor after the last line break.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, viewport->height() - 5));
    QTest::keyClick(viewport, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(viewport, QStringLiteral("typed"));
    // Typed text has no line break after it, yet counts as a row. The next added line must start a
    // new row and not be joined to it.
    QCOMPARE(m_memo->Text(), QStringLiteral("logged\ntyped"));
    QCOMPARE(m_memo->LinesCount(), 2);

    m_memo->LinesAdd(QStringLiteral("next"));
    QCOMPARE(m_memo->Text(), QStringLiteral("logged\ntyped\nnext\n"));
    QCOMPARE(m_memo->LinesCount(), 3);

    m_memo->LinesDeleteFirst();
    m_memo->LinesDeleteFirst();
    QCOMPARE(m_memo->Text(), QStringLiteral("next\n"));
}

void TestMemo::typedLineBreakAfterLastLine()
{
    m_memo->LinesAdd(QStringLiteral("logged"));
    QWidget *viewport = edit()->viewport();
    QTest::keyClick(viewport, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(viewport, Qt::Key_Return);
    QTest::keyClicks(viewport, QStringLiteral("x"));
    QTest::keyClick(viewport, Qt::Key_Return);
    // The first Return leaves an empty row after "logged", the second ends the row with x. The
    // count is three, without the empty place after the last break.
    QCOMPARE(m_memo->Text(), QStringLiteral("logged\n\nx\n"));
    QCOMPARE(m_memo->LinesCount(), 3);
    // The typed text already ends with a line break, so the line goes right there and no empty row
    // comes between.
    m_memo->LinesAdd(QStringLiteral("next"));
    QCOMPARE(m_memo->Text(), QStringLiteral("logged\n\nx\nnext\n"));
    QCOMPARE(m_memo->LinesCount(), 4);
}

namespace {
// A window whose memo fills it and keeps the rows its height allows, as the main
// window's log does: the oldest rows go at every line added and at every resize.
struct LogWindow
{
    LogWindow(int width, int height) : memo(new TMemo(&form))
    {
        memo->SetParent(&form);
        memo->SetAlign(alClient);
        memo->SetScrollBarsVertical();
        memo->SetWordWrap(true);
        form.SetClientSize(width, height);
        // Set after the first sizing, so only later resizes trim through it. The handler holds
        // this object's address, so a LogWindow must not be copied or moved.
        form.OnResize = [this](TObject *) { trim(); };
    }
    void add(const String &line)
    {
        memo->LinesAdd(line);
        trim();
    }
    void trim()
    {
        // The test for more than zero rows is needed because the budget can be negative: a height
        // below 12 gives -1, and an empty memo would then keep the loop running forever.
        while (memo->LinesCount() > 0 && memo->LinesCount() > budget())
            memo->LinesDeleteFirst();
    }
    // Whole rows of 12 pixels, less one: a height of 165 gives 13 - 1 = 12 rows, and 60 gives 4.
    int budget() const { return memo->Height() / 12 - 1; }
    QTextDocument *document() const { return static_cast<QPlainTextEdit *>(memo->Widget())->document(); }

    // Must stay declared before the memo pointer: members are set up in this order, and the memo
    // is created with the form as its owner.
    TForm form{nullptr};
    TMemo *memo;
};

// Log-like lines of every length: short ones, ones that wrap onto several rows,
// words longer than a row, runs of blanks, empty messages.
QStringList mixedLines(int count)
{
    // A fixed seed gives the same lines in every run, so a failure can be repeated. Adding or
    // moving a draw changes all the lines after it.
    QRandomGenerator random(12);
    static const QStringList words{QStringLiteral("Получены"), QStringLiteral("текущие"), QStringLiteral("данные"),
                                   QStringLiteral("от"), QStringLiteral("прибора"), QStringLiteral("№3"),
                                   QStringLiteral("|"), QStringLiteral("12,3456"), QStringLiteral("Норма"),
                                   QStringLiteral("   "), QStringLiteral("Zelva-1"), QStringLiteral("!!!Ошибка")};
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        QString line = QStringLiteral("10:%1:%2 05.03.2024 ").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        const int kind = random.bounded(10);
        if (kind == 0)
            line += QString(random.bounded(40, 160), QLatin1Char('x')); // a word longer than a row
        else if (kind != 1) // kind 1: an empty message
            for (int n = random.bounded(1, kind * 6); n > 0; --n)
                line += words[random.bounded(int(words.size()))] + QLatin1Char(' ');
        lines << line;
    }
    return lines;
}
} // namespace

void TestMemo::aHiddenMemoEndsWithWhatAShownOneHolds_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("hiddenLines");
    QTest::addColumn<bool>("shortWhileHidden"); // one row each: every row removed while hidden is final
    // With 300 lines added while hidden, nothing from before the hiding can remain, as each line
    // takes at least one row and the largest budget here is 32.
    QTest::newRow("design size") << 507 << 165 << 300 << false;
    QTest::newRow("narrow") << 250 << 165 << 300 << false;
    QTest::newRow("wide and tall") << 900 << 400 << 300 << false;
    // Fewer hidden lines than the budget of 4 rows, so rows from before the hiding can remain and
    // have to be trimmed correctly.
    QTest::newRow("low, a few lines while hidden") << 250 << 60 << 2 << false;
    QTest::newRow("a few short lines while hidden") << 507 << 165 << 5 << true;
    QTest::newRow("narrow, a few short lines while hidden") << 250 << 165 << 7 << true;
}

void TestMemo::aHiddenMemoEndsWithWhatAShownOneHolds()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, hiddenLines);
    QFETCH(bool, shortWhileHidden);
    // Qt Test calls cleanup again after the test, which does no harm, as the pointer is then
    // already empty.
    cleanup(); // the fixture's memo is not used here
    LogWindow shown(width, height), hidden(width, height);
    for (LogWindow *window : {&shown, &hidden}) {
        window->form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(window->form.Widget()));
    }
    // Equal widths are the basis of the comparison: otherwise the same lines would wrap
    // differently.
    QCOMPARE(hidden.memo->Width(), shown.memo->Width());
    // 60 lines while both are shown, then those added while one is hidden, then 20 with both shown
    // again. One index runs through all three loops, so both windows get every line once and in
    // the same order.
    QStringList lines = mixedLines(60 + hiddenLines + 20);
    if (shortWhileHidden)
        for (int i = 60; i < 60 + hiddenLines; ++i)
            lines[i] = QStringLiteral("10:00:%1 05.03.2024 коротко").arg(i % 60, 2, 10, QLatin1Char('0'));

    // Both shown: the wrapped lines that the hidden memo holds when it is hidden
    // lose their rows one by one while it is.
    int at = 0;
    for (; at < 60; ++at) {
        shown.add(lines[at]);
        hidden.add(lines[at]);
    }
    QCOMPARE(hidden.memo->Text(), shown.memo->Text());
    // The last block is the empty one after the final break, hence the minus one. More rows than
    // lines means that at least one line is wrapped.
    QVERIFY(shown.memo->LinesCount() > shown.document()->blockCount() - 1); // some lines wrap

    hidden.form.Hide();
    QTRY_VERIFY(!hidden.memo->Widget()->isVisible());
    // Created only after the window is hidden, so changes made while it was shown are not counted.
    const QSignalSpy changes(hidden.document(), &QTextDocument::contentsChange);
    for (; at < 60 + hiddenLines; ++at) {
        shown.add(lines[at]);
        hidden.add(lines[at]);
        QVERIFY(hidden.memo->LinesCount() <= hidden.budget()); // what it keeps aside stays bounded
    }
    // Read before the window is shown again, when the document may change. The count also covers
    // the row counting and trimming done in the loop, not just the adding.
    QCOMPARE(changes.count(), 0); // nothing laid out while hidden

    hidden.form.Show();
    QVERIFY(QTest::qWaitForWindowExposed(hidden.form.Widget()));
    QCOMPARE(hidden.memo->Text(), shown.memo->Text());
    QCOMPARE(hidden.memo->LinesCount(), shown.memo->LinesCount());
    // Equal counts alone could hide two memos trimmed too far; both must be full, which means 12
    // rows at a height of 165.
    QCOMPARE(hidden.memo->LinesCount(), std::max(shown.budget(), 0));

    // Goes on after the memo is shown again, to see that adding and trimming still run alike in
    // both.
    for (; at < lines.size(); ++at) {
        shown.add(lines[at]);
        hidden.add(lines[at]);
    }
    QCOMPARE(hidden.memo->Text(), shown.memo->Text());
    QCOMPARE(hidden.memo->LinesCount(), shown.memo->LinesCount());
}

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    TestMemo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_memo.moc"
