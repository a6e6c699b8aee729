// The weather line that the lock screen would show with a set of settings,
// for the current city's cache file as it stands, composed by the lock
// screen's own code. Portable: only the core and the platform header.
#ifndef SKYBRIDGE_SETTINGS_SCREEN_WEATHER_PREVIEW_H
#define SKYBRIDGE_SETTINGS_SCREEN_WEATHER_PREVIEW_H

#include "lockscreen/weather_line.h"
#include "settings/settings.h"

// Reads CacheFolder's index and the file of CurrentCityId (LoadWeatherApplicationSettings
// sets both) and composes the line into a buffer of kWeatherLineCapacity.
// False when the index or the file cannot be read or names no file; line is then empty.
// Logs nothing and requests no start: the program's event log and its
// scheduled starts are the resident instance's alone.
bool ComposePreviewLine(const Settings* chosen, Unit* line);

#endif
