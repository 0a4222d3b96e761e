#pragma once
// TOpenDialog: the modal dialog that picks a file to open.

#include "platform/classes.h"

class TOpenDialog : public TComponent
{
public:
    explicit TOpenDialog(TComponent *AOwner);

    // The proposed file before Execute, the chosen one's full path after it.
    String FileName;

    // Shows the dialog modally (timers and sockets go on being handled) in the
    // folder of FileName with its name proposed; true when the user confirmed a
    // file, which need not exist. On cancel FileName is left as it was.
    bool Execute();
};
