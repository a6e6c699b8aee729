// Test support: registry values for device::RegSetValue built from numbers and
// UTF-8 text, and REG_SZ values read back as UTF-8, so that tests state what a
// key holds in the words they assert with.
#ifndef SKYBRIDGE_TESTS_SUPPORT_REGISTRY_VALUES_H
#define SKYBRIDGE_TESTS_SUPPORT_REGISTRY_VALUES_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/device.h"

// The lock screen application's key, which takes "UserWeather" and "Wallpaper".
const char kLockScreenKey[] = "Software\\Z_U\\S2U2";
// The program's own key, and the weather application's keys it reads.
const char kOwnKey[] = "Software\\orvex\\skybridge";
const char kWeatherSettingsKey[] = "Software\\Spb Software House\\Spb Weather\\Settings";
const char kWeatherCitiesKey[] = "Software\\Spb Software House\\Spb Weather\\Cities";

// A REG_DWORD value: the number's four bytes, low byte first.
device::RegValue DwordValue(const std::string& name, uint32_t value);
// A REG_SZ value: the text in UTF-16LE, with its terminator unless terminated is false.
device::RegValue TextValue(const std::string& name, const std::string& utf8, bool terminated = true);
// The weather application's REG_BINARY "Order": the city identifiers, four bytes each, low byte first.
device::RegValue OrderValue(const std::vector<uint32_t>& ids);
// A value's data as UTF-16 units, all of them (a terminator included).
std::u16string RegUnits(const device::RegValue& value);
// The weather application's keys for one city, its cache in cacheDir ("Cache
// Dir", "Current City Index" 0, "Order" of cityId alone), and the lock screen's
// key; false when any of it cannot be written.
bool SetUpWeatherKeys(const std::string& cacheDir, uint32_t cityId);
// A value of the key read back as UTF-8 text up to its first terminator; "<missing>" when absent.
std::string RegText(const std::string& key, const std::string& name);

#endif
