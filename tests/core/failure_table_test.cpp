// Every promised failure path, reached through the backend's failure seam (or a
// device state that the emulated device produces by itself): one table row per
// failure, naming what is injected, the scenario that meets it and what the
// program promises then: its log lines, what is written and what is left
// alone, the start it leaves requested, and that it goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/skybridge_main.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "log/event_log.h"
#include "platform/text.h"
#include "settings/settings.h"
#include "tests/support/device_clock.h"
#include "tests/support/http_test_server.h"
#include "tests/support/registry_values.h"
#include "tests/support/test_device.h"
#include "tests/support/weather_files.h"
#include "update/update_pass.h"

namespace {

using Lines = std::vector<std::string>;

// ---- The ready device every row starts from ------------------------------------

const char kOwnKey[] = "Software\\orvex\\skybridge";
const char kWeatherSettingsKey[] = "Software\\Spb Software House\\Spb Weather\\Settings";
const char kWeatherCitiesKey[] = "Software\\Spb Software House\\Spb Weather\\Cities";
const char kCacheFolder[] = "\\Cache\\CurrentWeather";
const char kIndexPath[] = "\\Cache\\CurrentWeather\\index.dat";
const char kCachePath[] = "\\Cache\\CurrentWeather\\City7.xml";
const char kTempPath[] = "\\Cache\\CurrentWeather\\City7.xml.tmp";
const char kWallpaperFolder[] = "\\Walls";
const char kLogPath[] = "skybridge.txt";
const char kHost[] = "weather.example";
const char kUrlPath[] = "/city/7";

// ---- The program's log lines that the rows expect ---------------------------------

const char kEnter[] = "_____Вход  в  функцию обновления_____";
const char kLeave[] = "_____Выход из функции обновления_____";
const char kReading[] = "Чтение кэша...";
const char kPublished[] = "Передача данных в S2U2 успешно завершена";
const char kPublishFailed[] = "Не удалось передать данные в S2U2";
const char kLockScreenKeyMissing[] = "Не удалось открыть ключ S2U2";
const char kWallpaperSet[] = "Обои успешно установлены";
const char kWallpaperNotSet[] = "Не удалось установить обои";
const char kNoWallpaper[] = "Не удалось найти в указанном каталоге соотв. погоде обои";
const char kCityNotFound[] = "Не найден кэш стартового города";
const char kIndexReadFailed[] = "Ошибка чтения индексного файла";
const char kCacheReadFailed[] = "Не удалось считать кэш, завершение обновления";
const char kNothingToUpdate[] = "Нет необходимости обновлять данные в S2U2, завершение обновления";
const char kNoCacheChange[] = "Изменений в кэшэ не обнаружено, завершение обновления";
const char kRetry60[] = "Перезапуск обновления через 60 секунд______";
const char kRetry900[] = "Перезапуск обновления через 900 секунд______";
const char kObservationMissing[] = "Observation time отсутствует";
const char kObservationMalformed[] = "Неизвестный формат observation time";
const char kProgramStart[] = "Запуск программы";
const char kCancelled[] = "Удаление отложенного запуска";
const char kSleeping[] = "Спим...";
const char kWoke[] = "Процесс проснулся...";
const char kProgramExit[] = "Выход из программы";
const char kUpdateStarted[] = "Процесс обновления запущен";
const char kUpdateFinished[] = "Процесс обновления завершен";
const char kWinInetOpened[] = "Инициализация WinInet прошла успешно";
const char kConnected[] = "Соединение с сервером прошло успешно";
const char kRequestReady[] = "Подготовка запроса завершена";
const char kSent[] = "Запрос успешно отослан";
const char kDownloaded[] = "Закачка файла завершена успешно";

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
    const char* call;  // platform call without "Plat"
    uint32_t code;     // the error code the device would give
    uint32_t nth;      // the nth call from the start of the scenario fails
    bool always;       // and every later one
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
    const char* name;                  // the test's name
    const char* failure;               // the failure, in words
    std::vector<InjectedFault> faults;     // empty: the device state that prepare makes is the failure
    Scenario scenario;
    std::function<void(FailureTableTest&)> prepare;  // may be empty
    const char* promise;               // what the program promises, in words
    std::function<void(FailureTableTest&)> check;
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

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
        ASSERT_TRUE(device::RegCreateKey(kWeatherSettingsKey));
        ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, TextValue("Cache Dir", "\\Cache")));
        ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, DwordValue("Current City Index", 0)));
        ASSERT_TRUE(device::RegCreateKey(kWeatherCitiesKey));
        ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue({7})));
        ASSERT_TRUE(device::RegCreateKey(kLockScreenKey));
        LoadSettings();
        ASSERT_EQ(U8(CacheFolder), kCacheFolder);
        ASSERT_EQ(CurrentCityId, 7);
        ASSERT_EQ(gSettings.Log, 1u);

        WriteBytes(kIndexPath, Utf16LeBytes("City3.xml|x|3|y|http://weather.example/city/3\r\n"
                                         "City7.xml|x|7|y|http://" + std::string(kHost) + kUrlPath + "\r\n"));
        WriteBytes(kCachePath, Utf16LeBytes(ConditionsFile(-5)));
        // An existing log: every line then takes exactly one open, one seek and
        // one write, which the rows' call counts rely on.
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
        const char* const candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online",
                                          "/sys/kernel/profiling", "/sys/power/state"};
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
    // Puts a short-reading file at devicePath; false when the host has none.
    bool MakeShortReading(const std::string& devicePath)
    {
        std::string source = ShortReadSource();
        if (source.empty())
            return false;
        std::filesystem::remove(HostPath(devicePath));
        std::filesystem::create_symlink(source, HostPath(devicePath));
        return true;
    }

    TestHttpResponse response;
    TestHttpServer server;
};

