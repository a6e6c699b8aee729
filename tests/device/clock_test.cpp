// The device clock: offset, zone, uptime and the time conversions.
#include "tests/device/device_test_support.h"

namespace {

TEST(CalendarConversion, FileTimesCountFrom1601WithoutZone)
{
    struct Case {
        PlatTime time;
        uint64_t fileTime;
    } cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
        {{2010, 4, 6, 3, 9, 5, 7, 250}, 116444736000000000ULL + 1270285507ULL * kUnitsPerSecond + 2500000},
        {{2012, 2, 3, 29, 23, 59, 59, 999}, 116444736000000000ULL + 1330559999ULL * kUnitsPerSecond + 9990000},
    };
    for (const Case& c : cases) {
        PlatFileTime fileTime;
        ASSERT_TRUE(PlatTimeToFileTime(&c.time, &fileTime));
        EXPECT_EQ(Join(fileTime), c.fileTime);
        PlatTime back;
        ASSERT_TRUE(PlatFileTimeToTime(&fileTime, &back));
        EXPECT_EQ(memcmp(&back, &c.time, sizeof back), 0) << c.time.year << " day of week " << back.dayOfWeek;
    }
}

TEST(CalendarConversion, InvalidFieldsAreRejected)
{
    PlatTime invalid[] = {
        {2010, 13, 0, 1, 0, 0, 0, 0},  {2010, 0, 0, 1, 0, 0, 0, 0},  {2011, 2, 0, 29, 0, 0, 0, 0},
        {2010, 4, 0, 31, 0, 0, 0, 0},  {2010, 4, 0, 0, 0, 0, 0, 0},  {2010, 4, 0, 1, 24, 0, 0, 0},
        {2010, 4, 0, 1, 0, 60, 0, 0},  {2010, 4, 0, 1, 0, 0, 60, 0}, {2010, 4, 0, 1, 0, 0, 0, 1000},
        {1600, 12, 0, 31, 0, 0, 0, 0},
    };
    for (const PlatTime& time : invalid) {
        PlatFileTime fileTime;
        EXPECT_FALSE(PlatTimeToFileTime(&time, &fileTime)) << time.year << "-" << time.month << "-" << time.day;
    }
    PlatFileTime tooLarge = {0, 0x80000000u};
    PlatTime time;
    EXPECT_FALSE(PlatFileTimeToTime(&tooLarge, &time));
}

class ClockTest : public DeviceTest {};

TEST_F(ClockTest, UtcBecomesLocalByTheZoneRulesOfThatInstant)
{
    ASSERT_TRUE(device::SetTimeZone("Europe/Moscow"));
    struct Case {
        uint64_t utc;
        int hours;
    } cases[] = {
        {FileTimeOf(2020, 1, 15, 12, 0), 3},
        {FileTimeOf(2020, 7, 15, 12, 0), 3},
        {FileTimeOf(2010, 7, 15, 12, 0), 4},  // summer time still applied then
        {FileTimeOf(2010, 1, 15, 12, 0), 3},
    };
    for (const Case& c : cases) {
        PlatFileTime utc = Split(c.utc), local;
        ASSERT_TRUE(PlatFileTimeToLocal(&utc, &local));
        EXPECT_EQ(Join(local) - c.utc, static_cast<uint64_t>(c.hours) * 3600 * kUnitsPerSecond);
    }
    ASSERT_TRUE(device::SetTimeZone("UTC"));
    PlatFileTime utc = Split(FileTimeOf(2020, 7, 15, 12, 0)), local;
    ASSERT_TRUE(PlatFileTimeToLocal(&utc, &local));
    EXPECT_EQ(Join(local), Join(utc));

    EXPECT_FALSE(device::SetTimeZone("Nowhere/Atlantis"));
    EXPECT_FALSE(device::SetTimeZone("../../etc/passwd"));
    EXPECT_EQ(device::TimeZone(), "UTC");
    EXPECT_TRUE(device::SetTimeZone(""));
    EXPECT_EQ(device::TimeZone(), "");
}

// The instant a waker sleeps until: the first UTC second at which the
// device's local time reaches the requested local time, across a change of
// the zone's offset too, never later than that moment.
TEST_F(ClockTest, ARequestedLocalTimeIsReachedAtItsFirstUtcSecond)
{
    ASSERT_TRUE(device::SetTimeZone("Europe/Berlin"));  // 2024: +1, +2 from 31 March 01:00 UTC to 27 October 01:00 UTC
    const int64_t kHour = 3600;
    // Seconds since 1970 as if the calendar time were UTC.
    auto at = [](int year, unsigned month, unsigned day, int hour, int minute) {
        return backend::DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60;
    };
    struct Case {
        const char* what;
        int64_t fromUtc;
        int64_t local;
        int64_t expectedUtc;
    } cases[] = {
        {"winter, no change", at(2024, 1, 10, 0, 0), at(2024, 1, 10, 12, 0), at(2024, 1, 10, 12, 0) - kHour},
        {"across the spring change", at(2024, 3, 30, 12, 0), at(2024, 3, 31, 12, 0),
         at(2024, 3, 31, 12, 0) - 2 * kHour},
        {"inside the skipped hour: the change itself", at(2024, 3, 30, 12, 0), at(2024, 3, 31, 2, 30),
         at(2024, 3, 31, 1, 0)},
        {"across the autumn change", at(2024, 10, 26, 12, 0), at(2024, 10, 27, 12, 0), at(2024, 10, 27, 12, 0) - kHour},
        {"inside the repeated hour: its first time", at(2024, 10, 26, 12, 0), at(2024, 10, 27, 2, 30),
         at(2024, 10, 27, 0, 30)},
        {"already reached", at(2024, 1, 10, 12, 0), at(2024, 1, 10, 12, 0), at(2024, 1, 10, 12, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backend::FirstUtcReaching(c.local, c.fromUtc), c.expectedUtc) << c.what;
}

TEST_F(ClockTest, LocalTimeIsTheHostClockMovedByTheOffsetInTheDeviceZone)
{
    ASSERT_TRUE(device::SetTimeZone("Europe/Moscow"));
    device::SetClockOffsetSeconds(-86400 * 365);
    EXPECT_EQ(device::ClockOffsetSeconds(), -86400 * 365);
    PlatTime now;
    PlatGetLocalTime(&now);
    PlatFileTime fileTime;
    ASSERT_TRUE(PlatTimeToFileTime(&now, &fileTime));
    double expected = HostNow() - 86400 * 365 + 3 * 3600;
    double got = static_cast<double>(Join(fileTime)) / kUnitsPerSecond - 11644473600.0;
    EXPECT_NEAR(got, expected, 2.0);
    PlatTime check;
    ASSERT_TRUE(PlatFileTimeToTime(&fileTime, &check));
    EXPECT_EQ(check.dayOfWeek, now.dayOfWeek);
}

TEST_F(ClockTest, TickCountRunsFromTheBootMomentAndWraps)
{
    struct timespec uptime;
    clock_gettime(CLOCK_BOOTTIME, &uptime);
    EXPECT_NEAR(device::BootMoment(), HostNow() - (uptime.tv_sec + uptime.tv_nsec / 1e9), 1.0);

    device::SetBootMoment(HostNow() - 179.5);
    uint32_t ticks = PlatTickCount();
    EXPECT_GE(ticks, 179500u);
    EXPECT_LT(ticks, 181000u);

    device::SetBootMoment(HostNow() - 4294967.296 - 5);  // 2^32 ms and 5 s ago
    ticks = PlatTickCount();
    EXPECT_GE(ticks, 5000u);
    EXPECT_LT(ticks, 7000u);
}

}  // namespace
