// Reading the program's settings and the lock screen's values from the
// emulated device's registry.
#include "tools/device/program_settings.h"

#include "platform/linux/device.h"
#include "tools/device/text_convert.h"

namespace device_tool {

Settings ProgramSettings()
{
    Settings settings;
    DefaultSettings(&settings);
    ReadOwnSettings(&settings, false);
    return settings;
}

std::string RegName(const Unit* name) { return device::ToUtf8(name); }

std::optional<std::string> LockScreenValue(const Unit* name)
{
    std::optional<device::RegValue> value = device::RegGetValue(RegName(kLockScreenKey), RegName(name));
    if (!value)
        return std::nullopt;
    return RegDataText(value->data);
}

}  // namespace device_tool
