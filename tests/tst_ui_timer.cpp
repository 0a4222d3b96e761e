// The timer component: ticks that fall due while its own handler runs a modal loop
// or handles the waiting messages reach the handler there, nested inside it.

#include "platform/timer.h"
#include "platform/ui/application.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>

class TestTimer : public QObject
{
    Q_OBJECT

private slots:
    void ticksReachAHandlerThatIsStillRunning_data()
    {
        QTest::addColumn<bool>("modalLoop"); // or handling the waiting messages
        QTest::addColumn<int>("depth");      // of handlers running inside each other
        QTest::newRow("a modal loop") << true << 1;
        QTest::newRow("a modal loop opened by a nested tick") << true << 2;
        QTest::newRow("handling the waiting messages") << false << 1;
    }

    void ticksReachAHandlerThatIsStillRunning()
    {
        QFETCH(bool, modalLoop);
        QFETCH(int, depth);
        TTimer timer(nullptr);
        timer.SetInterval(20);
        int running = 0;
        int deepest = 0;
        int ticksAtTheBottom = 0; // ticks that came while depth handlers were running
        const QDeadlineTimer giveUp(5000); // far longer than the ticks take
        const auto done = [&] { return ticksAtTheBottom >= 3 || giveUp.hasExpired(); };
        timer.OnTimer = [&](TObject *) {
            ++running;
            deepest = std::max(deepest, running);
            if (running > depth) {
                ++ticksAtTheBottom;
            } else if (modalLoop) {
                QEventLoop loop;
                QTimer check;
                QObject::connect(&check, &QTimer::timeout, [&] {
                    if (done())
                        loop.quit();
                });
                check.start(5);
                if (!done())
                    loop.exec();
            } else {
                while (!done())
                    Application->ProcessMessages();
            }
            --running;
        };
        QTRY_VERIFY_WITH_TIMEOUT(done() && running == 0, 10000);
        timer.SetEnabled(false);
        QVERIFY2(ticksAtTheBottom >= 3, qPrintable(QString::number(ticksAtTheBottom)));
        QCOMPARE(deepest, depth + 1);
    }
};

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    TestTimer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_timer.moc"
