#include "app/skybridge_main.h"
int SkybridgeMain(const Unit*) { return 0; }
bool IsScheduledCommandLine(const Unit*) { return false; }
