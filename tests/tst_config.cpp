// The configuration file read at every showing of the main window, and the
// settings dialog that holds its period and address.

#include "platform/ui/dialogs.h"
#include "platform/ui/maskedit.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "support/program.h"
#include "support/qorttest.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

namespace {
// Compared whole with the box's text, so the leading blank and the line break count.
const QString kBrokenText = QStringLiteral(" Файл конфигурации поврежден!\nДальнейшая работа невозможна.");

// Writes to the current directory, which initTestCase has moved to the scratch folder. The file is
// closed, and so flushed, on return, before the program reads it. QVERIFY leaves only this helper:
// after a failed open the calling test still goes on, already marked as failed.
void writeConfig(const QByteArray &bytes)
{
    QFile file(QStringLiteral("QORT.cfg"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

// The tests write QORT.cfg first, then create a Program, then show the main window or open a
// dialog. Where a message box may come up, the catcher must exist before Show(), because the modal
// box holds Show() until something answers it.
class ConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(WaitForSystemTray());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    // Runs before every data row too, so the missing-file row finds nothing left over. The result
    // is ignored, as there may be no file to remove.
    void init() { QFile::remove(QStringLiteral("QORT.cfg")); }

    // The tokens are a number, alias, user, password, period and address. The number is not
    // compared with anything. The period field has five places filled from the right, so 3000
    // reads back with one leading blank.
    void readsTheSixTokens_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("logon"); // alias, user, password
        QTest::addColumn<QString>("period");    // as the field reads back
        QTest::addColumn<QString>("address");

        const QStringList logon{QStringLiteral("sqlite:q.db"), QStringLiteral("scott"), QStringLiteral("tiger")};
        QTest::newRow("one line") << QByteArray("7 sqlite:q.db scott tiger 3000 127.0.0.9\n") << logon
                                  << QStringLiteral(" 3000") << QStringLiteral("127.0.0.9");
        QTest::newRow("six lines") << QByteArray("7\nsqlite:q.db\nscott\ntiger\n3000\n127.0.0.9\n") << logon
                                   << QStringLiteral(" 3000") << QStringLiteral("127.0.0.9");
        // A negative number is accepted, runs of tabs and blanks count as one separator, and what
        // follows the sixth token is ignored.
        QTest::newRow("tabs and more tokens") << QByteArray("-3\tsqlite:q.db  scott\t\ttiger 3000 127.0.0.9 extra words\n")
                                              << logon << QStringLiteral(" 3000") << QStringLiteral("127.0.0.9");
        QTest::newRow("no final line break") << QByteArray("7 sqlite:q.db scott tiger 3000 127.0.0.9") << logon
                                             << QStringLiteral(" 3000") << QStringLiteral("127.0.0.9");
        QTest::newRow("five-digit period") << QByteArray("1 sqlite:q.db scott tiger 15000 127.0.0.9") << logon
                                           << QStringLiteral("15000") << QStringLiteral("127.0.0.9");
        // 100000 has one digit too many for the field: the leading 1 drops out and 00000 remains.
        QTest::newRow("six-digit period keeps its last five")
            << QByteArray("1 sqlite:q.db scott tiger 100000 127.0.0.9") << logon << QStringLiteral("00000")
            << QStringLiteral("127.0.0.9");
        // The x cannot be read as a number and stays unread, so it becomes the alias and each
        // later token moves one place forward. The sixth word, spare, is left over.
        QTest::newRow("first token not a number: one token early")
            << QByteArray("x sqlite:q.db scott 3000 127.0.0.9 spare") << QStringList{QStringLiteral("x"), QStringLiteral("sqlite:q.db"), QStringLiteral("scott")}
            << QStringLiteral(" 3000") << QStringLiteral("127.0.0.9");
        // The number ends at the first letter and the alias starts right there, with no blank
        // needed between 12 and sqlite.
        QTest::newRow("digits then letters: the letters are the alias")
            << QByteArray("12sqlite:q.db scott tiger 3000 127.0.0.9") << logon << QStringLiteral(" 3000")
            << QStringLiteral("127.0.0.9");
        QTest::newRow("any address text is taken")
            << QByteArray("1 sqlite:q.db scott tiger 3000 router.local") << logon << QStringLiteral(" 3000")
            << QStringLiteral("router.local");
        // The longest token that is still taken; one character more is among the damaged files
        // below.
        QTest::newRow("79-character token")
            << QByteArray("1 ") + QByteArray(79, 'a') + " scott tiger 3000 127.0.0.9"
            << QStringList{QString(79, u'a'), QStringLiteral("scott"), QStringLiteral("tiger")} << QStringLiteral(" 3000")
            << QStringLiteral("127.0.0.9");
        // Unlike the x above, the sign is used up by the number, so the tokens behind it keep
        // their places.
        QTest::newRow("a lone sign as the first token is taken as its number")
            << QByteArray("+ sqlite:q.db scott tiger 3000 127.0.0.9") << logon << QStringLiteral(" 3000")
            << QStringLiteral("127.0.0.9");
        // The length of 43 is given because the constructor would otherwise stop at the first zero
        // byte. The x behind the zero is dropped with its token, not read as the next one, so
        // tiger is still the password.
        QTest::newRow("a zero byte ends its token") << QByteArray("1 sqlite:q.db scott\0x tiger 3000\0 127.0.0.9", 43)
                                                   << logon << QStringLiteral(" 3000") << QStringLiteral("127.0.0.9");
        // The expected text survives the round trip only under a locale whose encoding has
        // Cyrillic letters.
        QTest::newRow("Cyrillic in the locale's encoding")
            << QStringLiteral("1 sqlite:база.db оператор пароль 3000 127.0.0.9").toLocal8Bit()
            << QStringList{QStringLiteral("sqlite:база.db"), QStringLiteral("оператор"), QStringLiteral("пароль")}
            << QStringLiteral(" 3000") << QStringLiteral("127.0.0.9");
    }

    void readsTheSixTokens()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, logon);
        QFETCH(QString, period);
        QFETCH(QString, address);
        writeConfig(file);
        Program program;
        MessageBoxCatcher boxes;
        FormMain->Show();
        QVERIFY(boxes.boxes().isEmpty());
        QVERIFY(!Application->Terminated());
        QCOMPARE((QStringList{FormMain->DbName, FormMain->DbUser, FormMain->DbPassword}), logon);
        QCOMPARE(OKBottomDlg->MEditTimeout->Text(), period);
        QCOMPARE(OKBottomDlg->EditIp->Text(), address);
        // The report path does not come from the file: it is the default one beside the
        // executable.
        QCOMPARE(OKBottomDlg->EditFileRep->Text(), ExtractFilePath(Application->ExeName()) + QStringLiteral("Report.txt"));
        // The password is never written to the log.
        QVERIFY(!FormMain->MemoRep->Text().contains(logon.at(2)));
    }

