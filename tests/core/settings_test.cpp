// LoadSettings over the emulated registry: write-backs of what cannot be
// read, flags held as 0 or 1, and the two facts from the weather application.
#include <gtest/gtest.h>

#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "platform/text.h"
#include "settings/settings.h"
#include "tests/support/registry_values.h"
#include "tests/support/test_device.h"

namespace {

const char kWeatherSettings[] = "Software\\Spb Software House\\Spb Weather\\Settings";
const char kWeatherCities[] = "Software\\Spb Software House\\Spb Weather\\Cities";

class SettingsTest : public DeviceTest {
protected:
    void Set(const std::string& key, const device::RegValue& value)
    {
        ASSERT_TRUE(device::RegCreateKey(key));
        ASSERT_TRUE(device::RegSetValue(key, value));
    }
    std::optional<device::RegValue> Own(const std::string& name) { return device::RegGetValue(kOwnKey, name); }
};

TEST_F(SettingsTest, FirstStartWritesEveryValueWithItsDefault)
{
    ResetSettings();
    LoadSettings();
    const std::pair<const char*, uint32_t> defaults[] = {
        {"UseCelsius", 1},         {"S2PFix", 0},
        {"AutoUpdate", 0},         {"ExclusiveConnect", 0},
        {"ShowDewPoint", 1},       {"ShowWind", 1},
        {"ShowPressure", 0},       {"ShowIcon", 1},
        {"AutoConnect", 0},        {"Log", 0},
        {"UpdateDelay", 30},       {"ShowWindChill", 1},
        {"ShowLastUpdateTime", 0}, {"ShowObservationTime", 0},
        {"ShowHumidity", 1},
    };
    for (const auto& [name, value] : defaults) {
        auto stored = Own(name);
        ASSERT_TRUE(stored.has_value()) << name;
        EXPECT_EQ(stored->type, 4u) << name;
        EXPECT_EQ(stored->data, DwordValue(name, value).data) << name;
    }
    auto wallpaper = Own("wwpPath");
    ASSERT_TRUE(wallpaper.has_value());
    EXPECT_EQ(wallpaper->type, 1u);
    EXPECT_EQ(wallpaper->data, (std::vector<uint8_t>{0, 0}));
    auto key = device::RegExport(kOwnKey);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->front().values.size(), 16u);
    EXPECT_EQ(U8(CacheFolder), "\\My Storage\\Program Files\\Spb Weather\\Cache\\CurrentWeather");
    EXPECT_EQ(CurrentCityId, 0);
}

TEST_F(SettingsTest, StoredNumbersAreHeldAsFlagsOrAsTheyStand)
{
    Set(kOwnKey, DwordValue("ShowPressure", 7));
    Set(kOwnKey, DwordValue("UseCelsius", 0));
    Set(kOwnKey, DwordValue("UpdateDelay", static_cast<uint32_t>(-15)));
    LoadSettings();
    EXPECT_EQ(gSettings.ShowPressure, 1u);
    EXPECT_EQ(gSettings.UseCelsius, 0u);
    EXPECT_EQ(gSettings.UpdateDelay, -15);
    EXPECT_EQ(Own("ShowPressure")->data, DwordValue("", 7).data);  // not rewritten
}

TEST_F(SettingsTest, AValueThatCannotBeReadIsRewrittenFromMemory)
{
    Set(kOwnKey, TextValue("ShowWind", "abcdef"));  // 14 bytes: too large for a number
    gSettings.ShowWind = 0;                         // what an earlier call read
    LoadSettings();
    auto stored = Own("ShowWind");
    EXPECT_EQ(stored->type, 4u);
    EXPECT_EQ(stored->data, DwordValue("", 0).data);
}

TEST_F(SettingsTest, ADeletedValueComesBackWithTheValueLastRead)
{
    Set(kOwnKey, DwordValue("UpdateDelay", 45));
    LoadSettings();
    ASSERT_TRUE(device::RegDeleteValue(kOwnKey, "UpdateDelay"));
    LoadSettings();
    EXPECT_EQ(Own("UpdateDelay")->data, DwordValue("", 45).data);
}

TEST_F(SettingsTest, ShortValuesStillGiveDefinedResults)
{
    device::RegValue oneByte = DwordValue("UpdateDelay", 0);
    oneByte.data = {5};
    Set(kOwnKey, oneByte);
    // 261 units of text with no terminator fill all 522 bytes.
    Set(kOwnKey, TextValue("wwpPath", std::string(261, 'w'), false));
    LoadSettings();
    EXPECT_EQ(gSettings.UpdateDelay, 5);
    EXPECT_EQ(U8(gSettings.wwpPath), std::string(260, 'w'));
}

TEST_F(SettingsTest, OwnKeyThatCannotBeOpenedLeavesEverythingAsItWas)
{
    faults::Inject("RegCreateKey", 5, 1, true);
    gSettings.ShowIcon = 0;
    LoadSettings();
    faults::Clear();
    EXPECT_EQ(gSettings.ShowIcon, 0u);
    EXPECT_FALSE(device::RegKeyExists(kOwnKey));
}

TEST_F(SettingsTest, CacheFolderFollowsCacheDir)
{
    struct Case {
        const char* cacheDir;
        const char* cacheFolder;
    } cases[] = {
        {"\\Storage Card\\Weather\\", "\\Storage Card\\Weather\\CurrentWeather"},
        {"\\Storage Card\\Weather", "\\Storage Card\\Weather\\CurrentWeather"},
        {"", "\\My Storage\\Program Files\\Spb Weather\\Cache\\CurrentWeather"},
        // 250 + 15 characters do not fit 260: the folder stays as it was
        {"", "\\My Storage\\Program Files\\Spb Weather\\Cache\\CurrentWeather"},
    };
    std::string longDir(250, 'd');
    cases[3].cacheDir = longDir.c_str();
    for (const Case& c : cases) {
        ResetSettings();
        Set(kWeatherSettings, TextValue("Cache Dir", c.cacheDir));
        LoadSettings();
        EXPECT_EQ(U8(CacheFolder), c.cacheFolder) << c.cacheDir;
    }
}

