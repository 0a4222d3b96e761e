/*
 * Builds the main window with its menus, log and tray icon, and handles showing, hiding and
 * leaving. The constructor creates the components and binds the handlers; FormCreate then gives
 * the supervisor's flags their first values and writes the first log line. A timer later hides the
 * window, and the tray icon brings it back. Leaving by the tray menu closes the form, whose close
 * handler takes polling, link and database down.
 */
#include "shell/main.h"

#include "platform/ui/application.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/memo.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/trayicon.h"
#include "shell/Product.h"

TFormMain *FormMain = nullptr;

namespace {
// Captions are UTF-8 literals, hence the conversion. An ampersand marks the next letter as the
// access key, and a caption of a single hyphen makes a separator. The item shows up only once it
// is added to a menu.
TMenuItem *menuItem(TComponent *owner, const char *caption)
{
    auto *item = new TMenuItem(owner);
    item->SetCaption(QString::fromUtf8(caption));
    return item;
}
} // namespace

TFormMain::TFormMain(TComponent *Owner) : TForm(Owner)
{
    createTrayIcon();

    TimerFirstTryHide = new TTimer(this);
    // Ten seconds, in milliseconds, before the window is hidden.
    TimerFirstTryHide->SetInterval(10000);
    TimerFirstTryHide->OnTimer = Handler(this, &TFormMain::TimerFirstTryHideTimer);

    createMainMenu();
    createLog();

    Timer1 = new TTimer(this);
    // Stays off until StartPolling has loaded the meter numbers.
    Timer1->SetEnabled(false);
    Timer1->OnTimer = Handler(this, &TFormMain::Timer1Timer);

    SetCaption(QStringLiteral(" Програмный комплекс \"%1\"    Связь с Zelva-1").arg(ProductTitle()));
    SetIcon(ProductIcon());
    SetClientSize(511, 182);
    SetConstraints(487, 100);
    SetPosition(poScreenCenter);

    // FormCreate writes to the log, so the log has to be built before that handler can run.
    OnCreate = Handler(this, &TFormMain::FormCreate);
    OnShow = Handler(this, &TFormMain::FormShow);
    OnClose = Handler(this, &TFormMain::FormClose);
    OnResize = Handler(this, &TFormMain::FormResize);
}

TFormMain::~TFormMain() = default;

// The tray icon is handed the image list and the popup menu, so both are built before it. It is
// made visible last, when its picture and its menu are set.
void TFormMain::createTrayIcon()
{
    PopupMenu1 = new TPopupMenu(this);
    Restore1 = menuItem(this, "&Восстановить ");
    N1 = menuItem(this, "-");
    Exit1 = menuItem(this, "В&ыход");
    Restore1->OnClick = Handler(this, &TFormMain::Restore1Click);
    Exit1->OnClick = Handler(this, &TFormMain::Exit1Click);
    PopupMenu1->Add(Restore1);
    PopupMenu1->Add(N1);
    PopupMenu1->Add(Exit1);

    ImageList1 = new TImageList(this);
    // The size is set before the picture is added, because in the VCL a change of size empties an
    // image list.
    ImageList1->SetSize(32, 32);
    ImageList1->Add(ProductIcon());

    TrayIcon1 = new TTrayIcon(this);
    TrayIcon1->SetIcons(ImageList1);
    TrayIcon1->SetRestoreOn(imDoubleClick);
    TrayIcon1->SetPopupMenuOn(imRightClickUp);
    TrayIcon1->SetPopupMenu(PopupMenu1);
    TrayIcon1->SetVisible(true);
}

// The numbers in the names give neither place nor level: N2, N4 and N3 stand on the bar in that
// order, with N7 to N10 under N2, N5 under N4 and N6 under N3. N9 is a separator and gets no
// handler.
void TFormMain::createMainMenu()
{
    MainMenu1 = new TMainMenu(this);
    N2 = menuItem(this, "Работа программы");
    N3 = menuItem(this, "Справка");
    N4 = menuItem(this, "Параметры работы");
    N5 = menuItem(this, "Настройки");
    N6 = menuItem(this, "О прграмме ...");
    N7 = menuItem(this, "Запустить");
    N8 = menuItem(this, "Отключить");
    N9 = menuItem(this, "-");
    N10 = menuItem(this, "Выход");

    N7->OnClick = Handler(this, &TFormMain::N7Click);
    N8->OnClick = Handler(this, &TFormMain::N8Click);
    N10->OnClick = Handler(this, &TFormMain::N10Click);
    N5->OnClick = Handler(this, &TFormMain::N5Click);
    N6->OnClick = Handler(this, &TFormMain::N6Click);

    N2->Add(N7);
    N2->Add(N8);
    N2->Add(N9);
    N2->Add(N10);
    N4->Add(N5);
    N3->Add(N6);
    MainMenu1->Add(N2);
    MainMenu1->Add(N4);
    MainMenu1->Add(N3);
    SetMenu(MainMenu1);
}

// The group box fills the window and the memo fills the group box, so both follow a change of
// size; the label keeps its fixed place.
void TFormMain::createLog()
{
    GroupBox1 = new TGroupBox(this);
    GroupBox1->SetCaption(QStringLiteral("  Статитстика по работе с базой данных и Zelva-1 "));
    GroupBox1->SetParent(this);
    GroupBox1->SetAlign(alClient);

    MemoRep = new TMemo(this);
    MemoRep->SetParent(GroupBox1);
    MemoRep->SetAlign(alClient);
    MemoRep->SetScrollBarsVertical();
    MemoRep->SetWordWrap(true);
    MemoRep->SetReadOnly(false);

    // Sits on the group box's top edge, level with its caption.
    Label1 = new TLabel(this);
    Label1->SetParent(GroupBox1);
    Label1->SetCaption(QStringLiteral("Версия 3.6 от 20/10/2006 г."));
    Label1->SetBounds(304, 0, Label1->Width(), Label1->Height());
}

// The flags have no initial values in the class, so this must run before anything tests them.
// Binding AppException here lets exceptions that nobody caught reach the supervisor.
void TFormMain::FormCreate(TObject *)
{
    DbConnected = 0;
    LinkOpen = 0;
    PollRunning = 0;
    DbFault = 0;
    LinkFault = 0;
    PollFault = 0;
    NumbersFault = 0;
    NoValidReply = 1;
    Application->OnException = Handler(this, &TFormMain::AppException);
    AddToLog(QStringLiteral("Запуск приложения"));
}

// Works once: without switching the timer off, the window would vanish again at the next tick
// after the user had restored it.
void TFormMain::TimerFirstTryHideTimer(TObject *)
{
    SetVisible(false);
    TimerFirstTryHide->SetEnabled(false);
    Application->ProcessMessages();
}

// The window was hidden with SetVisible(false), so it is made visible again besides restoring the
// tray icon.
void TFormMain::Restore1Click(TObject *)
{
    TrayIcon1->Restore();
    SetVisible(true);
    Application->ProcessMessages();
}

// Goes through Close so that FormClose runs the teardown.
void TFormMain::Exit1Click(TObject *) { Close(); }
