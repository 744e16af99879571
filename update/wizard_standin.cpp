// Stand-in for the wizard's window side until its dialogs exist: messages
// go to a plain message box captioned with the wizard's title; the
// progress display has nothing to draw on yet.
#include "platform/platform.h"
#include "update/wizard.h"
#include "update/xfer.h"

void WizMessage(const char* text) {
    plat_MessageBox(Transfer.window, text, WIZ_TITLE);
    Transfer.error = true;
}

void WizProgress() {}