    void aDamagedFileEndsTheProgramAfterItsMessageBox_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("addressAfter"); // the fields set before the failure stay set

        QTest::newRow("missing file") << QByteArray() << false << QStringLiteral("127.0.0.1");
        QTest::newRow("period with a letter") << QByteArray("1 sqlite:q.db scott tiger 30a0 127.0.0.7") << true
                                              << QStringLiteral("127.0.0.7");
        // The underscore is the mask's sign for an empty place, so it leaves a gap among the
        // digits.
        QTest::newRow("period with a blank place") << QByteArray("1 sqlite:q.db scott tiger 3_00 127.0.0.7") << true
                                                   << QStringLiteral("127.0.0.7");
        QTest::newRow("five tokens") << QByteArray("1 sqlite:q.db scott tiger 3000\n") << true
                                     << QStringLiteral("127.0.0.1");
        QTest::newRow("empty file") << QByteArray("") << true << QStringLiteral("127.0.0.1");
        QTest::newRow("80-character token") << QByteArray("1 ") + QByteArray(80, 'a') + " scott tiger 3000 127.0.0.7"
                                            << true << QStringLiteral("127.0.0.1");
    }

    void aDamagedFileEndsTheProgramAfterItsMessageBox()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, exists);
        QFETCH(QString, addressAfter);
        // Without this call the file is absent, since init() has removed it.
        if (exists)
            writeConfig(file);
        Program program;
        MessageBoxCatcher boxes;
        FormMain->Show();
        QCOMPARE(boxes.boxes().size(), 1);
        const MessageBoxCatcher::Box box = boxes.boxes().first();
        QCOMPARE(box.text, kBrokenText);
        QCOMPARE(box.title, Application->Title());
        QCOMPARE(box.buttons, 1);
        QVERIFY(!box.hasIcon);
        // The flag outlives this Program's objects; its destructor clears it, so the next row
        // starts unterminated.
        QVERIFY(Application->Terminated());
        // The logon values stay empty even in the rows where the address was already taken over.
        QCOMPARE(FormMain->DbName, QString());
        QCOMPARE(FormMain->DbPassword, QString());
        QCOMPARE(OKBottomDlg->EditIp->Text(), addressAfter);
    }

    void aChangedFileIsTakenAtTheNextShowing()
    {
        writeConfig("1 sqlite:first.db u1 p1 3000 127.0.0.1");
        Program program;
        FormMain->Show();
        QCOMPARE(FormMain->DbName, QStringLiteral("sqlite:first.db"));
        // Hiding first makes the next Show() a new showing, and with it a new reading of the file.
        FormMain->Hide();
        writeConfig("1 sqlite:second.db u2 p2 4000 127.0.0.2");
        FormMain->Show();
        QCOMPARE(FormMain->DbName, QStringLiteral("sqlite:second.db"));
        QCOMPARE(OKBottomDlg->MEditTimeout->Text(), QStringLiteral(" 4000"));
        QCOMPARE(OKBottomDlg->EditIp->Text(), QStringLiteral("127.0.0.2"));

        // A period with a letter at a later showing keeps the earlier logon values.
        FormMain->Hide();
        writeConfig("1 sqlite:third.db u3 p3 4x00 127.0.0.3");
        MessageBoxCatcher boxes;
        FormMain->Show();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(FormMain->DbName, QStringLiteral("sqlite:second.db"));
        QCOMPARE(FormMain->DbUser, QStringLiteral("u2"));
    }

    void theSettingsDialogShowsTheFileAndProposesTheDefaultReportPath()
    {
        writeConfig("1 sqlite:q.db scott tiger 3000 127.0.0.5");
        Program program;
        FormMain->Show();
        const QString defaultPath = ExtractFilePath(Application->ExeName()) + QStringLiteral("Report.txt");

        // Shown from the menu; the dialog's own showing puts the default path back.
        OKBottomDlg->EditFileRep->SetText(QStringLiteral("/somewhere/else.txt"));
        QString seenPeriod;
        QString seenAddress;
        QString seenReport;
        // N5's click returns only once the dialog is closed, so this timer must be started before
        // it and fires inside the dialog's own loop. The lambda only collects values: a failed
        // check there would return before the Cancel click and leave the dialog open.
        QTimer::singleShot(100, [&] {
            seenPeriod = OKBottomDlg->MEditTimeout->Text();
            seenAddress = OKBottomDlg->EditIp->Text();
            seenReport = OKBottomDlg->EditFileRep->Text();
            OKBottomDlg->CancelBtn->Click();
        });
        FormMain->N5->Click();
        QCOMPARE(seenPeriod, QStringLiteral(" 3000"));
        QCOMPARE(seenAddress, QStringLiteral("127.0.0.5"));
        QCOMPARE(seenReport, defaultPath);
        QCOMPARE(OKBottomDlg->Caption(), QStringLiteral("Параметры связи"));
    }

    void theBrowseButtonAlwaysProposesTheDefaultPath_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancel leaves the field") << false;
        QTest::newRow("a new name goes into the field") << true;
    }

    void theBrowseButtonAlwaysProposesTheDefaultPath()
    {
        QFETCH(bool, confirm);
        writeConfig("1 sqlite:q.db scott tiger 3000 127.0.0.5");
        Program program;
        // Differs from the default path, so the proposal can be told apart from the field's
        // content.
        OKBottomDlg->EditFileRep->SetText(QStringLiteral("/held/by/the/field.txt"));
        const QString chosen = ExtractFilePath(Application->ExeName()) + QStringLiteral("new-report.txt");
        QString proposed;
        QTimer::singleShot(200, [&] {
            // The button's click below blocks while the file dialog is open, so the dialog is
            // found and answered from this timer as the active modal widget.
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            proposed = dialog->selectedFiles().value(0);
            if (confirm) {
                // Typed into the name field, as the operator would.
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                QVERIFY(name);
                // Selected so that the typing replaces the proposed name. Only the bare file name
                // is typed, and it resolves against the folder the dialog shows, that of the
                // default path.
                name->selectAll();
                QTest::keyClicks(name, QFileInfo(chosen).fileName());
                QTest::keyClick(name, Qt::Key_Return);
            } else {
                dialog->reject();
            }
        });
        OKBottomDlg->BitBtn1->Click();
        QCOMPARE(proposed, ExtractFilePath(Application->ExeName()) + QStringLiteral("Report.txt"));
        QCOMPARE(OKBottomDlg->EditFileRep->Text(), confirm ? chosen : QStringLiteral("/held/by/the/field.txt"));
    }

private:
    // Created with the test object, before initTestCase enters the folder, and removed when that
    // object is destroyed after the last test.
    ScratchDir m_dir;
};

// The macro's main creates the application before the test object, so it is there for each
// Program. The moc include has to follow because a class with Q_OBJECT is defined in this source
// file.
QORT_TEST_MAIN(ConfigTest)
#include "tst_config.moc"
