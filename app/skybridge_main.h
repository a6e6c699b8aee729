// The program entry shared by every build: start-up, the two run modes and
// the resident instance's watch loop. Each backend's main() calls it.
#ifndef SKYBRIDGE_APP_SKYBRIDGE_MAIN_H
#define SKYBRIDGE_APP_SKYBRIDGE_MAIN_H

#include "platform/platform.h"

// commandLine: the arguments only, empty when there are none. Returns 0.
int SkybridgeMain(const Unit* commandLine);

// True only for exactly "AppRunAtTime".
bool IsScheduledCommandLine(const Unit* commandLine);

#endif
