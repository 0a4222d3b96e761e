// The tray icon in a real notification area (trayer), clicked through the X server.

#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/menus.h"
#include "platform/ui/trayicon.h"
#include "support/xdesktop.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

namespace {
// The case that needs a system without a notification area runs in a child
// process on the offscreen platform, where Qt never sees a tray.
const char childVariable[] = "QORT_TEST_NO_TRAY_CHILD";

// Only the presence of the variable counts, not its value.
bool isChild() { return qEnvironmentVariableIsSet(childVariable); }
} // namespace

class TestTrayIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void raisesWithoutNotificationArea();
    void showsImageInNotificationArea();
    void minimisingLeavesOnlyTheIcon();
    void doubleClickRestores();
    void menuOnRightButtonRelease();
    void hiddenIconLeavesMinimisedWindowShown();

private:
    // Looked up on each call, because init() builds a new tray icon for each test.
    QPoint iconCentre() const { return DockedTrayIconGeometry().center(); }
    // Empty when it worked; else which step did not happen (a screenshot is kept).
    QString minimiseMainForm();

    // Created once and shared by the tests. Stays null in the child process, so code that also
    // runs there has to check it.
    TForm *m_main = nullptr;
    std::unique_ptr<TImageList> m_images;
    std::unique_ptr<TPopupMenu> m_menu;
    // Is handed plain pointers to the images and the menu. Being declared last, it is also
    // destroyed first.
    std::unique_ptr<TTrayIcon> m_tray;
    int m_doubleClicks = 0;
};

void TestTrayIcon::initTestCase()
{
    // The child has no tray to wait for, so the wait below would fail there; the main form is not
    // needed either.
    if (isChild())
        return;
    QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    Application->CreateForm(m_main);
    m_main->SetClientSize(300, 120);
    m_main->SetCaption(QStringLiteral("main"));
}

void TestTrayIcon::init()
{
    m_images = std::make_unique<TImageList>(nullptr);
    m_images->SetSize(32, 32);
    m_images->Add(TIcon::Disc(clNavy, QStringLiteral("Z"), clWhite));
    m_menu = std::make_unique<TPopupMenu>(nullptr);
    auto *item = new TMenuItem(m_menu.get());
    item->SetCaption(QStringLiteral("&Item"));
    m_menu->Add(item);
    m_tray = std::make_unique<TTrayIcon>(nullptr);
    m_tray->SetIcons(m_images.get());
    // The trigger that doubleClickRestores() relies on; the next line sets the one for
    // menuOnRightButtonRelease().
    m_tray->SetRestoreOn(imDoubleClick);
    m_tray->SetPopupMenuOn(imRightClickUp);
    m_tray->SetPopupMenu(m_menu.get());
    m_doubleClicks = 0;
    m_tray->OnDblClick = [this](TObject *) { ++m_doubleClicks; };
}

void TestTrayIcon::cleanup()
{
    // The icon goes before the menu and the images it was given, so it never outlives them.
    m_tray.reset();
    m_menu.reset();
    m_images.reset();
    if (m_main) {
        // The form is shared, so a test that left it minimised or shown must not pass that state
        // on to the next.
        Application->Restore();
        m_main->Hide();
    }
}

// Reports by text instead of QVERIFY, which would only leave this helper and let the calling test
// go on. Callers compare the result with an empty string, so a failure prints the step, the window
// state and the visibility.
QString TestTrayIcon::minimiseMainForm()
{
    m_main->Show();
    const auto failed = [this](const char *what) {
        // Named after the running test, for instance trayicon-doubleClickRestores.
        Screenshot(QStringLiteral("trayicon-%1").arg(QString::fromLatin1(QTest::currentTestFunction())));
        return QStringLiteral("the main form was %1 (window state %2, visible %3)")
            .arg(QLatin1String(what))
            .arg(int(m_main->Widget()->windowState()))
            .arg(m_main->Widget()->isVisible());
    };
    if (!QTest::qWaitForWindowExposed(m_main->Widget()))
        return failed("not exposed");
    // Minimises the window itself, not through Application, so the wait below also checks that
    // Application notices the change.
    m_main->Widget()->showMinimized();
    if (!QTest::qWaitFor([] { return Application->Minimized(); }))
        return failed("not minimised");
    return {};
}

void TestTrayIcon::raisesWithoutNotificationArea()
{
    // This function runs in both processes: the parent starts its own executable again with just
    // this test and the variable set, and the child takes this branch.
    if (isChild()) {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        try {
            m_tray->SetVisible(true);
            // Reached only if SetVisible() did not throw.
            QFAIL("no error raised");
        } catch (const Exception &e) {
            QCOMPARE(e.Message, QStringLiteral("Cannot Create System Shell Notification Icon"));
        }
        QVERIFY(!m_tray->Visible());
        return;
    }
    QProcess child;
    // Starts from the parent's environment, so the child differs only in the two variables set
    // below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // Puts both output streams into the one text that is shown when a check fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("raisesWithoutNotificationArea")});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The exit code counts failures, so a skipped test would give 0 as well; the PASS line proves
    // that the child's checks ran through.
    QVERIFY2(output.contains("PASS   : TestTrayIcon::raisesWithoutNotificationArea()"), output.constData());
}

