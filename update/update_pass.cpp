// One update pass, from the weather application's cache to the lock screen:
// find the city's cache file, refresh it in a scheduled run, decide whether
// there is anything new, read it, plan the next update and publish. Any step
// may end the pass early with its log line; nothing here stops the program.
#include "update/update_pass.h"

#include "cache/city_cache.h"
#include "cache/conditions.h"
#include "cache/text_file.h"
#include "lockscreen/weather_line.h"
#include "log/event_log.h"
#include "log/log_texts.h"
#include "net/cache_refresh.h"
#include "schedule/next_update.h"

PlatFileTime lastCacheWriteTime;

static bool SameFileTime(const PlatFileTime* a, const PlatFileTime* b)
{
    return a->low == b->low && a->high == b->high;
}

// The pass's larger records, in static storage off the device's page-grown
// stack: each process has one thread, and a pass never starts another.
static CityCacheEntry sEntry;
static Unit sFilePath[kPathCapacity];
static Unit sWeatherLine[kWeatherLineCapacity];

// The steps between the pass's first and last log lines; returning ends the pass.
static void RunPassSteps(bool startup, bool scheduledRun)
{
    const PlatFileTime rememberedWriteTime = lastCacheWriteTime;
    bool cacheReplaced = false;

    CityCacheEntry& entry = sEntry;
    if (!FindCityCache(&entry))
        return;

    Unit* filePath = sFilePath;
    if (!FormatCityCachePath(filePath, entry.fileName))
        return;  // FindCityCache accepts only entries whose path fits
    uint32_t attributes = PlatFileGetAttributes(filePath);

    if (scheduledRun)
        RefreshCacheFile(&entry, filePath, &attributes, &cacheReplaced);
    // A replaced file wakes the resident instance, whose pass publishes it.
    if (cacheReplaced)
        return;

    // The weather application sets the archive bit when it writes the file; a
    // pass that has read the file clears it.
    if (!startup && (attributes == kPlatInvalidAttributes || (attributes & kPlatAttributeArchive) == 0)) {
        LogMessage(kLogNothingToUpdate);
        return;
    }

    PlatFileTime writeTime;
    PlatFileTime localWriteTime;
    if (GetFileWriteTime(filePath, &writeTime) && PlatFileTimeToLocal(&writeTime, &localWriteTime))
        lastCacheWriteTime = localWriteTime;
    if (SameFileTime(&lastCacheWriteTime, &rememberedWriteTime)) {
        LogMessage(kLogNoCacheChange);
        return;
    }

    CurrentConditions conditions;
    if (!ReadCurrentConditions(filePath, &conditions))
        return;
    PlatFileClearAttributes(filePath);

    PlatTime localObservationTime;
    const bool observed = ComputeNextUpdate(conditions.observationTime, startup, scheduledRun, &localObservationTime);
    Unit* line = sWeatherLine;
    int32_t iconCode = 0;
    ComposeWeatherLine(&conditions, &lastCacheWriteTime, observed ? &localObservationTime : 0, line, &iconCode);
    PublishWeatherLine(line, &conditions);
}

void RunUpdatePass(bool startup, bool scheduledRun)
{
    LogMessage(kLogPassEntered);
    RunPassSteps(startup, scheduledRun);
    LogMessage(kLogPassLeft);
}
