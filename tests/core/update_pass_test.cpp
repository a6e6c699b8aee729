// The update pass on a device: every way a pass ends early with its log lines
// and the start it leaves requested, the archive bit and write time tests, and
// the passes that read and publish, with and without a refresh.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cache/text_file.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "platform/text.h"
#include "settings/settings.h"
#include "tests/support/device_clock.h"
#include "tests/support/expected_texts.h"
#include "tests/support/http_test_server.h"
#include "tests/support/registry_values.h"
#include "tests/support/test_device.h"
#include "tests/support/weather_files.h"
#include "update/update_pass.h"

namespace {

using Lines = std::vector<std::string>;

const char kIndexPath[] = "\\Cache\\index.dat";
const char kCachePath[] = "\\Cache\\City7.xml";
const char kDefaultLine[] = "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]";

class UpdatePassTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        UseCity("\\Cache", 7);
        ASSERT_TRUE(device::RegCreateKey(kLockScreenKey));
        WriteIndex("http://weather.example/city/7");
        WriteCache(ConditionsFile(-5), 0);
    }

    void WriteIndex(const std::string& url)
    {
        WriteUtf16(kIndexPath, "City3.xml|x|3|y|http://weather.example/city/3\r\nCity7.xml|x|7|y|" + url + "\r\n");
    }
    // Writes the file (which sets its archive bit) with a write time hours ago.
    void WriteCache(const std::string& content, int hoursAgo, const char* path = kCachePath)
    {
        WriteUtf16(path, content);
        std::filesystem::last_write_time(
            HostPath(path), std::filesystem::file_time_type::clock::now() - std::chrono::hours(hoursAgo + 1));
    }
    uint32_t Attributes(const char* path = kCachePath) { return PlatFileGetAttributes(U16(path).c_str()); }
    void ClearArchive(const char* path = kCachePath) { ASSERT_TRUE(PlatFileClearAttributes(U16(path).c_str())); }
    // The local write time the pass would record for the file.
    PlatFileTime LocalWriteTime(const char* path = kCachePath)
    {
        PlatFileTime utc = {0, 0};
        PlatFileTime local = {0, 0};
        EXPECT_TRUE(GetFileWriteTime(U16(path).c_str(), &utc));
        EXPECT_TRUE(PlatFileTimeToLocal(&utc, &local));
        return local;
    }
    std::string UserWeather() { return RegText(kLockScreenKey, "UserWeather"); }
    void ForgetLog() { std::filesystem::remove(HostPath("skybridge.txt")); }
};

// ---- The pass's early endings ------------------------------------------------

TEST_F(UpdatePassTest, IndexUnreadableRestartsInSixtySeconds)
{
    std::filesystem::remove(HostPath(kIndexPath));
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, Expected(kFileReadFailedFormat, "\\Cache\\index.dat"), kIndexReadFailed,
                                 "\\Cache\\index.dat", Expected(kRestartInFormat, 60), kCityNotFound, kPassLeft}));
    EXPECT_NEAR(SecondsUntilPending(), 60, 2);
    EXPECT_EQ(UserWeather(), "<missing>");
}

TEST_F(UpdatePassTest, NoIndexLineForTheCityEndsWithoutRestart)
{
    CurrentCityId = 8;
    RunUpdatePass(true, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kCityNotFound, kPassLeft}));
    EXPECT_FALSE(device::PendingRunAt().has_value());
}

TEST_F(UpdatePassTest, ArchiveBitClearEndsAPassThatIsNotAStartupPass)
{
    ClearArchive();
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kNothingToUpdate, kPassLeft}));
    EXPECT_FALSE(device::PendingRunAt().has_value());
    EXPECT_EQ(UserWeather(), "<missing>");
    EXPECT_EQ(lastCacheWriteTime.low, 0u) << "ends before the write time is taken";
}

TEST_F(UpdatePassTest, AttributesUnreadableEndAPassThatIsNotAStartupPass)
{
    std::filesystem::remove(HostPath(kCachePath));
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kNothingToUpdate, kPassLeft}));
}

