// The .reg file form of the device registry: reading a file into registry
// edits (all of them or, on the first bad line, none) and printing exported
// keys in the "Windows Registry Editor Version 5.00" form.
#ifndef SKYBRIDGE_TOOLS_DEVICE_REG_FILE_H
#define SKYBRIDGE_TOOLS_DEVICE_REG_FILE_H

#include <string>
#include <vector>

#include "platform/linux/device.h"

namespace device_tool {

extern const char kRegHeader[];     // "Windows Registry Editor Version 5.00"
extern const char kRegHeaderOld[];  // "REGEDIT4"
extern const char kHiveName[];      // "HKEY_CURRENT_USER"

enum HiveKeyResult { kHiveKeyOk, kHiveKeyOtherHive, kHiveKeyMalformed };

// "HKEY_CURRENT_USER\A\B" or "HKCU\A\B" as the hive-relative path "A\B";
// the hive alone gives "". Hive names compare without regard to case.
HiveKeyResult ParseHiveKey(const std::string& name, std::string* path);

// Parses a whole .reg file (UTF-8 with or without BOM, or UTF-16LE with BOM)
// into edits in file order. On failure returns false with error set to
// "line N: what was wrong" and leaves edits empty.
bool ParseRegFile(const std::string& bytes, std::vector<device::RegEdit>* edits, std::string* error);

// The export text (UTF-8, LF line ends) of keys as RegExport yields them.
std::string FormatRegExport(const std::vector<device::RegKey>& keys);

}  // namespace device_tool

#endif
