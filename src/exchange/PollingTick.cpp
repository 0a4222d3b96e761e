#include "platform/ui/maskedit.h"
#include "shell/OptionUnit.h"
#include "shell/UnitDM.h"
#include "shell/main.h"

void TFormMain::Timer1Timer(TObject *)
{
    // A period that does not convert leaves the handler before anything is sent:
    // the application's exception handling decides what follows.
    Timer1->SetInterval(StrToInt(OKBottomDlg->MEditTimeout->Text()));

    try {
        // A 0 entry ends the loaded numbers; an empty table polls entry 0 all the same.
        if (TirvIndex < 0 || TirvIndex >= TirvCapacity)
            TirvIndex = 0;
        if (TirvNumbers[TirvIndex] == 0)
            TirvIndex = 0;

        BuildRequest(RequestPacket, TirvNumbers[TirvIndex]);
        DM->ClientSocket->Socket()->SendBuf(RequestPacket.Bytes, PacketSize);
        AddToLog(QStringLiteral("Отправлен запрос к TIRV №") + IntToStr(RequestPacket.U8(PacketField::MeterNo)));
        ++TirvIndex;
    } catch (...) {
        LinkFault = 1;
        AddToLog(QStringLiteral("Ошибка отправки пакета запроса в сеть"));
        PollRunning = 0;
        Timer1->SetEnabled(false);
    }
}
