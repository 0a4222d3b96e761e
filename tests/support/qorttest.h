#pragma once
// What the tests share: a main that runs a test object under the application
// object, the system tray's readiness, and the message boxes the program shows.

#include "platform/ui/application.h"

#include <QStringList>
#include <QTest>

// Runs the test object with the program's own application object, so that every
// event handler goes through the same catch as in the program.
#define QORT_TEST_MAIN(TestObject)                                                                                     \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        TApplication application(argc, argv);                                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

// Waits until the X server's tray host is ready to take icons.
bool WaitForSystemTray(int milliseconds = 5000);

// Closes every modal message box as soon as it is shown, pressing its first
// button, and keeps what each one said.
class MessageBoxCatcher
{
public:
    MessageBoxCatcher();
    ~MessageBoxCatcher();
    struct Box
    {
        QString title;
        QString text;
        int buttons = 0;
        bool hasIcon = false;
    };
    QList<Box> boxes() const;
    void clear();

private:
    struct Private;
    Private *d;
};

// A fresh folder under the system's temporary folder, removed at destruction.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    QString path() const;
    QString file(const QString &name) const;

private:
    struct Private;
    Private *d;
};
