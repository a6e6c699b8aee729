// One update pass: from the weather application's cache to the lock screen.
#ifndef SKYBRIDGE_UPDATE_UPDATE_PASS_H
#define SKYBRIDGE_UPDATE_UPDATE_PASS_H

#include "platform/platform.h"

// Local last-write time of the city's cache file as this process last saw it; 0 at start.
extern PlatFileTime lastCacheWriteTime;

// Never stops the program; reports through the event log only.
void RunUpdatePass(bool startup, bool scheduledRun);

#endif
