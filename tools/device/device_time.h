// The device's local time as the tool shows and takes it: "YYYY-MM-DD
// HH:MM:SS" in the device's time zone, which is the host's clock moved by the
// device clock offset. The zone itself is switched by device::DeviceZone,
// the backend's own.
#ifndef SKYBRIDGE_TOOLS_DEVICE_DEVICE_TIME_H
#define SKYBRIDGE_TOOLS_DEVICE_DEVICE_TIME_H

#include <ctime>
#include <string>

namespace device_tool {

// Strict "YYYY-MM-DD HH:MM:SS" with fields in range; tm_isdst is -1.
bool ParseLocalTime(const std::string& text, struct tm* fields);
std::string FormatLocalTime(const struct tm& fields);

// The host's zone name: TZ as the process found it, /etc/timezone or the
// /etc/localtime link, else "UTC".
std::string HostZoneName();

}  // namespace device_tool

#endif
