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

// How a value of the own key is stored and held: a flag (REG_DWORD, any number
// but 0 held as 1), the one plain number (REG_DWORD, held as it stands) or the
// wallpaper folder (REG_SZ of a fixed capacity).
enum SettingKind { kSettingFlag, kSettingNumber, kSettingText };

// One of the 16 values of the own key, in the order they are read and written.
struct SettingDefinition {
    const Unit* name;  // the registry value's name
    SettingKind kind;
    uint32_t Settings::*flag;                        // kSettingFlag; else 0
    int32_t Settings::*number;                       // kSettingNumber; else 0
    Unit (Settings::*text)[kWallpaperPathCapacity];  // kSettingText; else 0
    uint32_t defaultNumber;                          // flags and the number: the first start's value
    const Unit* defaultText;                         // kSettingText: the first start's value; else 0
};

const uint32_t kSettingCount = 16;
extern const SettingDefinition kSettingDefinitions[kSettingCount];

// The range of UpdateDelay a user may set: up to one day beyond the hour. The
// program itself reads any stored number.
const int32_t kUpdateDelayMinimum = 0;
const int32_t kUpdateDelayMaximum = 1440;

// A flag (0 or 1) or the number as stored, as a DWORD.
uint32_t SettingNumber(const Settings* settings, const SettingDefinition* definition);
// Stores number as the program holds it: a flag as 0 or 1, the number as it stands.
void SetSettingNumber(Settings* settings, const SettingDefinition* definition, uint32_t number);

// Every value of the own key at its first start's value.
void DefaultSettings(Settings* settings);

// Reads the own key into settings as LoadSettings does: a value that cannot be
// read keeps what settings holds. With writeBack the key is created when
// missing and each such value written back; without it nothing is written.
void ReadOwnSettings(Settings* settings, bool writeBack);

// Writes all 16 values of settings to the own key (created when missing), each
// in its type: REG_DWORD, the folder as REG_SZ with its terminator. False when
// the key cannot be opened or a write fails; the values before it stay written.
bool WriteOwnSettings(const Settings* settings);

// The weather application's keys, only read: CacheFolder and CurrentCityId.
// True when CurrentCityId was taken from "Order"; false leaves it as it was
// (no Cities key, or an "Order" that cannot be read or holds no entry at
// "Current City Index").
bool LoadWeatherApplicationSettings();

extern Settings gSettings;
extern Unit CacheFolder[kCacheFolderCapacity];  // the weather application's current-conditions cache
extern int32_t CurrentCityId;                   // the weather application's current city
// "Cache Dir" as the weather application is installed; its CurrentWeather is
// CacheFolder until a "Cache Dir" names another.
extern const Unit kDefaultCacheDir[];

// Reads the own key (writing back what cannot be read) and the weather
// application's keys. Cannot fail; logs nothing.
void LoadSettings();

// The values a process starts with, before its first LoadSettings.
void ResetSettings();
// CacheFolder and CurrentCityId alone at those values.
void ResetWeatherApplicationSettings();

#endif