TEST_F(UpdatePassTest, SameWriteTimeEndsAndKeepsTheArchiveBit)
{
    lastCacheWriteTime = LocalWriteTime();
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kNoCacheChange, kPassLeft}));
    EXPECT_FALSE(device::PendingRunAt().has_value());
    EXPECT_NE(Attributes() & kPlatAttributeArchive, 0u);
    EXPECT_EQ(UserWeather(), "<missing>");
}

TEST_F(UpdatePassTest, StartupPassWithoutWriteTimeEndsAsUnchanged)
{
    std::filesystem::remove(HostPath(kCachePath));
    RunUpdatePass(true, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kNoCacheChange, kPassLeft}));
}

TEST_F(UpdatePassTest, FailedReadPublishesNothingAndRestartsInSixtySeconds)
{
    device::RegSetValue(kLockScreenKey, TextValue("UserWeather", "old"));
    WriteBytes(kCachePath, "");  // a file that exists, is new and cannot be loaded
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kReadingCache, Expected(kFileReadFailedFormat, "\\Cache\\City7.xml"),
                                 kCacheReadFailed, Expected(kRestartInFormat, 60), kPassLeft}));
    EXPECT_NEAR(SecondsUntilPending(), 60, 2);
    EXPECT_EQ(UserWeather(), "old");
    EXPECT_NE(Attributes() & kPlatAttributeArchive, 0u) << "attributes left as they are";
    // The write time was recorded before the read: the same file ends the next pass.
    ForgetLog();
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kNoCacheChange, kPassLeft}));
}

// ---- Passes that read and publish ----------------------------------------------

TEST_F(UpdatePassTest, PassReadsPublishesAndClearsTheAttributes)
{
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kReadingCache, kPublished, kPassLeft}));
    EXPECT_EQ(UserWeather(), kDefaultLine);
    EXPECT_EQ(Attributes(), 0u);
    PlatFileTime written = LocalWriteTime();
    EXPECT_EQ(lastCacheWriteTime.low, written.low);
    EXPECT_EQ(lastCacheWriteTime.high, written.high);
    EXPECT_FALSE(device::PendingRunAt().has_value()) << "AutoUpdate is off";

    // Until the file is written again, the next pass finds nothing to do.
    ForgetLog();
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kNothingToUpdate, kPassLeft}));

    // A new write is published.
    WriteCache(ConditionsFile(-2), 0);
    ForgetLog();
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kReadingCache, kPublished, kPassLeft}));
    EXPECT_EQ(UserWeather(), "C|5|-2°C [ 3 m/s , -9°C ] 80% [ -7°C ]");
}

TEST_F(UpdatePassTest, StartupPassReadsAFileWhoseArchiveBitIsClear)
{
    ClearArchive();
    RunUpdatePass(true, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kReadingCache, kPublished, kPassLeft}));
    EXPECT_EQ(UserWeather(), kDefaultLine);
}

TEST_F(UpdatePassTest, TypicalEventWithAutoUpdate)
{
    ASSERT_TRUE(device::SetTimeZone("Europe/Moscow"));
    SetDeviceClock(Epoch(2010, 3, 5, 15, 10, 0));  // 18:10 in Moscow
    gSettings.AutoUpdate = 1;
    gSettings.ShowObservationTime = 1;
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(),
              (Lines{kPassEntered, kReadingCache, Expected(kLocalObservationFormat, 2010, 3, 5, 17, 30),
                     Expected(kUpdateDelayFormat, 1, 30), Expected(kNextUpdateTimeFormat, 2010, 3, 5, 19, 0),
                     Expected(kNextUpdateAtFormat, 19, 0), kPublished, kPassLeft}));
    EXPECT_EQ(UserWeather(), std::string(kDefaultLine) + " 17:30");
}

TEST_F(UpdatePassTest, ObservationTimeProblemsDoNotStopThePublishing)
{
    WriteCache("<temp_c>-5</temp_c>\r\n<sky_icon>9</sky_icon>\r\n", 0);
    gSettings.ShowObservationTime = 1;
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kReadingCache, kObservationTimeMissing, Expected(kRestartInFormat, 900),
                                 kPublished, kPassLeft}));
    EXPECT_EQ(UserWeather(), "C|5|-5°C");
}

