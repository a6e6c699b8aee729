// The entry Windows gives a GUI program. Its command line holds the arguments
// only, without the program's own path, which is what the core expects.
#include <windows.h>

#include "app/skybridge_main.h"

#ifdef _WIN32_WCE
// Windows CE has only the one entry, and its command line is UTF-16 already.
// C linkage: the start-up code calls it by its plain name, and a declaration
// of another signature (the desktop's LPSTR one) is a compile error, never a
// mangled entry.
extern "C" int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) { return SkybridgeMain(commandLine); }
#else
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) { return SkybridgeMain(commandLine); }
#endif
