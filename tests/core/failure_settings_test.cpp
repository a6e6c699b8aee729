// The failure table's rows for the settings and the event log.
#include "tests/core/failure_table.h"

namespace failure_table {
namespace {

// SetUp has already called LoadSettings once, so each kLoadSettings row runs a second load over
// globals that hold the first one's results: the cache folder, city 7 and the default fields.
// "Unchanged" in a promise means these values, and the prepare steps store different ones so that
// a value read in spite of the fault would show.
const FailureRow kRows[] = {
    // ---- Settings ----
    {"OwnKeyNeitherOpenableNorCreatable",
     "RegCreateKey of the own key refused",
     {{"RegCreateKey@Software\\orvex\\skybridge", kAccessDenied, 1, false}},
     kLoadSettings,
     [](FailureTableTest& t) {
         // The key must be gone first: with the key present the load could open it and would not
         // depend on the refused creation.
         ASSERT_TRUE(device::RegDeleteKey(kOwnKey));
         gSettings.ShowPressure = 1;  // not the default: must survive
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, TextValue("Cache Dir", "\\Other")));
         (void)t;
     },
     "own fields unchanged, nothing written, the weather application's keys still read",
     [](FailureTableTest& t) {
         // The load must not bring the key back by writing single values under it.
         EXPECT_FALSE(device::RegKeyExists(kOwnKey));
         EXPECT_EQ(gSettings.ShowPressure, 1u);
         EXPECT_EQ(gSettings.Log, 1u);
         // The folder is the stored Cache Dir with \CurrentWeather appended, so it proves that the
         // load went on to the other application's keys after its own had failed.
         EXPECT_EQ(U8(CacheFolder), "\\Other\\CurrentWeather");
         EXPECT_EQ(CurrentCityId, 7);
         // The log that SetUp makes holds just the byte-order mark, so an empty list means that
         // the failure was not logged.
         EXPECT_EQ(t.LogLines(), Lines{});
     }},
    {"OwnValueWriteRefused",
     "RegWriteDword of the UseCelsius write-back refused",
     {{"RegWriteDword@UseCelsius", kAccessDenied, 1, false}},
     kLoadSettings,
     [](FailureTableTest&) { ASSERT_TRUE(device::RegDeleteKey(kOwnKey)); },
     "that value stays missing, every other value is written back, the field keeps its value",
     [](FailureTableTest& t) {
         EXPECT_FALSE(t.HasOwnValue("UseCelsius"));
         // With the key deleted, all values are missing and have to be written back. These names,
         // numeric ones and the wallpaper path, show that one refused write does not stop the
         // others.
         for (const char* name : {"S2PFix", "AutoUpdate", "Log", "UpdateDelay", "ShowHumidity", "wwpPath"})
             EXPECT_TRUE(t.HasOwnValue(name)) << name;
         // The field stays at 1 although nothing was stored, so this run works with the right
         // value and a later load can try the write again.
         EXPECT_EQ(gSettings.UseCelsius, 1u);
         EXPECT_EQ(U8(CacheFolder), kCacheFolder);
     }},
    {"WallpaperPathWriteRefused",
     "RegWriteString of the wwpPath write-back refused",
     {{"RegWriteString@wwpPath", kAccessDenied, 1, false}},
     kLoadSettings,
     [](FailureTableTest&) { ASSERT_TRUE(device::RegDeleteKey(kOwnKey)); },
     "wwpPath stays missing, the 15 numeric values are written",
     [](FailureTableTest& t) {
         // The path is the one text value and is written by RegWriteString, so refusing it leaves
         // the numeric values, written by RegWriteDword, in place.
         EXPECT_FALSE(t.HasOwnValue("wwpPath"));
         EXPECT_TRUE(t.HasOwnValue("UseCelsius"));
         EXPECT_TRUE(t.HasOwnValue("ShowHumidity"));
         EXPECT_EQ(U8(gSettings.wwpPath), "");
     }},
    {"OwnValueUnreadable",
     "RegReadValue of UseCelsius refused",
     {{"RegReadValue@UseCelsius", kAccessDenied, 1, false}},
     kLoadSettings,
     [](FailureTableTest&) { ASSERT_TRUE(device::RegSetValue(kOwnKey, DwordValue("UseCelsius", 0))); },
     "the value is written back with the value in memory",
     [](FailureTableTest&) {
         // The registry held 0 but could not be read, so the field keeps the 1 from the first
         // load.
         EXPECT_EQ(gSettings.UseCelsius, 1u);
         auto stored = device::RegGetValue(kOwnKey, "UseCelsius");
         ASSERT_TRUE(stored.has_value());
         // The write-back treats an unreadable value like a missing one: the 0 stored by the
         // prepare step is replaced by 1.
         EXPECT_EQ(stored->data, DwordValue("UseCelsius", 1).data);
     }},
    {"WeatherSettingsKeyUnopenable",
     "RegOpenKey of the weather application's Settings key refused",
     {{"RegOpenKey@*\\Spb Weather\\Settings", kAccessDenied, 1, false}},
     kLoadSettings,
     [](FailureTableTest&) {
         // Were the key readable, these values would give the folder \Other\CurrentWeather and, by
         // index 1 in the order 7, 9, city 9.
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, TextValue("Cache Dir", "\\Other")));
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, DwordValue("Current City Index", 1)));
         ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue({7, 9})));
     },
     "CacheFolder unchanged, city index 0, the city order still read",
     [](FailureTableTest&) {
         EXPECT_EQ(U8(CacheFolder), kCacheFolder);
         EXPECT_EQ(CurrentCityId, 7);
     }},
    {"CacheDirUnreadable",
     "RegReadValue of Cache Dir refused",
     {{"RegReadValue@Cache Dir", kAccessDenied, 1, false}},
     kLoadSettings,
     [](FailureTableTest&) {
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, TextValue("Cache Dir", "\\Other")));
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, DwordValue("Current City Index", 1)));
         ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue({7, 9})));
     },
     "CacheFolder unchanged, the city index still read",
     [](FailureTableTest&) {
         EXPECT_EQ(U8(CacheFolder), kCacheFolder);
         // Index 1 selects the second city of the order, 9. Falling back to index 0 would give 7,
         // so this shows that the index was read after Cache Dir had failed.
         EXPECT_EQ(CurrentCityId, 9);
     }},
    {"CityIndexUnreadable",
     "RegReadValue of Current City Index refused",
     {{"RegReadValue@Current City Index", kAccessDenied, 1, false}},
     kLoadSettings,
     [](FailureTableTest&) {
         // Index 1 would select city 9; with the read refused the index falls back to 0 and
         // selects 7, the first in the order.
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, DwordValue("Current City Index", 1)));
         ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue({7, 9})));
     },
     "the city index is 0",
     [](FailureTableTest&) { EXPECT_EQ(CurrentCityId, 7); }},
    {"CitiesKeyUnopenable",
     "RegOpenKey of the weather application's Cities key refused",
     {{"RegOpenKey@*\\Spb Weather\\Cities", kAccessDenied, 1, false}},
     kLoadSettings,
     [](FailureTableTest&) {
         ASSERT_TRUE(device::RegSetValue(kWeatherSettingsKey, TextValue("Cache Dir", "\\Other")));
         // The order holds only 9, so the id can stay 7 only if the order was not read.
         ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue({9})));
     },
     "CurrentCityId unchanged, CacheFolder still taken",
     [](FailureTableTest&) {
         EXPECT_EQ(CurrentCityId, 7);
         // The Settings key is separate from the Cities key, so its folder is taken even though
         // the city stays as it was.
         EXPECT_EQ(U8(CacheFolder), "\\Other\\CurrentWeather");
     }},
    {"OrderUnreadable",
     "RegReadValue of Order refused",
     {{"RegReadValue@Order", kAccessDenied, 1, false}},
     kLoadSettings,
     [](FailureTableTest&) { ASSERT_TRUE(device::RegSetValue(kWeatherCitiesKey, OrderValue({9}))); },
     "CurrentCityId unchanged",
     [](FailureTableTest&) { EXPECT_EQ(CurrentCityId, 7); }},

    // ---- Event log ----
    {"LogFileNeitherOpenableNorCreatable",
     "FileOpen of the log refused, both the open and the creation",
     {{"FileOpen@*skybridge.txt", kAccessDenied, 1, true}},
     kLogLine,
     [](FailureTableTest& t) { std::filesystem::remove(t.HostPath(kLogPath)); },
     "the line is dropped silently and no file appears; the next line is written once the file can be made",
     [](FailureTableTest& t) {
         // The fault holds for every matching open, so neither the first attempt nor the creation
         // can leave an empty file behind.
         EXPECT_FALSE(t.Exists(kLogPath));
         LogMessage(U16("Следующая строка").c_str());
         // The prepare step removed the log, so this message creates a new file, which must begin
         // with the byte-order mark.
         EXPECT_EQ(t.ReadBytes(kLogPath).substr(0, 2), "\xFF\xFE");
         // Only the second message is there: the dropped line is not kept and written later.
         EXPECT_EQ(t.LogLines(), Lines{"Следующая строка"});
     }},
    {"LogFileUnopenableButPresent",
     "FileOpen of the existing log refused once",
     {{"FileOpen@*skybridge.txt", kSharingViolation, 1, false}},
     kLogLine,
     [](FailureTableTest& t) { t.WriteBytes(kLogPath, "no mark, not replaced"); },
     "the creation does not replace the existing file: the line is dropped, the file is byte for byte as it was",
     [](FailureTableTest& t) { EXPECT_EQ(t.ReadBytes(kLogPath), "no mark, not replaced"); }},
    {"LogWriteRefused",
     "FileWrite of the log line refused",
     {{"FileWrite@*skybridge.txt", kDiskFull, 1, false}},
     kLogLine,
     nullptr,
     "the failed write is ignored and the file is closed: the next line is written",
     [](FailureTableTest& t) {
         // The refused write leaves no part of the line behind, only the mark that was there
         // before.
         EXPECT_EQ(t.LogLines(), Lines{});
         // A handle left open by the failed write could block this message's own open, so its
         // arrival shows that the file was closed.
         LogMessage(U16("Следующая строка").c_str());
         EXPECT_EQ(t.LogLines(), Lines{"Следующая строка"});
     }},
};

// The tables in the other files use the same fixture, so the prefix Settings is what keeps these
// test names apart from theirs.
INSTANTIATE_TEST_SUITE_P(Settings, FailureTableTest, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace failure_table
