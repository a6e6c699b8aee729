#include "schedule/wakeup.h"
bool bootGuard;
void AddSeconds(PlatTime*, int64_t) {}
int64_t TimeDifference(const PlatTime*, const PlatTime*) { return 0; }
void ScheduleRunIn(int64_t) {}
void ScheduleRunAt(PlatTime*, int64_t) {}
void CancelScheduledRun() {}
