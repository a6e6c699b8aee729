// Wake-up scheduling: file-time arithmetic, the run-at-time requests left with
// the device, and the boot guard.
#include <gtest/gtest.h>

#include "platform/linux/device.h"
#include "schedule/wakeup.h"
#include "settings/settings.h"
#include "tests/support/device_clock.h"
#include "tests/support/expected_texts.h"
#include "tests/support/test_device.h"

namespace {

class WakeupTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // In UTC the device's local times are its UTC times: SetDeviceClock takes them as they stand.
        ASSERT_TRUE(device::SetTimeZone("UTC"));
    }
    int64_t PendingTime()
    {
        auto pending = device::PendingRunAt();
        EXPECT_TRUE(pending.has_value());
        return pending ? pending->when : 0;
    }
    PlatTime Now()
    {
        PlatTime now;
        PlatGetLocalTime(&now);
        return now;
    }
};

TEST(FileTimeArithmetic, AddSecondsCarriesAcrossDaysMonthsAndYears)
{
    struct Case {
        PlatTime start;
        int64_t seconds;
        PlatTime expected;
    } cases[] = {
        {{2010, 3, 5, 5, 23, 55, 30, 0}, 900, {2010, 3, 6, 6, 0, 10, 30, 0}},
        {{2010, 12, 5, 31, 23, 59, 59, 0}, 1, {2011, 1, 6, 1, 0, 0, 0, 0}},
        {{2012, 2, 2, 28, 12, 0, 0, 0}, 86400, {2012, 2, 3, 29, 12, 0, 0, 0}},
        {{2011, 1, 6, 1, 0, 0, 0, 0}, -1, {2010, 12, 5, 31, 23, 59, 59, 0}},
        {{2010, 3, 5, 5, 17, 30, 0, 0}, 90 * 60, {2010, 3, 5, 5, 19, 0, 0, 0}},
        // far beyond 32 bits of 100-ns units
        {{2010, 1, 5, 1, 0, 0, 0, 0}, 365LL * 86400 * 10, {2019, 12, 1, 30, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PlatTime time = c.start;
        AddSeconds(&time, c.seconds);
        EXPECT_EQ(time.year, c.expected.year) << c.seconds;
        EXPECT_EQ(time.month, c.expected.month) << c.seconds;
        EXPECT_EQ(time.day, c.expected.day) << c.seconds;
        EXPECT_EQ(time.dayOfWeek, c.expected.dayOfWeek) << c.seconds;
        EXPECT_EQ(time.hour, c.expected.hour) << c.seconds;
        EXPECT_EQ(time.minute, c.expected.minute) << c.seconds;
        EXPECT_EQ(time.second, c.expected.second) << c.seconds;
    }
}

TEST(FileTimeArithmetic, TimeDifferenceIsSignedInHundredNanoseconds)
{
    PlatTime a = {2010, 3, 5, 5, 19, 0, 0, 0};
    PlatTime b = {2010, 3, 5, 5, 18, 55, 0, 0};
    EXPECT_EQ(TimeDifference(&a, &b), 3000000000LL);
    EXPECT_EQ(TimeDifference(&b, &a), -3000000000LL);
    EXPECT_EQ(TimeDifference(&a, &a), 0);
}

TEST_F(WakeupTest, RunInRequestsAStartAfterMidnightAndLogsTheSeconds)
{
    SetDeviceClock(Epoch(2010, 3, 5, 23, 55, 30));
    ScheduleRunIn(900);
    EXPECT_NEAR(PendingTime(), Epoch(2010, 3, 6, 0, 10, 30), 2);
    EXPECT_EQ(LogLines(), std::vector<std::string>{Expected(kRestartInFormat, 900)});
}

TEST_F(WakeupTest, RunAtRequestsTheTargetAndLogsItsHourAndMinute)
{
    SetDeviceClock(Epoch(2010, 3, 5, 18, 10, 0));
    PlatTime target = {2010, 3, 5, 5, 19, 0, 0, 0};
    ScheduleRunAt(&target, 0);
    EXPECT_EQ(PendingTime(), Epoch(2010, 3, 5, 19, 0, 0));
    EXPECT_EQ(LogLines(), std::vector<std::string>{Expected(kNextUpdateAtFormat, 19, 0)});
}

TEST_F(WakeupTest, BootGuardPutsOffTargetsLessThanFiveMinutesAhead)
{
    struct Case {
        int64_t aheadSeconds;
        bool deferred;
    } cases[] = {{299, true}, {-3600, true}, {301, false}};
    for (const Case& c : cases) {
        std::filesystem::remove(HostPath("skybridge.txt"));
        SetDeviceClock(Epoch(2010, 3, 5, 12, 0, 0));
        bootGuard = true;
        gSettings.AutoUpdate = 1;
        PlatTime target = Now();
        AddSeconds(&target, c.aheadSeconds);
        int64_t targetEpoch = Epoch(target.year, target.month, target.day, target.hour, target.minute, target.second);
        ScheduleRunAt(&target, 0);
        EXPECT_FALSE(bootGuard) << c.aheadSeconds;
        if (c.deferred) {
            EXPECT_NEAR(PendingTime(), Epoch(2010, 3, 5, 12, 5, 0), 2) << c.aheadSeconds;
            EXPECT_EQ(LogLines(), std::vector<std::string>{Expected(kRestartInFormat, 300)});
        } else {
            EXPECT_EQ(PendingTime(), targetEpoch);
            ASSERT_EQ(LogLines().size(), 1u);
            EXPECT_EQ(LogLines()[0].rfind(Expected(kNextUpdateAtFormat, 12, 5), 0), 0u);
        }
    }
}

TEST_F(WakeupTest, BootGuardIsConsumedOnceAndOnlyWithAutoUpdate)
{
    SetDeviceClock(Epoch(2010, 3, 5, 12, 0, 0));
    // Two minutes ahead: too soon while the guard applies. (A past target
    // would start at once and leave nothing pending to look at.)
    const PlatTime soon = {2010, 3, 5, 5, 12, 2, 0, 0};

    bootGuard = true;
    gSettings.AutoUpdate = 0;
    PlatTime target = soon;
    ScheduleRunAt(&target, 0);
    EXPECT_TRUE(bootGuard);  // neither tested nor cleared
    EXPECT_EQ(PendingTime(), Epoch(2010, 3, 5, 12, 2, 0));

    gSettings.AutoUpdate = 1;
    target = soon;
    ScheduleRunAt(&target, 0);  // consumes the guard: deferred by 300 s
    EXPECT_FALSE(bootGuard);
    EXPECT_NEAR(PendingTime(), Epoch(2010, 3, 5, 12, 5, 0), 2);
    target = soon;
    ScheduleRunAt(&target, 0);  // no comparison any more
    EXPECT_EQ(PendingTime(), Epoch(2010, 3, 5, 12, 2, 0));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{Expected(kNextUpdateAtFormat, 12, 2), Expected(kRestartInFormat, 300),
                                        Expected(kNextUpdateAtFormat, 12, 2)}));
}

TEST_F(WakeupTest, RunAtMovesTheTargetByTheOffsetFirst)
{
    SetDeviceClock(Epoch(2010, 3, 5, 12, 0, 0));
    PlatTime target = {2010, 3, 5, 5, 23, 50, 0, 0};
    ScheduleRunAt(&target, 1200);
    EXPECT_EQ(target.day, 6);
    EXPECT_EQ(PendingTime(), Epoch(2010, 3, 6, 0, 10, 0));
}

TEST_F(WakeupTest, CancelRemovesThePendingRequestAndAlwaysLogs)
{
    SetDeviceClock(Epoch(2010, 3, 5, 12, 0, 0));
    CancelScheduledRun();
    ScheduleRunIn(900);
    ASSERT_TRUE(device::PendingRunAt().has_value());
    CancelScheduledRun();
    EXPECT_FALSE(device::PendingRunAt().has_value());
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kCancelled, Expected(kRestartInFormat, 900), kCancelled}));
}

}  // namespace
