#include "cache/conditions.h"
bool ReadCurrentConditions(const Unit*, CurrentConditions*) { return false; }
