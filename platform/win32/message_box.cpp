// PlatMessageBox: the system's message box with one OK button, which waits
// until the user closes it.
#include <windows.h>

#include "platform/platform.h"

void PlatMessageBox(const Unit* text, const Unit* caption) { MessageBoxW(0, text, caption, MB_OK); }
