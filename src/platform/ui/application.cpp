#include "platform/ui/application.h"

#include "platform/busycursor.h"
#include "platform/ui/forms.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>

#include <algorithm>

TApplication *Application = nullptr;

namespace {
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
    // Hidden once the window system has finished minimising it; hiding it in the
    // middle of that is undone by the window system.
    if (m_hideOnMinimize && m_mainForm)
        QMetaObject::invokeMethod(
            m_mainForm->Widget(),
            [this] {
                if (!m_minimized || !m_mainForm)
                    return;
                // Hidden and no longer iconic: shown again, it must not come back
                // as an icon of the window system.
                QWidget *window = m_mainForm->Widget();
                window->hide();
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            },
            Qt::QueuedConnection);
}

void TApplication::Restore()
{
    if (m_minimized) {
        m_minimized = false;
        if (m_mainForm && m_mainForm->Visible()) {
            QWidget *window = m_mainForm->Widget();
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->show();
        }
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
