// qort-gui: the collector's window, log and tray icon built with Qt alone, with no
// work behind them: what the collector's resident memory is held against, since
// most of it is the shared GUI libraries. A window of the main window's size with
// its menus, a group box holding a memo with the start line, the tray icon with its
// menu; it goes to the tray after 10 s, as the collector does, and waits to be ended.

#include <QApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QIconEngine>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The collector's icon, drawn as its graphics layer draws it: a disc with a bold
// glyph, painted at the sizes asked for when they are asked for.
class DiscIconEngine : public QIconEngine
{
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const int size = qMin(rect.width(), rect.height());
        const QRectF disc(rect.x() + (rect.width() - size) / 2 + 0.5, rect.y() + (rect.height() - size) / 2 + 0.5,
                          size - 1.0, size - 1.0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x80, 0, 0));
        painter->drawEllipse(disc);
        QFont font = painter->font();
        font.setBold(true);
        font.setPixelSize(qMax(1, size * 2 / 3));
        painter->setFont(font);
        painter->setPen(QColor(0xFF, 0xD7, 0));
        painter->drawText(disc.toAlignedRect(), Qt::AlignCenter, QStringLiteral("Q"));
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {{16, 16}, {32, 32}, {48, 48}}; }
    QIconEngine *clone() const override { return new DiscIconEngine(*this); }
};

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
    const QIcon icon(new DiscIconEngine);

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
