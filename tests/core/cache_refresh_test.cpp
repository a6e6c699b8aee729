// The cache file refresh: splitting the URL, the data connection around the
// download, the temporary file and the copy over the cache file, and what the
// update pass goes on with after each outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "log/event_log.h"
#include "net/cache_refresh.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "platform/linux/http.h"
#include "platform/text.h"
#include "settings/settings.h"
#include "tests/support/expected_texts.h"
#include "tests/support/http_test_server.h"
#include "tests/support/registry_values.h"
#include "tests/support/test_device.h"
#include "tools/device/commands.h"
#include "update/update_pass.h"

namespace {

TEST(SplitUrl, TakesTheHostBetweenTheFirstDoubleSlashAndTheNextSlash)
{
    struct Case {
        std::string url;
        bool ok;
        std::string host;
        std::string path;
    };
    const Case cases[] = {
        {"x//example/a/b?c=1", true, "example", "/a/b?c=1"},
        {"http://weather.example/city7.xml", true, "weather.example", "/city7.xml"},
        {"//example:8080/p", true, "example:8080", "/p"},
        {"http:///p", true, "", "/p"},
        {"http://a//b/c", true, "a", "//b/c"},
        {"http://example", false, "", ""},
        {"example/a/b", false, "", ""},
        {"http:/example/a", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::u16string url = U16(c.url);
        Unit host[kHostCapacity] = {};
        const Unit* path = nullptr;
        ASSERT_EQ(SplitUrl(url.c_str(), host, kHostCapacity, &path), c.ok);
        if (c.ok) {
            EXPECT_EQ(U8(host), c.host);
            EXPECT_EQ(U8(path), c.path);
            EXPECT_GE(path, url.c_str());  // in place
            EXPECT_LT(path, url.c_str() + url.size());
        }
    }
}

TEST(SplitUrl, RefusesAHostThatDoesNotFitItsField)
{
    Unit host[8];
    const Unit* path = nullptr;
    EXPECT_TRUE(SplitUrl(SB_TEXT("//1234567/p"), host, 8, &path));
    EXPECT_FALSE(SplitUrl(SB_TEXT("//12345678/p"), host, 8, &path));
    EXPECT_EQ(host[7], 0);
}

const char kCacheFolder[] = "\\Cache";
const char kFileName[] = "city7.xml";
const char kCachePath[] = "\\Cache\\city7.xml";
const char kTempPath[] = "\\Cache\\city7.xml.tmp";
const uint32_t kDiskFull = 112;  // ERROR_DISK_FULL
const char kOldCache[] = "<temp_c>1</temp_c>\r\n";
const char kNewCache[] = "<temp_c>-5</temp_c>\r\n";

class CacheRefreshTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        TextCopy(CacheFolder, kCacheFolderCapacity, U16(kCacheFolder).c_str());
        WriteBytes(kCachePath, kOldCache);
        SetUrl("http://weather.example/city7.xml");
        TextCopy(entry.fileName, kFileNameCapacity, U16(kFileName).c_str());
        TextCopy(filePath, kPathCapacity, U16(kCachePath).c_str());
        attributes = PlatFileGetAttributes(filePath);
    }

    void SetUrl(const std::string& url) { TextCopy(entry.url, kUrlCapacity, U16(url).c_str()); }

    void Serve(const TestHttpResponse& response, const std::string& host = "weather.example")
    {
        ASSERT_TRUE(server.Start(response));
        device::SetRoute({host, server.Address()});
    }

    bool Exists(const std::string& devicePath) const { return std::filesystem::exists(HostPath(devicePath)); }

    bool Download(const std::string& url) { return DownloadToFile(U16(kTempPath).c_str(), U16(url).c_str()); }

    void Refresh()
    {
        cacheReplaced = false;
        RefreshCacheFile(&entry, filePath, &attributes, &cacheReplaced);
        EXPECT_EQ(http::OpenHandleCount(), 0u);
    }

    // The pass goes on with the cache file as it was.
    void ExpectNothingReplaced(uint32_t attributesBefore)
    {
        EXPECT_FALSE(cacheReplaced);
        EXPECT_EQ(U8(filePath), kCachePath);
        EXPECT_EQ(attributes, attributesBefore);
        EXPECT_EQ(ReadBytes(kCachePath), kOldCache);
        EXPECT_FALSE(Exists(kTempPath));
    }

    TestHttpServer server;
    CityCacheEntry entry = {};
    Unit filePath[kPathCapacity] = {};
    uint32_t attributes = 0;
    bool cacheReplaced = false;
};

TEST_F(CacheRefreshTest, AUrlWithoutHostAndPathTouchesNeitherConnectionNorFile)
{
    gSettings.AutoConnect = 1;
    for (const char* url : {"http://weather.example", "weather.example/city7.xml", ""}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Download(url));
        EXPECT_FALSE(Exists(kTempPath));
    }
    EXPECT_TRUE(device::ConnectionEvents().empty());
    EXPECT_FALSE(Exists("skybridge.txt"));
}

