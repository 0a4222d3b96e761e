// The main window: start-up, the event log and its trim, the hide timer, the tray
// menu, minimising to the tray and the ends of the program; its menus; and the
// About box and the settings dialog as the operator sees them.

#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/trayicon.h"
#include "support/program.h"
#include "support/qorttest.h"
#include "support/xdesktop.h"

#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
// The path is relative, so the file lands in whatever directory is current; initTestCase makes
// that the scratch directory. Truncate drops the old contents, so a test can swap the
// configuration halfway through and then tell from DbName whether the window read it again.
void writeConfig(const QString &text)
{
    QFile file(QStringLiteral("QORT.cfg"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toLocal8Bit());
}

// The cast is unchecked and relies on the memo being built on a QPlainTextEdit. Tests need the Qt
// widget itself to give it the focus and type into it.
QPlainTextEdit *memoWidget() { return static_cast<QPlainTextEdit *>(FormMain->MemoRep->Widget()); }

// The rows the log may hold: 12 pixels to a row, less one, rounded down by the integer division. A
// memo 160 pixels high gives 160 / 12 - 1 = 12. It is worked out anew at each call, so a value
// taken before a resize is stale after it.
int budget() { return FormMain->MemoRep->Height() / 12 - 1; }

// The share of light pixels in a part of a picture.
double lightShare(const QImage &image, const QRect &part)
{
    // Every second pixel in each direction is sampled, about a quarter of the part. A point
    // outside the picture still counts in the total but not as light, so a part that lies off the
    // picture lowers the share.
    int light = 0;
    int all = 0;
    for (int y = part.top(); y <= part.bottom(); y += 2)
        for (int x = part.left(); x <= part.right(); x += 2, ++all)
            light += image.valid(x, y) && qGray(image.pixel(x, y)) > 200;
    // An empty part samples nothing and gives 0 instead of dividing by zero.
    return all ? double(light) / all : 0;
}

// A menu as Qt draws it at its own size.
QImage menuPicture(QMenu *menu)
{
    // The style must be applied before the size hint is taken, since fonts and margins from the
    // style go into it. The grab then renders the menu without opening it.
    menu->ensurePolished();
    menu->resize(menu->sizeHint());
    return menu->grab().toImage();
}

// Sees a press of one key reach a window or any widget in it.
class KeyWatcher : public QObject
{
public:
    // The filter sits on the application, so it sees the key before the receiving widget does,
    // whichever widget has the focus. It works only while the watcher lives, so the watcher must
    // be made before the key is sent.
    KeyWatcher(QWidget *window, int key) : m_window(window), m_key(key) { qApp->installEventFilter(this); }
    ~KeyWatcher() override { qApp->removeEventFilter(this); }
    bool pressed() const { return m_pressed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The order of the tests matters: the event is cast only once its type is known, and the
        // receiver only once it is known to be a widget. Key events also pass through window
        // objects that are not widgets.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == m_key
            && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window)
            m_pressed = true;
        // The event is never swallowed, so the key still does whatever it would do without the
        // watcher.
        return false;
    }

private:
    QWidget *m_window;
    int m_key;
    bool m_pressed = false;
};

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
}

// Where a text is drawn in its room: its advance across, and from the top of its
// letters to the bottom (a line's box has blank rows above the letters, which may
// touch the field above). A picture beside the text counts with it.
QRect drawnText(const QWidget *w, const QString &text, QSize picture, Qt::Alignment alignment, const QRect &room)
{
    const QFontMetrics &fm = w->fontMetrics();
    // The gap of 4 pixels counts only when a text and a picture stand side by side.
    const int gap = text.isEmpty() || picture.isEmpty() ? 0 : 4;
    const QSize line(fm.horizontalAdvance(text) + picture.width() + gap, std::max(fm.height(), picture.height()));
    // alignedRect does not clip: a line wider than the room gives a box that sticks out of it,
    // which is how cutTexts finds a text that is too long.
    const QRect box = QStyle::alignedRect(w->layoutDirection(), alignment, line, room);
    if (text.isEmpty())
        return box;
    const QRect ink = fm.tightBoundingRect(text);
    // The font's line is centred in the box, which a picture may have made taller. With the box
    // top at 10, a box height of 24, a font height of 16 and an ascent of 12, the baseline is 10 +
    // 4 + 12 = 26. The ink's top is relative to the baseline and negative for letters above it, so
    // a top of -9 puts the letters at 17.
    const int baseline = box.top() + (box.height() - fm.height()) / 2 + fm.ascent();
    QRect drawn(box.left(), baseline + ink.top(), box.width(), ink.height());
    if (!picture.isEmpty())
        drawn |= QStyle::alignedRect(w->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, picture, box);
    return drawn;
}

