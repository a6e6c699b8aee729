// Why a local time given on the command line cannot be taken, in words a
// person can act on: the form, a date that does not exist, a field out of
// range, or a year before the device's clock can go.
#ifndef SKYBRIDGE_TOOLS_DEVICE_LOCAL_TIME_CHECK_H
#define SKYBRIDGE_TOOLS_DEVICE_LOCAL_TIME_CHECK_H

#include <string>

namespace device_tool {

// "" when text is a "YYYY-MM-DD HH:MM:SS" time that the device takes, else the
// cause, ending with the text itself.
std::string LocalTimeProblem(const std::string& text);

}  // namespace device_tool

#endif
