#pragma once
// The application object: the title, the single objects created at start-up, the
// message loop and the application-wide exception hook.

#include "platform/events.h"
#include "platform/ui/stopsignals.h"

#include <functional>
#include <new>
#include <vector>

class QApplication;
class QEventLoop;
class TForm;

using TExceptionEvent = std::function<void(TObject *Sender, Exception &E)>;

class TApplication : public TComponent
{
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override; // the created objects go first, newest first

    // Sets the program up to end as its main form's close does when the system
    // asks it to stop (stopsignals.h).
    void Initialize();
    String Title() const { return m_title; }
    void SetTitle(const String &title);

    // A modal box with the text under the caption, one OK button and no icon;
    // returns the button pressed, 1 (IDOK).
    int MessageBox(const String &text, const String &caption);

    // Creates one single object into its global pointer. The pointer is set before
    // the construction runs and set back to empty when it fails; the first form
    // created becomes the main form. A form's OnCreate runs after its construction.
    template <class T>
    void CreateForm(T *&reference)
    {
        void *memory = ::operator new(sizeof(T));
        reference = static_cast<T *>(memory);
        T *object = nullptr;
        try {
            object = new (memory) T(this);
        } catch (...) {
            reference = nullptr;
            ::operator delete(memory);
            throw;
        }
        Adopted(object);
    }

    void Run();            // shows the main form (runs its OnShow), then the message loop
    void ProcessMessages(); // handles the pending events, then returns
    void Terminate();       // ends the message loop and every modal loop inside it
    bool Terminated() const { return m_terminated; }
    // Lets the loop run again after an end (a test runs the program many times).
    void ClearTerminated() { m_terminated = false; }

    // Runs a modal loop that Terminate also ends; returns at once after an end.
    void RunModalLoop(QEventLoop &loop);
    // A destroyed form is no longer the main form.
    void FormDestroyed(TForm *form);

    TForm *MainForm() const { return m_mainForm; }

    // Minimising the main form minimises the application; while a tray icon is
    // shown that also hides the windows, leaving only the icon. Restore brings
    // them back and the application to the front.
    void Minimize();
    void Restore();
    bool Minimized() const { return m_minimized; }
    void SetHideOnMinimize(bool value) { m_hideOnMinimize = value; }
    String ExeName() const;

    TExceptionEvent OnException;
    // Passes an error that escaped an event handler to OnException, or shows it
    // in the exception message box when no hook is installed. Every handler the
    // layer runs (InvokeEvent) ends here when it raises.
    void HandleException(TObject *Sender, Exception &E);
    void ShowException(const Exception &E);

private:
    void Adopted(TComponent *object);

    QApplication *m_qt;
    String m_title;
    TForm *m_mainForm = nullptr;
    bool m_terminated = false;
    bool m_inExec = false;
    std::vector<QEventLoop *> m_modalLoops;
    bool m_minimized = false;
    bool m_hideOnMinimize = false;
};

extern TApplication *Application;
