// The emulated registry: names without regard to case, values and keys across processes.
#include "settings/settings.h"
#include "tests/device/device_test_support.h"
#include "tests/support/registry_values.h"

namespace {

TEST_F(LinuxDeviceTest, RegistryNamesCompareWithoutCaseAndKeepTheirSpelling)
{
    PlatKey created = PlatRegCreateKey(u"Software\\Orvex\\SkyBridge");
    ASSERT_NE(created, nullptr);
    ASSERT_TRUE(PlatRegWriteDword(created, u"UpdateDelay", 7));
    PlatRegCloseKey(created);
    EXPECT_TRUE(device::RegKeyExists("Software\\Orvex"));  // parents made too

    PlatKey opened = PlatRegOpenKey(u"SOFTWARE\\orvex\\skybridge");
    ASSERT_NE(opened, nullptr);
    uint32_t value = 0, bytes = sizeof value;
    ASSERT_TRUE(PlatRegReadValue(opened, u"updatedelay", &value, &bytes));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(bytes, 4u);
    ASSERT_TRUE(PlatRegWriteDword(opened, u"UPDATEDELAY", 9));  // the same value
    PlatRegCloseKey(opened);

    auto keys = device::RegExport("software");
    ASSERT_TRUE(keys.has_value());
    ASSERT_EQ(keys->size(), 3u);
    EXPECT_EQ((*keys)[2].path, "Software\\Orvex\\SkyBridge");
    ASSERT_EQ((*keys)[2].values.size(), 1u);
    EXPECT_EQ((*keys)[2].values[0].name, "UpdateDelay");
    EXPECT_EQ((*keys)[2].values[0].type, kPlatRegDword);
    EXPECT_EQ((*keys)[2].values[0].data, (std::vector<uint8_t>{9, 0, 0, 0}));
}

TEST_F(LinuxDeviceTest, RegistryReadsFailWhenMissingOrLargerThanTheBuffer)
{
    EXPECT_EQ(PlatRegOpenKey(u"Software\\Missing"), nullptr);
    EXPECT_EQ(PlatGetLastError(), 2u);

    PlatKey key = PlatRegCreateKey(u"Software\\Z_U\\S2U2");
    ASSERT_NE(key, nullptr);
    const Unit text[] = u"C|5|-5";
    ASSERT_TRUE(PlatRegWriteString(key, u"UserWeather", text, sizeof text));

    Unit buffer[16];
    uint32_t bytes = sizeof buffer;
    EXPECT_FALSE(PlatRegReadValue(key, u"Wallpaper", buffer, &bytes));
    EXPECT_EQ(PlatGetLastError(), 2u);

    bytes = sizeof text - 1;
    EXPECT_FALSE(PlatRegReadValue(key, u"UserWeather", buffer, &bytes));
    EXPECT_EQ(PlatGetLastError(), 234u);

    bytes = sizeof text;  // exactly the size fits
    ASSERT_TRUE(PlatRegReadValue(key, u"UserWeather", buffer, &bytes));
    EXPECT_EQ(bytes, sizeof text);
    EXPECT_EQ(std::u16string(buffer), u"C|5|-5");
    auto stored = device::RegGetValue("Software\\Z_U\\S2U2", "UserWeather");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, kPlatRegSz);
    EXPECT_EQ(stored->data.size(), sizeof text);  // UTF-16LE with its terminator
    PlatRegCloseKey(key);
}

TEST_F(LinuxDeviceTest, KeysDeleteWithTheirSubkeysOnly)
{
    // Around "A\": names sorting right before and after the backslash, and a
    // subkey spelt in another case.
    const char* const kept[] = {"Software\\AB", "Software\\A[", "Software\\A]", "Software\\A!", "Software\\B"};
    for (const char* key : kept)
        ASSERT_TRUE(device::RegCreateKey(key)) << key;
    ASSERT_TRUE(device::RegCreateKey("Software\\A\\Deep\\Deeper"));
    ASSERT_TRUE(device::RegCreateKey("Software\\a\\other"));
    ASSERT_TRUE(device::RegSetValue("Software\\A\\Deep", {"V", kPlatRegDword, {1, 0, 0, 0}}));
    ASSERT_TRUE(device::RegSetValue("Software\\A]", {"W", kPlatRegDword, {2, 0, 0, 0}}));
    auto subtree = device::RegExport("software\\a");
    ASSERT_TRUE(subtree.has_value());
    EXPECT_EQ(subtree->size(), 4u);  // A, A\Deep, A\Deep\Deeper, A\other

    ASSERT_TRUE(device::RegDeleteKey("software\\a"));
    EXPECT_FALSE(device::RegKeyExists("Software\\A"));
    EXPECT_FALSE(device::RegKeyExists("Software\\A\\Deep\\Deeper"));
    EXPECT_FALSE(device::RegKeyExists("Software\\A\\Other"));
    EXPECT_FALSE(device::RegGetValue("Software\\A\\Deep", "V").has_value());
    for (const char* key : kept)
        EXPECT_TRUE(device::RegKeyExists(key)) << key;
    EXPECT_TRUE(device::RegGetValue("Software\\A]", "W").has_value());
    EXPECT_TRUE(device::RegDeleteKey("Software\\A"));  // already gone
}