// ---- Expected log sequences -------------------------------------------------------------

Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Lines IndexUnreadable()
{
    return {"Ошибка чтения файла: " + std::string(kIndexPath), kIndexReadFailed, kIndexPath, kRetry60, kCityNotFound};
}

Lines CacheUnreadable()
{
    return {kReading, "Ошибка чтения файла: " + std::string(kCachePath), kCacheReadFailed, kRetry60};
}

Lines UntilSent() { return {kWinInetOpened, kHost, kConnected, kUrlPath, kRequestReady, kSent}; }

Lines Downloaded(size_t bytes)
{
    return Join({UntilSent(), {kDownloaded, "Всего скачено: " + std::to_string(bytes) + " байт"}});
}

// ---- Checks shared by rows ----------------------------------------------------------------

// A pass that found nothing to publish: the lock screen keeps what it showed.
void ExpectLockScreenUntouched(FailureTableTest& t)
{
    EXPECT_EQ(t.UserWeather(), kUntouched);
    EXPECT_EQ(t.Wallpaper(), kUntouched);
}

// A pass ended before reading: the cache file keeps its content and its archive bit.
void ExpectCacheFileUntouched(FailureTableTest& t)
{
    EXPECT_EQ(t.ReadBytes(kCachePath), Utf16LeBytes(ConditionsFile(-5)));
    EXPECT_TRUE(t.HasArchiveBit(kCachePath));
}

// A refresh that must not replace the cache: the file as it was, no temporary
// file left, and the rest of the pass published the file as it was.
void ExpectRefreshRefused(FailureTableTest& t, const Lines& refreshLines)
{
    EXPECT_EQ(t.LogLines(), Join({{kEnter}, refreshLines, {kReading, kPublished, kLeave}}));
    EXPECT_EQ(t.ReadBytes(kCachePath), Utf16LeBytes(ConditionsFile(-5)));
    EXPECT_FALSE(t.Exists(kTempPath));
    EXPECT_EQ(t.UserWeather(), kOldLine);
    t.ExpectNothingPending();
}

void PrepareLockScreen(FailureTableTest& t) { t.SetLockScreen(kUntouched, kUntouched); }

// ---- The table ---------------------------------------------------------------------------

