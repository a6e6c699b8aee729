// The lock screen's weather line: composed from the current conditions and the
// display settings, written to S2U2's "UserWeather" value.
#ifndef SKYBRIDGE_LOCKSCREEN_WEATHER_LINE_H
#define SKYBRIDGE_LOCKSCREEN_WEATHER_LINE_H

#include "cache/conditions.h"

const uint32_t kWeatherLineCapacity = 1024;  // units, terminator included

// The lock screen icon code of a weather application sky icon; 0 outside 0..30.
int32_t IconCodeFor(int32_t skyIcon);

// localObservationTime is 0 when no valid observation time was found.
void ComposeWeatherLine(const CurrentConditions* conditions, const PlatFileTime* lastCacheWriteTime,
                        const PlatTime* localObservationTime, Unit* line, int32_t* iconCode);

// Writes the line to "UserWeather" and chooses the wallpaper; logs only.
void PublishWeatherLine(const Unit* line, const CurrentConditions* conditions);

#endif
