// Every showing of the main window reads the configuration file into the logon
// values and the settings dialog; a file that cannot be read ends the program.

#include "platform/ui/application.h"
#include "platform/ui/maskedit.h"
#include "platform/ui/stdctrls.h"
#include "shell/ConfigFile.h"
#include "shell/OptionUnit.h"
#include "shell/main.h"

void TFormMain::FormShow(TObject *)
{
    try {
        const TConfigTokens tokens = ReadConfigFile(QStringLiteral("QORT.cfg"));
        OKBottomDlg->EditFileRep->SetText(DefaultReportPath());
        OKBottomDlg->MEditTimeout->SetText(tokens.Period);
        OKBottomDlg->EditIp->SetText(tokens.RouterAddress);
        StrToInt(OKBottomDlg->MEditTimeout->Text());
        DbName = tokens.DbName;
        DbUser = tokens.DbUser;
        DbPassword = tokens.DbPassword;
    } catch (...) {
        Application->MessageBox(QStringLiteral(" Файл конфигурации поврежден!\nДальнейшая работа невозможна."),
                                Application->Title());
        Application->Terminate();
    }
}
