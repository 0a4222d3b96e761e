// Recovery while a dialog is open: a command clicked while the connect tick is
// reconnecting opens its dialog or message box inside that tick, and the connect
// timer must go on bringing the database and the link up, every period, until it
// is closed. No module answers on port 50, so every tick logs on, opens the link,
// sees the connect attempt refused and tears everything down again.

#include "platform/ui/memo.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "support/program.h"
#include "support/qorttest.h"
#include "support/xdesktop.h"
#include "scratchdatabase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {
const QString kLogon = QStringLiteral("+++ Подключение к БД выполнено...");
const QString kLinkOpened = QStringLiteral("   +++ Соединение с Zelva-1...");

enum Command { Settings, About, RestoreWithoutConfiguration };

// Every line written to the event log while it lives, whatever the log's trim has
// dropped since; a callback sees each line as it is written.
class LogRecorder
{
public:
    explicit LogRecorder(std::function<void(const QString &)> written) : m_written(std::move(written))
    {
        // The memo's own report of each line: a hidden memo does not touch its
        // document until it is shown again.
        FormMain->MemoRep->OnLineAdded = [this](const QString &line) {
            m_lines << line;
            m_written(line);
        };
    }
    ~LogRecorder() { FormMain->MemoRep->OnLineAdded = nullptr; }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    qsizetype size() const { return m_lines.size(); }
    QStringList since(qsizetype at) const { return m_lines.mid(at); }

private:
    std::function<void(const QString &)> m_written;
    QStringList m_lines;
};

bool isLogon(const QString &line) { return line.endsWith(u' ' + kLogon); }

int logons(const QStringList &lines) { return int(std::count_if(lines.begin(), lines.end(), isLogon)); }

// Closes whatever modal window is open, as its user would: the message box by its
// button, a form by its close box.
void closeModal(QWidget *modal)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal); box && !box->buttons().isEmpty())
        box->buttons().first()->click();
    else
        modal->close();
}
} // namespace

class DialogRecoveryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(WaitForSystemTray());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    void recoveryGoesOnWhileADialogFromTheTickIsOpen_data()
    {
        QTest::addColumn<int>("command");
        QTest::newRow("settings dialog") << int(Settings);
        QTest::newRow("About box") << int(About);
        QTest::newRow("configuration message box of a restore") << int(RestoreWithoutConfiguration);
    }

    void recoveryGoesOnWhileADialogFromTheTickIsOpen()
    {
        QFETCH(int, command);
        ScratchDatabase db(ScratchDatabase::SQLite, {1});
        writeConfig();
        Program program;
        FormMain->Show();
        QVERIFY(QTest::qWaitForWindowExposed(FormMain->Widget()));
        FormMain->DbName = db.Alias;
        FormMain->DbUser = db.User;
        FormMain->DbPassword = db.Password;

        // The menu is open before the tick; its item is clicked during the tick.
        const QPoint item = openMenu(Command(command));
        QVERIFY(!item.isNull());

        // The tick's handler as the timer runs it, counted to see where the dialog opens.
        int depth = 0;
        DM->TimerConnect->OnTimer = [&depth](TObject *sender) {
            ++depth;
            DM->TimerConnectTimer(sender);
            --depth;
        };
        bool clicked = false;
        LogRecorder log([&](const QString &line) {
            // Inside Reconnect: the logon is done and the link is about to open.
            if (!clicked && isLogon(line)) {
                clicked = true;
                Xdotool(MouseAt(item) + QStringList{QStringLiteral("click"), QStringLiteral("1")});
            }
        });

        // Watches the dialog from inside its own modal loop and closes it once the
        // connect timer has logged on twice more, or when it has waited far longer.
        int depthAtOpen = 0;
        qsizetype openedAt = -1;
        QStringList whileOpen;
        QDeadlineTimer giveUp;
        QTimer watch;
        watch.setInterval(50);
        connect(&watch, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (openedAt < 0) {
                openedAt = log.size();
                depthAtOpen = depth;
                giveUp.setRemainingTime(15000);
            }
            whileOpen = log.since(openedAt);
            if (logons(whileOpen) >= 2 || giveUp.hasExpired()) {
                watch.stop();
                closeModal(modal);
            }
        });
        watch.start();
        DM->TimerConnect->SetEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(openedAt >= 0 && !watch.isActive() && depth == 0, 30000);
        DM->TimerConnect->SetEnabled(false);

        QCOMPARE(depthAtOpen, 1); // opened inside the tick's own message handling
        QVERIFY2(logons(whileOpen) >= 2, qPrintable(whileOpen.join(u'\n')));
        // Each logon is one whole Reconnect: the link opening follows it at once.
        for (qsizetype i = 0; i + 1 < whileOpen.size(); ++i)
            if (isLogon(whileOpen.at(i)))
                QVERIFY2(whileOpen.at(i + 1).endsWith(kLinkOpened), qPrintable(whileOpen.join(u'\n')));
        QCOMPARE(Application->Terminated(), command == RestoreWithoutConfiguration);
    }

private:
    void writeConfig()
    {
        QFile file(QStringLiteral("QORT.cfg"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("1 sqlite:none.db user secret 15000 127.0.0.1\n");
    }

    // Opens the menu that holds the command and returns where its item is on the
    // screen, or a null point.
    QPoint openMenu(Command command)
    {
        QMenu *menu = nullptr;
        TMenuItem *item = nullptr;
        if (command == RestoreWithoutConfiguration) {
            // Hidden as the hide timer hides it; the restore shows it and reads the
            // configuration again, which is gone.
            FormMain->TimerFirstTryHide->OnTimer(FormMain->TimerFirstTryHide);
            QFile::remove(QStringLiteral("QORT.cfg"));
            // As a right click on the tray icon opens it.
            const QPoint icon = DockedTrayIconGeometry().center();
            FormMain->PopupMenu1->Popup(icon.x(), icon.y());
            menu = FormMain->PopupMenu1->Menu();
            item = FormMain->Restore1;
        } else {
            TMenuItem *title = command == Settings ? FormMain->N4 : FormMain->N3;
            QMenuBar *bar = FormMain->MainMenu1->Bar();
            const QPoint at = bar->mapToGlobal(bar->actionGeometry(title->Action()).center());
            if (!Xdotool(MouseAt(at) + QStringList{QStringLiteral("click"), QStringLiteral("1")}))
                return {};
            menu = title->SubMenu();
            item = command == Settings ? FormMain->N5 : FormMain->N6;
        }
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }) || !QTest::qWaitForWindowExposed(menu))
            return {};
        return menu->mapToGlobal(menu->actionGeometry(item->Action()).center());
    }

    ScratchDir m_dir;
};

QORT_TEST_MAIN(DialogRecoveryTest)
#include "tst_net_dialogrecovery.moc"
