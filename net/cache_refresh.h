// Refreshing the current city's cache file from its URL: download into a
// temporary file beside it, then copy that over the cache file.
#ifndef SKYBRIDGE_NET_CACHE_REFRESH_H
#define SKYBRIDGE_NET_CACHE_REFRESH_H

#include "cache/city_cache.h"

const uint32_t kHostCapacity = 2048;  // units, terminator included
const uint32_t kReceiveBufferBytes = 10240;
const uint32_t kTempPathCapacity = 1024;  // units, terminator included

// Splits at the first "//" and the next "/": host into the buffer, *path at
// that "/" inside url. False when either mark is missing or the host does not fit.
bool SplitUrl(const Unit* url, Unit* host, uint32_t hostCapacity, const Unit** path);

bool DownloadToFile(const Unit* targetPath, const Unit* url);

// The refresh step of a scheduled pass. filePath (kPathCapacity units) and
// attributes are the pass's; cacheReplaced is set after a successful copy.
void RefreshCacheFile(const CityCacheEntry* entry, Unit* filePath, uint32_t* attributes, bool* cacheReplaced);

#endif
