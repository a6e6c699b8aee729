// The emulated registry: names without regard to case, values and keys across processes.
#include "tests/device/device_test_support.h"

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
    ASSERT_TRUE(device::RegCreateKey("Software\\A\\Deep"));
    ASSERT_TRUE(device::RegCreateKey("Software\\AB"));
    ASSERT_TRUE(device::RegSetValue("Software\\A\\Deep", {"V", kPlatRegDword, {1, 0, 0, 0}}));
    ASSERT_TRUE(device::RegDeleteKey("software\\a"));
    EXPECT_FALSE(device::RegKeyExists("Software\\A\\Deep"));
    EXPECT_FALSE(device::RegGetValue("Software\\A\\Deep", "V").has_value());
    EXPECT_TRUE(device::RegKeyExists("Software\\AB"));
    EXPECT_TRUE(device::RegDeleteKey("Software\\A"));  // already gone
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
