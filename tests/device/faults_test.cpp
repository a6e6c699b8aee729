// The failure seam itself: a fault aimed at a call fails it as the device would.
#include "tests/device/device_test_support.h"

namespace {

TEST_F(LinuxDeviceTest, FaultsFailTheChosenCall)
{
    PlatKey key = PlatRegCreateKey(u"Software\\F");
    ASSERT_NE(key, nullptr);
    faults::Inject("RegWriteDword", 5);
    EXPECT_FALSE(PlatRegWriteDword(key, u"A", 1));
    EXPECT_EQ(PlatGetLastError(), 5u);
    EXPECT_TRUE(PlatRegWriteDword(key, u"A", 1));  // once only

    faults::Inject("RegWriteDword", 112, 3, true);
    EXPECT_TRUE(PlatRegWriteDword(key, u"A", 1));
    EXPECT_TRUE(PlatRegWriteDword(key, u"A", 1));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(PlatRegWriteDword(key, u"A", 1));
        EXPECT_EQ(PlatGetLastError(), 112u);
    }
    faults::Clear();
    EXPECT_TRUE(PlatRegWriteDword(key, u"A", 1));
    PlatRegCloseKey(key);
}

TEST_F(LinuxDeviceTest, FaultsComeFromTheEnvironmentToo)
{
    setenv("SKYBRIDGE_FAULTS", "FileOpen:32:2,WatchOpen:3:1:always,Broken:x", 1);
    faults::ReadEnvironment();
    unsetenv("SKYBRIDGE_FAULTS");
    WriteBytes("f.txt", "x");
    PlatHandle first = PlatFileOpen(u"f.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(PlatFileOpen(u"f.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting), nullptr);
    EXPECT_EQ(PlatGetLastError(), 32u);
    PlatHandle third = PlatFileOpen(u"f.txt", kPlatAccessRead, kPlatShareRead, kPlatOpenExisting);
    EXPECT_NE(third, nullptr);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(PlatWatchOpen(u""), nullptr);
    PlatCloseHandle(third);
    PlatCloseHandle(first);
}

}  // namespace
