#pragma once
// The main window: the event log, the menus, the tray icon, the hide and polling
// timers, and the supervisor's state and operations.

#include "platform/timer.h"
#include "platform/ui/forms.h"
#include "wire/Packet.h"

#include <cstdint>

class TPopupMenu;
class TMenuItem;
class TImageList;
class TTrayIcon;
class TMainMenu;
class TGroupBox;
class TMemo;
class TLabel;

class TFormMain : public TForm
{
public:
    explicit TFormMain(TComponent *Owner);
    ~TFormMain() override;

    TPopupMenu *PopupMenu1;
    TMenuItem *Restore1;
    TMenuItem *N1;
    TMenuItem *Exit1;
    TImageList *ImageList1;
    TTrayIcon *TrayIcon1;
    TTimer *TimerFirstTryHide;
    TMainMenu *MainMenu1;
    TMenuItem *N2;
    TMenuItem *N3;
    TMenuItem *N4;
    TMenuItem *N5;
    TMenuItem *N6;
    TMenuItem *N7;
    TMenuItem *N8;
    TMenuItem *N9;
    TMenuItem *N10;
    TGroupBox *GroupBox1;
    TMemo *MemoRep;
    TLabel *Label1;
    TTimer *Timer1;

    // Logon values, filled from the configuration file.
    String DbName;
    String DbUser;
    String DbPassword;

    // Supervisor flags: each 0 or 1.
    std::uint8_t DbConnected;
    std::uint8_t LinkOpen;
    std::uint8_t PollRunning;
    std::uint8_t DbFault;
    std::uint8_t LinkFault;
    std::uint8_t PollFault;
    std::uint8_t NoValidReply;
    std::uint8_t NumbersFault;

    // Event handlers bound to the components.
    void FormCreate(TObject *Sender);
    void FormShow(TObject *Sender);
    void FormClose(TObject *Sender, TCloseAction &Action);
    void FormResize(TObject *Sender);
    void TimerFirstTryHideTimer(TObject *Sender);
    void Restore1Click(TObject *Sender);
    void Exit1Click(TObject *Sender);
    void N5Click(TObject *Sender);
    void N6Click(TObject *Sender);
    void N7Click(TObject *Sender);
    void N8Click(TObject *Sender);
    void N10Click(TObject *Sender);
    void Timer1Timer(TObject *Sender);
    void AppException(TObject *Sender, Exception &E);

    void AddToLog(String message);

    // Supervisor.
    bool ConnectDatabase();
    void OpenLink();
    void StartPolling();
    void StopPolling();
    void CloseLink();
    void DisconnectDatabase();
    void CheckFaults();
    void Reconnect();

    // The numbers of the meters to poll, loaded from the meters' table when polling
    // starts, and the index of the next one. An entry 0 ends the loaded numbers.
    static constexpr int TirvCapacity = 45;
    std::int32_t TirvNumbers[TirvCapacity] = {};
    std::int32_t TirvIndex = 0;
    void LoadTirvNumbers();

    // The request being sent; every polling tick rewrites it.
    TPacket RequestPacket;

private:
    void createTrayIcon();
    void createMainMenu();
    void createLog();
    void TrimLog();
    void TearDown();
};

extern TFormMain *FormMain;
