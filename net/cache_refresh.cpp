#include "net/cache_refresh.h"
bool SplitUrl(const Unit*, Unit*, uint32_t, const Unit**) { return false; }
bool DownloadToFile(const Unit*, const Unit*) { return false; }
void RefreshCacheFile(const CityCacheEntry*, Unit*, uint32_t*, bool*) {}
