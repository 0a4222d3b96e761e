// The open-file dialog, driven through its own widgets with real key events.

#include "platform/timer.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {
// Runs the steps on the dialog once it is up; rejects it afterwards if the steps
// left it open, so that a failed step cannot hang the test.
void whenShown(const std::function<void(QFileDialog *)> &steps)
{
    // Execute() blocks in its own modal loop, so the steps have to be queued before it is called;
    // the zero timer fires once events are processed again. The function object is copied, since
    // the caller's temporary is gone by then.
    QTimer::singleShot(0, qApp, [steps] {
        QFileDialog *dialog = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible();
        });
        // Without a dialog the steps are skipped, and whatever they should have set keeps its
        // starting value.
        if (!shown)
            return;
        steps(dialog);
        // Keys sent by the steps may have closed the dialog already. Rejecting one that is still
        // open makes Execute() return false, which the tests that only look at the dialog expect.
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Finds the field by the object name it has in Qt's widget-based dialog; null if there is no such
// child.
QLineEdit *nameField(QFileDialog *dialog) { return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")); }

// Replaces the proposed name by typing, then ends with the given key.
void typeName(QFileDialog *dialog, const QString &name, Qt::Key last)
{
    QLineEdit *field = nameField(dialog);
    // Selects the whole proposed name, so the first typed character replaces it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, name);
    QTest::keyClick(field, last);
}

String native(const QString &path) { return QDir::toNativeSeparators(path); }
} // namespace

class TestOpenDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void proposesFileNameInItsFolder();
    void confirmsNameThatDoesNotExist();
    void confirmsExistingFileTyped();
    void cancelKeepsFileName();
    void timersGoOnWhileOpen();

private:
    // Created once with the test object and shared by the tests, so files made in one test are
    // still there in the next.
    QTemporaryDir m_dir;
    String m_proposed;
};

void TestOpenDialog::init()
{
    QVERIFY(m_dir.isValid());
    m_proposed = native(m_dir.filePath(QStringLiteral("Report.txt")));
}

void TestOpenDialog::proposesFileNameInItsFolder()
{
    TOpenDialog open(nullptr);
    open.FileName = m_proposed;
    QString folder;
    QString name;
    // Both flags start as the opposite of what is expected, so steps that never ran cannot pass
    // the checks.
    bool readOnlyOption = true;
    bool resizable = false;
    whenShown([&](QFileDialog *dialog) {
        folder = dialog->directory().absolutePath();
        name = nameField(dialog) ? nameField(dialog)->text() : QStringLiteral("<no field>");
        readOnlyOption = dialog->testOption(QFileDialog::ReadOnly);
        resizable = dialog->isSizeGripEnabled();
    });
    QVERIFY(!open.Execute());
    QCOMPARE(folder, QDir(m_dir.path()).absolutePath());
    QCOMPARE(name, QStringLiteral("Report.txt"));
    QVERIFY(!readOnlyOption);
    QVERIFY(resizable);
}

void TestOpenDialog::confirmsNameThatDoesNotExist()
{
    TOpenDialog open(nullptr);
    open.FileName = m_proposed;
    const QString cwd = QDir::currentPath();
    // Return alone accepts the proposed name. No test creates Report.txt, so this name has no file
    // behind it.
    whenShown([](QFileDialog *dialog) { QTest::keyClick(nameField(dialog), Qt::Key_Return); });
    QVERIFY(open.Execute());
    QCOMPARE(open.FileName, m_proposed);
    QVERIFY(!QFileInfo::exists(m_proposed));
    QCOMPARE(QDir::currentPath(), cwd);
}

void TestOpenDialog::confirmsExistingFileTyped()
{
    QFile existing(m_dir.filePath(QStringLiteral("old.log")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    TOpenDialog open(nullptr);
    open.FileName = m_proposed;
    // Only the bare name is typed; the result must be the full path in the proposed name's folder.
    whenShown([](QFileDialog *dialog) { typeName(dialog, QStringLiteral("old.log"), Qt::Key_Return); });
    QVERIFY(open.Execute());
    QCOMPARE(open.FileName, native(existing.fileName()));
}

void TestOpenDialog::cancelKeepsFileName()
{
    TOpenDialog open(nullptr);
    open.FileName = m_proposed;
    // The field is edited before Escape, so a result taken from the field despite the cancel would
    // show up.
    whenShown([](QFileDialog *dialog) { typeName(dialog, QStringLiteral("other.txt"), Qt::Key_Escape); });
    QVERIFY(!open.Execute());
    QCOMPARE(open.FileName, m_proposed);
}

void TestOpenDialog::timersGoOnWhileOpen()
{
    TTimer timer(nullptr);
    int ticks = 0;
    timer.OnTimer = [&](TObject *) { ++ticks; };
    timer.SetInterval(20);
    timer.SetEnabled(true);
    TOpenDialog open(nullptr);
    open.FileName = m_proposed;
    // QVERIFY only leaves this lambda when it fails; whenShown() still rejects the dialog, and the
    // count is checked again after Execute().
    whenShown([&](QFileDialog *) { QVERIFY(QTest::qWaitFor([&] { return ticks >= 3; })); });
    QVERIFY(!open.Execute());
    QVERIFY(ticks >= 3);
}

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    TestOpenDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_opendialog.moc"