const FailureRow kRows[] = {
    // ---- Settings ----
    {"OwnKeyNeitherOpenableNorCreatable", "RegCreateKey of the own key refused", {{"RegCreateKey", kAccessDenied, 1, false}},
     kLoadSettings,
     [](FailureTableTest& t) {
         ASSERT_TRUE(device::RegDeleteKey(kOwnKey));
         gSettings.ShowPressure = 1;  // not the default: must survive
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, TextValue("Cache Dir", "\\Other")));
         (void)t;
     },
     "own fields unchanged, nothing written, the weather application's keys still read",
     [](FailureTableTest& t) {
         EXPECT_FALSE(device::RegKeyExists(kOwnKey));
         EXPECT_EQ(gSettings.ShowPressure, 1u);
         EXPECT_EQ(gSettings.Log, 1u);
         EXPECT_EQ(U8(CacheFolder), "\\Other\\CurrentWeather");
         EXPECT_EQ(CurrentCityId, 7);
         EXPECT_EQ(t.LogLines(), Lines{});
     }},
    {"OwnValueWriteRefused", "RegWriteDword of the first write-back refused", {{"RegWriteDword", kAccessDenied, 1, false}},
     kLoadSettings, [](FailureTableTest&) { ASSERT_TRUE(device::RegDeleteKey(kOwnKey)); },
     "that value stays missing, every other value is written back, the field keeps its value",
     [](FailureTableTest& t) {
         EXPECT_FALSE(t.HasOwnValue("UseCelsius"));
         for (const char* name : {"S2PFix", "AutoUpdate", "Log", "UpdateDelay", "ShowHumidity", "wwpPath"})
             EXPECT_TRUE(t.HasOwnValue(name)) << name;
         EXPECT_EQ(gSettings.UseCelsius, 1u);
         EXPECT_EQ(U8(CacheFolder), kCacheFolder);
     }},
    {"WallpaperPathWriteRefused", "RegWriteString of the wwpPath write-back refused",
     {{"RegWriteString", kAccessDenied, 1, false}}, kLoadSettings,
     [](FailureTableTest&) { ASSERT_TRUE(device::RegDeleteKey(kOwnKey)); },
     "wwpPath stays missing, the 15 numeric values are written",
     [](FailureTableTest& t) {
         EXPECT_FALSE(t.HasOwnValue("wwpPath"));
         EXPECT_TRUE(t.HasOwnValue("UseCelsius"));
         EXPECT_TRUE(t.HasOwnValue("ShowHumidity"));
         EXPECT_EQ(U8(gSettings.wwpPath), "");
     }},
    {"OwnValueUnreadable", "RegReadValue of UseCelsius refused", {{"RegReadValue", kAccessDenied, 1, false}},
     kLoadSettings, [](FailureTableTest&) { ASSERT_TRUE(device::RegSetValue(kOwnKey, DwordValue("UseCelsius", 0))); },
     "the value is written back with the value in memory",
     [](FailureTableTest&) {
         EXPECT_EQ(gSettings.UseCelsius, 1u);
         auto stored = device::RegGetValue(kOwnKey, "UseCelsius");
         ASSERT_TRUE(stored.has_value());
         EXPECT_EQ(stored->data, DwordValue("UseCelsius", 1).data);
     }},
    {"WeatherSettingsKeyUnopenable", "RegOpenKey of the weather application's Settings key refused",
     {{"RegOpenKey", kAccessDenied, 1, false}}, kLoadSettings,
     [](FailureTableTest&) {
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, TextValue("Cache Dir", "\\Other")));
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, DwordValue("Current City Index", 1)));
         ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue({7, 9})));
     },
     "CacheFolder unchanged, city index 0, the city order still read",
     [](FailureTableTest&) {
         EXPECT_EQ(U8(CacheFolder), kCacheFolder);
         EXPECT_EQ(CurrentCityId, 7);
     }},
    {"CacheDirUnreadable", "RegReadValue of Cache Dir refused (the 17th read)", {{"RegReadValue", kAccessDenied, 17, false}},
     kLoadSettings,
     [](FailureTableTest&) {
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, TextValue("Cache Dir", "\\Other")));
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, DwordValue("Current City Index", 1)));
         ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue({7, 9})));
     },
     "CacheFolder unchanged, the city index still read",
     [](FailureTableTest&) {
         EXPECT_EQ(U8(CacheFolder), kCacheFolder);
         EXPECT_EQ(CurrentCityId, 9);
     }},
    {"CityIndexUnreadable", "RegReadValue of Current City Index refused (the 18th read)",
     {{"RegReadValue", kAccessDenied, 18, false}}, kLoadSettings,
     [](FailureTableTest&) {
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, DwordValue("Current City Index", 1)));
         ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue({7, 9})));
     },
     "the city index is 0", [](FailureTableTest&) { EXPECT_EQ(CurrentCityId, 7); }},
    {"CitiesKeyUnopenable", "RegOpenKey of the weather application's Cities key refused",
     {{"RegOpenKey", kAccessDenied, 2, false}}, kLoadSettings,
     [](FailureTableTest&) {
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, TextValue("Cache Dir", "\\Other")));
         ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue({9})));
     },
     "CurrentCityId unchanged, CacheFolder still taken",
     [](FailureTableTest&) {
         EXPECT_EQ(CurrentCityId, 7);
         EXPECT_EQ(U8(CacheFolder), "\\Other\\CurrentWeather");
     }},
    {"OrderUnreadable", "RegReadValue of Order refused (the 19th read)", {{"RegReadValue", kAccessDenied, 19, false}},
     kLoadSettings, [](FailureTableTest&) { ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue({9}))); },
     "CurrentCityId unchanged", [](FailureTableTest&) { EXPECT_EQ(CurrentCityId, 7); }},

    // ---- Event log ----
    {"LogFileNeitherOpenableNorCreatable", "FileOpen of the log refused, both the open and the creation",
     {{"FileOpen", kAccessDenied, 1, true}}, kLogLine,
     [](FailureTableTest& t) { std::filesystem::remove(t.HostPath(kLogPath)); },
     "the line is dropped silently and no file appears; the next line is written once the file can be made",
     [](FailureTableTest& t) {
         EXPECT_FALSE(t.Exists(kLogPath));
         LogMessage(U16("Следующая строка").c_str());
         EXPECT_EQ(t.ReadBytes(kLogPath).substr(0, 2), "\xFF\xFE");
         EXPECT_EQ(t.LogLines(), Lines{"Следующая строка"});
     }},
    {"LogFileUnopenableButPresent", "FileOpen of the existing log refused once",
     {{"FileOpen", kSharingViolation, 1, false}}, kLogLine,
     [](FailureTableTest& t) { t.WriteBytes(kLogPath, "no mark, not replaced"); },
     "the creation does not replace the existing file: the line is dropped, the file is byte for byte as it was",
     [](FailureTableTest& t) { EXPECT_EQ(t.ReadBytes(kLogPath), "no mark, not replaced"); }},
    {"LogWriteRefused", "FileWrite of the log line refused", {{"FileWrite", kDiskFull, 1, false}}, kLogLine, nullptr,
     "the failed write is ignored and the file is closed: the next line is written",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Lines{});
         LogMessage(U16("Следующая строка").c_str());
         EXPECT_EQ(t.LogLines(), Lines{"Следующая строка"});
     }},
    // ---- Update pass, index ----
    {"IndexNotOpenable", "FileOpen of index.dat refused (the 2nd open: the 1st is the log's)",
     {{"FileOpen", kSharingViolation, 2, false}}, kWatchPass, PrepareLockScreen,
     "the load failure, the index lines, a start in 60 seconds, not found; nothing published",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, IndexUnreadable(), {kLeave}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"IndexSizeQueryFails", "FileSize of index.dat refused", {{"FileSize", kAccessDenied, 1, false}}, kWatchPass,
     PrepareLockScreen, "as an unreadable index",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, IndexUnreadable(), {kLeave}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
     }},
    {"IndexReadFails", "FileRead of index.dat refused", {{"FileRead", kAccessDenied, 1, false}}, kWatchPass,
     PrepareLockScreen, "as an unreadable index",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, IndexUnreadable(), {kLeave}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
     }},
    {"IndexReadFallsShort", "none: index.dat reads fewer bytes than its size (a sysfs attribute)", {}, kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         if (!t.MakeShortReading(kIndexPath))
             GTEST_SKIP() << "this host has no file that reads shorter than its size";
     },
     "as an unreadable index",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, IndexUnreadable(), {kLeave}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
     }},
    {"IndexEmpty", "none: index.dat is empty (size 0)", {}, kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.WriteBytes(kIndexPath, "");
     },
     "as an unreadable index",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, IndexUnreadable(), {kLeave}}));
         t.ExpectPendingIn(60);
     }},
    {"IndexWithoutTheCity", "none: no line of index.dat matches the current city", {}, kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.WriteBytes(kIndexPath, Utf16LeBytes("City3.xml|x|3|y|http://weather.example/city/3\r\n"));
     },
     "only the not-found line, no start requested",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kCityNotFound, kLeave}));
         t.ExpectNothingPending();
         ExpectLockScreenUntouched(t);
     }},
    {"IndexNamesAFileOutsideTheFolder", "none: the city's file name in index.dat is ..\\x: it does not match", {},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.WriteBytes(kIndexPath, Utf16LeBytes("..\\x|x|7|y|http://weather.example/city/7\r\n"));
     },
     "the line does not match: not found, nothing read outside the cache folder",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kCityNotFound, kLeave}));
         ExpectLockScreenUntouched(t);
     }},

    // ---- Update pass, the city's file ----
    {"CacheFileNotOpenable", "FileOpen of the city's file refused (the 4th open: log, index, log, file)",
     {{"FileOpen", kSharingViolation, 4, false}}, kWatchPass, PrepareLockScreen,
     "the read failure lines, a start in 60 seconds, nothing published, the attributes kept",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, CacheUnreadable(), {kLeave}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"CacheFileSizeQueryFails", "FileSize of the city's file refused (the 2nd size query)",
     {{"FileSize", kAccessDenied, 2, false}}, kWatchPass, PrepareLockScreen, "as an unreadable city file",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, CacheUnreadable(), {kLeave}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"CacheFileReadFails", "FileRead of the city's file refused (the 2nd read)", {{"FileRead", kAccessDenied, 2, false}},
     kWatchPass, PrepareLockScreen, "as an unreadable city file",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, CacheUnreadable(), {kLeave}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"CacheFileReadFallsShort", "none: the city's file reads fewer bytes than its size (a sysfs attribute)", {},
     kStartupPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         if (!t.MakeShortReading(kCachePath))
             GTEST_SKIP() << "this host has no file that reads shorter than its size";
     },
     "as an unreadable city file",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, CacheUnreadable(), {kLeave}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
     }},
    {"CacheFileConversionFails", "AnsiToText of a single-byte city file refused", {{"AnsiToText", 1113, 1, false}},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.WriteBytes(kCachePath, ConditionsFile(-5));
     },
     "as an unreadable city file",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, CacheUnreadable(), {kLeave}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
         EXPECT_TRUE(t.HasArchiveBit(kCachePath));
     }},
    {"AttributesUnreadable", "FileGetAttributes of the city's file refused", {{"FileGetAttributes", kAccessDenied, 1, false}},
     kWatchPass, PrepareLockScreen, "no need to update: the pass ends, nothing read or published",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kNothingToUpdate, kLeave}));
         t.ExpectNothingPending();
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"AttributesUnreadableAtStartup", "FileGetAttributes of the city's file refused in the startup pass",
     {{"FileGetAttributes", kAccessDenied, 1, false}}, kStartupPass, PrepareLockScreen,
     "the startup pass skips the attribute test and publishes",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kReading, kPublished, kLeave}));
         EXPECT_EQ(t.UserWeather(), kOldLine);
     }},
    {"WriteTimeUnobtainable", "FileFindWriteTime of the city's file refused in the startup pass",
     {{"FileFindWriteTime", kFileNotFound, 1, false}}, kStartupPass, PrepareLockScreen,
     "0 equals 0: no change found, the pass ends",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kNoCacheChange, kLeave}));
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"AttributesNotClearable", "FileClearAttributes of the city's file refused",
     {{"FileClearAttributes", kAccessDenied, 1, false}}, kWatchPass, PrepareLockScreen,
     "the outcome is not examined: the pass publishes, the archive bit stays",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kReading, kPublished, kLeave}));
         EXPECT_EQ(t.UserWeather(), kOldLine);
         EXPECT_TRUE(t.HasArchiveBit(kCachePath));
     }},

    // ---- Next update time ----
    {"ObservationTimeMissing", "none: the city's file has no observation_time", {}, kWatchPass,
     [](FailureTableTest& t) {
         t.WriteBytes(kCachePath, Utf16LeBytes("<temp_c>-5</temp_c>\r\n<sky_icon>9</sky_icon>\r\n"));
     },
     "the missing line, a start in 900 seconds, the line still published",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kReading, kObservationMissing, kRetry900, kPublished, kLeave}));
         t.ExpectPendingIn(900);
         EXPECT_EQ(t.UserWeather(), "C|5|-5°C");
     }},
    {"ObservationTimeMalformed", "none: observation_time 2010035 1430 (7-character date)", {}, kWatchPass,
     [](FailureTableTest& t) { t.WriteBytes(kCachePath, Utf16LeBytes(ConditionsFile(-5, "2010035 1430"))); },
     "the format line, a start in 900 seconds, the line still published",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kReading, kObservationMalformed, kRetry900, kPublished, kLeave}));
         t.ExpectPendingIn(900);
         EXPECT_EQ(t.UserWeather(), kOldLine);
     }},
    {"ObservationDateImpossible", "none: observation_time 20101345 1430, month 13: an unknown format", {},
     kWatchPass,
     [](FailureTableTest& t) {
         gSettings.ShowObservationTime = 1;
         t.WriteBytes(kCachePath, Utf16LeBytes(ConditionsFile(-5, "20101345 1430")));
     },
     "the format line, a start in 900 seconds, no observation time in the line",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kReading, kObservationMalformed, kRetry900, kPublished, kLeave}));
         t.ExpectPendingIn(900);
         EXPECT_EQ(t.UserWeather(), kOldLine);
     }},
    {"NextUpdateTimeAlreadyPassed", "none: with AutoUpdate on, an observation time of 2010 gives a time long past", {},
     kWatchPass, [](FailureTableTest&) { gSettings.AutoUpdate = 1; },
     "the three time lines, the 900-second line and a start in 900 seconds",
     [](FailureTableTest& t) {
         Lines lines = t.LogLines();
         ASSERT_EQ(lines.size(), 9u);
         EXPECT_EQ(lines[5], "Расчетное время меньше текущего, обновление через 900 секунд");
         EXPECT_EQ(lines[6], kRetry900);
         EXPECT_EQ(lines.back(), kLeave);
         t.ExpectPendingIn(900);
     }},
    {"RunAtRequestRefused", "RunAppAtTime refused while an unreadable index asks for a start in 60 seconds",
     {{"RunAppAtTime", kAccessDenied, 1, false}, {"FileSize", kAccessDenied, 1, false}}, kWatchPass, nullptr,
     "the outcome is not examined: the restart line is still logged, and nothing is pending",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, IndexUnreadable(), {kLeave}}));
         t.ExpectNothingPending();
     }},

    // ---- Lock screen ----
    {"LockScreenKeyMissing", "none: S2U2's key does not exist", {}, kWatchPass,
     [](FailureTableTest& t) {
         ASSERT_TRUE(device::RegDeleteKey(kLockScreenKey));
         t.ProvideWallpaper();
     },
     "one message; the key is not created, no value written, no wallpaper chosen; the pass ends normally",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kReading, kLockScreenKeyMissing, kLeave}));
         EXPECT_FALSE(device::RegKeyExists(kLockScreenKey));
         EXPECT_EQ(t.Attributes(kCachePath), 0u);
     }},
    {"LockScreenKeyUnopenable", "RegOpenKey of S2U2's key refused", {{"RegOpenKey", kAccessDenied, 1, false}}, kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.ProvideWallpaper();
     },
     "one message, nothing written, no wallpaper chosen",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kReading, kLockScreenKeyMissing, kLeave}));
         ExpectLockScreenUntouched(t);
     }},
    {"UserWeatherWriteRefused", "RegWriteString of UserWeather refused", {{"RegWriteString", kAccessDenied, 1, false}},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.ProvideWallpaper();
     },
     "the failure message; the wallpaper step still runs",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kReading, kPublishFailed, kWallpaperSet, kLeave}));
         EXPECT_EQ(t.UserWeather(), kUntouched);
         EXPECT_EQ(t.Wallpaper(), "\\Walls\\5.gif");
     }},
    {"WallpaperWriteRefused", "RegWriteString of Wallpaper refused (the 2nd string write)",
     {{"RegWriteString", kAccessDenied, 2, false}}, kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.ProvideWallpaper();
     },
     "one message; the weather line is written, Wallpaper stays as it was",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kReading, kPublished, kWallpaperNotSet, kLeave}));
         EXPECT_EQ(t.UserWeather(), kOldLine);
         EXPECT_EQ(t.Wallpaper(), kUntouched);
     }},
    {"NoMatchingWallpaper", "none: the wallpaper folder holds no image for icon code 5", {}, kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.ProvideWallpaper();
         std::filesystem::remove(t.HostPath("\\Walls\\5.gif"));
         t.WriteBytes("\\Walls\\9.gif", "GIF89a");  // the sky icon's number, not the icon code
     },
     "one message, Wallpaper stays as it was",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kEnter, kReading, kPublished, kNoWallpaper, kLeave}));
         EXPECT_EQ(t.Wallpaper(), kUntouched);
     }},

    // ---- Data connection ----
    {"ConnectionNotUp", "none: the Connection Manager reports status 0 (AutoConnect on)", {}, kScheduledPass,
     [](FailureTableTest&) {
         gSettings.AutoConnect = 1;
         device::SetConnectionStatus(0);
     },
     "the two lines; the download is still made and the handle released",
     [](FailureTableTest& t) {
         const size_t bytes = t.response.body.size();
         EXPECT_EQ(t.LogLines(), Join({{kEnter, "Не удалось установить соединение", "Статус соединения: 0"},
                                       Downloaded(bytes), {kLeave}}));
         EXPECT_EQ(t.ReadBytes(kCachePath), t.response.body);
         auto events = device::ConnectionEvents();
         ASSERT_EQ(events.size(), 2u);
         EXPECT_EQ(events[1].rfind("release ", 0), 0u);
     }},
    {"ConnectionEstablishFails", "ConnectionEstablish refused (AutoConnect on, exclusive)",
     {{"ConnectionEstablish", 1237, 1, false}}, kScheduledPass,
     [](FailureTableTest&) {
         gSettings.AutoConnect = 1;
         gSettings.ExclusiveConnect = 1;
     },
     "the exclusive failure line and status 0; the download is still made; no handle to release",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter, "Не удалось установить _эксклюзивное_ соединение", "Статус соединения: 0"},
                                       Downloaded(t.response.body.size()), {kLeave}}));
         EXPECT_EQ(t.ReadBytes(kCachePath), t.response.body);
         EXPECT_TRUE(device::ConnectionEvents().empty());
     }},

    // ---- HTTP download: each WinInet step ----
    {"InternetOpenFails", "InternetOpen refused", {{"InternetOpen", kAccessDenied, 1, false}}, kScheduledPass, nullptr,
     "its line with the code; no request; the cache file as it was and the pass goes on with it",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(t, {ErrorLogLine("Не удалось инициализировать WinInet", kAccessDenied)});
         EXPECT_TRUE(t.server.Requests().empty());
     }},
    {"InternetConnectFails", "InternetConnect refused", {{"InternetConnect", kNameNotResolved, 1, false}}, kScheduledPass,
     nullptr, "its line with the code; no request; the cache file as it was",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(t, {kWinInetOpened, ErrorLogLine("Ошибка при соединении с сервером", kNameNotResolved)});
         EXPECT_TRUE(t.server.Requests().empty());
     }},
    {"HttpOpenRequestFails", "HttpOpenRequest refused", {{"HttpOpenRequest", kAccessDenied, 1, false}}, kScheduledPass,
     nullptr, "its line with the code after the host line; the cache file as it was",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(t, {kWinInetOpened, kHost, kConnected,
                                  ErrorLogLine("Ошибка при подготовке запроса", kAccessDenied)});
         EXPECT_TRUE(t.server.Requests().empty());
     }},
    {"HttpSendRequestFails", "HttpSendRequest refused", {{"HttpSendRequest", kCannotConnect, 1, false}}, kScheduledPass,
     nullptr, "its line with the code after the path line; the cache file as it was",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(t, {kWinInetOpened, kHost, kConnected, kUrlPath, kRequestReady,
                                  ErrorLogLine("Ошибка при отправке запроса", kCannotConnect)});
     }},
    {"HttpStatusUnknown", "HttpStatusCode refused", {{"HttpStatusCode", kAccessDenied, 1, false}}, kScheduledPass, nullptr,
     "the status line with the code; the cache file as it was",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(
             t, Join({UntilSent(), {ErrorLogLine("Не удалось получить код ответа сервера", kAccessDenied)}}));
     }},
    {"InternetReadFileFails", "InternetReadFile refused", {{"InternetReadFile", kConnectionReset, 1, false}},
     kScheduledPass, nullptr, "the read line with the code and the count; the cache file as it was",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(t, Join({UntilSent(), {ErrorLogLine("Ошибка при закачке файла", kConnectionReset),
                                                     "Всего скачено: 0 байт"}}));
     }},
    {"ServerAnswersNotFound", "none: the server answers 404 with a page", {}, kScheduledPass,
     [](FailureTableTest& t) {
         t.response.status = 404;
         t.response.body = "<html>Not Found</html>";
     },
     "the status line; the cache file as it was",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(t, Join({UntilSent(), {"Сервер ответил кодом 404, закачка отменена"}}));
     }},
    {"BodyTooLong", "none: the body is 10240 bytes, one more than fits", {}, kScheduledPass,
     [](FailureTableTest& t) { t.response.body = std::string(10240, 'x'); },
     "the too-long line; the cache file as it was",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(
             t, Join({UntilSent(), {"Файл длиннее 10239 байт не помещается в буфер, закачка отменена"}}));
     }},
    {"BodyEmpty", "none: the server answers 200 with an empty body", {}, kScheduledPass,
     [](FailureTableTest& t) { t.response.body.clear(); },
     "the download lines and the empty-file line; the cache file as it was",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(t, Join({Downloaded(0), {"Сервер вернул пустой файл, закачка отменена"}}));
     }},

    // ---- Cache file refresh ----
    {"TempFileNotCreatable", "FileOpen of City7.xml.tmp refused (the 3rd open: log, index, temporary file)",
     {{"FileOpen", kAccessDenied, 3, false}}, kScheduledPass, nullptr,
     "no download is attempted, no line of its own; the cache file as it was",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(t, {});
         EXPECT_TRUE(t.server.Requests().empty());
     }},
    {"BodyWriteRefused", "FileWrite of the body refused (the 10th write: nine log lines come first)",
     {{"FileWrite", kDiskFull, 10, false}}, kScheduledPass, nullptr,
     "the write failure is logged and the cache file is not replaced; no temporary file left",
     [](FailureTableTest& t) {
         ExpectRefreshRefused(
             t, Join({Downloaded(t.response.body.size()),
                      {ErrorLogLine("Не удалось записать файл " + std::string(kTempPath), kDiskFull)}}));
     }},
    {"CopyFails", "FileCopy of the temporary file over the cache file refused", {{"FileCopy", kSharingViolation, 1, false}},
     kScheduledPass, PrepareLockScreen,
     "not logged; the pass reads and publishes the temporary file, clears its attributes and leaves it; the cache "
     "file keeps its content and archive bit",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kEnter}, Downloaded(t.response.body.size()), {kReading, kPublished, kLeave}}));
         EXPECT_EQ(t.UserWeather(), kNewLine);
         EXPECT_EQ(t.ReadBytes(kTempPath), t.response.body);
         EXPECT_EQ(t.Attributes(kTempPath), 0u);
         ExpectCacheFileUntouched(t);
     }},

    // ---- Program entry and run modes ----
    {"QuitEventNotCreatable", "EventCreate of SKYBRIDGEQuitEvent refused", {{"EventCreate", kAccessDenied, 1, false}},
     kResidentStart, PrepareLockScreen, "the instance ends with 0: no pass, no message box",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kProgramStart, kCancelled}));
         ExpectLockScreenUntouched(t);
         t.ExpectNothingPending();
     }},
    {"WatchFailsAtFirstArm", "WatchOpen of the cache folder refused at the first arm", {{"WatchOpen", kFileNotFound, 1, false}},
     kResidentStart, nullptr, "the first pass has run; the exit line; the instance ends",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kProgramStart, kCancelled, kEnter, kReading, kPublished, kLeave, kProgramExit, ""}));
         EXPECT_EQ(t.UserWeather(), kOldLine);
     }},
    {"WaitFailsThenWatchFailsAfterThePass",
     "WaitTwo refused once, then WatchOpen refused when re-armed after that pass",
     {{"WaitTwo", kInvalidHandle, 1, false}, {"WatchOpen", kAccessDenied, 2, false}}, kResidentStart, nullptr,
     "the failed wait is a wake without the pause: settings read, a pass; the failed re-arm ends the instance",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kProgramStart, kCancelled, kEnter, kReading, kPublished, kLeave, kSleeping, "",
                                        kWoke, kEnter, kNothingToUpdate, kLeave, kProgramExit, ""}));
     }},
    {"MutexNotCreatableScheduled", "MutexCreate refused in a scheduled start", {{"MutexCreate", kAccessDenied, 1, false}},
     kScheduledStart, nullptr,
     "the start goes on unserialised: its fallback start, its pass (which replaces the cache) and its last line",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kUpdateStarted, kRetry900, kEnter}, Downloaded(t.response.body.size()),
                                       {kLeave, kUpdateFinished, ""}}));
         t.ExpectPendingIn(900);
         EXPECT_EQ(t.ReadBytes(kCachePath), t.response.body);
     }},
    {"MutexNotCreatableResident", "MutexCreate refused in a resident start (the watch then refused too, to end it)",
     {{"MutexCreate", kAccessDenied, 1, false}, {"WatchOpen", kAccessDenied, 1, false}}, kResidentStart, nullptr,
     "the resident instance still runs its first pass and ends normally",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kProgramStart, kCancelled, kEnter, kReading, kPublished, kLeave, kProgramExit, ""}));
     }},
};

