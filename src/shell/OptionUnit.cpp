/*
 * Builds the settings dialog, whose fields themselves hold the settings: nothing is copied out
 * when it closes, and N5Click ignores the modal result. The constructor creates the fields, then
 * the buttons, then shifts them to suit the labels' real widths. Showing the dialog puts the
 * default report path back, and the browse button can then replace it.
 */
#include "shell/OptionUnit.h"

#include "platform/ui/application.h"
#include "platform/ui/maskedit.h"
#include "platform/ui/stdctrls.h"
#include "shell/UnitDM.h"
#include "shell/main.h"

#include <QWidget>

#include <algorithm>
#include <initializer_list>

TOKBottomDlg *OKBottomDlg = nullptr;

namespace {
// The router's address until the configuration file gives one.
const char *const kDefaultRouterAddress = "127.0.0.1";
// The least room between a label and the field beside it.
constexpr int kLabelGap = 4;

// Takes the caption as UTF-8 bytes. The size is read after the caption is set, since the label
// sizes itself to its text; fitLabels relies on that width.
TLabel *label(TForm *form, const char *caption, int left, int top)
{
    auto *l = new TLabel(form);
    l->SetParent(form);
    l->SetCaption(QString::fromUtf8(caption));
    l->SetBounds(left, top, l->Width(), l->Height());
    return l;
}
} // namespace

TOKBottomDlg::TOKBottomDlg(TComponent *Owner) : TForm(Owner)
{
    SetCaption(QStringLiteral("Параметры связи"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetIcon(TIcon::Disc(clGreen, QStringLiteral("?"), clWhite));
    SetClientSize(288, 130);

    createFields();
    createButtons();
    // Comes last, as it moves controls that the other two calls create.
    fitLabels();

    QWidget::setTabOrder(OKBtn->Widget(), CancelBtn->Widget());
    QWidget::setTabOrder(CancelBtn->Widget(), MEditTimeout->Widget());
    QWidget::setTabOrder(MEditTimeout->Widget(), EditFileRep->Widget());
    QWidget::setTabOrder(EditFileRep->Widget(), BitBtn1->Widget());
    QWidget::setTabOrder(BitBtn1->Widget(), EditIp->Widget());

    OnShow = Handler(this, &TOKBottomDlg::FormShow);
}

void TOKBottomDlg::createFields()
{
    Label5 = label(this, "Таймаут ожидания данных от TIRV", 4, 4);
    MEditTimeout = new TMaskEdit(this);
    MEditTimeout->SetParent(this);
    MEditTimeout->SetBounds(196, 0, 49, 21);
    MEditTimeout->SetEditMask(QStringLiteral("!99999;1;_"));
    MEditTimeout->SetText(QStringLiteral("15000"));

    Label2 = label(this, "IP маршрутизатора TIRV", 8, 28);
    EditIp = new TEdit(this);
    EditIp->SetParent(this);
    EditIp->SetBounds(152, 24, 94, 21);
    EditIp->SetText(QString::fromLatin1(kDefaultRouterAddress));

    Label1 = label(this, "Местонахождение файла отчета", 12, 44);
    EditFileRep = new TEdit(this);
    EditFileRep->SetParent(this);
    EditFileRep->SetBounds(12, 64, 229, 21);
}

void TOKBottomDlg::createButtons()
{
    BitBtn1 = new TButton(this);
    BitBtn1->SetParent(this);
    BitBtn1->SetBounds(248, 64, 29, 21);
    BitBtn1->SetGlyph(TIcon::Folder());
    BitBtn1->OnClick = Handler(this, &TOKBottomDlg::BitBtn1Click);

    OKBtn = new TButton(this);
    OKBtn->SetParent(this);
    OKBtn->SetCaption(QStringLiteral("OK"));
    OKBtn->SetBounds(35, 100, 75, 25);
    OKBtn->SetDefault(true);
    OKBtn->SetModalResult(mrOk);

    CancelBtn = new TButton(this);
    CancelBtn->SetParent(this);
    CancelBtn->SetCaption(QStringLiteral("Cancel"));
    CancelBtn->SetBounds(143, 100, 75, 25);
    CancelBtn->SetModalResult(mrCancel);
    CancelBtn->SetCancel(true);
}

void TOKBottomDlg::fitLabels()
{
    // The fields' places suit a narrow 8-point font; with a wider one a label runs
    // under the field beside it. The fields then move right as far as
    // the longest label needs, and the dialog widens with them.
    const auto overrun = [](TLabel *label, TControl *field) {
        return label->Left() + label->Width() + kLabelGap - field->Left();
    };
    // With Label5 200 wide, 4 + 200 + 4 - 196 gives 12; with Label2 150 wide, 8 + 150 + 4 - 152
    // gives 10, so the shift is 12. The 0 keeps labels that already fit from pulling the fields
    // left. Label1 is left out because it stands above its field.
    const int shift = std::max({0, overrun(Label5, MEditTimeout), overrun(Label2, EditIp)});
    if (shift == 0)
        return;
    for (TControl *control : std::initializer_list<TControl *>{MEditTimeout, EditIp, BitBtn1})
        control->SetBounds(control->Left() + shift, control->Top(), control->Width(), control->Height());
    // The left edge stays in line with Label1; the added width keeps the 7-pixel gap to BitBtn1,
    // which has just moved.
    EditFileRep->SetBounds(EditFileRep->Left(), EditFileRep->Top(), EditFileRep->Width() + shift,
                           EditFileRep->Height());
    // Half the shift keeps the pair's place in the widened dialog: a shift of 12 moves OK from 35
    // to 41.
    for (TControl *button : std::initializer_list<TControl *>{OKBtn, CancelBtn})
        button->SetBounds(button->Left() + shift / 2, button->Top(), button->Width(), button->Height());
    SetClientSize(ClientWidth() + shift, ClientHeight());
}

String DefaultReportPath() { return ExtractFilePath(Application->ExeName()) + QStringLiteral("Report.txt"); }

void TOKBottomDlg::FormShow(TObject *) { EditFileRep->SetText(DefaultReportPath()); }

void TOKBottomDlg::BitBtn1Click(TObject *)
{
    // The file dialog starts from the default path, not from the field's text; unless Execute
    // succeeds, the field stays as it was.
    DM->OpenDialogReportFile->FileName = DefaultReportPath();
    if (DM->OpenDialogReportFile->Execute())
        EditFileRep->SetText(DM->OpenDialogReportFile->FileName);
}

void TFormMain::N5Click(TObject *) { OKBottomDlg->ShowModal(); }
