// The failure table's fixture: the ready device every row starts from, the
// row type, the scenarios a row runs, the program's log lines the rows expect
// and the checks that rows share. Every promised failure path is one row,
// naming what is injected, the scenario that meets it and what the program
// promises then: its log lines, what is written and what is left alone, the
// start it leaves requested, and that it goes on. The rows live in
// failure_*_test.cpp by the part of the program they fail; the one test that
// runs them is in failure_table_test.cpp.
#ifndef SKYBRIDGE_TESTS_CORE_FAILURE_TABLE_H
#define SKYBRIDGE_TESTS_CORE_FAILURE_TABLE_H

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/skybridge_main.h"
#include "log/event_log.h"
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

namespace failure_table {

using Lines = std::vector<std::string>;

// ---- The ready device every row starts from ------------------------------------

const char kCacheFolder[] = "\\Cache\\CurrentWeather";
const char kIndexPath[] = "\\Cache\\CurrentWeather\\index.dat";
const char kCachePath[] = "\\Cache\\CurrentWeather\\City7.xml";
const char kTempPath[] = "\\Cache\\CurrentWeather\\City7.xml.tmp";
const char kWallpaperFolder[] = "\\Walls";
const char kLogPath[] = "skybridge.txt";
const char kHost[] = "weather.example";
const char kUrlPath[] = "/city/7";

// ---- The program's log lines that the rows expect (tests/support/expected_texts.h) ----

inline const std::string kRetry60 = Expected(kRestartInFormat, 60);
inline const std::string kRetry900 = Expected(kRestartInFormat, 900);

const char kOldLine[] = "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]";
const char kNewLine[] = "C|5|12°C [ 3 m/s , -9°C ] 80% [ -7°C ]";
const char kUntouched[] = "untouched";  // a lock screen value set before the row runs

// Windows error codes the device gives.
const uint32_t kFileNotFound = 2;
const uint32_t kAccessDenied = 5;
const uint32_t kInvalidHandle = 6;
const uint32_t kSharingViolation = 32;
const uint32_t kDiskFull = 112;
const uint32_t kCannotConnect = 12029;  // ERROR_INTERNET_CANNOT_CONNECT
const uint32_t kNameNotResolved = 12007;
const uint32_t kConnectionReset = 12031;

// ---- Rows ---------------------------------------------------------------------------

struct InjectedFault {
    // Platform call without "Plat", aimed by path or name where calls of
    // another target come between ("FileWrite@*.tmp": a log line written in
    // front cannot move the fault).
    const char* call;
    uint32_t code;  // the error code the device would give
    uint32_t nth;   // the nth aimed-at call from the start of the scenario fails
    bool always;    // and every later one
};

// What the row runs once its faults are in place.
enum Scenario {
    kLoadSettings,    // LoadSettings()
    kStartupPass,     // RunUpdatePass(startup)
    kWatchPass,       // RunUpdatePass() as after a change in the folder: the file's archive bit is set
    kScheduledPass,   // RunUpdatePass(scheduledRun) with the loopback server answering the city's URL
    kScheduledStart,  // the program entry with "AppRunAtTime"
    kResidentStart,   // the program entry with an empty command line
    kLogLine          // LogMessage("Строка журнала")
};

class FailureTableTest;

struct FailureRow {
    const char* name;                   // the test's name
    const char* failure;                // the failure, in words
    std::vector<InjectedFault> faults;  // empty: the device state that prepare makes is the failure
    Scenario scenario;
    std::function<void(FailureTableTest&)> prepare;  // may be empty
    const char* promise;                             // what the program promises, in words
    std::function<void(FailureTableTest&)> check;
};

inline void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }
inline std::string RowName(const ::testing::TestParamInfo<FailureRow>& info) { return info.param.name; }

class FailureTableTest : public DeviceTest, public ::testing::WithParamInterface<FailureRow> {
public:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Every row runs with the device clock at the host's time; the rows'
        // pending-start checks compare with it.
        device::SetClockOffsetSeconds(0);
        ASSERT_TRUE(device::RegCreateKey(kOwnKey));
        ASSERT_TRUE(device::RegSetValue(kOwnKey, DwordValue("Log", 1)));
        ASSERT_TRUE(SetUpWeatherKeys("\\Cache", 7));
        LoadSettings();
        ASSERT_EQ(U8(CacheFolder), kCacheFolder);
        ASSERT_EQ(CurrentCityId, 7);
        ASSERT_EQ(gSettings.Log, 1u);

