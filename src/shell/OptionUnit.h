#pragma once
// The settings dialog: the polling period, the TIRV router's address and the
// report file's path. Its fields are shared live state: the polling tick and the
// link opening read them whenever they need them.

#include "platform/ui/forms.h"

class TLabel;
class TMaskEdit;
class TEdit;
class TButton;

class TOKBottomDlg : public TForm
{
public:
    explicit TOKBottomDlg(TComponent *Owner);

    TLabel *Label5;
    TMaskEdit *MEditTimeout;
    TLabel *Label2;
    TEdit *EditIp;
    TLabel *Label1;
    TEdit *EditFileRep;
    TButton *BitBtn1;
    TButton *OKBtn;
    TButton *CancelBtn;

    void FormShow(TObject *Sender);
    void BitBtn1Click(TObject *Sender);

private:
    void createFields();
    void createButtons();
    void fitLabels();
};

// The executable's folder followed by "Report.txt".
String DefaultReportPath();

extern TOKBottomDlg *OKBottomDlg;
