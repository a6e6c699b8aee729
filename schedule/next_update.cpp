#include "schedule/next_update.h"
bool ComputeNextUpdate(const Unit*, bool, bool, PlatTime*) { return false; }
