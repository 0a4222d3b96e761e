/*
 * Builds the About dialog in its constructor: a bevelled panel carrying the product, maker and
 * version labels at fixed positions. The main window's N6Click shows it modally through the global
 * FormAbout, which must point to a form by then.
 */
#include "shell/About.h"

#include "platform/ui/stdctrls.h"
#include "shell/Product.h"
#include "shell/main.h"

TFormAbout *FormAbout = nullptr;

TFormAbout::TFormAbout(TComponent *Owner) : TForm(Owner)
{
    SetCaption(QStringLiteral("О программе..."));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetIcon(TIcon::Disc(clNavy, QStringLiteral("i"), clWhite));
    SetFont(TFont{11, false});
    SetClientSize(326, 173);

    // Created before the labels because addLabel parents them to it, so their coordinates count
    // from the panel's corner.
    Panel1 = new TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetBounds(8, 8, 313, 161);
    Panel1->SetDoubleBevel();

    const TFont title{16, true};
    const TFont plain{11, false};
    ProductName = addLabel(ProductTitleLine1(), 20, 8, title);
    Label2 = addLabel(ProductTitleLine2(), 24, 32, title);
    Label1 = addLabel(QStringLiteral("Опрос TIRV через Zelva-1"), 84, 60, plain);
    Copyright = addLabel(MakerLine(), 40, 92, TFont{13, false});
    Label4 = addLabel(QStringLiteral("E-mail : ") + MakerMail(), 16, 120, plain);
    Label3 = addLabel(QStringLiteral("Телефон :   ") + MakerPhone(), 16, 136, plain);
    Version = addLabel(QStringLiteral("Версия 3.1"), 244, 136, plain);
}

// Font and caption go in first: the label sizes itself to its text, and the bounds then keep that
// size and set only the position.
TLabel *TFormAbout::addLabel(const String &caption, int left, int top, const TFont &font)
{
    auto *label = new TLabel(this);
    label->SetParent(Panel1);
    label->SetFont(font);
    label->SetCaption(caption);
    label->SetBounds(left, top, label->Width(), label->Height());
    return label;
}

void TFormMain::N6Click(TObject *) { FormAbout->ShowModal(); }
