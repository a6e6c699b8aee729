// The program's own settings as the device tool reads them from the registry,
// to tell what the program does with a tag or a piece of the weather line.
#ifndef SKYBRIDGE_TOOLS_DEVICE_PROGRAM_SETTINGS_H
#define SKYBRIDGE_TOOLS_DEVICE_PROGRAM_SETTINGS_H

#include <optional>
#include <string>

namespace device_tool {

extern const char kProgramKey[];        // "Software\orvex\skybridge"
extern const char kLockScreenKey[];     // "Software\Z_U\S2U2", the lock screen's
extern const char kUserWeatherValue[];  // the weather line the lock screen shows
extern const char kWallpaperValue[];    // the lock screen's wallpaper, a device path

// A 0/1 setting of the program's key; fallback (the program's default) when
// the value is missing or cannot be read as a number.
bool ProgramFlag(const std::string& name, bool fallback);

// A text value of the lock screen's key in UTF-8; nullopt when it is missing.
std::optional<std::string> LockScreenValue(const char* name);

}  // namespace device_tool

#endif
