// The program's settings: 16 values of its own registry key, two fixed
// fields, and the two facts taken from the weather application's keys.
// Process-wide; only LoadSettings changes them.
#ifndef SKYBRIDGE_SETTINGS_SETTINGS_H
#define SKYBRIDGE_SETTINGS_SETTINGS_H

#include "platform/platform.h"

const uint32_t kWallpaperPathCapacity = 261;  // units: 260 characters + terminator (522 bytes)
const uint32_t kCacheFolderCapacity = 261;    // units, terminator included

struct Settings {
    uint32_t UseCelsius;                   // 0/1: temperatures in °C, else °F
    uint32_t S2PFix;                       // 0/1: leave the wallpaper alone while S2P runs
    uint32_t AutoUpdate;                   // 0/1: request the next start after a pass
    uint32_t ExclusiveConnect;             // 0/1: exclusive data connection
    uint32_t ShowDewPoint;                 // 0/1
    uint32_t ShowWind;                     // 0/1
    uint32_t ShowPressure;                 // 0/1
    uint32_t ShowIcon;                     // 0/1
    uint32_t AutoConnect;                  // 0/1: bring up a connection before a download
    uint32_t Log;                          // 0/1: write the event log
    int32_t UpdateDelay;                   // minutes beyond one hour, as stored
    uint32_t ShowWindChill;                // 0/1
    uint32_t ShowLastUpdateTime;           // 0/1
    uint32_t ShowObservationTime;          // 0/1
    uint32_t ShowHumidity;                 // 0/1
    Unit wwpPath[kWallpaperPathCapacity];  // wallpaper folder; empty: none

    static const int32_t ConnectTimeout = 40;  // seconds a data connection may take
    static const int32_t ChangeDelay = 8;      // seconds between a folder change and its pass
};

extern Settings gSettings;
extern Unit CacheFolder[kCacheFolderCapacity];  // the weather application's current-conditions cache
extern int32_t CurrentCityId;                   // the weather application's current city

// Reads the own key (writing back what cannot be read) and the weather
// application's keys. Cannot fail; logs nothing.
void LoadSettings();

// The values a process starts with, before its first LoadSettings.
void ResetSettings();

#endif
