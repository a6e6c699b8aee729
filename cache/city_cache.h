// Finding the current city's line in the weather application's cache index
// "index.dat": its current-conditions file name and its source URL.
#ifndef SKYBRIDGE_CACHE_CITY_CACHE_H
#define SKYBRIDGE_CACHE_CITY_CACHE_H

#include "platform/platform.h"

const uint32_t kFileNameCapacity = 260;  // units, terminator included
const uint32_t kUrlCapacity = 2048;      // units, terminator included
const uint32_t kPathCapacity = 260;      // units, terminator included

struct CityCacheEntry {
    Unit fileName[kFileNameCapacity];  // current-conditions file inside CacheFolder
    Unit url[kUrlCapacity];            // where that file is downloaded from; empty: not found
};

// Reads CacheFolder\index.dat and picks the line of CurrentCityId. Logs; asks
// for a start in 60 s when the index cannot be read.
bool FindCityCache(CityCacheEntry* entry);

// CacheFolder "\" fileName into a buffer of kPathCapacity; false when it does not fit.
bool FormatCityCachePath(Unit* path, const Unit* fileName);

#endif
