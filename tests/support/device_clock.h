// Test support: calendar times as seconds since 1970, the emulated device's
// clock set to one of them, and the time left until its pending start.
#ifndef SKYBRIDGE_TESTS_SUPPORT_DEVICE_CLOCK_H
#define SKYBRIDGE_TESTS_SUPPORT_DEVICE_CLOCK_H

#include <cstdint>

// The calendar time as seconds since 1970 counted as UTC (timegm): for a local
// time, the scale device::PendingRunAt gives its start times in.
int64_t Epoch(int year, int month, int day, int hour, int minute, int second);
// Moves the device clock so that it reads this UTC time (seconds since 1970) now.
void SetDeviceClock(int64_t utcEpoch);
// The device's local time now, on the scale of Epoch.
int64_t DeviceLocalNow();
// Seconds from the device's local now until the pending run-at-time request; -1 when none is pending.
int64_t SecondsUntilPending();

#endif
