// Local time text and the host zone's name for the clock, tz and runat commands.
#include "tools/device/device_time.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/device.h"
#include "tools/device/local_time_check.h"

namespace device_tool {

static const char kZoneInfoMarker[] = "zoneinfo/";
static const char kDefaultZone[] = "UTC";

bool ParseLocalTime(const std::string& text, struct tm* fields)
{
    // The rules are LocalTimeProblem's; a time it takes is "YYYY-MM-DD HH:MM:SS" digit for digit.
    if (!LocalTimeProblem(text).empty())
        return false;
    auto field = [&text](size_t at, size_t length) { return std::atoi(text.substr(at, length).c_str()); };
    *fields = tm();
    fields->tm_year = field(0, 4) - 1900;
    fields->tm_mon = field(5, 2) - 1;
    fields->tm_mday = field(8, 2);
    fields->tm_hour = field(11, 2);
    fields->tm_min = field(14, 2);
    fields->tm_sec = field(17, 2);
    fields->tm_isdst = -1;
    return true;
}

std::string FormatLocalTime(const struct tm& fields)
{
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
             fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

static std::string ZoneFromPath(const std::string& path)
{
    size_t marker = path.rfind(kZoneInfoMarker);
    return marker == std::string::npos ? std::string() : path.substr(marker + sizeof kZoneInfoMarker - 1);
}

std::string HostZoneName()
{
    if (std::optional<std::string> zone = device::HostZoneSetting()) {
        std::string name = *zone;
        if (!name.empty() && name[0] == ':')
            name.erase(0, 1);
        if (!name.empty() && name[0] == '/')
            name = ZoneFromPath(name);
        if (!name.empty())
            return name;
    }
    std::ifstream timezoneFile("/etc/timezone");
    std::string line;
    if (timezoneFile && std::getline(timezoneFile, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty())
            return line;
    }
    std::error_code ignored;
    std::filesystem::path link = std::filesystem::read_symlink("/etc/localtime", ignored);
    std::string zone = ZoneFromPath(link.string());
    return zone.empty() ? kDefaultZone : zone;
}

}  // namespace device_tool
