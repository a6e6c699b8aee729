// The failure table's rows for the update pass: the index, the city's file,
// the next update time and the lock screen.
#include "tests/core/failure_table.h"
#include "tests/support/expected_texts.h"

namespace failure_table {
namespace {

const FailureRow kRows[] = {
    // ---- Update pass, index ----
    {"IndexNotOpenable",
     "FileOpen of index.dat refused",
     {{"FileOpen@*\\index.dat", kSharingViolation, 1, false}},
     kWatchPass,
     PrepareLockScreen,
     "the load failure, the index lines, a start in 60 seconds, not found; nothing published",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, IndexUnreadable(), {kPassLeft}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"IndexSizeQueryFails",
     "FileSize of index.dat refused",
     {{"FileSize@*\\index.dat", kAccessDenied, 1, false}},
     kWatchPass,
     PrepareLockScreen,
     "as an unreadable index",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, IndexUnreadable(), {kPassLeft}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
     }},
    {"IndexReadFails",
     "FileRead of index.dat refused",
     {{"FileRead@*\\index.dat", kAccessDenied, 1, false}},
     kWatchPass,
     PrepareLockScreen,
     "as an unreadable index",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, IndexUnreadable(), {kPassLeft}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
     }},
    {"IndexReadFallsShort",
     "none: index.dat reads fewer bytes than its size (a sysfs attribute)",
     {},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         if (!t.MakeShortReading(kIndexPath))
             GTEST_SKIP() << "this host has no file that reads shorter than its size, or may not bind one";
     },
     "as an unreadable index",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, IndexUnreadable(), {kPassLeft}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
     }},
    {"IndexEmpty",
     "none: index.dat is empty (size 0)",
     {},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.WriteBytes(kIndexPath, "");
     },
     "as an unreadable index",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, IndexUnreadable(), {kPassLeft}}));
         t.ExpectPendingIn(60);
     }},
    {"IndexWithoutTheCity",
     "none: no line of index.dat matches the current city",
     {},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.WriteBytes(kIndexPath, Utf16LeBytes("City3.xml|x|3|y|http://weather.example/city/3\r\n"));
     },
     "only the not-found line, no start requested",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kPassEntered, kCityNotFound, kPassLeft}));
         t.ExpectNothingPending();
         ExpectLockScreenUntouched(t);
     }},
    {"IndexNamesAFileOutsideTheFolder",
     "none: the city's file name in index.dat is ..\\x: it does not match",
     {},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.WriteBytes(kIndexPath, Utf16LeBytes("..\\x|x|7|y|http://weather.example/city/7\r\n"));
     },
     "the line does not match: not found, nothing read outside the cache folder",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kPassEntered, kCityNotFound, kPassLeft}));
         ExpectLockScreenUntouched(t);
     }},

    // ---- Update pass, the city's file ----
    {"CacheFileNotOpenable",
     "FileOpen of the city's file refused",
     {{"FileOpen@*\\City7.xml", kSharingViolation, 1, false}},
     kWatchPass,
     PrepareLockScreen,
     "the read failure lines, a start in 60 seconds, nothing published, the attributes kept",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, CacheUnreadable(), {kPassLeft}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"CacheFileSizeQueryFails",
     "FileSize of the city's file refused",
     {{"FileSize@*\\City7.xml", kAccessDenied, 1, false}},
     kWatchPass,
     PrepareLockScreen,
     "as an unreadable city file",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, CacheUnreadable(), {kPassLeft}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"CacheFileReadFails",
     "FileRead of the city's file refused",
     {{"FileRead@*\\City7.xml", kAccessDenied, 1, false}},
     kWatchPass,
     PrepareLockScreen,
     "as an unreadable city file",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, CacheUnreadable(), {kPassLeft}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"CacheFileReadFallsShort",
     "none: the city's file reads fewer bytes than its size (a sysfs attribute)",
     {},
     kStartupPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         if (!t.MakeShortReading(kCachePath))
             GTEST_SKIP() << "this host has no file that reads shorter than its size, or may not bind one";
     },
     "as an unreadable city file",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, CacheUnreadable(), {kPassLeft}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
     }},
    {"CacheFileConversionFails",
     "AnsiToText of a single-byte city file refused",
     {{"AnsiToText", 1113, 1, false}},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.WriteBytes(kCachePath, ConditionsFile(-5));
     },
     "as an unreadable city file",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, CacheUnreadable(), {kPassLeft}}));
         t.ExpectPendingIn(60);
         ExpectLockScreenUntouched(t);
         EXPECT_TRUE(t.HasArchiveBit(kCachePath));
     }},
    {"AttributesUnreadable",
     "FileGetAttributes of the city's file refused",
     {{"FileGetAttributes@*\\City7.xml", kAccessDenied, 1, false}},
     kWatchPass,
     PrepareLockScreen,
     "no need to update: the pass ends, nothing read or published",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kPassEntered, kNothingToUpdate, kPassLeft}));
         t.ExpectNothingPending();
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"AttributesUnreadableAtStartup",
     "FileGetAttributes of the city's file refused in the startup pass",
     {{"FileGetAttributes@*\\City7.xml", kAccessDenied, 1, false}},
     kStartupPass,
     PrepareLockScreen,
     "the startup pass skips the attribute test and publishes",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kPassEntered, kReadingCache, kPublished, kPassLeft}));
         EXPECT_EQ(t.UserWeather(), kOldLine);
     }},
    {"WriteTimeUnobtainable",
     "FileFindWriteTime of the city's file refused in the startup pass",
     {{"FileFindWriteTime@*\\City7.xml", kFileNotFound, 1, false}},
     kStartupPass,
     PrepareLockScreen,
     "0 equals 0: no change found, the pass ends",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kPassEntered, kNoCacheChange, kPassLeft}));
         ExpectLockScreenUntouched(t);
         ExpectCacheFileUntouched(t);
     }},
    {"AttributesNotClearable",
     "FileClearAttributes of the city's file refused",
     {{"FileClearAttributes@*\\City7.xml", kAccessDenied, 1, false}},
     kWatchPass,
     PrepareLockScreen,
     "the outcome is not examined: the pass publishes, the archive bit stays",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kPassEntered, kReadingCache, kPublished, kPassLeft}));
         EXPECT_EQ(t.UserWeather(), kOldLine);
         EXPECT_TRUE(t.HasArchiveBit(kCachePath));
     }},

    // ---- Next update time ----
    {"ObservationTimeMissing",
     "none: the city's file has no observation_time",
     {},
     kWatchPass,
     [](FailureTableTest& t) {
         t.WriteBytes(kCachePath, Utf16LeBytes("<temp_c>-5</temp_c>\r\n<sky_icon>9</sky_icon>\r\n"));
     },
     "the missing line, a start in 900 seconds, the line still published",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(),
                   (Lines{kPassEntered, kReadingCache, kObservationTimeMissing, kRetry900, kPublished, kPassLeft}));
         t.ExpectPendingIn(900);
         EXPECT_EQ(t.UserWeather(), "C|5|-5°C");
     }},
    {"ObservationTimeMalformed",
     "none: observation_time 2010035 1430 (7-character date)",
     {},
     kWatchPass,
     [](FailureTableTest& t) { t.WriteBytes(kCachePath, Utf16LeBytes(ConditionsFile(-5, "2010035 1430"))); },
     "the format line, a start in 900 seconds, the line still published",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(),
                   (Lines{kPassEntered, kReadingCache, kObservationTimeMalformed, kRetry900, kPublished, kPassLeft}));
         t.ExpectPendingIn(900);
         EXPECT_EQ(t.UserWeather(), kOldLine);
     }},
    {"ObservationDateImpossible",
     "none: observation_time 20101345 1430, month 13: an unknown format",
     {},
     kWatchPass,
     [](FailureTableTest& t) {
         gSettings.ShowObservationTime = 1;
         t.WriteBytes(kCachePath, Utf16LeBytes(ConditionsFile(-5, "20101345 1430")));
     },
     "the format line, a start in 900 seconds, no observation time in the line",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(),
                   (Lines{kPassEntered, kReadingCache, kObservationTimeMalformed, kRetry900, kPublished, kPassLeft}));
         t.ExpectPendingIn(900);
         EXPECT_EQ(t.UserWeather(), kOldLine);
     }},
    {"NextUpdateTimeAlreadyPassed",
     "none: with AutoUpdate on, an observation time of 2010 gives a time long past",
     {},
     kWatchPass,
     [](FailureTableTest&) { gSettings.AutoUpdate = 1; },
     "the three time lines, the 900-second line and a start in 900 seconds",
     [](FailureTableTest& t) {
         Lines lines = t.LogLines();
         ASSERT_EQ(lines.size(), 9u);
         EXPECT_EQ(lines[5], kNextUpdatePassed);
         EXPECT_EQ(lines[6], kRetry900);
         EXPECT_EQ(lines.back(), kPassLeft);
         t.ExpectPendingIn(900);
     }},
    {"RunAtRequestRefused",
     "RunAppAtTime refused while an unreadable index asks for a start in 60 seconds",
     {{"RunAppAtTime", kAccessDenied, 1, false}, {"FileSize@*\\index.dat", kAccessDenied, 1, false}},
     kWatchPass,
     nullptr,
     "the outcome is not examined: the restart line is still logged, and nothing is pending",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), Join({{kPassEntered}, IndexUnreadable(), {kPassLeft}}));
         t.ExpectNothingPending();
     }},

    // ---- Lock screen ----
    {"LockScreenKeyMissing",
     "none: S2U2's key does not exist",
     {},
     kWatchPass,
     [](FailureTableTest& t) {
         ASSERT_TRUE(device::RegDeleteKey(kLockScreenKey));
         t.ProvideWallpaper();
     },
     "one message; the key is not created, no value written, no wallpaper chosen; the pass ends normally",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kPassEntered, kReadingCache, kLockScreenKeyMissing, kPassLeft}));
         EXPECT_FALSE(device::RegKeyExists(kLockScreenKey));
         EXPECT_EQ(t.Attributes(kCachePath), 0u);
     }},
    {"LockScreenKeyUnopenable",
     "RegOpenKey of S2U2's key refused",
     {{"RegOpenKey@Software\\Z_U\\S2U2", kAccessDenied, 1, false}},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.ProvideWallpaper();
     },
     "one message, nothing written, no wallpaper chosen",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kPassEntered, kReadingCache, kLockScreenKeyMissing, kPassLeft}));
         ExpectLockScreenUntouched(t);
     }},
    {"UserWeatherWriteRefused",
     "RegWriteString of UserWeather refused",
     {{"RegWriteString@UserWeather", kAccessDenied, 1, false}},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.ProvideWallpaper();
     },
     "the failure message; the wallpaper step still runs",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kPassEntered, kReadingCache, kPublishFailed, kWallpaperSet, kPassLeft}));
         EXPECT_EQ(t.UserWeather(), kUntouched);
         EXPECT_EQ(t.Wallpaper(), "\\Walls\\5.gif");
     }},
    {"WallpaperWriteRefused",
     "RegWriteString of Wallpaper refused",
     {{"RegWriteString@Wallpaper", kAccessDenied, 1, false}},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.ProvideWallpaper();
     },
     "one message; the weather line is written, Wallpaper stays as it was",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kPassEntered, kReadingCache, kPublished, kWallpaperNotSet, kPassLeft}));
         EXPECT_EQ(t.UserWeather(), kOldLine);
         EXPECT_EQ(t.Wallpaper(), kUntouched);
     }},
    {"NoMatchingWallpaper",
     "none: the wallpaper folder holds no image for icon code 5",
     {},
     kWatchPass,
     [](FailureTableTest& t) {
         PrepareLockScreen(t);
         t.ProvideWallpaper();
         std::filesystem::remove(t.HostPath("\\Walls\\5.gif"));
         t.WriteBytes("\\Walls\\9.gif", "GIF89a");  // the sky icon's number, not the icon code
     },
     "one message, Wallpaper stays as it was",
     [](FailureTableTest& t) {
         EXPECT_EQ(t.LogLines(), (Lines{kPassEntered, kReadingCache, kPublished, kNoWallpaper, kPassLeft}));
         EXPECT_EQ(t.Wallpaper(), kUntouched);
     }},

};

INSTANTIATE_TEST_SUITE_P(UpdatePass, FailureTableTest, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace failure_table
