// The device's local time as the tool shows and takes it: "YYYY-MM-DD
// HH:MM:SS" in the device's time zone, which is the host's clock moved by the
// device clock offset.
#ifndef SKYBRIDGE_TOOLS_DEVICE_DEVICE_TIME_H
#define SKYBRIDGE_TOOLS_DEVICE_DEVICE_TIME_H

#include <ctime>
#include <optional>
#include <string>

namespace device_tool {

// Strict "YYYY-MM-DD HH:MM:SS" with fields in range; tm_isdst is -1.
bool ParseLocalTime(const std::string& text, struct tm* fields);
std::string FormatLocalTime(const struct tm& fields);

// The host's zone name: $TZ, /etc/timezone or the /etc/localtime link, else "UTC".
std::string HostZoneName();

// While it lives, the C library's local time is the device's zone ("" keeps
// the host's); the TZ environment is restored afterwards.
class DeviceZoneScope {
public:
    explicit DeviceZoneScope(const std::string& zone);
    ~DeviceZoneScope();
    DeviceZoneScope(const DeviceZoneScope&) = delete;
    DeviceZoneScope& operator=(const DeviceZoneScope&) = delete;

private:
    std::optional<std::string> savedZone_;
    bool changed_ = false;
};

}  // namespace device_tool

#endif
