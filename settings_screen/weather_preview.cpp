// The preview line: the steps of an update pass that read, without its log
// lines, its retries and its writes: the index, the city's file, its write
// time and observation time, then ComposeWeatherLine with the chosen settings.
#include "settings_screen/weather_preview.h"

#include "cache/city_cache.h"
#include "cache/conditions.h"
#include "cache/text_file.h"
#include "schedule/next_update.h"

// Off the page-grown stack, as the pass keeps them.
static CityCacheEntry sEntry;
static CurrentConditions sConditions;

static bool FindCityFile(Unit* filePath)
{
    Unit indexPath[kPathCapacity];
    if (!FormatIndexPath(indexPath))
        return false;
    Unit* index = LoadTextFile(indexPath);
    if (index == 0)
        return false;
    sEntry.fileName[0] = 0;
    sEntry.url[0] = 0;
    FindCityInIndex(index, CurrentCityId, &sEntry);
    FreeTextFile(index);
    // The pass takes only an entry with a URL.
    return sEntry.url[0] != 0 && FormatCityCachePath(filePath, sEntry.fileName);
}

// "YYYYMMDD HHMM" in UTC as local time, as the pass shows it; false when it is not one.
static bool LocalObservationTime(const Unit* observationTime, PlatTime* local)
{
    PlatTime utc;
    PlatGetLocalTime(&utc);  // the day of week until the conversion sets the real one
    PlatFileTime utcFileTime;
    PlatFileTime localFileTime;
    return ParseObservationTime(observationTime, &utc) == kObservationParsed &&
           PlatTimeToFileTime(&utc, &utcFileTime) && PlatFileTimeToLocal(&utcFileTime, &localFileTime) &&
           PlatFileTimeToTime(&localFileTime, local);
}

bool ComposePreviewLine(const Settings* chosen, Unit* line)
{
    line[0] = 0;
    // The composing code reads gSettings; the screen's process holds no other.
    gSettings = *chosen;
    gSettings.Log = 0;

    Unit filePath[kPathCapacity];
    if (!FindCityFile(filePath))
        return false;
    Unit* text = LoadTextFile(filePath);
    if (text == 0)
        return false;
    ResetConditions(&sConditions);
    ParseConditions(text, gSettings.UseCelsius != 0, &sConditions);
    FreeTextFile(text);

    PlatFileTime writeTime = {0, 0};
    PlatFileTime localWriteTime = {0, 0};
    if (GetFileWriteTime(filePath, &writeTime))
        PlatFileTimeToLocal(&writeTime, &localWriteTime);
    PlatTime observed;
    const bool hasObservation = LocalObservationTime(sConditions.observationTime, &observed);
    int32_t iconCode = 0;
    ComposeWeatherLine(&sConditions, &localWriteTime, hasObservation ? &observed : 0, line, &iconCode);
    return true;
}
