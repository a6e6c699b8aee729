// Local time text and the host zone's name for the clock, tz and runat commands.
#include "tools/device/device_time.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/device.h"

namespace device_tool {

static const char kZoneInfoMarker[] = "zoneinfo/";
static const char kDefaultZone[] = "UTC";

bool ParseLocalTime(const std::string& text, struct tm* fields)
{
    // Exactly the form, digit for digit: "2024-01-31 23:59:59".
    static const char kPattern[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != sizeof kPattern - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i])
            return false;
    }
    int year = std::atoi(text.substr(0, 4).c_str());
    int month = std::atoi(text.substr(5, 2).c_str());
    int day = std::atoi(text.substr(8, 2).c_str());
    int hour = std::atoi(text.substr(11, 2).c_str());
    int minute = std::atoi(text.substr(14, 2).c_str());
    int second = std::atoi(text.substr(17, 2).c_str());
    static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > kDaysInMonth[month - 1] || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        return false;
    *fields = tm();
    fields->tm_year = year - 1900;
    fields->tm_mon = month - 1;
    fields->tm_mday = day;
    fields->tm_hour = hour;
    fields->tm_min = minute;
    fields->tm_sec = second;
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