// Every text of a window that does not show whole: wider than its room (a label's
// width, a button's contents), or reaching out of its parent or onto another
// control. Each fault names the text and what it runs into.
QStringList cutTexts(QWidget *window)
{
    QStringList faults;
    // The search goes through all levels below the window, but only labels and push buttons are
    // measured; other widgets are skipped here and matter only as neighbours that may cover a
    // text.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        QString text;
        QRect room; // in the widget's own pixels
        QRect drawn;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            room = label->contentsRect();
            drawn = drawnText(label, text, QSize(), label->alignment(), room);
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            text = button->text();
            QStyleOptionButton option;
            option.initFrom(button);
            // The style's contents rectangle leaves out the button's frame and margins, so a text
            // that fits the button's outline can still be reported as too wide.
            room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            const QSize picture = button->icon().isNull() ? QSize() : button->iconSize();
            drawn = drawnText(button, text, picture, Qt::AlignCenter, room);
        } else {
            continue;
        }
        const QString name = text.isEmpty() ? QStringLiteral("the picture") : QStringLiteral("\"%1\"").arg(text);
        if (!room.contains(drawn))
            faults << QStringLiteral("%1 needs %2 in a room of %3").arg(name, rectText(drawn), rectText(room));
        // From the widget's own pixels to its parent's, where the positions of its neighbours are
        // also given. A text drawn at 0,3 in a label at 20,30 is compared at 20,33.
        const QRect inParent = drawn.translated(w->pos());
        if (!w->parentWidget()->contentsRect().contains(inParent))
            faults << QStringLiteral("%1 at %2 reaches out of its parent").arg(name, rectText(inParent));
        // Only direct children of the same parent are compared, because only their geometry uses
        // the same origin. A neighbour counts with its whole rectangle, even where it draws
        // nothing; one that would stay hidden with the window shown is passed over.
        for (QWidget *other : w->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (other != w && other->isVisibleTo(window) && other->geometry().intersects(inParent))
                faults << QStringLiteral("%1 at %2 is covered by the %3 at %4")
                              .arg(name, rectText(inParent), QString::fromLatin1(other->metaObject()->className()),
                                   rectText(other->geometry()));
    }
    return faults;
}
} // namespace