TEST_F(UpdatePassTest, MissingLockScreenKeyStillEndsThePassNormally)
{
    ASSERT_TRUE(device::RegDeleteKey(kLockScreenKey));
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kReadingCache, kLockScreenKeyMissing, kPassLeft}));
    EXPECT_FALSE(device::RegKeyExists(kLockScreenKey));
    EXPECT_EQ(Attributes(), 0u);
}

TEST_F(UpdatePassTest, WallpaperFollowsThePublishedIcon)
{
    TextCopy(gSettings.wwpPath, kWallpaperPathCapacity, U16("\\Walls").c_str());
    WriteBytes("\\Walls\\5.png", "png");
    RunUpdatePass(false, false);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kReadingCache, kPublished, kWallpaperSet, kPassLeft}));
    auto wallpaper = device::RegGetValue(kLockScreenKey, "Wallpaper");
    ASSERT_TRUE(wallpaper.has_value());
    EXPECT_EQ(wallpaper->data.size(), (12u + 1u) * 2u);  // "\Walls\5.png" and its terminator
}

// ---- Scheduled passes and the refresh ----------------------------------------------

class ScheduledPassTest : public UpdatePassTest {
protected:
    void Serve(const std::string& body)
    {
        ASSERT_TRUE(server.Start(TestHttpResponse{200, body}));
        device::SetRoute({"weather.example", server.Address()});
    }
    Lines DownloadLines(size_t bytes)
    {
        return {kWinInetOpened,   "weather.example",
                kServerConnected, "/city/7",
                kRequestReady,    kSent,
                kDownloaded,      Expected(kDownloadedBytesFormat, static_cast<int>(bytes))};
    }
    TestHttpServer server;
};

TEST_F(ScheduledPassTest, ReplacedCacheFileEndsThePassWithoutReading)
{
    const std::string body = Utf16LeBytes("<temp_c>4</temp_c>\r\n");
    Serve(body);
    RunUpdatePass(false, true);
    Lines expected = {kPassEntered};
    for (const std::string& line : DownloadLines(body.size()))
        expected.push_back(line);
    expected.push_back(kPassLeft);
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(ReadBytes(kCachePath), body);
    EXPECT_FALSE(std::filesystem::exists(HostPath("\\Cache\\City7.xml.tmp")));
    EXPECT_FALSE(device::PendingRunAt().has_value());
    EXPECT_EQ(UserWeather(), "<missing>");
    EXPECT_EQ(lastCacheWriteTime.low, 0u);
}

TEST_F(ScheduledPassTest, FailedDownloadGoesOnWithTheCacheFile)
{
    WriteIndex("no-host-here");  // fails before any connection, without a log line
    RunUpdatePass(false, true);
    EXPECT_EQ(LogLines(), (Lines{kPassEntered, kReadingCache, kPublished, kPassLeft}));
    EXPECT_EQ(UserWeather(), kDefaultLine);
    EXPECT_FALSE(std::filesystem::exists(HostPath("\\Cache\\City7.xml.tmp")));
}

TEST_F(ScheduledPassTest, FailedCopyReadsTheTemporaryFile)
{
    Serve(Utf16LeBytes(ConditionsFile(-1)));
    faults::Inject("FileCopy", 5);
    RunUpdatePass(false, true);
    Lines lines = LogLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{kReadingCache, kPublished, kPassLeft}));
    EXPECT_EQ(UserWeather(), "C|5|-1°C [ 3 m/s , -9°C ] 80% [ -7°C ]");
    EXPECT_EQ(Attributes("\\Cache\\City7.xml.tmp"), 0u);
    EXPECT_NE(Attributes() & kPlatAttributeArchive, 0u) << "the cache file keeps its attributes";
}

TEST_F(UpdatePassTest, PassesThatAreNotScheduledNeverDownload)
{
    TestHttpServer server;
    ASSERT_TRUE(server.Start(TestHttpResponse{200, "x"}));
    device::SetRoute({"weather.example", server.Address()});
    RunUpdatePass(false, false);
    RunUpdatePass(true, false);
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
