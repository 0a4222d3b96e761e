#pragma once
// The product's own names and pictures, shown in the main window, the About box
// and the notification area.

#include "platform/ui/graphics.h"

String ApplicationTitle();   // the task-bar text and the caption of message boxes
String ProductTitle();       // one line, as the main window's caption quotes it
String ProductTitleLine1();  // the About box shows the title over two lines
String ProductTitleLine2();
String MakerLine();
String MakerMail();
String MakerPhone();
TIcon ProductIcon();