TEST_F(CacheRefreshTest, DownloadWritesTheBodyAndTheHostKeepsItsPortText)
{
    Serve({200, kNewCache}, "weather.example:8080");
    EXPECT_TRUE(Download("x//weather.example:8080/city7.xml?c=1"));
    EXPECT_EQ(ReadBytes(kTempPath), kNewCache);
    std::vector<RecordedHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/city7.xml?c=1");
    ASSERT_NE(requests[0].Header("Host"), nullptr);
    EXPECT_EQ(*requests[0].Header("Host"), "weather.example:8080");
    EXPECT_EQ(LogLines().at(1), "weather.example:8080");
}

TEST_F(CacheRefreshTest, WithoutAutoConnectNoConnectionIsRequested)
{
    gSettings.AutoConnect = 0;
    Serve({200, kNewCache});
    EXPECT_TRUE(Download("http://weather.example/city7.xml"));
    EXPECT_TRUE(device::ConnectionEvents().empty());
    EXPECT_EQ(LogLines().front(), kWinInetOpened);
}

TEST_F(CacheRefreshTest, WithAutoConnectAConnectionThatDidNotComeUpStillDownloadsAndIsReleased)
{
    gSettings.AutoConnect = 1;
    device::SetConnectionStatus(0);
    Serve({200, kNewCache});
    EXPECT_TRUE(Download("http://weather.example/city7.xml"));
    EXPECT_EQ(ReadBytes(kTempPath), kNewCache);

    std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], kConnectionFailed);
    EXPECT_EQ(lines[1], Expected(kConnectionStatusFormat, 0));
    EXPECT_EQ(lines[2], kWinInetOpened);
    std::vector<std::string> events = device::ConnectionEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rfind("establish ", 0), 0u);
    EXPECT_NE(events[0].find(" timeout 40000 "), std::string::npos);
    std::string id = events[0].substr(10, events[0].find(' ', 10) - 10);
    EXPECT_EQ(events[1], "release " + id);
}

TEST_F(CacheRefreshTest, ATargetThatCannotBeCreatedSkipsTheDownloadButReleasesTheConnection)
{
    gSettings.AutoConnect = 1;
    Serve({200, kNewCache});
    faults::Inject("FileOpen@*.tmp", 5);
    EXPECT_FALSE(Download("http://weather.example/city7.xml"));
    EXPECT_FALSE(Exists(kTempPath));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(device::ConnectionEvents().size(), 2u);
}

TEST_F(CacheRefreshTest, ASuccessfulRefreshReplacesTheCacheFileAndRemovesTheTemporaryFile)
{
    Serve({200, kNewCache});
    WriteBytes(kTempPath, "left by an earlier failed copy, longer than the new body");
    Refresh();
    EXPECT_TRUE(cacheReplaced);
    EXPECT_EQ(ReadBytes(kCachePath), kNewCache);
    EXPECT_FALSE(Exists(kTempPath));
    EXPECT_EQ(U8(filePath), kCachePath);
}

TEST_F(CacheRefreshTest, AFailedDownloadLeavesTheCacheFileAndNoTemporaryFile)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        int cutAfter;      // >= 0: the connection ends after this many body bytes
        std::string line;  // logged for this failure
    };
    const Case cases[] = {
        {"error page", 404, "<html>Not Found</html>", -1, Expected(kStatusRejectedFormat, 404)},
        {"too long", 200, std::string(kReceiveBufferBytes, 'x'), -1, Expected(kTooLongFormat, 10239)},
        {"empty", 200, "", -1, kEmptyBody},
        {"cut", 200, kNewCache, 5, ErrorLogLine(kDownloadReadFailed, http::kErrorConnectionAborted)},
        // Status 200, but no line that the conditions reader would take:
        {"captive portal page", 200,
         "<!DOCTYPE html>\r\n<html><head>\r\n<title>Hotel Wi-Fi</title>\r\n</head><body>\r\n"
         "<p>Please accept the terms to go online</p>\r\n</body></html>\r\n",
         -1, kNoWeatherBody},
        {"error text", 200, "Service temporarily unavailable, try again later\n", -1, kNoWeatherBody},
        {"known tag, empty value", 200, "<temp_c></temp_c>\r\n", -1, kNoWeatherBody},
        {"known tag with attributes", 200, "<temp_c unit=\"C\">5</temp_c>\r\n", -1, kNoWeatherBody},
        {"known tag in another case", 200, "<TEMP_C>5</TEMP_C>\r\n", -1, kNoWeatherBody},
        {"tab before the tag", 200, "\t<temp_c>5</temp_c>\r\n", -1, kNoWeatherBody},
        {"known tag second on its line", 200, "<b>1</b><temp_c>5</temp_c>\r\n", -1, kNoWeatherBody},
        {"UTF-16 without its mark", 200, Utf16LeBytes("<temp_c>5</temp_c>\r\n", false), -1, kNoWeatherBody},
    };
    uint32_t attributesBefore = attributes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(HostPath("skybridge.txt"));
        WriteBytes(kTempPath, "stale");
        TestHttpResponse response;
        response.status = c.status;
        response.body = c.body;
        response.cutAfter = c.cutAfter;
        Serve(response);
        Refresh();
        ExpectNothingReplaced(attributesBefore);
        std::vector<std::string> lines = LogLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << ::testing::PrintToString(lines);
    }
}

