// The program's own settings as the device tool reads them from the registry,
// to tell what the program does with a tag or a piece of the weather line.
#ifndef SKYBRIDGE_TOOLS_DEVICE_PROGRAM_SETTINGS_H
#define SKYBRIDGE_TOOLS_DEVICE_PROGRAM_SETTINGS_H

#include <string>

namespace device_tool {

extern const char kProgramKey[];  // "Software\orvex\skybridge"

// A 0/1 setting of the program's key; fallback (the program's default) when
// the value is missing or cannot be read as a number.
bool ProgramFlag(const std::string& name, bool fallback);

}  // namespace device_tool

#endif