TEST_P(FailureTableTest, KeepsItsPromise)
{
    const FailureRow& row = GetParam();
    SCOPED_TRACE(std::string("failure: ") + row.failure + "; promise: " + row.promise);
    if (row.prepare) {
        row.prepare(*this);
        if (IsSkipped() || HasFatalFailure())
            return;
    }
    for (const InjectedFault& fault : row.faults)
        faults::Inject(fault.call, fault.code, fault.nth, fault.always);
    testing::internal::CaptureStderr();
    auto started = std::chrono::steady_clock::now();
    Run(row.scenario);
    auto elapsed = std::chrono::steady_clock::now() - started;
    std::string stderrText = testing::internal::GetCapturedStderr();
    faults::Clear();  // the checks' own platform calls must not meet a fault left unspent

    // The program goes on: the scenario came back, and no run of it here is a
    // closing instance, so no message box was shown.
    EXPECT_EQ(stderrText.find("DADODODERERO closed"), std::string::npos) << stderrText;
    if (row.scenario == kResidentStart) {
        // A wake by a failed wait runs its pass at once, without the 8-second pause.
        EXPECT_LT(elapsed, std::chrono::seconds(6));
    }
    Lines lines = LogLines();
    if (row.scenario == kStartupPass || row.scenario == kWatchPass || row.scenario == kScheduledPass) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), kEnter);
        EXPECT_EQ(lines.back(), kLeave);
    }
    row.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Rows, FailureTableTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// Another program holds the log open for writing during a whole pass: every
// line is dropped, the file is left intact, and the pass still publishes.
TEST_F(FailureTableTest, LogHeldByAnotherWriterKeepsThePassGoing)
{
    WriteBytes(kLogPath, Utf16LeBytes("earlier line\r\n"));
    const std::string before = ReadBytes(kLogPath);
    PlatHandle holder = PlatFileOpen(U16(kLogPath).c_str(), kPlatAccessWrite, kPlatShareRead, kPlatOpenExisting);
    ASSERT_NE(holder, nullptr);
    RunUpdatePass(true, false);
    PlatCloseHandle(holder);
    EXPECT_EQ(ReadBytes(kLogPath), before);
    EXPECT_EQ(UserWeather(), kOldLine);
}

}  // namespace
