#pragma once
// The settings dialog's timeout field, set up as the dialog sets it up, alone
// under an application on the offscreen platform (no display needed).

class TMaskEdit;

TMaskEdit *CreateTimeoutField(int *argc, char ***argv);
