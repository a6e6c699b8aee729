// clock, tz and boot: the device's time as the program sees it.
#include <ctime>
#include <iostream>

#include "tools/device/commands.h"
#include "platform/linux/device.h"
#include "tools/device/device_time.h"
#include "tools/device/local_time_check.h"
#include "tools/device/suggest.h"

namespace device_tool {

static const std::string kClockUsage = CommandUsage("clock");
static const std::string kTzUsage = CommandUsage("tz");
static const char kHostWord[] = "host";

int ClockCommand(const Args& args, CommandIo& io, std::string* error)
{
    std::ostream& out = io.out;
    device::DeviceZone zone;
    if (args.empty()) {
        time_t now = time(nullptr) + static_cast<time_t>(device::ClockOffsetSeconds());
        struct tm fields;
        if (localtime_r(&now, &fields) == nullptr)
            return Failure("clock: the device time cannot be shown", error);
        out << FormatLocalTime(fields) << "\n";
        return kExitOk;
    }
    if (args.size() == 1 && args[0] == kHostWord) {
        if (!device::SetClockOffsetSeconds(0))
            return StateRefused("clock host", error);
        return kExitOk;
    }
    if (args.size() == 2 && args[0] == "set") {
        struct tm fields;
        if (!ParseLocalTime(args[1], &fields)) {
            *error = "clock set: " + LocalTimeProblem(args[1]);
            return kExitUsage;
        }
        struct tm wanted = fields;
        time_t moment = mktime(&fields);
        // mktime moves times that the zone skips (a clock change); refuse those.
        if (moment == static_cast<time_t>(-1) || fields.tm_hour != wanted.tm_hour || fields.tm_min != wanted.tm_min ||
            fields.tm_mday != wanted.tm_mday)
            return Failure("clock set: no such local time in the device's zone: " + args[1], error);
        if (!device::SetClockOffsetSeconds(static_cast<int64_t>(moment) - static_cast<int64_t>(time(nullptr))))
            return StateRefused("clock set", error);
        return kExitOk;
    }
    return UsageError(kClockUsage, error);
}

int TzCommand(const Args& args, CommandIo& io, std::string* error)
{
    std::ostream& out = io.out;
    if (args.empty()) {
        std::string zone = device::TimeZone();
        out << (zone.empty() ? HostZoneName() : zone) << "\n";
        return kExitOk;
    }
    if (args.size() != 1 || args[0].empty())
        return UsageError(kTzUsage, error);
    std::string zone = args[0] == kHostWord ? std::string() : args[0];
    // A zone is a name of the host's list: one that is not there is a value of the wrong form.
    if (!device::IsKnownTimeZone(zone))
        return UnknownWordError("tz", "time zone", args[0], device::KnownTimeZones(), kTzUsage, error);
    if (!device::SetTimeZone(zone))
        return StateRefused("tz", error);
    return kExitOk;
}

int BootCommand(const Args& args, CommandIo&, std::string* error)
{
    if (!args.empty())
        return UsageError("boot", error);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (!device::SetBootMoment(static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9))
        return StateRefused("boot", error);
    return kExitOk;
}

}  // namespace device_tool
