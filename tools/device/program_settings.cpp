// Reading the program's flags from the emulated device's registry.
#include "tools/device/program_settings.h"

#include "platform/linux/device.h"

namespace device_tool {

const char kProgramKey[] = "Software\\orvex\\skybridge";
bool ProgramFlag(const std::string& name, bool fallback)
{
    std::optional<device::RegValue> value = device::RegGetValue(kProgramKey, name);
    // As the program reads it: up to 4 bytes of any type, zero-extended; a
    // longer value does not fit its number and counts as missing.
    if (!value || value->data.size() > 4)
        return fallback;
    for (uint8_t byte : value->data) {
        if (byte != 0)
            return true;
    }
    return false;
}

}  // namespace device_tool
