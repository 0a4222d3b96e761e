#pragma once
// The About box: names the system, what it polls and its maker.

#include "platform/ui/forms.h"

class TPanel;
class TLabel;

class TFormAbout : public TForm
{
public:
    explicit TFormAbout(TComponent *Owner);

    TPanel *Panel1;
    TLabel *ProductName;
    TLabel *Label2;
    TLabel *Label1;
    TLabel *Copyright;
    TLabel *Label4;
    TLabel *Label3;
    TLabel *Version;

private:
    TLabel *addLabel(const String &caption, int left, int top, const TFont &font);
};

extern TFormAbout *FormAbout;
