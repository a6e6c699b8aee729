// What the lock screen presents, as one self-contained HTML page: the
// wallpaper, the device's time and date, and the weather line taken apart
// into its labelled pieces beside the raw registry values.
#ifndef SKYBRIDGE_TOOLS_DEVICE_LOCKSCREEN_PAGE_H
#define SKYBRIDGE_TOOLS_DEVICE_LOCKSCREEN_PAGE_H

#include <cstdint>
#include <optional>
#include <string>

namespace device_tool {

// The pieces of a weather line ("C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ] 745 14:05 09:30").
struct WeatherLinePieces {
    std::optional<int> iconCode;                 // nullopt: "-1", no icon shown
    std::optional<int> temperature;              // nullopt: "N/A" (temperature or sky icon not read)
    std::string unit;                            // "°C" or "°F"
    std::optional<int> windSpeed;                // m/s
    std::optional<int> windChill;                // unit
    std::optional<int> humidity;                 // percent
    std::optional<int> dewPoint;                 // unit
    std::optional<int> pressure;                 // as the weather application gives it
    std::optional<std::string> lastUpdate;       // "HH:MM", the cache file's last write
    std::optional<std::string> observationTime;  // "HH:MM", local
};

// Takes a weather line apart; false when it is not of the program's form. A
// line with one time at its end has it as the last update time when
// lastUpdateShown (the setting ShowLastUpdateTime), else as the observation time.
bool DecodeWeatherLine(const std::string& line, bool lastUpdateShown, WeatherLinePieces* pieces);

// What a lock screen icon code shows ("mixed rain and snow"); "" for a code
// outside the icon set.
std::string IconCodeMeaning(int iconCode);

// The type of an image file by its first bytes, else by its name's extension:
// "image/png", "image/gif", "image/jpeg", "image/bmp"; "" when neither tells.
std::string ImageType(const std::string& bytes, const std::string& fileName);

// Standard base64 with padding.
std::string Base64(const std::string& bytes);

// The largest wallpaper file that the page embeds; a larger one is named
// instead (a page of a gigabyte helps nobody, and building it takes memory).
const uint64_t kMaxEmbeddedWallpaperBytes = 4 << 20;

// Everything the page shows.
struct LockScreenView {
    std::string userWeather;  // the registry value as held ("" when missing)
    bool userWeatherPresent = false;
    std::string wallpaper;  // the registry value as held
    bool wallpaperPresent = false;
    std::string wallpaperHostPath;   // where the wallpaper lies on the host ("" when outside the device)
    std::string wallpaperBytes;      // the image file's content
    bool wallpaperRead = false;      // the file could be read
    bool wallpaperTooLarge = false;  // larger than kMaxEmbeddedWallpaperBytes: not read, not embedded
    uint64_t wallpaperSize = 0;      // bytes of the file, when it is there
    bool lastUpdateShown = false;    // ShowLastUpdateTime
    std::string deviceTime;          // "HH:MM"
    std::string deviceDate;          // "Thursday 5 March 2026"
    std::string deviceClock;         // "2026-03-05 14:05:09"
    std::string deviceZone;          // "Europe/Moscow"
};

// The page, with the wallpaper embedded as a data: URL.
std::string LockScreenPage(const LockScreenView& view);

// Page size in CSS pixels, for a screenshot that holds all of it.
const int kPageWidth = 960;
const int kPageHeight = 600;

}  // namespace device_tool

#endif
