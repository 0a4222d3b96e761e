// qort-gui: the collector's window, log and tray icon built with Qt alone (the icon
// drawn by the collector's own graphics code), with no work behind them: what the collector's resident memory is held against, since
// most of it is the shared GUI libraries. A window of the main window's size with
// its menus, a group box holding a memo with the start line, the tray icon with its
// menu; it goes to the tray after 10 s, as the collector does, and waits to be ended.

#include "platform/ui/graphics.h"

#include <QApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {
void addItems(QMenu *menu, const QStringList &items)
{
    for (const QString &item : items)
        if (item == QLatin1String("-"))
            menu->addSeparator();
        else
            menu->addAction(item);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The collector's own icon, from its graphics layer.
    const QIcon icon = TIcon::Disc(clMaroon, QStringLiteral("Q"), clYellow).Handle();

    QWidget window;
    window.setWindowTitle(QStringLiteral(" Програмный комплекс \"Учёт газа на факел\"    Связь с Zelva-1"));
    window.setWindowIcon(icon);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QMenuBar;
    addItems(bar->addMenu(QStringLiteral("Работа программы")),
             {QStringLiteral("Запустить"), QStringLiteral("Отключить"), QStringLiteral("-"), QStringLiteral("Выход")});
    addItems(bar->addMenu(QStringLiteral("Параметры работы")), {QStringLiteral("Настройки")});
    addItems(bar->addMenu(QStringLiteral("Справка")), {QStringLiteral("О прграмме ...")});
    layout->setMenuBar(bar);

    auto *box = new QGroupBox(QStringLiteral("  Статитстика по работе с базой данных и Zelva-1 "));
    layout->addWidget(box);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(2, 0, 2, 2);
    auto *log = new QPlainTextEdit;
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->document()->setUndoRedoEnabled(false);
    boxLayout->addWidget(log);
    const QDateTime now = QDateTime::currentDateTime();
    log->appendPlainText(QLocale().toString(now.time(), QStringLiteral("HH:mm:ss")) + u' '
                         + QLocale().toString(now.date(), QLocale::ShortFormat) + QStringLiteral(" Запуск приложения"));
    auto *label = new QLabel(QStringLiteral("Версия 3.6 от 20/10/2006 г."), box);
    label->move(304, 0);
    window.resize(511, 182 + bar->sizeHint().height());

    QMenu trayMenu;
    addItems(&trayMenu, {QStringLiteral("&Восстановить "), QStringLiteral("-"), QStringLiteral("В&ыход")});
    QSystemTrayIcon tray(icon);
    tray.setContextMenu(&trayMenu);
    tray.show();

    window.show();
    QTimer::singleShot(10000, &window, &QWidget::hide);
    return app.exec();
}
