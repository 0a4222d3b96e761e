// The memo counts and deletes its rows as they are displayed, at its current width.

#include "platform/ui/application.h"
#include "platform/ui/memo.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <memory>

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

private:
    QPlainTextEdit *edit() const { return static_cast<QPlainTextEdit *>(m_memo->Widget()); }
    void resize(int width, int height = 165);
    // Words "w01 w02 ..." about 1.4 times as wide as the memo's text area now,
    // so two rows at this width and one at twice the width.
    String twoRowEntry(const String &prefix) const;

    std::unique_ptr<TMemo> m_memo;
};

void TestMemo::init()
{
    m_memo = std::make_unique<TMemo>(nullptr);
    m_memo->SetScrollBarsVertical();
    resize(507);
    m_memo->Widget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_memo->Widget()));
}

void TestMemo::cleanup() { m_memo.reset(); }

void TestMemo::resize(int width, int height)
{
    m_memo->SetBounds(0, 0, width, height);
    QTRY_COMPARE(edit()->width(), width);
}

String TestMemo::twoRowEntry(const String &prefix) const
{
    const QFontMetrics metrics(edit()->font());
    const int available = edit()->viewport()->width() - 2 * int(edit()->document()->documentMargin());
    String text = prefix;
    for (int i = 1; metrics.horizontalAdvance(text) < available * 14 / 10; ++i)
        text += QStringLiteral(" w%1").arg(i, 2, 10, QLatin1Char('0'));
    return text;
}

void TestMemo::emptyMemoCountsNothing()
{
    QCOMPARE(m_memo->LinesCount(), 0);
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
    QCOMPARE(m_memo->LinesCount(), 4);

    resize(1000);
    QCOMPARE(m_memo->LinesCount(), 3);
    resize(250);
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
    QVERIFY(edit()->verticalScrollBar()->maximum() > 0);
    resize(1000);
    QCOMPARE(m_memo->LinesCount(), 40);
    resize(507);
    QCOMPARE(m_memo->LinesCount(), 80);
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
    QCOMPARE(lines.size(), 3);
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
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, viewport->height() - 5));
    QTest::keyClick(viewport, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(viewport, QStringLiteral("typed"));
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
    QCOMPARE(m_memo->Text(), QStringLiteral("logged\n\nx\n"));
    QCOMPARE(m_memo->LinesCount(), 3);
    m_memo->LinesAdd(QStringLiteral("next"));
    QCOMPARE(m_memo->Text(), QStringLiteral("logged\n\nx\nnext\n"));
    QCOMPARE(m_memo->LinesCount(), 4);
}

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    TestMemo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_memo.moc"
