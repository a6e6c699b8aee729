// Reading the program's flags from the emulated device's registry.
#include "tools/device/program_settings.h"

#include "platform/linux/device.h"
#include "tools/device/text_convert.h"

namespace device_tool {

const char kProgramKey[] = "Software\\orvex\\skybridge";
const char kLockScreenKey[] = "Software\\Z_U\\S2U2";
const char kUserWeatherValue[] = "UserWeather";
const char kWallpaperValue[] = "Wallpaper";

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

std::optional<std::string> LockScreenValue(const char* name)
{
    std::optional<device::RegValue> value = device::RegGetValue(kLockScreenKey, name);
    if (!value)
        return std::nullopt;
    return RegDataText(value->data);
}

}  // namespace device_tool