// Each test builds its own Program before it touches a form and uses the forms only while that
// object lives. Between tests only the current directory and the configuration file carry over,
// and init rewrites the file.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs none of the test functions if this one fails, so without a system tray, or
    // without the scratch directory as the current one, nothing below is tried.
    void initTestCase()
    {
        QVERIFY(WaitForSystemTray());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    // Runs before every test and every data row, so a configuration replaced or rewritten by one
    // test does not reach the next. Tests that expect sqlite:none.db, user and secret rely on this
    // line.
    void init() { writeConfig(QStringLiteral("1 sqlite:none.db user secret 3000 127.0.0.1\n")); }

    void startUpWritesTheFirstLineBeforeTheFirstShowing()
    {
        Program program;
        QCOMPARE(FormMain->Visible(), false);
        QCOMPARE(FormMain->DbName, QString()); // the configuration is read at the showing
        const QString text = FormMain->MemoRep->Text();
        // The pattern covers the whole text, so a second entry would fail the match. The dollar
        // sign also matches just before a final line break, so the break behind the entry does
        // not.
        static const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\d\\d\\.\\d\\d\\.\\d{4} Запуск приложения$"));
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
        QVERIFY(FormMain->TrayIcon1->Visible());
        QVERIFY(FormMain->TrayIcon1->Handle()->isVisible());

        // This one starts at 1 while the flags below start at 0, so it is checked apart from them.
        QCOMPARE(FormMain->NoValidReply, 1);
        for (auto flag : {FormMain->DbConnected, FormMain->LinkOpen, FormMain->PollRunning, FormMain->DbFault,
                          FormMain->LinkFault, FormMain->PollFault, FormMain->NumbersFault})
            QCOMPARE(flag, 0);

        QStringList menus;
        for (QAction *action : FormMain->MainMenu1->Bar()->actions())
            menus << action->text();
        QCOMPARE(menus, (QStringList{QStringLiteral("Работа программы"), QStringLiteral("Параметры работы"),
                                     QStringLiteral("Справка")}));
        QCOMPARE(FormMain->Caption(),
                 QStringLiteral(" Програмный комплекс \"Учёт газа на факел\"    Связь с Zelva-1"));
    }

    void theShowingReadsTheConfigurationAndCentresTheWindow()
    {
        Program program;
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        QCOMPARE(FormMain->DbName, QStringLiteral("sqlite:none.db"));
        QCOMPARE(FormMain->DbUser, QStringLiteral("user"));
        QCOMPARE(FormMain->DbPassword, QStringLiteral("secret"));
        const QPoint centre = FormMain->Widget()->frameGeometry().center();
        const QPoint screen = FormMain->Widget()->screen()->availableGeometry().center();
        // The distance is the sum of both axes, so 15 across and 20 down pass as 35, while 20 and
        // 20 fail. The frame geometry is used, so the title bar counts in the centring.
        QVERIFY2((centre - screen).manhattanLength() < 40, "centred on the screen");
        QVERIFY(FormMain->Widget()->minimumWidth() == 487 && FormMain->Widget()->minimumHeight() == 100);
    }

    void theLogKeepsItsBudget_data()
    {
        QTest::addColumn<int>("windowHeight");
        // Zero stands for no resize: the window keeps the height it was built with.
        QTest::newRow("design size") << 0;
        QTest::newRow("low") << 120;
        QTest::newRow("tall") << 400;
    }

    void theLogKeepsItsBudget()
    {
        QFETCH(int, windowHeight);
        Program program;
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        if (windowHeight)
            FormMain->Widget()->resize(FormMain->Widget()->width(), windowHeight);
        // Lets the resize reach the memo before anything is logged, since the budget follows from
        // the memo's height.
        QTest::qWait(50);
        for (int i = 1; i <= 40; ++i)
            FormMain->AddToLog(QStringLiteral("запись %1").arg(i));
        QCOMPARE(FormMain->MemoRep->LinesCount(), budget());
        const QStringList messages = LogMessages();
        QCOMPARE(messages.last(), QStringLiteral("запись 40"));
        // The kept entries are the last ones without a gap. With a budget of 12 the oldest is 40 -
        // 12 + 1 = 29, and 29 to 40 are twelve entries; the start line has gone as well.
        QCOMPARE(messages.first(), QStringLiteral("запись %1").arg(40 - budget() + 1));
    }

    void theDesignSizeKeepsTwelveRows()
    {
        Program program;
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        QCOMPARE(budget(), 12);
        // With the start line these make 14 rows for 12 places. The start line and entry 0 drop
        // out, which leaves entry 1 at the top.
        for (int i = 0; i < 13; ++i)
            FormMain->AddToLog(QStringLiteral("строка %1").arg(i));
        QCOMPARE(FormMain->MemoRep->LinesCount(), 12);
        QCOMPARE(LogMessages().first(), QStringLiteral("строка 1"));
    }

    void aWrappedEntryCountsOncePerRowAndLosesItsFirstRowFirst()
    {
        Program program;
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        // 15 characters taken 12 times make 180, enough to wrap into several rows at the design
        // width.
        const QString longMessage = QString(QStringLiteral("длинная запись ")).repeated(12);
        FormMain->AddToLog(longMessage);
        // Counts rows as displayed, not entries: two entries are in the log here, yet at least
        // three rows are expected.
        const int rows = FormMain->MemoRep->LinesCount();
        QVERIFY2(rows >= 3, "the start line and at least two rows of the long entry");
        // Fill up to the budget exactly, then one more row pushes out the start
        // line, and the next one only the first row of the long entry.
        while (FormMain->MemoRep->LinesCount() < budget())
            FormMain->AddToLog(QStringLiteral("x"));
        const int before = FormMain->MemoRep->LinesCount();
        FormMain->AddToLog(QStringLiteral("y"));
        FormMain->AddToLog(QStringLiteral("z"));
        QCOMPARE(FormMain->MemoRep->LinesCount(), before);
        // After two more entries the top row is the second row of the long entry. The time and
        // date stood on the row that was dropped, so what is left must be a piece of the message
        // alone, and shorter than the whole of it.
        const QString first = FormMain->MemoRep->Text().split(u'\n').first();
        QVERIFY2(!first.contains(QStringLiteral("Запуск")), qPrintable(first));
        QVERIFY2(longMessage.contains(first.trimmed()) && first.size() < longMessage.size(), qPrintable(first));
    }

    void aLowerWindowTrimsAtOnceAndAHigherOneBringsNothingBack()
    {
        Program program;
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        FormMain->Widget()->resize(FormMain->Widget()->width(), 400);
        QTest::qWait(50);
        for (int i = 0; i < 40; ++i)
            FormMain->AddToLog(QStringLiteral("r%1").arg(i));
        // Kept to show that the lower window really dropped rows and that the log was not just
        // short enough already.
        const int tall = FormMain->MemoRep->LinesCount();
        FormMain->Widget()->resize(FormMain->Widget()->width(), 150);
        // Retried, because the memo gets its new height only when the resize has been handled. The
        // budget is computed again at each try and so follows the height.
        QTRY_COMPARE(FormMain->MemoRep->LinesCount(), budget());
        QVERIFY(FormMain->MemoRep->LinesCount() < tall);
        const int low = FormMain->MemoRep->LinesCount();
        FormMain->Widget()->resize(FormMain->Widget()->width(), 400);
        QTest::qWait(50);
        // The budget is larger again, but rows trimmed earlier are gone for good; the count must
        // stay where the low window left it.
        QCOMPARE(FormMain->MemoRep->LinesCount(), low);
        QCOMPARE(LogMessages().last(), QStringLiteral("r39"));
    }

    void theLogKeptWhileHiddenIsTrimmedWhenTheWindowComesBack_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("hidden by its timer, restored from the tray menu") << false;
        QTest::newRow("minimised to the tray, restored by a double click") << true;
    }

    void theLogKeptWhileHiddenIsTrimmedWhenTheWindowComesBack()
    {
        QFETCH(bool, minimised);
        Program program;
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        if (minimised)
            FormMain->Widget()->showMinimized();
        else
            FormMain->TimerFirstTryHide->OnTimer(FormMain->TimerFirstTryHide);
        QTRY_VERIFY(!FormMain->Widget()->isVisible());
        // Entries that wrap, logged while nothing is displayed.
        const QString longMessage = QString(QStringLiteral("длинная запись ")).repeated(6);
        for (int i = 0; i < 40; ++i)
            FormMain->AddToLog(QString::number(i) + u' ' + longMessage);
        if (minimised)
            FormMain->TrayIcon1->MouseAction(imDoubleClick);
        else
            FormMain->Restore1->Click();
        QTRY_VERIFY(FormMain->Widget()->isVisible());
        // Compared without a retry: the trim must be finished by the time the window counts as
        // visible, not at some later event.
        QCOMPARE(FormMain->MemoRep->LinesCount(), budget());
        const QStringList messages = LogMessages();
        // If the trim had counted entries instead of rows, as many entries as the budget would
        // remain. Fewer show that the wrapped rows were counted after the window came back.
        QVERIFY2(messages.size() < budget(), "the entries take more than a row each");
        QCOMPARE(messages.last(), QStringLiteral("39 ") + longMessage);
    }

    void typedTextCountsAndTheNextEntryStartsARowOfItsOwn()
    {
        Program program;
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        memoWidget()->setFocus();
        memoWidget()->moveCursor(QTextCursor::End);
        // Typed on the empty row behind the start line's break, then on one more.
        QTest::keyClicks(memoWidget(), QStringLiteral("operator"));
        // The start line and the typed row. The typed text fills the empty row behind the line
        // break, so it adds one row, not two.
        QCOMPARE(FormMain->MemoRep->LinesCount(), 2);
        QTest::keyClick(memoWidget(), Qt::Key_Return);
        QTest::keyClicks(memoWidget(), QStringLiteral("second"));
        QCOMPARE(FormMain->MemoRep->LinesCount(), 3);
        // The cursor's row holds "second" with no break behind it, so the log has to start a new
        // row itself; otherwise the entry would be glued to the typed text.
        FormMain->AddToLog(QStringLiteral("после"));
        const QStringList lines = LogMessages();
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(2), QStringLiteral("second"));
        QCOMPARE(lines.at(3), QStringLiteral("после"));
    }

    void anEmptyMessageEndsWithTheBlankBehindTheDate()
    {
        Program program;
        FormMain->AddToLog(QString());
        // A break at the end of the text gives an empty last piece, which is removed so that the
        // last piece is the entry itself.
        QStringList lines = FormMain->MemoRep->Text().split(u'\n');
        if (lines.last().isEmpty())
            lines.removeLast();
        const QString last = lines.last();
        // The pattern ends in a blank: with no message the entry is the time, the date and the
        // blank that normally parts them from the text.
        static const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\d\\d\\.\\d\\d\\.\\d{4} $"));
        QVERIFY2(line.match(last).hasMatch(), qPrintable(last));
    }

    void theHideTimerHidesOnceAndTheTrayMenuRestores()
    {
        Program program(true);
        // Both timers are stopped because this test waits in the event loop several times, and
        // their ticks would otherwise run in between.
        DM->TimerConnect->SetEnabled(false);
        DM->TimerStopora->SetEnabled(false);
        QCOMPARE(FormMain->TimerFirstTryHide->Interval(), 10000);
        QVERIFY(FormMain->TimerFirstTryHide->Enabled());
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));

        // The handler is called directly, so the test need not wait out the 10 seconds of the
        // interval checked above.
        FormMain->TimerFirstTryHide->OnTimer(FormMain->TimerFirstTryHide);
        QCOMPARE(FormMain->Visible(), false);
        QVERIFY(!FormMain->Widget()->isVisible());
        // The handler switches its own timer off, so a window restored later is not hidden again
        // by a further tick.
        QVERIFY(!FormMain->TimerFirstTryHide->Enabled());
        QVERIFY(FormMain->TrayIcon1->Handle()->isVisible());

        // A double click on the icon does not bring a hidden window back.
        FormMain->TrayIcon1->MouseAction(imDoubleClick);
        QTest::qWait(50);
        QVERIFY(!FormMain->Widget()->isVisible());

        // The restore shows it and reads the configuration again.
        writeConfig(QStringLiteral("1 sqlite:other.db u2 p2 4000 127.0.0.2\n"));
        FormMain->Restore1->Click();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        QCOMPARE(FormMain->DbName, QStringLiteral("sqlite:other.db"));
        // A restore while visible changes nothing.
        writeConfig(QStringLiteral("1 sqlite:third.db u3 p3 5000 127.0.0.3\n"));
        FormMain->Restore1->Click();
        QCOMPARE(FormMain->DbName, QStringLiteral("sqlite:other.db"));
    }

    void minimisingLeavesTheTrayIconAndADoubleClickRestoresWithoutReading()
    {
        Program program;
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        FormMain->Widget()->showMinimized();
        QTRY_VERIFY(!FormMain->Widget()->isVisible());
        // A minimised form still counts as Visible although its widget is not on show, whereas the
        // hide timer turns Visible off. The double click brings back only the first kind.
        QVERIFY(FormMain->Visible());
        writeConfig(QStringLiteral("1 sqlite:changed.db u p 3000 127.0.0.1\n"));
        FormMain->TrayIcon1->MouseAction(imDoubleClick);
        QTRY_VERIFY(FormMain->Widget()->isVisible());
        // The file now names another database, so the old name proves that coming back from the
        // tray read nothing.
        QCOMPARE(FormMain->DbName, QStringLiteral("sqlite:none.db"));

        // And again: the window can go to the tray as often as the operator likes.
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        FormMain->Widget()->showMinimized();
        QTRY_VERIFY(!FormMain->Widget()->isVisible());
        FormMain->Restore1->Click();
        QTRY_VERIFY(FormMain->Widget()->isVisible());
        QVERIFY(!Application->Minimized());
    }

    void minimisingThroughTheWindowManagerLeavesOnlyTheTrayIcon()
    {
        // Restoring a window that the window system still has on the screen is
        // what Qt's X11 layer warns about.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("called on mapped window")));
        Program program;
        // The rounds below click the real icon with the mouse, so it must have its place in the
        // tray before its position is asked for.
        QVERIFY(WaitTrayIconDocked());
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        // The number is taken once and used in every round, so restoring must bring back the same
        // native window and not create a new one.
        const QString window = QString::number(FormMain->Widget()->winId());
        for (int round = 1; round <= 3; ++round) {
            QVERIFY(Xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window}));
            QTRY_VERIFY(Application->Minimized() && !FormMain->Widget()->isVisible());
            QTRY_VERIFY2(!OnScreen(FormMain->Widget()), "neither the window nor its frame stays on the screen");
            Screenshot(QStringLiteral("mainwindow-minimised-%1").arg(round));
            QVERIFY(FormMain->Visible());

            // A real double click: two presses of the left button 80 milliseconds apart at the
            // middle of the icon.
            QVERIFY(Xdotool(MouseAt(DockedTrayIconGeometry().center())
                            + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                          QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
            QTRY_VERIFY(!Application->Minimized() && OnScreen(FormMain->Widget()));
            QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
            QVERIFY(!(FormMain->Widget()->windowState() & Qt::WindowMinimized));
            // Painted: the log's white page, not the black of an empty window.
            const QWidget *memo = FormMain->MemoRep->Widget();
            const QRect log(memo->mapToGlobal(QPoint(0, 0)), memo->size());
            // Each try takes a fresh screenshot, since painting may come after the window is
            // exposed. Letters darken only a small part of the page, so 0.8 still passes with text
            // in the log.
            QTRY_VERIFY2(lightShare(Screenshot(QStringLiteral("mainwindow-restored-%1").arg(round)), log) > 0.8,
                         "the log is painted");
        }

        // Hidden by the hide timer while in the tray, it comes back with the tray
        // menu's restore, shown as a window and not as an icon.
        QVERIFY(Xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window}));
        QTRY_VERIFY(!FormMain->Widget()->isVisible());
        FormMain->TimerFirstTryHide->OnTimer(FormMain->TimerFirstTryHide);
        FormMain->Restore1->Click();
        QTRY_VERIFY(OnScreen(FormMain->Widget()));
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        QVERIFY(!(FormMain->Widget()->windowState() & Qt::WindowMinimized));
    }

    void theTrayExitAndTheCloseBoxRunTheCloseHandler_data()
    {
        QTest::addColumn<bool>("byTrayMenu");
        QTest::newRow("tray menu") << true;
        QTest::newRow("close box") << false;
    }

    void theTrayExitAndTheCloseBoxRunTheCloseHandler()
    {
        QFETCH(bool, byTrayMenu);
        Program program;
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        if (byTrayMenu)
            FormMain->Exit1->Click();
        else
            FormMain->Widget()->close();
        QVERIFY(Application->Terminated());
        // The log can still be read here, because the forms live until Program goes out of scope.
        // Only the last three messages are compared, and their order is the order of shutting
        // down: polling, link, database.
        const QStringList messages = LogMessages();
        QCOMPARE(messages.mid(messages.size() - 3),
                 (QStringList{QStringLiteral("      --- Поток опроса TIRV остановлен..."),
                              QStringLiteral("   --- Cоединение с Zelva-1 закрыто!"),
                              QStringLiteral("---Отключение от БД осуществлено...")}));
    }

    void theTrayMenuHasItsItems()
    {
        Program program;
        QStringList items;
        for (int i = 0; i < FormMain->PopupMenu1->Count(); ++i)
            items << FormMain->PopupMenu1->Items(i)->Caption();
        // The ampersands mark the access keys, a caption of one hyphen is the separator, and the
        // blank behind the first caption is part of the comparison.
        QCOMPARE(items, (QStringList{QStringLiteral("&Восстановить "), QStringLiteral("-"), QStringLiteral("В&ыход")}));
    }

    void separatorsAreLinesAlone_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("work menu") << false;
        QTest::newRow("tray menu") << true;
    }

    void separatorsAreLinesAlone()
    {
        QFETCH(bool, tray);
        Program program;
        QMenu *menu = tray ? FormMain->PopupMenu1->Menu() : FormMain->N2->SubMenu();
        // The same items in a menu of Qt's own, with Qt's own separator.
        QMenu plain;
        // Only text and separators are copied. An icon, a shortcut or a disabled item in the
        // program's menu would therefore show up as a difference in the pictures too.
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                plain.addSeparator();
            else
                plain.addAction(action->text());
        }
        // Compared before the pixels, so that a separator of the wrong height is reported as a
        // difference in size.
        QCOMPARE(menuPicture(menu).size(), menuPicture(&plain).size());
        QCOMPARE(menuPicture(menu), menuPicture(&plain));
    }

    void escClosesOnlyADialogWithACancelButton_data()
    {
        QTest::addColumn<bool>("about");
        QTest::addColumn<bool>("openAfterEsc");
        QTest::newRow("settings dialog: as Cancel") << false << false;
        QTest::newRow("About box: only from its title bar") << true << true;
    }

    void escClosesOnlyADialogWithACancelButton()
    {
        QFETCH(bool, about);
        QFETCH(bool, openAfterEsc);
        Program program;
        TForm *form = about ? static_cast<TForm *>(FormAbout) : static_cast<TForm *>(OKBottomDlg);
        // Made before the dialog opens, so the watcher is in place when the key arrives.
        KeyWatcher esc(form->Widget(), Qt::Key_Escape);
        bool openAfter = false;
        QTimer::singleShot(0, form->Widget(), [&] {
            const QString window = QString::number(form->Widget()->winId());
            if (!QTest::qWaitForWindowExposed(form->Widget())
                || !Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}))
                return;
            QTRY_VERIFY(form->Widget()->isActiveWindow());
            QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
            // Waits for the key to reach the dialog. Without this, a dialog that is still open
            // could simply mean that the key had not arrived yet.
            QTRY_VERIFY(esc.pressed());
            QTest::qWait(100); // anything the key does has been done
            // The result stays mrNone as long as nothing has ended the dialog. If Esc did not end
            // it, the close below must, or ShowModal would not return.
            openAfter = form->ModalResult() == mrNone;
            if (openAfter) // the window manager's close, as from the title bar
                QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}));
        });
        const TModalResult result = form->ShowModal();
        QCOMPARE(openAfter, openAfterEsc);
        // Both ways out give the same result: Esc in the settings dialog and the window manager's
        // close of the About box.
        QCOMPARE(result, mrCancel);
        QVERIFY(!form->Widget()->isVisible());
    }

    void everyTextOfTheDialogsShowsWhole_data()
    {
        QTest::addColumn<bool>("about");
        QTest::newRow("settings dialog") << false;
        QTest::newRow("About box") << true;
    }

    void everyTextOfTheDialogsShowsWhole()
    {
        QFETCH(bool, about);
        Program program;
        TForm *form = about ? static_cast<TForm *>(FormAbout) : static_cast<TForm *>(OKBottomDlg);
        QStringList faults;
        // Measured as the operator sees it: shown from its menu command, with the
        // style's own margins.
        QTimer::singleShot(0, form->Widget(), [&] {
            if (QTest::qWaitForWindowExposed(form->Widget()))
                faults = cutTexts(form->Widget());
            else
                faults << QStringLiteral("never shown");
            // Closes the dialog whether or not it could be measured, because the menu command
            // below returns only once the dialog has ended.
            form->Widget()->close();
        });
        (about ? FormMain->N6 : FormMain->N5)->Click();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void theAboutBoxShowsItsTexts()
    {
        Program program;
        QStringList texts;
        for (QLabel *label : FormAbout->Widget()->findChildren<QLabel *>())
            texts << label->text();
        for (const char *expected : {"Опрос TIRV через Zelva-1", "Версия 3.1", "Учёт газа,", "сбрасываемого на факел"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        // Only the beginning is compared, with its blanks, so the address that follows can change
        // without breaking the test.
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](const QString &t) { return t.startsWith(QStringLiteral("E-mail : ")); }));
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](const QString &t) { return t.startsWith(QStringLiteral("Телефон :   ")); }));
        QCOMPARE(FormAbout->Caption(), QStringLiteral("О программе..."));

        // Shown modally from the menu; the close box ends it.
        QTimer::singleShot(100, [] { FormAbout->Widget()->close(); });
        // This call blocks while the box is open, so the timer that closes it has to be started
        // beforehand.
        FormMain->N6->Click();
        QVERIFY(!FormAbout->Widget()->isVisible());
    }

private:
    // A member of the test object, so one directory serves all the tests and remains the current
    // one throughout.
    ScratchDir m_dir;
};

// The class with Q_OBJECT is declared in a source file, so the generated moc code has to be
// included below it, where the full class is known.
QORT_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
