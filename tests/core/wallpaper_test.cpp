// The wallpaper choice: the number the image is named after, the extensions
// tried in their order, the folder joined with one backslash, and the S2P window.
#include <gtest/gtest.h>

#include <string>

#include "lockscreen/wallpaper.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "platform/text.h"
#include "settings/settings.h"
#include "tests/support/expected_texts.h"
#include "tests/support/registry_values.h"
#include "tests/support/test_device.h"

namespace {

CurrentConditions Conditions(int32_t temperature, int32_t skyIcon)
{
    CurrentConditions c;
    c.temperature = temperature;
    c.skyIcon = skyIcon;
    c.windSpeed = c.windChill = c.humidity = c.dewPoint = kAbsent;
    c.pressure = 0;
    c.observationTime[0] = 0;
    return c;
}

TEST(WallpaperNumberTest, FollowsTheIconCode)
{
    struct Case {
        int32_t temperature;
        int32_t skyIcon;
        int32_t number;
    };
    const Case cases[] = {
        {-5, 9, 5},             // looked up
        {-5, 30, 46},           //
        {-5, 31, 0},            // outside the table
        {-5, -1, 0},            //
        {kAbsent, 9, 9},        // temperature missing: the raw sky icon
        {kAbsent, 31, 31},      //
        {-5, kAbsent, 0},       // sky icon missing
        {kAbsent, kAbsent, 0},  //
    };
    for (const Case& c : cases) {
        CurrentConditions conditions = Conditions(c.temperature, c.skyIcon);
        EXPECT_EQ(WallpaperNumber(&conditions), c.number) << c.temperature << " " << c.skyIcon;
    }
}

class ChooseWallpaperTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(device::RegCreateKey(kLockScreenKey));
        SetFolder("\\Walls");
    }
    void SetFolder(const std::string& folder)
    {
        TextCopy(gSettings.wwpPath, kWallpaperPathCapacity, U16(folder).c_str());
    }
    void Choose(const CurrentConditions& conditions)
    {
        PlatKey key = PlatRegOpenKey(U16(kLockScreenKey).c_str());
        ASSERT_NE(key, nullptr);
        ChooseWallpaper(key, &conditions);
        PlatRegCloseKey(key);
    }
    std::string Wallpaper() { return RegText(kLockScreenKey, "Wallpaper"); }
};

TEST_F(ChooseWallpaperTest, ExtensionsTriedInTheirOrder)
{
    WriteBytes("\\Walls\\5.png", "p");
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "\\Walls\\5.png");
    WriteBytes("\\Walls\\5.jpg", "j");
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "\\Walls\\5.jpg");
    WriteBytes("\\Walls\\5.gif", "g");
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "\\Walls\\5.gif");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kWallpaperSet, kWallpaperSet, kWallpaperSet}));
    EXPECT_EQ(device::RegGetValue(kLockScreenKey, "Wallpaper")->data.size(), (12u + 1u) * 2u);
}

TEST_F(ChooseWallpaperTest, NumberZeroAndTheRawSkyIcon)
{
    WriteBytes("\\Walls\\0.jpg", "0");
    WriteBytes("\\Walls\\5.gif", "5");
    WriteBytes("\\Walls\\9.png", "9");
    Choose(Conditions(-5, kAbsent));
    EXPECT_EQ(Wallpaper(), "\\Walls\\0.jpg");
    Choose(Conditions(kAbsent, 9));
    EXPECT_EQ(Wallpaper(), "\\Walls\\9.png");
    Choose(Conditions(-5, 40));
    EXPECT_EQ(Wallpaper(), "\\Walls\\0.jpg");
}

TEST_F(ChooseWallpaperTest, IconOffStillFollowsTheIconCode)
{
    gSettings.ShowIcon = 0;
    WriteBytes("\\Walls\\5.gif", "5");
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "\\Walls\\5.gif");
}

TEST_F(ChooseWallpaperTest, FolderEndingInBackslashGivesADoubledOne)
{
    SetFolder("\\Walls\\");
    WriteBytes("\\Walls\\5.gif", "g");
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "\\Walls\\\\5.gif");
}

TEST_F(ChooseWallpaperTest, NoImageLeavesTheValueAlone)
{
    WriteBytes("\\Walls\\9.gif", "not the icon code's file");
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "<missing>");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kNoWallpaper}));
}

TEST_F(ChooseWallpaperTest, EmptyFolderDoesNothing)
{
    SetFolder("");
    WriteBytes("\\5.gif", "g");
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "<missing>");
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(ChooseWallpaperTest, S2PWindowKeepsTheWallpaperOnlyWithTheFix)
{
    WriteBytes("\\Walls\\5.gif", "g");
    device::AddWindow({"S2P", "S2P"});
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "\\Walls\\5.gif") << "S2PFix off: no window is looked for";

    device::RegDeleteValue(kLockScreenKey, "Wallpaper");
    std::filesystem::remove(HostPath("skybridge.txt"));
    gSettings.S2PFix = 1;
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "<missing>");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kS2PRunning}));
}

TEST_F(ChooseWallpaperTest, S2PWindowNeedsClassAndTitle)
{
    gSettings.S2PFix = 1;
    WriteBytes("\\Walls\\5.gif", "g");
    device::AddWindow({"S2P", "Other"});
    device::AddWindow({"Other", "S2P"});
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "\\Walls\\5.gif");
}

TEST_F(ChooseWallpaperTest, RefusedWriteIsLogged)
{
    WriteBytes("\\Walls\\5.gif", "g");
    faults::Inject("RegWriteString@Wallpaper", 5);
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "<missing>");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kWallpaperNotSet}));
}

TEST_F(ChooseWallpaperTest, ImageThatCannotBeOpenedCountsAsMissing)
{
    WriteBytes("\\Walls\\5.gif", "g");
    WriteBytes("\\Walls\\5.jpg", "j");
    faults::Inject("FileOpen@*\\5.gif", 5);
    Choose(Conditions(-5, 9));
    EXPECT_EQ(Wallpaper(), "\\Walls\\5.jpg");
}

}  // namespace
