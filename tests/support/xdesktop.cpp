#include "xdesktop.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace {
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// xwininfo's answer about one window: its map state and its parent.
struct WindowInfo
{
    bool viewable = false;
    QString parent;
    QString root;
};

WindowInfo windowInfo(const QString &id)
{
    WindowInfo info;
    info.viewable = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).contains("IsViewable");
    const QString tree =
        QString::fromLatin1(run(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-id"), id}));
    static const QRegularExpression root(QStringLiteral("Root window id: (0x[0-9a-f]+)"));
    static const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
    info.root = root.match(tree).captured(1);
    info.parent = parent.match(tree).captured(1);
    return info;
}
} // namespace

bool Xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

QStringList MouseAt(const QPoint &p)
{
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

QRect DockedTrayIconGeometry()
{
    // The window of an icon hidden a moment ago may not be gone yet.
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto icon = std::find_if(windows.rbegin(), windows.rend(), [](QWidget *w) {
        return w->inherits("QSystemTrayIconSys") && w->isVisible();
    });
    if (icon == windows.rend())
        return {};
    QHash<QString, int> values;
    const QByteArray shell = run(QStringLiteral("xdotool"),
                                 {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                  QString::number((*icon)->winId())});
    for (const QByteArray &line : shell.split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            values.insert(QString::fromLatin1(pair[0]), pair[1].toInt());
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

bool WaitTrayIconDocked()
{
    // trayer stands at the top right of the 1024 pixel wide screen, 32 pixels high.
    // The icon of an earlier test leaving it moves the others along: the place
    // is taken once it stays put.
    QRect last;
    int steady = 0;
    return QTest::qWaitFor([&] {
        const QRect r = DockedTrayIconGeometry();
        const bool docked = r.width() > 1 && r.left() >= 1024 - 200 && r.bottom() < 32;
        steady = docked && r == last ? steady + 1 : 0;
        last = r;
        QTest::qWait(50);
        return steady >= 4;
    });
}

bool OnScreen(const QWidget *window)
{
    const QString id = QStringLiteral("0x%1").arg(window->winId(), 0, 16);
    const WindowInfo info = windowInfo(id);
    if (info.viewable)
        return true;
    // A frame left behind around an unmapped window would still show.
    return !info.parent.isEmpty() && info.parent != info.root && windowInfo(info.parent).viewable;
}

QImage Screenshot(const QString &name)
{
    const QString folder = qEnvironmentVariable("QORT_TEST_ARTIFACTS", QDir::tempPath());
    QDir().mkpath(folder);
    const QString file = folder + u'/' + name + QStringLiteral(".png");
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    return QImage(file);
}
