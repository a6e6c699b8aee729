// ComputeNextUpdate on a device three hours ahead of UTC, with its log lines
// and the run-at-time request it leaves; the observation time's form and its
// calendar fields are tested in tests/parsers/observation_time_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/device.h"
#include "schedule/next_update.h"
#include "schedule/wakeup.h"
#include "settings/settings.h"
#include "tests/support/device_clock.h"
#include "tests/support/expected_texts.h"
#include "tests/support/test_device.h"

namespace {

class NextUpdateTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(device::SetTimeZone("Europe/Moscow"));
        gSettings.AutoUpdate = 1;
        gSettings.UpdateDelay = 30;
    }
    // Moves the device clock to this local time in Moscow (UTC+3 in March 2010).
    void SetLocalNow(int year, int month, int day, int hour, int minute)
    {
        SetDeviceClock(Epoch(year, month, day, hour, minute, 0) - 3 * 3600);
    }
    int64_t PendingAt()
    {
        auto pending = device::PendingRunAt();
        return pending ? pending->when : -1;
    }
};

const std::vector<std::string> kThreeLines = {
    Expected(kLocalObservationFormat, 2010, 3, 5, 17, 30),
    Expected(kUpdateDelayFormat, 1, 30),
    Expected(kNextUpdateTimeFormat, 2010, 3, 5, 19, 0),
};

TEST_F(NextUpdateTest, LaterThanNowRequestsTheComputedTime)
{
    SetLocalNow(2010, 3, 5, 18, 10);
    PlatTime local;
    ASSERT_TRUE(ComputeNextUpdate(U16("20100305 1430").c_str(), false, false, &local));
    EXPECT_EQ(local.year, 2010);
    EXPECT_EQ(local.day, 5);
    EXPECT_EQ(local.hour, 17);
    EXPECT_EQ(local.minute, 30);
    std::vector<std::string> expected = kThreeLines;
    expected.push_back(Expected(kNextUpdateAtFormat, 19, 0));
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(PendingAt(), Epoch(2010, 3, 5, 19, 0, 0));
}

TEST_F(NextUpdateTest, NotLaterThanNowRetriesInNineHundredSeconds)
{
    SetLocalNow(2010, 3, 5, 19, 30);
    PlatTime local;
    ASSERT_TRUE(ComputeNextUpdate(U16("20100305 1430").c_str(), false, false, &local));
    std::vector<std::string> expected = kThreeLines;
    expected.push_back(kNextUpdatePassed);
    expected.push_back(Expected(kRestartInFormat, 900));
    EXPECT_EQ(LogLines(), expected);
    EXPECT_NEAR(PendingAt(), Epoch(2010, 3, 5, 19, 45, 0), 5);
}

TEST_F(NextUpdateTest, StartupPassRequestsWithoutComparing)
{
    SetLocalNow(2010, 3, 5, 19, 30);
    PlatTime local;
    ASSERT_TRUE(ComputeNextUpdate(U16("20100305 1430").c_str(), true, false, &local));
    std::vector<std::string> expected = kThreeLines;
    expected.push_back(Expected(kNextUpdateAtFormat, 19, 0));
    // The request names 19:00, already passed: the device starts it at once, so
    // its log line, not the pending request, shows what was asked for.
    EXPECT_EQ(LogLines(), expected);
}

TEST_F(NextUpdateTest, LocalTimeCrossesMidnight)
{
    SetLocalNow(2010, 3, 6, 1, 0);
    PlatTime local;
    ASSERT_TRUE(ComputeNextUpdate(U16("20100305 2330").c_str(), false, false, &local));
    EXPECT_EQ(local.day, 6);
    EXPECT_EQ(local.hour, 2);
    EXPECT_EQ(local.minute, 30);
    EXPECT_EQ(LogLines().at(0), Expected(kLocalObservationFormat, 2010, 3, 6, 2, 30));
    EXPECT_EQ(LogLines().at(2), Expected(kNextUpdateTimeFormat, 2010, 3, 6, 4, 0));
}

TEST_F(NextUpdateTest, DelayLineAndNextTimeFollowUpdateDelay)
{
    struct Case {
        int32_t delay;
        std::string delayLine;
        int nextHour, nextMinute;
    };
    const Case cases[] = {
        {0, Expected(kUpdateDelayFormat, 1, 0), 18, 30},
        {90, Expected(kUpdateDelayFormat, 2, 30), 20, 0},
        {-15, Expected(kUpdateDelayFormat, 0, 45), 18, 15},
    };
    SetLocalNow(2010, 3, 5, 17, 45);
    for (const Case& c : cases) {
        std::filesystem::remove(HostPath("skybridge.txt"));
        gSettings.UpdateDelay = c.delay;
        PlatTime local;
        ASSERT_TRUE(ComputeNextUpdate(U16("20100305 1430").c_str(), false, false, &local));
        ASSERT_GE(LogLines().size(), 3u);
        EXPECT_EQ(LogLines()[1], c.delayLine);
        EXPECT_EQ(PendingAt(), Epoch(2010, 3, 5, c.nextHour, c.nextMinute, 0)) << c.delay;
    }
}

TEST_F(NextUpdateTest, NoRequestWithoutAutoUpdateOrInAScheduledRun)
{
    SetLocalNow(2010, 3, 5, 18, 10);
    for (bool autoUpdate : {false, true}) {
        gSettings.AutoUpdate = autoUpdate;
        PlatTime local = {};
        const bool scheduledRun = autoUpdate;  // AutoUpdate alone would request
        EXPECT_TRUE(ComputeNextUpdate(U16("20100305 1430").c_str(), false, scheduledRun, &local));
        EXPECT_EQ(local.hour, 17);
        EXPECT_EQ(local.minute, 30);
    }
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(device::PendingRunAt().has_value());
}

TEST_F(NextUpdateTest, UnusableTextsRetryInNineHundredSecondsWhateverTheSettings)
{
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"", kObservationTimeMissing},
        {"201003051430", kObservationTimeMissing},
        {"20100305 14:30", kObservationTimeMalformed},
        {"2010035 1430", kObservationTimeMalformed},
        {"20101305 1430", kObservationTimeMalformed},
    };
    SetLocalNow(2010, 3, 5, 18, 10);
    for (bool autoUpdate : {false, true}) {
        gSettings.AutoUpdate = autoUpdate;
        for (const Case& c : cases) {
            std::filesystem::remove(HostPath("skybridge.txt"));
            device::RemoveRunAt(device::PendingRunAt() ? device::PendingRunAt()->program : "");
            PlatTime local;
            EXPECT_FALSE(ComputeNextUpdate(U16(c.text).c_str(), false, false, &local)) << c.text;
            EXPECT_EQ(LogLines(), (std::vector<std::string>{c.line, Expected(kRestartInFormat, 900)})) << c.text;
            EXPECT_NEAR(PendingAt(), Epoch(2010, 3, 5, 18, 25, 0), 5) << c.text;
        }
    }
}

}  // namespace
