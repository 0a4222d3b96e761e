#include "platform/ui/forms.h"

#include "platform/events.h"
#include "platform/ui/application.h"
#include "platform/ui/formwindow.h"
#include "platform/ui/menus.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

FormWindow::FormWindow(TForm *form) : QWidget(nullptr, Qt::Window), m_form(form) {}

void FormWindow::closeEvent(QCloseEvent *event)
{
    // The form decides: it hides the window or ends the program itself.
    event->ignore();
    m_form->Close();
}

void FormWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_form->WindowResized();
}

void FormWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What the controls hold may be laid out anew when they are shown (a memo lays
    // out the lines it kept aside while hidden): the size handler runs again at
    // every showing, once they are, as it runs at the first.
    m_form->WindowResized();
}

void FormWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        m_form->WindowMinimized();
}

void FormWindow::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the default button and Esc the cancel button; a form without
    // one (the About box) stays open.
    if (m_form->Modal() && event->modifiers() == Qt::NoModifier) {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const bool escape = event->key() == Qt::Key_Escape;
        for (QPushButton *button : findChildren<QPushButton *>()) {
            const bool cancel = button->property(kCancelButtonProperty).toBool();
            if (((enter && button->isDefault()) || (escape && cancel)) && button->isEnabled()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

TForm::TForm(TComponent *AOwner) : TControl(AOwner, new FormWindow(this))
{
    m_window = static_cast<FormWindow *>(Widget());
    // 11-pixel font (8 points): the forms' layouts are sized for it.
    SetFont(TFont{11, false});
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

TForm::~TForm()
{
    // Components first, while the window they live in still exists.
    DestroyComponents();
    if (Application)
        Application->FormDestroyed(this);
}

String TForm::Caption() const { return m_window->windowTitle(); }

void TForm::SetCaption(const String &caption) { m_window->setWindowTitle(caption); }

void TForm::SetClientSize(int width, int height)
{
    int menuHeight = 0;
    if (QWidget *bar = m_window->layout()->menuBar())
        menuHeight = bar->sizeHint().height();
    if (m_borderStyle == bsDialog)
        m_window->setFixedSize(width, height + menuHeight);
    else
        m_window->resize(width, height + menuHeight);
}

int TForm::ClientWidth() const { return m_window->width(); }

int TForm::ClientHeight() const
{
    int menuHeight = 0;
    if (QWidget *bar = m_window->layout()->menuBar())
        menuHeight = bar->height();
    return m_window->height() - menuHeight;
}

void TForm::SetConstraints(int minWidth, int minHeight) { m_window->setMinimumSize(minWidth, minHeight); }

void TForm::SetBorderStyle(TFormBorderStyle style)
{
    if (style == bsDialog) {
        m_window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                                 | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    }
    m_borderStyle = style;
}

void TForm::SetIcon(const TIcon &icon) { m_window->setWindowIcon(icon.Handle()); }

void TForm::SetFont(const TFont &font)
{
    QFont f = m_window->font();
    f.setPixelSize(font.PixelHeight);
    f.setBold(font.Bold);
    m_window->setFont(f);
}

void TForm::SetMenu(TMainMenu *menu)
{
    const QSize client(m_window->width(), m_window->height());
    m_window->layout()->setMenuBar(menu->Bar());
    SetClientSize(client.width(), client.height());
}

void TForm::SetVisible(bool value)
{
    if (value == m_visible) {
        if (value)
            BringToFront();
        return;
    }
    m_visible = value;
    if (!value) {
        m_window->hide();
        return;
    }
    if (OnShow)
        InvokeEvent(this, [this] { OnShow(this); });
    if (!m_visible || (Application && Application->Terminated()))
        return;
    if (!m_shownOnce && m_position == poScreenCenter) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    m_shownOnce = true;
    if (Application && Application->Minimized() && this == Application->MainForm())
        return; // comes back with the application's restore
    ShowWindow();
}

TModalResult TForm::ShowModal()
{
    QEventLoop loop;
    m_modalResult = mrNone;
    m_modalLoop = &loop;
    m_window->setWindowModality(Qt::ApplicationModal);
    SetVisible(true);
    m_window->raise();
    m_window->activateWindow();
    if (m_modalResult == mrNone && m_visible && Application)
        Application->RunModalLoop(loop);
    m_modalLoop = nullptr;
    SetVisible(false);
    m_window->setWindowModality(Qt::NonModal);
    if (m_modalResult == mrNone)
        m_modalResult = mrCancel;
    return m_modalResult;
}

void TForm::SetModalResult(TModalResult result)
{
    m_modalResult = result;
    if (m_modalLoop && result != mrNone)
        m_modalLoop->quit();
}

void TForm::Close()
{
    if (m_modalLoop) {
        SetModalResult(mrCancel);
        return;
    }
    TCloseAction action = caHide;
    if (OnClose)
        InvokeEvent(this, [this, &action] { OnClose(this, action); });
    if (action == caNone)
        return;
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    if (action == caMinimize)
        m_window->showMinimized();
    else
        Hide();
}

void TForm::BringToFront()
{
    if (!m_window->isVisible())
        return;
    m_window->raise();
    m_window->activateWindow();
}

void TForm::ShowWindow()
{
    // On X, leaving the minimised state maps the window at once: done on its own
    // while the window is hidden, it leaves a frame around an unpainted window.
    // Together with the showing it is one mapping.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
}

void TForm::DoCreate()
{
    if (OnCreate)
        OnCreate(this);
}

void TForm::WindowResized()
{
    if (OnResize)
        InvokeEvent(this, [this] { OnResize(this); });
}

void TForm::WindowMinimized()
{
    if (Application && Application->MainForm() == this)
        Application->Minimize();
}

TDataModule::TDataModule(TComponent *AOwner) : TComponent(AOwner) {}
