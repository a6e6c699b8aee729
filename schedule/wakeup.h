// Wake-up scheduling: the program keeps no timer; it asks the system to start
// it again later ("AppRunAtTime"), with one pending request per program.
#ifndef SKYBRIDGE_SCHEDULE_WAKEUP_H
#define SKYBRIDGE_SCHEDULE_WAKEUP_H

#include "platform/platform.h"

// 1 when the process started less than 180 s after the system; set at start-up,
// consumed by the first ScheduleRunAt made while AutoUpdate is on.
extern bool bootGuard;

void AddSeconds(PlatTime* time, int64_t seconds);              // in place, full 64-bit arithmetic
int64_t TimeDifference(const PlatTime* a, const PlatTime* b);  // a - b in 100-ns units
void ScheduleRunIn(int64_t seconds);
void ScheduleRunAt(PlatTime* target, int64_t offsetSeconds);  // target moved in place first
void CancelScheduledRun();

#endif
