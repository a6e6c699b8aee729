// The program's settings and registry names as the device tool reads them, by
// the core's own rules, to tell what the program does with a tag or a piece
// of the weather line.
#ifndef SKYBRIDGE_TOOLS_DEVICE_PROGRAM_SETTINGS_H
#define SKYBRIDGE_TOOLS_DEVICE_PROGRAM_SETTINGS_H

#include <optional>
#include <string>

#include "settings/registry_names.h"
#include "settings/settings.h"

namespace device_tool {

// The program's settings as a program started now reads them: the core's
// ReadOwnSettings over the first start's values, writing nothing back.
Settings ProgramSettings();

// A key or value name of the core (settings/registry_names.h) in UTF-8.
std::string RegName(const Unit* name);

// A text value of the lock screen's key in UTF-8; nullopt when it is missing.
std::optional<std::string> LockScreenValue(const Unit* name);

}  // namespace device_tool

#endif
