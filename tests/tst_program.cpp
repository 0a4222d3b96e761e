// The real qort binary under the X server: its window, its hiding after ten
// seconds, and the ends of the program with their exit code.

#include "support/qorttest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {
// xdotool matches names by an ASCII pattern: the caption ends in " Zelva-1", the
// application title (of message boxes) holds "Ferrolin".
const QString kCaptionPart = QStringLiteral(" Zelva-1$");
const QString kTitlePart = QStringLiteral("Ferrolin");

QString qortBinary() { return QStringLiteral(QORT_BINARY_DIR "/qort"); }

QStringList xdotool(const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The ids of the visible windows whose name matches, leaving out the tray icon's
// small window, which carries the application title too.
QStringList visibleWindows(const QString &name, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QStringList windows;
    for (const QString &id :
         xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name}, env)) {
        const QStringList geometry = xdotool({QStringLiteral("getwindowgeometry"), id}, env);
        for (const QString &line : geometry) {
            const qsizetype at = line.indexOf(QStringLiteral("Geometry: "));
            if (at >= 0 && line.mid(at + 10).section(u'x', 0, 0).toInt() >= 100)
                windows << id;
        }
    }
    return windows;
}

struct Collector
{
    QProcess process;
    explicit Collector(const QString &dir, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        process.setWorkingDirectory(dir);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(qortBinary(), {});
    }
    ~Collector()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

void pressReturnOn(const QString &window, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    // A real key press and release through the X server, on the focused box; a key
    // sent to one window alone can stay pressed for the next one.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}, env);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")}, env);
}
} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is needed");
        QVERIFY(WaitForSystemTray());
    }

    void showsItsWindowThenHidesToTheTray()
    {
        ScratchDir dir;
        QFile config(dir.file(QStringLiteral("QORT.cfg")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // No such database: the logon fails and is tried again, which does not
        // matter to the window.
        config.write("1 sqlite:missing.db - - 15000 127.0.0.1\n");
        config.close();

        Collector qort(dir.path());
        QStringList windows;
        QTRY_VERIFY_WITH_TIMEOUT(!(windows = visibleWindows(kCaptionPart)).isEmpty(), 8000);
        QTest::qWait(500);

        const QString artifacts = qEnvironmentVariable("QORT_TEST_ARTIFACTS", QDir::tempPath());
        QDir().mkpath(artifacts);
        const QString shot = artifacts + QStringLiteral("/qort-window.png");
        QProcess import;
        import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
        import.waitForFinished(10000);
        QVERIFY2(QFile::exists(shot), qPrintable(shot));

        // Ten seconds after start the window goes and the program stays.
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(kCaptionPart).isEmpty(), 15000);
        QCOMPARE(qort.process.state(), QProcess::Running);
        qort.process.terminate();
    }

    void aMissingConfigurationEndsAfterItsMessageBox()
    {
        ScratchDir dir; // no QORT.cfg in it
        Collector qort(dir.path());
        QStringList boxes;
        QTRY_VERIFY_WITH_TIMEOUT(!(boxes = visibleWindows(kTitlePart)).isEmpty(), 8000);
        QCOMPARE(qort.process.state(), QProcess::Running);
        pressReturnOn(boxes.first());
        QVERIFY(qort.process.waitForFinished(10000));
        QCOMPARE(qort.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(qort.process.exitCode(), 0);
    }

    void withoutANotificationAreaStartUpFailsWithOneMessageBox()
    {
        // An X server of its own, without a tray host.
        int display = 150;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
            ++display;
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QTRY_VERIFY(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));

        ScratchDir dir;
        Collector qort(dir.path(), env);
        QStringList boxes;
        QTRY_VERIFY_WITH_TIMEOUT(!(boxes = visibleWindows(kTitlePart, env)).isEmpty(), 8000);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(visibleWindows(kCaptionPart, env).isEmpty()); // the message loop never ran
        pressReturnOn(boxes.first(), env);
        QVERIFY(qort.process.waitForFinished(10000));
        QCOMPARE(qort.process.exitCode(), 0);
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
};

QORT_TEST_MAIN(ProgramTest)
#include "tst_program.moc"
