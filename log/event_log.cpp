#include "log/event_log.h"
void LogMessage(const Unit*) {}
void LogError(const Unit*, uint32_t) {}
bool FormatLogLine(Unit*, uint32_t, const PlatTime*, const Unit*) { return false; }