        WriteBytes(kIndexPath, Utf16LeBytes("City3.xml|x|3|y|http://weather.example/city/3\r\n"
                                            "City7.xml|x|7|y|http://" +
                                            std::string(kHost) + kUrlPath + "\r\n"));
        WriteBytes(kCachePath, Utf16LeBytes(ConditionsFile(-5)));
        // An existing log, with its byte-order mark: each line is appended.
        WriteBytes(kLogPath, "\xFF\xFE");
        response.status = 200;
        response.body = Utf16LeBytes(ConditionsFile(12));
    }

    // ---- for the rows' prepare and check steps ----
    using DeviceTest::HostPath;
    using DeviceTest::LogLines;
    using DeviceTest::ReadBytes;
    using DeviceTest::WriteBytes;

    void Run(Scenario scenario)
    {
        switch (scenario) {
            case kLoadSettings:
                LoadSettings();
                break;
            case kStartupPass:
                RunUpdatePass(true, false);
                break;
            case kWatchPass:
                RunUpdatePass(false, false);
                break;
            case kScheduledPass:
                ASSERT_TRUE(server.Start(response));
                device::SetRoute({kHost, server.Address()});
                RunUpdatePass(false, true);
                break;
            case kScheduledStart:
                ASSERT_TRUE(server.Start(response));
                device::SetRoute({kHost, server.Address()});
                EXPECT_EQ(SkybridgeMain(U16("AppRunAtTime").c_str()), 0);
                break;
            case kResidentStart:
                EXPECT_EQ(SkybridgeMain(U16("").c_str()), 0);
                break;
            case kLogLine:
                LogMessage(U16("Строка журнала").c_str());
                break;
        }
    }

    bool Exists(const std::string& devicePath) { return std::filesystem::exists(HostPath(devicePath)); }
    uint32_t Attributes(const std::string& devicePath) { return PlatFileGetAttributes(U16(devicePath).c_str()); }
    bool HasArchiveBit(const std::string& devicePath)
    {
        uint32_t attributes = Attributes(devicePath);
        return attributes != kPlatInvalidAttributes && (attributes & kPlatAttributeArchive) != 0;
    }

    // The lock screen's values as text; "<missing>" when absent.
    std::string UserWeather() { return RegText(kLockScreenKey, "UserWeather"); }
    std::string Wallpaper() { return RegText(kLockScreenKey, "Wallpaper"); }
    void SetLockScreen(const std::string& userWeather, const std::string& wallpaper)
    {
        ASSERT_TRUE(device::RegSetValue(kLockScreenKey, TextValue("UserWeather", userWeather)));
        ASSERT_TRUE(device::RegSetValue(kLockScreenKey, TextValue("Wallpaper", wallpaper)));
    }
    bool HasOwnValue(const std::string& name) { return device::RegGetValue(kOwnKey, name).has_value(); }

    void ExpectPendingIn(int64_t seconds) { EXPECT_NEAR(SecondsUntilPending(), seconds, 3); }
    void ExpectNothingPending() { EXPECT_EQ(SecondsUntilPending(), -1); }

    // The wallpaper folder with the image for icon code 5.
    void ProvideWallpaper()
    {
        WriteBytes("\\Walls\\5.gif", "GIF89a");
        TextCopy(gSettings.wwpPath, kWallpaperPathCapacity, U16(kWallpaperFolder).c_str());
    }

    // A host file whose reported size is larger than what a read gives
    // (a sysfs attribute: 4096 bytes by its size, a few bytes by its content).
    static std::string ShortReadSource()
    {
        const char* const candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled",
                                          "/sys/devices/system/cpu/online", "/sys/kernel/profiling",
                                          "/sys/power/state"};
        for (const char* candidate : candidates) {
            std::error_code error;
            auto size = std::filesystem::file_size(candidate, error);
            if (error || size == 0)
                continue;
            std::ifstream in(candidate, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!content.empty() && content.size() < size)
                return candidate;
        }
        return std::string();
    }
    // Puts a short-reading file at devicePath, bound there by a mount (a link
    // out of the device would be refused as such); false when the host has
    // none or may not bind it.
    bool MakeShortReading(const std::string& devicePath)
    {
        std::string source = ShortReadSource();
        if (source.empty())
            return false;
        WriteBytes(devicePath, "");
        if (mount(source.c_str(), HostPath(devicePath).c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        boundFiles.push_back(HostPath(devicePath));
        return true;
    }
    void TearDown() override
    {
        for (const std::filesystem::path& bound : boundFiles)
            umount2(bound.c_str(), MNT_DETACH);
        DeviceTest::TearDown();
    }

    TestHttpResponse response;
    TestHttpServer server;
    std::vector<std::filesystem::path> boundFiles;  // short-reading files mounted over device files
};

// ---- Expected log sequences -------------------------------------------------------------

inline Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Lines IndexUnreadable()
{
    return {Expected(kFileReadFailedFormat, kIndexPath), kIndexReadFailed, kIndexPath, kRetry60, kCityNotFound};
}

inline Lines CacheUnreadable()
{
    return {kReadingCache, Expected(kFileReadFailedFormat, kCachePath), kCacheReadFailed, kRetry60};
}

inline Lines UntilSent() { return {kWinInetOpened, kHost, kServerConnected, kUrlPath, kRequestReady, kSent}; }

inline Lines Downloaded(size_t bytes)
{
    return Join({UntilSent(), {kDownloaded, Expected(kDownloadedBytesFormat, static_cast<int>(bytes))}});
}

// ---- Checks shared by rows ----------------------------------------------------------------

// A pass that found nothing to publish: the lock screen keeps what it showed.
inline void ExpectLockScreenUntouched(FailureTableTest& t)
{
    EXPECT_EQ(t.UserWeather(), kUntouched);
    EXPECT_EQ(t.Wallpaper(), kUntouched);
}

// A pass ended before reading: the cache file keeps its content and its archive bit.
inline void ExpectCacheFileUntouched(FailureTableTest& t)
{
    EXPECT_EQ(t.ReadBytes(kCachePath), Utf16LeBytes(ConditionsFile(-5)));
    EXPECT_TRUE(t.HasArchiveBit(kCachePath));
}

// A refresh that must not replace the cache: the file as it was, no temporary
// file left, and the rest of the pass published the file as it was.
inline void ExpectRefreshRefused(FailureTableTest& t, const Lines& refreshLines)
{
    EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, refreshLines, {kReadingCache, kPublished, kPassLeft}}));
    EXPECT_EQ(t.ReadBytes(kCachePath), Utf16LeBytes(ConditionsFile(-5)));
    EXPECT_FALSE(t.Exists(kTempPath));
    EXPECT_EQ(t.UserWeather(), kOldLine);
    t.ExpectNothingPending();
}

inline void PrepareLockScreen(FailureTableTest& t) { t.SetLockScreen(kUntouched, kUntouched); }

}  // namespace failure_table

#endif
