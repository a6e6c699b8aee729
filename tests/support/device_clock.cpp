// The emulated device's clock for tests: its offset from the host clock, and
// its local time on the same seconds-since-1970 scale as its pending start.
#include "tests/support/device_clock.h"

#include <ctime>

#include "platform/linux/device.h"
#include "platform/platform.h"

int64_t Epoch(int year, int month, int day, int hour, int minute, int second)
{
    std::tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<int64_t>(timegm(&fields));
}

void SetDeviceClock(int64_t utcEpoch)
{
    device::SetClockOffsetSeconds(utcEpoch - static_cast<int64_t>(std::time(nullptr)));
}

int64_t DeviceLocalNow()
{
    PlatTime now;
    PlatGetLocalTime(&now);
    return Epoch(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

int64_t SecondsUntilPending()
{
    auto pending = device::PendingRunAt();
    if (!pending)
        return -1;
    return pending->when - DeviceLocalNow();
}
