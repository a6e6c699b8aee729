#include "cache/city_cache.h"
bool FindCityCache(CityCacheEntry*) { return false; }
bool FormatCityCachePath(Unit*, const Unit*) { return false; }
