#include "platform/ui/application.h"

#include "platform/busycursor.h"
#include "platform/ui/forms.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QWindow>

#include <algorithm>

TApplication *Application = nullptr;

namespace {
// Calls back, through the event loop, once the window system has taken a window
// off the screen (the window is no longer exposed), or at once if it is off already.
class OffScreenWatcher : public QObject
{
public:
    OffScreenWatcher(QWindow *window, std::function<void()> call) : QObject(window), m_call(std::move(call))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && !static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(watched, m_call, Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_call;
};

void whenOffScreen(QWidget *widget, std::function<void()> call)
{
    QWindow *window = widget->windowHandle();
    if (window && window->isExposed())
        new OffScreenWatcher(window, std::move(call));
    else
        QMetaObject::invokeMethod(widget, std::move(call), Qt::QueuedConnection);
}

void runBox(QMessageBox &box)
{
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    Application->RunModalLoop(loop);
}
} // namespace

TApplication::TApplication(int &argc, char **argv)
    : TComponent(nullptr), m_qt(new QApplication(argc, argv))
{
    // The main window hides itself and lives on in the tray: closing or hiding the
    // last window must not end the program.
    m_qt->setQuitOnLastWindowClosed(false);
    Application = this;
    SetEventErrorSink([this](TObject *Sender, Exception &E) { HandleException(Sender, E); });
    SetBusyCursorShower([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

TApplication::~TApplication()
{
    DestroyComponents();
    SetEventErrorSink(nullptr);
    SetBusyCursorShower(nullptr);
    if (Application == this)
        Application = nullptr;
    delete m_qt;
}

void TApplication::Initialize() { WatchStopSignals(this); }

void TApplication::SetTitle(const String &title)
{
    m_title = title;
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(title);
}

void TApplication::Adopted(TComponent *object)
{
    if (auto *form = dynamic_cast<TForm *>(object)) {
        if (!m_mainForm)
            m_mainForm = form;
        form->DoCreate();
    }
}

void TApplication::FormDestroyed(TForm *form)
{
    if (m_mainForm == form)
        m_mainForm = nullptr;
}

void TApplication::Run()
{
    if (m_mainForm && !m_terminated)
        m_mainForm->Show();
    if (m_terminated)
        return;
    m_inExec = true;
    QApplication::exec();
    m_inExec = false;
}

void TApplication::RunModalLoop(QEventLoop &loop)
{
    if (m_terminated)
        return;
    m_modalLoops.push_back(&loop);
    loop.exec();
    m_modalLoops.erase(std::find(m_modalLoops.begin(), m_modalLoops.end(), &loop));
}

void TApplication::ProcessMessages()
{
    QApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate()
{
    m_terminated = true;
    // Leaves every modal loop and the main loop. Qt's own exit would also make
    // every later loop return at once when the main loop is not running (a test).
    for (QEventLoop *loop : m_modalLoops)
        loop->exit(0);
    if (m_inExec)
        QApplication::exit(0);
}

void TApplication::Minimize()
{
    if (m_minimized)
        return;
    m_minimized = true;
    // Hidden once the window system has taken the window off the screen; hiding
    // it in the middle of its minimising is undone by the window system. It stays
    // iconic while hidden: leaving that state maps the window on X, which would
    // put an empty frame on the screen. The showing that brings it back leaves it.
    if (m_hideOnMinimize && m_mainForm)
        whenOffScreen(m_mainForm->Widget(), [this] {
            if (m_minimized && m_mainForm)
                m_mainForm->Widget()->hide();
        });
}

void TApplication::Restore()
{
    if (m_minimized) {
        m_minimized = false;
        if (m_mainForm && m_mainForm->Visible())
            m_mainForm->ShowWindow();
    }
    if (m_mainForm)
        m_mainForm->BringToFront();
}

int TApplication::MessageBox(const String &text, const String &caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    runBox(box);
    return 1; // IDOK
}

String TApplication::ExeName() const { return QApplication::applicationFilePath(); }

void TApplication::HandleException(TObject *Sender, Exception &E)
{
    if (OnException) {
        try {
            OnException(Sender, E);
        } catch (...) {
            // An error inside the hook itself has nowhere further to go.
        }
        return;
    }
    ShowException(E);
}

void TApplication::ShowException(const Exception &E)
{
    QMessageBox box(QMessageBox::Critical, m_title, E.Message, QMessageBox::Ok);
    runBox(box);
}