TEST_F(SettingsTest, CurrentCityComesFromOrderAtTheCityIndex)
{
    struct Case {
        bool settingsKey;
        int32_t cityIndex;
        bool citiesKey;
        std::vector<uint32_t> order;
        int32_t expected;  // CurrentCityId, which starts at 99 here
    } cases[] = {
        {true, 2, true, {11, 12, 13}, 13},
        {true, 70, true, {11, 12, 13}, 11},                 // above 63: entry 0
        {true, -1, true, {11, 12, 13}, 11},                 // negative: entry 0
        {false, 0, true, {21, 22}, 21},                     // no Settings key: index 0
        {true, 1, false, {}, 99},                           // no Cities key: unchanged
        {true, 5, true, {11, 12}, 99},                      // Order too short for the index: unchanged
        {true, 0, true, std::vector<uint32_t>(65, 7), 99},  // Order over 256 bytes: unchanged
    };
    for (const Case& c : cases) {
        device::RegDeleteKey("Software\\Spb Software House");
        ResetSettings();
        CurrentCityId = 99;
        if (c.settingsKey)
            Set(kWeatherSettings, DwordValue("Current City Index", static_cast<uint32_t>(c.cityIndex)));
        if (c.citiesKey)
            Set(kWeatherCities, OrderValue(c.order));
        LoadSettings();
        EXPECT_EQ(CurrentCityId, c.expected) << "index " << c.cityIndex << ", order of " << c.order.size();
    }
}

// The settings screen's reading: the values as LoadSettings reads them, a
// value that cannot be read left at the record's, and nothing written.
TEST_F(SettingsTest, ReadingWithoutWriteBackWritesNothing)
{
    Settings settings;
    DefaultSettings(&settings);
    ReadOwnSettings(&settings, false);
    EXPECT_FALSE(device::RegKeyExists(kOwnKey));
    EXPECT_EQ(settings.UpdateDelay, 30);
    EXPECT_EQ(settings.ShowIcon, 1u);

    Set(kOwnKey, DwordValue("ShowPressure", 7));
    Set(kOwnKey, DwordValue("UpdateDelay", 90));
    Set(kOwnKey, TextValue("ShowWind", "abcdef"));  // too large for a number: the default stays
    Set(kOwnKey, TextValue("wwpPath", "\\Storage Card\\wwp"));
    const auto before = device::RegExport(kOwnKey);
    ReadOwnSettings(&settings, false);
    EXPECT_EQ(settings.ShowPressure, 1u);
    EXPECT_EQ(settings.UpdateDelay, 90);
    EXPECT_EQ(settings.ShowWind, 1u);
    EXPECT_EQ(U8(settings.wwpPath), "\\Storage Card\\wwp");
    const auto after = device::RegExport(kOwnKey);
    ASSERT_TRUE(before.has_value() && after.has_value());
    EXPECT_EQ(after->front().values.size(), 4u);
    EXPECT_EQ(Own("ShowWind")->type, 1u);
}

TEST_F(SettingsTest, WritingStoresEveryValueInItsTypeAndReadsBackTheSame)
{
    Set(kOwnKey, TextValue("UpdateDelay", "not a number"));
    Settings written;
    DefaultSettings(&written);
    written.ShowPressure = 1;
    written.UseCelsius = 0;
    written.UpdateDelay = 1440;
    TextCopy(written.wwpPath, kWallpaperPathCapacity, u"\\Storage Card\\Wallpapers");
    ASSERT_TRUE(WriteOwnSettings(&written));

    auto key = device::RegExport(kOwnKey);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->front().values.size(), 16u);
    for (const SettingDefinition& definition : kSettingDefinitions) {
        auto stored = Own(U8(definition.name));
        ASSERT_TRUE(stored.has_value()) << U8(definition.name);
        EXPECT_EQ(stored->type, definition.kind == kSettingText ? 1u : 4u) << U8(definition.name);
    }
    EXPECT_EQ(Own("UpdateDelay")->data, DwordValue("", 1440).data);
    EXPECT_EQ(Own("UseCelsius")->data, DwordValue("", 0).data);
    EXPECT_EQ(RegUnits(*Own("wwpPath")), std::u16string(u"\\Storage Card\\Wallpapers") + u'\0');

    Settings read;
    DefaultSettings(&read);
    ReadOwnSettings(&read, false);
    for (const SettingDefinition& definition : kSettingDefinitions)
        EXPECT_EQ(SettingNumber(&read, &definition), SettingNumber(&written, &definition)) << U8(definition.name);
    EXPECT_EQ(U8(read.wwpPath), U8(written.wwpPath));
}

TEST_F(SettingsTest, WritingFailsWhenTheKeyOrAValueCannotBeWritten)
{
    Settings settings;
    DefaultSettings(&settings);
    faults::Inject("RegCreateKey", 5);
    EXPECT_FALSE(WriteOwnSettings(&settings));
    EXPECT_FALSE(device::RegKeyExists(kOwnKey));
    faults::Clear();
    faults::Inject("RegWriteString@wwpPath", 5);
    EXPECT_FALSE(WriteOwnSettings(&settings));
    faults::Clear();
    EXPECT_FALSE(Own("wwpPath").has_value());
}

}  // namespace
