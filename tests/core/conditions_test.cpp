// ReadCurrentConditions on a device, with its failure path; the tag line
// reader and the scan are tested in tests/parsers/conditions_scan_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "cache/conditions.h"
#include "platform/linux/device.h"
#include "settings/settings.h"
#include "tests/support/expected_texts.h"
#include "tests/support/test_device.h"
#include "tests/support/weather_files.h"

namespace {

class ReadConditionsTest : public DeviceTest {};

TEST_F(ReadConditionsTest, ReadsUtf16AndAnsiFiles)
{
    WriteUtf16("\\Cache\\c16.xml", kTypicalConditionsFile);
    WriteBytes("\\Cache\\c8.xml", kTypicalConditionsFile);
    for (const char* path : {"\\Cache\\c16.xml", "\\Cache\\c8.xml"}) {
        CurrentConditions c;
        ASSERT_TRUE(ReadCurrentConditions(U16(path).c_str(), &c)) << path;
        EXPECT_EQ(c.temperature, -5) << path;
        EXPECT_EQ(c.skyIcon, 9) << path;
    }
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kReadingCache, kReadingCache}));
}

TEST_F(ReadConditionsTest, UsesTheUnitSetting)
{
    WriteUtf16("\\Cache\\c.xml", kTypicalConditionsFile);
    gSettings.UseCelsius = 0;
    CurrentConditions c;
    ASSERT_TRUE(ReadCurrentConditions(U16("\\Cache\\c.xml").c_str(), &c));
    EXPECT_EQ(c.temperature, 23);
}

TEST_F(ReadConditionsTest, UnreadableFileAsksForRestartInSixtySeconds)
{
    CurrentConditions c;
    c.temperature = 1;
    EXPECT_FALSE(ReadCurrentConditions(U16("\\Cache\\missing.xml").c_str(), &c));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{kReadingCache, Expected(kFileReadFailedFormat, "\\Cache\\missing.xml"),
                                        kCacheReadFailed, Expected(kRestartInFormat, 60)}));
    EXPECT_TRUE(device::PendingRunAt().has_value());
    EXPECT_EQ(c.temperature, kAbsent);
}

}  // namespace
