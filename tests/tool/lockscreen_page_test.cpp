// The lock screen page's reading of the weather line, checked against the
// core's own composer over every combination of display settings and missing
// values; the icon meanings, image types and embedding it relies on.
#include <gtest/gtest.h>

#include "lockscreen/weather_line.h"
#include "settings/settings.h"
#include "tests/support/test_device.h"
#include "tools/device/lockscreen_page.h"

namespace {

using device_tool::DecodeWeatherLine;
using device_tool::WeatherLinePieces;

class WeatherLineDecodeTest : public DeviceTest {};

std::optional<int> Read(int32_t value, int32_t absent = kAbsent)
{
    return value == absent ? std::nullopt : std::optional<int>(value);
}

TEST_F(WeatherLineDecodeTest, EveryLineTheProgramComposesDecodesToItsPieces)
{
    PlatTime writtenTime = {2010, 3, 5, 5, 14, 5, 0, 0};
    PlatFileTime written = {0, 0};
    ASSERT_TRUE(PlatTimeToFileTime(&writtenTime, &written));
    PlatTime observed = {2010, 3, 5, 5, 9, 30, 0, 0};

    // Values with every sign and width, and each one missing in turn.
    std::vector<CurrentConditions> records;
    CurrentConditions full;
    ResetConditions(&full);
    full.temperature = -15;
    full.skyIcon = 13;  // icon code 38
    full.windSpeed = 12;
    full.windChill = -21;
    full.humidity = 100;
    full.dewPoint = 0;
    full.pressure = -745;
    records.push_back(full);
    for (int32_t CurrentConditions::*field :
         {&CurrentConditions::temperature, &CurrentConditions::skyIcon, &CurrentConditions::windSpeed,
          &CurrentConditions::windChill, &CurrentConditions::humidity, &CurrentConditions::dewPoint}) {
        CurrentConditions missing = full;
        missing.*field = kAbsent;
        records.push_back(missing);
    }
    CurrentConditions noPressure = full;
    noPressure.pressure = 0;
    records.push_back(noPressure);
    CurrentConditions outsideTheTable = full;
    outsideTheTable.skyIcon = 31;  // icon code 0
    records.push_back(outsideTheTable);

    uint32_t Settings::*const flags[] = {
        &Settings::UseCelsius,    &Settings::ShowIcon,           &Settings::ShowWind,
        &Settings::ShowWindChill, &Settings::ShowHumidity,       &Settings::ShowDewPoint,
        &Settings::ShowPressure,  &Settings::ShowLastUpdateTime, &Settings::ShowObservationTime};
    const unsigned combinations = 1u << (sizeof flags / sizeof flags[0]);
    for (const CurrentConditions& conditions : records) {
        for (unsigned bits = 0; bits < combinations; ++bits) {
            for (size_t i = 0; i < sizeof flags / sizeof flags[0]; ++i)
                gSettings.*flags[i] = (bits >> i) & 1;
            for (bool withObservation : {false, true}) {
                Unit line[kWeatherLineCapacity];
                int32_t iconCode = 0;
                ComposeWeatherLine(&conditions, &written, withObservation ? &observed : nullptr, line, &iconCode);
                const std::string text = U8(line);
                SCOPED_TRACE(text);
                WeatherLinePieces pieces;
                ASSERT_TRUE(DecodeWeatherLine(text, gSettings.ShowLastUpdateTime != 0, &pieces));

                const bool headRead = conditions.temperature != kAbsent && conditions.skyIcon != kAbsent;
                EXPECT_EQ(pieces.temperature, headRead ? Read(conditions.temperature) : std::nullopt);
                EXPECT_EQ(pieces.iconCode,
                          headRead && gSettings.ShowIcon ? std::optional<int>(iconCode) : std::nullopt);
                EXPECT_EQ(pieces.unit, gSettings.UseCelsius ? "°C" : "°F");
                EXPECT_EQ(pieces.windSpeed, gSettings.ShowWind ? Read(conditions.windSpeed) : std::nullopt);
                EXPECT_EQ(pieces.windChill, gSettings.ShowWindChill ? Read(conditions.windChill) : std::nullopt);
                const bool humidityShown = gSettings.ShowHumidity && conditions.humidity != kAbsent;
                EXPECT_EQ(pieces.humidity, humidityShown ? Read(conditions.humidity) : std::nullopt);
                EXPECT_EQ(pieces.dewPoint,
                          humidityShown && gSettings.ShowDewPoint ? Read(conditions.dewPoint) : std::nullopt);
                EXPECT_EQ(pieces.pressure, gSettings.ShowPressure ? Read(conditions.pressure, 0) : std::nullopt);
                EXPECT_EQ(pieces.lastUpdate,
                          gSettings.ShowLastUpdateTime ? std::optional<std::string>("14:05") : std::nullopt);
                EXPECT_EQ(pieces.observationTime, gSettings.ShowObservationTime && withObservation
                                                      ? std::optional<std::string>("09:30")
                                                      : std::nullopt);
                if (HasFailure())
                    return;  // one failing line tells enough
            }
        }
    }
}

TEST(WeatherLineDecode, LinesOfAnotherFormAreRefused)
{
    WeatherLinePieces pieces;
    for (const char* line : {"", "5|-5°C", "C|5|-5", "C|5|-5°K", "C|x|-5°C", "C|5|-5°C [ 3 m/s", "C|5|-5°C [ 3 ]",
                             "C|5|-5°C [ 3 m/s , -9 ]", "C|5|-5°C 80% [ -7 ]", "C|5|-5°C 14:5", "C|5|-5°C 1 2 3",
                             "C|5|-5°C 10:00 11:00 12:00", "C|5|-5°C ", "C|99999999999|-5°C"})
        EXPECT_FALSE(DecodeWeatherLine(line, false, &pieces)) << line;
}

TEST(WeatherLineDecode, OneTimeIsTheLastUpdateWhenThatIsShown)
{
    WeatherLinePieces pieces;
    ASSERT_TRUE(DecodeWeatherLine("C|-1|N/A°F 745 07:45", true, &pieces));
    EXPECT_EQ(pieces.lastUpdate, std::optional<std::string>("07:45"));
    EXPECT_FALSE(pieces.observationTime);
    EXPECT_FALSE(pieces.iconCode);
    EXPECT_FALSE(pieces.temperature);
    EXPECT_EQ(pieces.pressure, std::optional<int>(745));
    ASSERT_TRUE(DecodeWeatherLine("C|-1|N/A°F 745 07:45", false, &pieces));
    EXPECT_EQ(pieces.observationTime, std::optional<std::string>("07:45"));
    EXPECT_FALSE(pieces.lastUpdate);
}

TEST(LockScreenPage, EveryIconCodeOfTheTableHasAMeaning)
{
    for (int32_t code : SkyIconTable)
        EXPECT_FALSE(device_tool::IconCodeMeaning(code).empty()) << code;
    EXPECT_EQ(device_tool::IconCodeMeaning(5), "mixed rain and snow");
    EXPECT_EQ(device_tool::IconCodeMeaning(-1), "");
    EXPECT_EQ(device_tool::IconCodeMeaning(48), "");
}

TEST(LockScreenPage, ImagesAreTypedByTheirBytesBeforeTheirNames)
{
    using device_tool::ImageType;
    EXPECT_EQ(ImageType("\x89PNG\r\n\x1A\n....", "5.jpg"), "image/png");
    EXPECT_EQ(ImageType("GIF89a...", "5.png"), "image/gif");
    EXPECT_EQ(ImageType("\xFF\xD8\xFF\xE0..", "5.gif"), "image/jpeg");
    EXPECT_EQ(ImageType("something", "\\Wallpapers\\5.JPG"), "image/jpeg");
    EXPECT_EQ(ImageType("something", "5.txt"), "");
    EXPECT_EQ(ImageType("", "5.png"), "");  // an empty file shows nothing
}

TEST(LockScreenPage, Base64)
{
    using device_tool::Base64;
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64("foob"), "Zm9vYg==");
    EXPECT_EQ(Base64(std::string("\xFF\xFE\x00", 3)), "//4A");
}

TEST(LockScreenPage, ThePageEmbedsTheWallpaperAndEscapesTheValues)
{
    device_tool::LockScreenView view;
    view.userWeather = "C|5|-5°C <b>";
    view.userWeatherPresent = true;
    view.wallpaper = "\\W\\5.png";
    view.wallpaperPresent = true;
    view.wallpaperRead = true;
    view.wallpaperBytes = "\x89PNG\r\n\x1A\nabc";
    std::string page = device_tool::LockScreenPage(view);
    EXPECT_NE(page.find("src=\"data:image/png;base64,iVBORw0KGgphYmM=\""), std::string::npos);
    EXPECT_NE(page.find("C|5|-5°C &lt;b&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("not of the program's form"), std::string::npos);

    view.wallpaperBytes.clear();
    view.userWeatherPresent = false;
    page = device_tool::LockScreenPage(view);
    EXPECT_EQ(page.find("data:"), std::string::npos);
    EXPECT_NE(page.find("not an image"), std::string::npos);
    EXPECT_NE(page.find("UserWeather is missing"), std::string::npos);
}

}  // namespace
