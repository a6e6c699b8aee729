// FindCityCache on a device, with its log lines and the restart it asks for;
// the index lines and their walk are tested in tests/parsers/city_index_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "cache/city_cache.h"
#include "platform/linux/device.h"
#include "platform/text.h"
#include "settings/settings.h"
#include "tests/support/expected_texts.h"
#include "tests/support/test_device.h"

namespace {

class FindCityCacheTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        UseCity("\\Cache", 7);
    }
};

TEST_F(FindCityCacheTest, ReadsUtf16Index)
{
    WriteUtf16("\\Cache\\index.dat", "Other.xml|x|3|y|http://a/3\r\nCity7.xml|x|7|y|http://a/7\r\n");
    CityCacheEntry entry;
    ASSERT_TRUE(FindCityCache(&entry));
    EXPECT_EQ(U8(entry.fileName), "City7.xml");
    EXPECT_EQ(U8(entry.url), "http://a/7");
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(device::PendingRunAt().has_value());
}

TEST_F(FindCityCacheTest, ReadsAnsiIndex)
{
    WriteBytes("\\Cache\\index.dat", "City7.xml|x|7|y|http://a/7");
    CityCacheEntry entry;
    ASSERT_TRUE(FindCityCache(&entry));
    EXPECT_EQ(U8(entry.fileName), "City7.xml");
}

TEST_F(FindCityCacheTest, NoMatchingLineLogsNotFoundOnly)
{
    WriteUtf16("\\Cache\\index.dat", "City3.xml|x|3|y|http://a/3");
    CityCacheEntry entry;
    EXPECT_FALSE(FindCityCache(&entry));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kCityNotFound}));
    EXPECT_FALSE(device::PendingRunAt().has_value());
}

TEST_F(FindCityCacheTest, MarkOnlyIndexLogsNotFoundOnly)
{
    WriteBytes("\\Cache\\index.dat", "\xFF\xFE");
    CityCacheEntry entry;
    EXPECT_FALSE(FindCityCache(&entry));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kCityNotFound}));
}

TEST_F(FindCityCacheTest, UnreadableIndexAsksForRestartInSixtySeconds)
{
    for (bool empty : {false, true}) {
        std::filesystem::remove(HostPath("skybridge.txt"));
        if (empty)
            WriteBytes("\\Cache\\index.dat", "");
        CityCacheEntry entry;
        EXPECT_FALSE(FindCityCache(&entry));
        EXPECT_EQ(LogLines(),
                  (std::vector<std::string>{Expected(kFileReadFailedFormat, "\\Cache\\index.dat"), kIndexReadFailed,
                                            "\\Cache\\index.dat", Expected(kRestartInFormat, 60), kCityNotFound}))
            << (empty ? "empty index" : "missing index");
        EXPECT_TRUE(device::PendingRunAt().has_value());
    }
}

TEST_F(FindCityCacheTest, PathsThatDoNotFitEndAsNotFound)
{
    // The index path itself does not fit: nothing is opened.
    std::u16string folder = U16("\\") + std::u16string(255, u'c');
    TextCopy(CacheFolder, kCacheFolderCapacity, folder.c_str());
    CityCacheEntry entry;
    EXPECT_FALSE(FindCityCache(&entry));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kCityNotFound}));

    // The index fits, the cache file path formed from its name does not.
    std::filesystem::remove(HostPath("skybridge.txt"));
    folder = U16("\\") + std::u16string(240, u'c');
    TextCopy(CacheFolder, kCacheFolderCapacity, folder.c_str());
    WriteUtf16(U8(folder) + "\\index.dat", std::string(30, 'n') + "|x|7|y|http://a/7");
    EXPECT_FALSE(FindCityCache(&entry));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kCityNotFound}));
    EXPECT_FALSE(device::PendingRunAt().has_value());
}

TEST_F(FindCityCacheTest, CachePathJoinsFolderAndName)
{
    Unit path[kPathCapacity];
    ASSERT_TRUE(FormatCityCachePath(path, U16("City7.xml").c_str()));
    EXPECT_EQ(U8(path), "\\Cache\\City7.xml");
}

}  // namespace
