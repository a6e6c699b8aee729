// The device folder: made private with an empty registry, device paths mapped into fs/.
#include "tests/device/device_test_support.h"

namespace {

TEST_F(LinuxDeviceTest, RootIsMadePrivateWithAnEmptyRegistry)
{
    std::filesystem::path made = device::Root();
    EXPECT_EQ(made, root);
    struct stat status;
    ASSERT_EQ(stat(root.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(root / "registry.db"));
    auto hive = device::RegExport("");
    ASSERT_TRUE(hive.has_value());
    EXPECT_TRUE(hive->empty());
}

TEST_F(LinuxDeviceTest, DevicePathsMapIntoFs)
{
    EXPECT_EQ(device::HostPath(u"\\My Storage\\Program Files\\x.txt"), root / "fs" / "My Storage" / "Program Files" / "x.txt");
    EXPECT_EQ(device::HostPath(u"skybridge.txt"), root / "fs" / "skybridge.txt");
    EXPECT_FALSE(device::HostPath(u"\\My Storage\\..\\..\\registry.db").has_value());
    EXPECT_EQ(PlatFileOpen(u"\\..\\state.db", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting), nullptr);
    EXPECT_EQ(PlatGetLastError(), 3u);
}

}  // namespace
