// The registry keys (under HKEY_CURRENT_USER) and value names that the program
// reads and writes, in one place for the program and the device tool.
#ifndef SKYBRIDGE_SETTINGS_REGISTRY_NAMES_H
#define SKYBRIDGE_SETTINGS_REGISTRY_NAMES_H

#include "platform/platform.h"

// The program's own settings (their value names: kSettingDefinitions).
const Unit kOwnKey[] = SB_TEXT("Software\\orvex\\skybridge");

// The lock screen S2U2's key and the two values the program writes there.
const Unit kLockScreenKey[] = SB_TEXT("Software\\Z_U\\S2U2");
const Unit kUserWeatherValue[] = SB_TEXT("UserWeather");  // the weather line it shows
const Unit kWallpaperValue[] = SB_TEXT("Wallpaper");      // its wallpaper, a device path

// The weather application Spb Weather's keys, which the program only reads.
const Unit kWeatherSettingsKey[] = SB_TEXT("Software\\Spb Software House\\Spb Weather\\Settings");
const Unit kCacheDirValue[] = SB_TEXT("Cache Dir");                   // REG_SZ: the folder that holds CurrentWeather
const Unit kCurrentCityIndexValue[] = SB_TEXT("Current City Index");  // a number: the current city's entry of "Order"
const Unit kWeatherCitiesKey[] = SB_TEXT("Software\\Spb Software House\\Spb Weather\\Cities");
const Unit kOrderValue[] = SB_TEXT("Order");  // REG_BINARY: the cities' identifiers, 4 bytes each, low byte first

#endif