// On the device an existing key opens without a write. Root writes a
// read-only file regardless, so the registry is read by another user.
TEST_F(LinuxDeviceTest, ARegistryThatCannotBeWrittenStillYieldsItsSettings)
{
    ASSERT_TRUE(device::RegCreateKey(kOwnKey));
    ASSERT_TRUE(device::RegSetValue(kOwnKey, DwordValue("Log", 1)));
    ASSERT_TRUE(device::RegSetValue(kOwnKey, DwordValue("UseCelsius", 0)));
    ASSERT_TRUE(device::RegSetValue(kOwnKey, DwordValue("UpdateDelay", 45)));
    ASSERT_TRUE(device::RegSetValue(kOwnKey, TextValue("wwpPath", "\\Walls")));
    ASSERT_TRUE(SetUpWeatherKeys("\\Weather", 7));
    backend::CloseStores();
    chmod(root.parent_path().c_str(), 0755);
    chmod(root.c_str(), 0755);
    chmod((root / "registry.db").c_str(), 0444);

    // Each check that fails names itself by its number.
    int failed = RunInChildAsUser([] {
        ResetSettings();
        LoadSettings();
        bool checks[] = {
            gSettings.Log == 1,
            gSettings.UseCelsius == 0,
            gSettings.UpdateDelay == 45,
            gSettings.ShowWind == 1,  // missing: the default stays, its write-back fails
            U8(gSettings.wwpPath) == "\\Walls",
            U8(CacheFolder) == "\\Weather\\CurrentWeather",
            CurrentCityId == 7,
        };
        for (size_t i = 0; i < sizeof checks / sizeof checks[0]; ++i) {
            if (!checks[i])
                return static_cast<int>(10 + i);
        }
        PlatKey existing = PlatRegCreateKey(u"Software\\orvex\\skybridge");
        if (existing == 0)
            return 20;
        bool refused = !PlatRegWriteDword(existing, u"Log", 0) && PlatGetLastError() == 5;
        PlatRegCloseKey(existing);
        if (!refused)
            return 21;
        if (PlatRegCreateKey(u"Software\\New") != 0 || PlatGetLastError() != 5)
            return 22;
        return 0;
    });
    chmod((root / "registry.db").c_str(), 0644);
    chmod(root.c_str(), 0700);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(RegText(kOwnKey, "ShowWind"), "<missing>");
}

TEST_F(LinuxDeviceTest, RegistryEditsApplyAllOrNothing)
{
    std::vector<device::RegEdit> edits = {
        {device::RegEdit::kCreateKey, "Software\\New", {}},
        {device::RegEdit::kSetValue, "Software\\New", {"A", kPlatRegDword, {1, 0, 0, 0}}},
        {device::RegEdit::kSetValue, "Software\\Elsewhere", {"B", kPlatRegDword, {2, 0, 0, 0}}},
    };
    std::string error;
    EXPECT_FALSE(device::RegApply(edits, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(device::RegKeyExists("Software\\New"));

    edits.pop_back();
    EXPECT_TRUE(device::RegApply(edits, &error)) << error;
    EXPECT_TRUE(device::RegGetValue("Software\\New", "a").has_value());
}

TEST_F(LinuxDeviceTest, SeveralProcessesWriteTheRegistryAtOnceWithoutLoss)
{
    const int kProcesses = 6;
    const int kWrites = 25;
    ASSERT_TRUE(device::RegCreateKey("Software\\Busy"));
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        pid_t child = fork();
        if (child == 0) {
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                PlatKey key = PlatRegCreateKey(u"Software\\Busy");
                std::u16string name = U16("P" + std::to_string(process) + "-" + std::to_string(i));
                if (!key || !PlatRegWriteDword(key, name.c_str(), static_cast<uint32_t>(i)))
                    ++failures;
                if (key)
                    PlatRegCloseKey(key);
            }
            _exit(failures);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    auto keys = device::RegExport("Software\\Busy");
    ASSERT_TRUE(keys.has_value());
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ((*keys)[0].values.size(), static_cast<size_t>(kProcesses * kWrites));
}

}  // namespace
