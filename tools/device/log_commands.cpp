// log and lockscreen: what the program wrote, read back for people and tests.
#include <iostream>

#include "tools/device/commands.h"
#include "platform/linux/device.h"
#include "tools/device/text_convert.h"

namespace device_tool {

static const char kLogFileName[] = "skybridge.txt";
static const char kLockScreenKey[] = "Software\\Z_U\\S2U2";
static const char kUserWeatherValue[] = "UserWeather";
static const char kWallpaperValue[] = "Wallpaper";

int LogCommand(const Args& args, std::ostream& out, std::string* error)
{
    if (!args.empty())
        return UsageError("log", error);
    std::string bytes;
    if (!ReadHostFile((device::Root() / "fs" / kLogFileName).string(), &bytes))
        return kExitOk;  // no log yet
    if (bytes.compare(0, 2, "\xFF\xFE") == 0)
        bytes.erase(0, 2);
    if (bytes.size() % 2 != 0)
        bytes.pop_back();  // a line being written this moment
    std::string text;
    if (!Utf16LeToUtf8(bytes, &text))
        return Failure("log: the log is not UTF-16LE text", error);
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        lines.push_back(text[i]);
    }
    out << lines;
    return kExitOk;
}

static std::string LockScreenValue(const char* name)
{
    std::optional<device::RegValue> value = device::RegGetValue(kLockScreenKey, name);
    return value ? RegDataText(value->data) : std::string();
}

int LockscreenCommand(const Args& args, std::ostream& out, std::string* error)
{
    if (!args.empty())
        return UsageError("lockscreen", error);
    out << kUserWeatherValue << ": " << LockScreenValue(kUserWeatherValue) << "\n"
        << kWallpaperValue << ": " << LockScreenValue(kWallpaperValue) << "\n";
    return kExitOk;
}

}  // namespace device_tool
