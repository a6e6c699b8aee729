// The weather line: each piece under the display settings, and
// PublishWeatherLine with the lock screen key present, missing or refusing
// (the sky icon table: tests/parsers/sky_icon_table_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lockscreen/weather_line.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "platform/text.h"
#include "settings/settings.h"
#include "tests/support/expected_texts.h"
#include "tests/support/registry_values.h"
#include "tests/support/test_device.h"

namespace {

CurrentConditions DefaultExample()
{
    CurrentConditions c;
    c.temperature = -5;
    c.skyIcon = 9;
    c.windSpeed = 3;
    c.windChill = -9;
    c.humidity = 80;
    c.dewPoint = -7;
    c.pressure = 745;
    c.observationTime[0] = 0;
    return c;
}

// Local file time of 2010-03-05 14:05:00.
PlatFileTime WrittenAt1405()
{
    PlatTime time = {2010, 3, 5, 5, 14, 5, 0, 0};
    PlatFileTime fileTime = {0, 0};
    EXPECT_TRUE(PlatTimeToFileTime(&time, &fileTime));
    return fileTime;
}

struct LineCase {
    const char* name;
    std::function<void(CurrentConditions&, Settings&)> change;
    bool withObservationTime;
    const char* line;
    int32_t iconCode;
};

// A failing row is named, not dumped byte by byte.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class WeatherLineTest : public DeviceTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(WeatherLineTest, ComposesPieceByPiece)
{
    const LineCase& c = GetParam();
    CurrentConditions conditions = DefaultExample();
    c.change(conditions, gSettings);
    PlatFileTime written = WrittenAt1405();
    PlatTime observed = {2010, 3, 5, 5, 9, 30, 0, 0};
    Unit line[kWeatherLineCapacity];
    int32_t iconCode = -1;
    ComposeWeatherLine(&conditions, &written, c.withObservationTime ? &observed : 0, line, &iconCode);
    EXPECT_EQ(U8(line), c.line);
    EXPECT_EQ(iconCode, c.iconCode);
}

using C = CurrentConditions;
using S = Settings;

INSTANTIATE_TEST_SUITE_P(
    Pieces, WeatherLineTest,
    ::testing::Values(
        LineCase{"DefaultExample", [](C&, S&) {}, true, "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]", 5},
        LineCase{"Pressure", [](C&, S& s) { s.ShowPressure = 1; }, true,
                 "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ] 745", 5},
        LineCase{"PressureAndLastUpdate", [](C&, S& s) { s.ShowPressure = 1; s.ShowLastUpdateTime = 1; }, true,
                 "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ] 745 14:05", 5},
        LineCase{"AllTimes",
                 [](C&, S& s) { s.ShowPressure = 1; s.ShowLastUpdateTime = 1; s.ShowObservationTime = 1; }, true,
                 "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ] 745 14:05 09:30", 5},
        LineCase{"ObservationTimeMissing", [](C&, S& s) { s.ShowObservationTime = 1; }, false,
                 "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]", 5},
        LineCase{"ObservationTimeAlone", [](C&, S& s) { s.ShowObservationTime = 1; }, true,
                 "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ] 09:30", 5},
        LineCase{"IconOff", [](C&, S& s) { s.ShowIcon = 0; }, true, "C|-1|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]", 5},
        LineCase{"WindOff", [](C&, S& s) { s.ShowWind = 0; }, true, "C|5|-5°C [ -9°C ] 80% [ -7°C ]", 5},
        LineCase{"WindChillOff", [](C&, S& s) { s.ShowWindChill = 0; }, true, "C|5|-5°C [ 3 m/s ] 80% [ -7°C ]", 5},
        LineCase{"WindChillNotRead", [](C& c, S&) { c.windChill = kAbsent; }, true,
                 "C|5|-5°C [ 3 m/s ] 80% [ -7°C ]", 5},
        LineCase{"NoWindAtAll", [](C& c, S&) { c.windChill = kAbsent; c.windSpeed = kAbsent; }, true,
                 "C|5|-5°C 80% [ -7°C ]", 5},
        LineCase{"HumidityNotRead", [](C& c, S&) { c.humidity = kAbsent; }, true, "C|5|-5°C [ 3 m/s , -9°C ]", 5},
        LineCase{"HumidityOff", [](C&, S& s) { s.ShowHumidity = 0; }, true, "C|5|-5°C [ 3 m/s , -9°C ]", 5},
        LineCase{"DewPointOff", [](C&, S& s) { s.ShowDewPoint = 0; }, true, "C|5|-5°C [ 3 m/s , -9°C ] 80%", 5},
        LineCase{"DewPointNotRead", [](C& c, S&) { c.dewPoint = kAbsent; }, true, "C|5|-5°C [ 3 m/s , -9°C ] 80%", 5},
        LineCase{"TemperatureNotRead", [](C& c, S&) { c.temperature = kAbsent; }, true,
                 "C|-1|N/A°C [ 3 m/s , -9°C ] 80% [ -7°C ]", 0},
        LineCase{"SkyIconNotRead", [](C& c, S&) { c.skyIcon = kAbsent; }, true,
                 "C|-1|N/A°C [ 3 m/s , -9°C ] 80% [ -7°C ]", 0},
        LineCase{"Fahrenheit", [](C&, S& s) { s.UseCelsius = 0; }, true, "C|5|-5°F [ 3 m/s , -9°F ] 80% [ -7°F ]", 5},
        LineCase{"SkyIconAbove30", [](C& c, S&) { c.skyIcon = 31; }, true, "C|0|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]", 0},
        LineCase{"SkyIconNegative", [](C& c, S&) { c.skyIcon = -1; }, true,
                 "C|0|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]", 0},
        LineCase{"SkyIcon30", [](C& c, S&) { c.skyIcon = 30; }, true, "C|46|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]", 46},
        LineCase{"PressureZeroNeverShown", [](C& c, S& s) { c.pressure = 0; s.ShowPressure = 1; }, true,
                 "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]", 5},
        LineCase{"NothingRead",
                 [](C& c, S&) {
                     c = DefaultExample();
                     c.temperature = c.skyIcon = c.windSpeed = c.windChill = c.humidity = c.dewPoint = kAbsent;
                     c.pressure = 0;
                 },
                 true, "C|-1|N/A°C", 0}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

class PublishTest : public DeviceTest {
protected:
    // A lock screen value as text, checked to be a REG_SZ stored with its terminator.
    std::string StoredText(const std::string& name)
    {
        if (auto value = device::RegGetValue(kLockScreenKey, name)) {
            std::u16string text = RegUnits(*value);
            EXPECT_EQ(value->type, 1u);
            EXPECT_TRUE(!text.empty() && text.back() == 0) << "stored with its terminator";
        }
        return RegText(kLockScreenKey, name);
    }
};

TEST_F(PublishTest, WritesTheLineWithItsTerminator)
{
    ASSERT_TRUE(device::RegCreateKey(kLockScreenKey));
    CurrentConditions c = DefaultExample();
    PublishWeatherLine(U16("C|5|-5°C").c_str(), &c);
    EXPECT_EQ(StoredText("UserWeather"), "C|5|-5°C");
    EXPECT_EQ(device::RegGetValue(kLockScreenKey, "UserWeather")->data.size(), 18u);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kPublished}));
}

TEST_F(PublishTest, MissingKeyIsNotCreated)
{
    CurrentConditions c = DefaultExample();
    TextCopy(gSettings.wwpPath, kWallpaperPathCapacity, U16("\\W").c_str());
    WriteBytes("\\W\\5.gif", "g");
    PublishWeatherLine(U16("C|5|-5°C").c_str(), &c);
    EXPECT_FALSE(device::RegKeyExists(kLockScreenKey));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kLockScreenKeyMissing}));
}

TEST_F(PublishTest, RefusedWriteStillChoosesTheWallpaper)
{
    ASSERT_TRUE(device::RegCreateKey(kLockScreenKey));
    TextCopy(gSettings.wwpPath, kWallpaperPathCapacity, U16("\\W").c_str());
    WriteBytes("\\W\\5.gif", "g");
    faults::Inject("RegWriteString", 5);
    CurrentConditions c = DefaultExample();
    PublishWeatherLine(U16("C|5|-5°C").c_str(), &c);
    EXPECT_EQ(StoredText("UserWeather"), "<missing>");
    EXPECT_EQ(StoredText("Wallpaper"), "\\W\\5.gif");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kPublishFailed, kWallpaperSet}));
}

}  // namespace
