// The lock screen's weather line: composed from the current conditions and the
// display settings, written to S2U2's "UserWeather" value.
#ifndef SKYBRIDGE_LOCKSCREEN_WEATHER_LINE_H
#define SKYBRIDGE_LOCKSCREEN_WEATHER_LINE_H

#include "cache/conditions.h"

const uint32_t kWeatherLineCapacity = 1024;  // units, terminator included

const uint32_t kSkyIconCount = 31;
// The lock screen's icon code for each of the weather application's sky icons 0..30.
extern const int32_t SkyIconTable[kSkyIconCount];

// The lock screen icon code of a weather application sky icon; 0 outside 0..30.
int32_t IconCodeFor(int32_t skyIcon);

// localObservationTime is 0 when no valid observation time was found. iconCode
// is the lock screen icon code when temperature and sky icon were both read,
// else 0.
void ComposeWeatherLine(const CurrentConditions* conditions, const PlatFileTime* lastCacheWriteTime,
                        const PlatTime* localObservationTime, Unit* line, int32_t* iconCode);

// Writes the line to "UserWeather" and chooses the wallpaper; logs only.
void PublishWeatherLine(const Unit* line, const CurrentConditions* conditions);

#endif
