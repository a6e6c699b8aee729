// The next update time: the observation time of the data just read, in local
// time, plus one hour plus UpdateDelay minutes.
#ifndef SKYBRIDGE_SCHEDULE_NEXT_UPDATE_H
#define SKYBRIDGE_SCHEDULE_NEXT_UPDATE_H

#include "platform/platform.h"

// Logs, may request the next start, and returns true with localObservationTime
// filled when observationTime ("YYYYMMDD HHMM", UTC) could be used.
bool ComputeNextUpdate(const Unit* observationTime, bool startup, bool scheduledRun,
                       PlatTime* localObservationTime);

#endif
