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

// One index line, already cut at its line end: true when its identifier (the
// third field from the end) equals cityId and its file name is a plain name
// inside the cache folder; entry then holds the file name and the URL (which
// may be empty). Lines with fewer than four bars, or a file name or URL too
// long for its field, do not match.
bool ParseIndexLine(const Unit* line, int32_t cityId, CityCacheEntry* entry);

// Walks the index text line by line (CR, LF or CR LF), cutting the lines in
// place, up to the first matching line. True when that line has a URL.
bool FindCityInIndex(Unit* text, int32_t cityId, CityCacheEntry* entry);

// A name that stays inside the cache folder: not empty, no folder separators,
// drive colon, wildcard or control unit, and not made of dots and blanks only
// ("." and ".." and the forms the file system reads as them).
bool IsPlainFileName(const Unit* name, uint32_t length);

// CacheFolder "\" fileName into a buffer of kPathCapacity; false when it does not fit.
bool FormatCityCachePath(Unit* path, const Unit* fileName);

// CacheFolder "\index.dat" into a buffer of kPathCapacity; false when it does not fit.
bool FormatIndexPath(Unit* path);

#endif