TEST_F(CacheRefreshTest, ABodyWithALineTheConditionsReaderKnowsReplacesTheCacheWhateverElseItHolds)
{
    const struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"known tag among a portal page's markup",
         "<html><head><title>Weather</title></head>\r\n<body>\r\n<temp_c>-5</temp_c>\r\n</body></html>"},
        {"known tag after an error text", "Internal error\r\nstack trace follows\n<sky_icon>3</sky_icon>"},
        {"the other unit's tag only", "<temp_f>23</temp_f>\r\n"},
        {"observation time only", "<observation_time>20100305 1430</observation_time>\r\n"},
        {"leading spaces, no line end", "   <wind_mps>4</wind_mps>"},
        {"a tag line cut right after its value", "<junk>1</junk>\r\n<pressure_mm>750<"},
        {"UTF-16LE with its mark", Utf16LeBytes("<p>x</p>\r\n<relative_humidity>80</relative_humidity>\r\n")},
        {"ANSI text", "<city>M\xfcnchen</city>\r\n<dewpoint_c>-7</dewpoint_c>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(kCachePath, kOldCache);
        Serve({200, c.body});
        Refresh();
        EXPECT_TRUE(cacheReplaced);
        EXPECT_EQ(ReadBytes(kCachePath), c.body);
        EXPECT_FALSE(Exists(kTempPath));
        std::vector<std::string> lines = LogLines();
        EXPECT_EQ(std::find(lines.begin(), lines.end(), kNoWeatherBody), lines.end());
    }
}

TEST_F(CacheRefreshTest, ABodyThatCouldNotBeWrittenWholeLeavesTheCacheFile)
{
    Serve({200, kNewCache});
    faults::Inject("FileWrite@*.tmp", kDiskFull);
    uint32_t attributesBefore = attributes;
    Refresh();
    ExpectNothingReplaced(attributesBefore);
    EXPECT_EQ(LogLines().back(), ErrorLogLine(Expected(kWriteFailedFormat, kTempPath), kDiskFull));
}

TEST_F(CacheRefreshTest, AFailedCopyLeavesTheDownloadForThePassUnderItsTemporaryName)
{
    Serve({200, kNewCache});
    WriteBytes(kTempPath, "left by an earlier failed copy");
    faults::Inject("FileCopy", 5);
    Refresh();
    EXPECT_FALSE(cacheReplaced);
    EXPECT_EQ(U8(filePath), kTempPath);
    EXPECT_EQ(ReadBytes(kTempPath), kNewCache);
    EXPECT_EQ(attributes, PlatFileGetAttributes(U16(kTempPath).c_str()));
    EXPECT_NE(attributes & kPlatAttributeArchive, 0u);
    EXPECT_EQ(ReadBytes(kCachePath), kOldCache);
}

// The same, through a whole scheduled pass: it reads and clears the temporary
// file and publishes its weather, and the cache file keeps its archive bit.
TEST_F(CacheRefreshTest, AScheduledPassReadsTheTemporaryFileAfterAFailedCopy)
{
    std::istringstream in;
    std::ostringstream out;
    device_tool::CommandIo io{in, out, out};
    std::string error;
    ASSERT_EQ(device_tool::WeatherCommand({"set", "--city", "7", "temp_c=1", "sky_icon=1"}, io, &error), 0) << error;
    ASSERT_TRUE(device::RegCreateKey(kLockScreenKey));  // the lock screen is installed
    LoadSettings();
    gSettings.Log = 1;
    CityCacheEntry found = {};
    ASSERT_TRUE(FindCityCache(&found));
    Unit cachePath[kPathCapacity];
    ASSERT_TRUE(FormatCityCachePath(cachePath, found.fileName));
    std::string cacheFile = U8(cachePath);
    std::string tempFile = cacheFile + ".tmp";
    std::string before = ReadBytes(cacheFile);

    Serve({200, "<temp_c>-5</temp_c>\r\n<sky_icon>2</sky_icon>\r\n"});
    faults::Inject("FileCopy", 5);
    RunUpdatePass(false, true);

    EXPECT_EQ(ReadBytes(cacheFile), before);
    EXPECT_NE(PlatFileGetAttributes(cachePath) & kPlatAttributeArchive, 0u);
    ASSERT_TRUE(Exists(tempFile));
    EXPECT_EQ(PlatFileGetAttributes(U16(tempFile).c_str()), 0u);
    std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), kReadingCache), lines.end());
    ASSERT_TRUE(device::RegGetValue(kLockScreenKey, "UserWeather").has_value()) << ::testing::PrintToString(lines);
    EXPECT_NE(RegText(kLockScreenKey, "UserWeather").find("-5"), std::string::npos);
}

}  // namespace