void TestTrayIcon::showsImageInNotificationArea()
{
    QVERIFY(!m_tray->Visible());
    m_tray->SetVisible(true);
    QVERIFY(m_tray->Visible());
    QVERIFY(WaitTrayIconDocked());
    // Equal cache keys mean that the tray shows the very icon from the list, not one that merely
    // looks like it.
    QCOMPARE(m_tray->Handle()->icon().cacheKey(), m_images->Get(0).Handle().cacheKey());

    m_tray->SetVisible(false);
    QVERIFY(!m_tray->Visible());
    QVERIFY(!m_tray->Handle()->isVisible());
}

void TestTrayIcon::minimisingLeavesOnlyTheIcon()
{
    m_tray->SetVisible(true);
    QVERIFY(WaitTrayIconDocked());
    QCOMPARE(minimiseMainForm(), QString());
    QTRY_VERIFY(!m_main->Widget()->isVisible());
    // The form still counts as visible while its window is hidden; only the widget's state follows
    // the minimising.
    QVERIFY(m_main->Visible());

    m_tray->Restore();
    QVERIFY(!Application->Minimized());
    // Minimized() is checked at once after Restore(), but the window may take a moment to appear,
    // so it is polled.
    QTRY_VERIFY(m_main->Widget()->isVisible());
}

void TestTrayIcon::doubleClickRestores()
{
    m_tray->SetVisible(true);
    QVERIFY(WaitTrayIconDocked());
    QCOMPARE(minimiseMainForm(), QString());
    QTRY_VERIFY(!m_main->Widget()->isVisible());

    // Must exist before the clicks, or it would miss their signals.
    QSignalSpy activations(m_tray->Handle(), &QSystemTrayIcon::activated);
    // Two clicks of button 1, 80 ms apart, meant to count as one double click.
    QVERIFY(Xdotool(MouseAt(iconCentre()) + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"),
                                                   QStringLiteral("2"), QStringLiteral("--delay"),
                                                   QStringLiteral("80"), QStringLiteral("1")}));
    QTRY_COMPARE(m_doubleClicks, 1);
    QVERIFY(!activations.isEmpty());
    // The first click may be reported as an activation of its own, so only the last one is
    // compared.
    QCOMPARE(activations.constLast().at(0).value<QSystemTrayIcon::ActivationReason>(), QSystemTrayIcon::DoubleClick);
    QVERIFY(!Application->Minimized());
    QTRY_VERIFY(m_main->Widget()->isVisible());
    QVERIFY(!m_menu->Menu()->isVisible());
}

void TestTrayIcon::menuOnRightButtonRelease()
{
    m_tray->SetVisible(true);
    QVERIFY(WaitTrayIconDocked());
    // Kept for the whole test, because the menu's position is later measured against the point
    // that was clicked.
    const QPoint centre = iconCentre();

    // Press and release are sent separately, so a menu that opens on the press would be caught in
    // between.
    QVERIFY(Xdotool(MouseAt(centre) + QStringList{QStringLiteral("mousedown"), QStringLiteral("3")}));
    // The press has been handled once the icon has seen it; the menu waits.
    QTest::qWait(200);
    QVERIFY(!m_menu->Menu()->isVisible());

    QVERIFY(Xdotool({QStringLiteral("mouseup"), QStringLiteral("3")}));
    QTRY_VERIFY(m_menu->Menu()->isVisible());
    // At the cursor (the menu may be pushed back onto the screen, not far).
    const QRect menu = m_menu->Menu()->geometry();
    // The distance is the sum of both offsets: with the cursor at 1000,700 a menu at 900,620 is
    // 180 away and passes, while one at 850,620 is 230 away and passes only if it covers the
    // cursor.
    QVERIFY2((menu.topLeft() - centre).manhattanLength() < 200 || menu.contains(centre),
             qPrintable(QStringLiteral("%1,%2").arg(menu.left()).arg(menu.top())));
    QCOMPARE(m_doubleClicks, 0);
    m_menu->Menu()->hide();
}

void TestTrayIcon::hiddenIconLeavesMinimisedWindowShown()
{
    // Shown first and then hidden, so the icon has been in use and is not merely one that was
    // never shown.
    m_tray->SetVisible(true);
    m_tray->SetVisible(false);
    QCOMPARE(minimiseMainForm(), QString());
    // A fixed wait, because there is no change to poll for: a window hidden by mistake needs time
    // to disappear before the check means anything.
    QTest::qWait(100);
    QVERIFY(m_main->Widget()->isVisible());
}

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    TestTrayIcon test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_trayicon.moc"
