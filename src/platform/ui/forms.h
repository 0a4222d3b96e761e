#pragma once
// Forms (windows) and the window-less data module.

#include "platform/ui/controls.h"
#include "platform/ui/graphics.h"

#include <functional>

class TMainMenu;
class FormWindow;
class QEventLoop;

enum TCloseAction { caNone, caHide, caMinimize };
using TCloseEvent = std::function<void(TObject *Sender, TCloseAction &Action)>;

enum TPosition { poDesigned, poScreenCenter };
enum TFormBorderStyle { bsSizeable, bsDialog };

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;

class TForm : public TControl
{
public:
    explicit TForm(TComponent *AOwner);
    ~TForm() override;

    String Caption() const;
    void SetCaption(const String &caption);
    void SetClientSize(int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetConstraints(int minWidth, int minHeight);
    void SetPosition(TPosition position) { m_position = position; }
    void SetBorderStyle(TFormBorderStyle style);
    void SetIcon(const TIcon &icon);
    void SetFont(const TFont &font);
    void SetMenu(TMainMenu *menu);

    // Visible follows the program's requests only: a form minimised to the tray
    // stays Visible. Each change from hidden to visible runs OnShow first.
    bool Visible() const override { return m_visible; }
    void SetVisible(bool value) override;
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    // Shows the form and runs a modal loop (timers and sockets go on) until
    // ModalResult is set; the close box gives mrCancel.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult result);
    bool Modal() const { return m_modalLoop != nullptr; }

    // As the close box: OnClose with caHide; the main form then ends the program.
    void Close();

    void BringToFront();
    // Puts the window on the screen, no longer minimised: the showing of the form
    // and the application's restore.
    void ShowWindow();

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    // At every change of the window's size, and at every showing.
    TNotifyEvent OnResize;
    TCloseEvent OnClose;

    // Run by the application object once the construction has finished.
    void DoCreate();

private:
    friend class FormWindow;
    void WindowResized();
    void WindowMinimized();

    FormWindow *m_window;
    TPosition m_position = poDesigned;
    TFormBorderStyle m_borderStyle = bsSizeable;
    bool m_visible = false;
    bool m_shownOnce = false;
    TModalResult m_modalResult = mrNone;
    QEventLoop *m_modalLoop = nullptr;
};

class TDataModule : public TComponent
{
public:
    explicit TDataModule(TComponent *AOwner);
};
