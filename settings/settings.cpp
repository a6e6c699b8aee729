// The settings record and LoadSettings: the program's own registry key, read
// forgivingly (a value that cannot be read is written back from memory), and
// the weather application's keys, only ever read.
#include "settings/settings.h"

#include "platform/text.h"

Settings gSettings;
Unit CacheFolder[kCacheFolderCapacity];
int32_t CurrentCityId;

static const Unit kOwnKey[] = SB_TEXT("Software\\orvex\\skybridge");
static const Unit kWallpaperPathValue[] = SB_TEXT("wwpPath");
static const Unit kWeatherBaseKey[] = SB_TEXT("Software\\Spb Software House\\Spb Weather");
static const Unit kWeatherSettingsKeyFormat[] = SB_TEXT("%s\\Settings");
static const Unit kWeatherCitiesKeyFormat[] = SB_TEXT("%s\\Cities");
static const Unit kCacheDirValue[] = SB_TEXT("Cache Dir");
static const Unit kCurrentCityIndexValue[] = SB_TEXT("Current City Index");
static const Unit kOrderValue[] = SB_TEXT("Order");
static const Unit kCacheFolderAfterBackslash[] = SB_TEXT("%sCurrentWeather");
static const Unit kCacheFolderWithBackslash[] = SB_TEXT("%s\\CurrentWeather");
static const Unit kDefaultCacheFolder[] = SB_TEXT("\\My Storage\\Program Files\\Spb Weather\\Cache\\CurrentWeather");

const uint32_t kCacheDirBytes = 520;  // 260 units, terminator included
const uint32_t kOrderEntries = 64;    // 32-bit city identifiers
const uint32_t kMaxCityIndex = kOrderEntries - 1;
const uint32_t kKeyPathCapacity = 260;

// The 15 numeric values in the order they are read: a flag (held as 0 or 1)
// or the one plain number, UpdateDelay.
struct NumericValue {
    const Unit* name;
    uint32_t Settings::*flag;
    int32_t Settings::*number;
};

static const NumericValue kNumericValues[] = {
    {SB_TEXT("UseCelsius"), &Settings::UseCelsius, 0},
    {SB_TEXT("S2PFix"), &Settings::S2PFix, 0},
    {SB_TEXT("AutoUpdate"), &Settings::AutoUpdate, 0},
    {SB_TEXT("ExclusiveConnect"), &Settings::ExclusiveConnect, 0},
    {SB_TEXT("ShowDewPoint"), &Settings::ShowDewPoint, 0},
    {SB_TEXT("ShowWind"), &Settings::ShowWind, 0},
    {SB_TEXT("ShowPressure"), &Settings::ShowPressure, 0},
    {SB_TEXT("ShowIcon"), &Settings::ShowIcon, 0},
    {SB_TEXT("AutoConnect"), &Settings::AutoConnect, 0},
    {SB_TEXT("Log"), &Settings::Log, 0},
    {SB_TEXT("UpdateDelay"), 0, &Settings::UpdateDelay},
    {SB_TEXT("ShowWindChill"), &Settings::ShowWindChill, 0},
    {SB_TEXT("ShowLastUpdateTime"), &Settings::ShowLastUpdateTime, 0},
    {SB_TEXT("ShowObservationTime"), &Settings::ShowObservationTime, 0},
    {SB_TEXT("ShowHumidity"), &Settings::ShowHumidity, 0},
};

void ResetSettings()
{
    gSettings.UseCelsius = 1;
    gSettings.S2PFix = 0;
    gSettings.AutoUpdate = 0;
    gSettings.ExclusiveConnect = 0;
    gSettings.ShowDewPoint = 1;
    gSettings.ShowWind = 1;
    gSettings.ShowPressure = 0;
    gSettings.ShowIcon = 1;
    gSettings.AutoConnect = 0;
    gSettings.Log = 0;
    gSettings.UpdateDelay = 30;
    gSettings.ShowWindChill = 1;
    gSettings.ShowLastUpdateTime = 0;
    gSettings.ShowObservationTime = 0;
    gSettings.ShowHumidity = 1;
    gSettings.wwpPath[0] = 0;
    TextCopy(CacheFolder, kCacheFolderCapacity, kDefaultCacheFolder);
    CurrentCityId = 0;
}

// Start-of-process values, in place before main() runs.
static struct SettingsInitializer {
    SettingsInitializer() { ResetSettings(); }
} settingsInitializer;

// A 32-bit little-endian number; a value of fewer than 4 bytes reads as its
// bytes zero-extended, so it is still a defined number.
static bool ReadNumber(PlatKey key, const Unit* name, uint32_t* number)
{
    unsigned char bytes[4] = {0, 0, 0, 0};
    uint32_t size = sizeof bytes;
    if (!PlatRegReadValue(key, name, bytes, &size))
        return false;
    *number = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

// A text value into a buffer of capacity units; the text always ends up
// terminated, also when the stored bytes hold no terminator.
static bool ReadText(PlatKey key, const Unit* name, Unit* text, uint32_t capacity)
{
    uint32_t size = capacity * static_cast<uint32_t>(sizeof(Unit));
    if (!PlatRegReadValue(key, name, text, &size))
        return false;
    uint32_t units = size / static_cast<uint32_t>(sizeof(Unit));
    text[units < capacity ? units : capacity - 1] = 0;
    return true;
}

static void LoadOwnValues()
{
    PlatKey key = PlatRegCreateKey(kOwnKey);
    if (key == 0)
        return;
    for (uint32_t i = 0; i < sizeof kNumericValues / sizeof kNumericValues[0]; ++i) {
        const NumericValue& value = kNumericValues[i];
        uint32_t number = 0;
        if (ReadNumber(key, value.name, &number)) {
            if (value.flag != 0)
                gSettings.*value.flag = number != 0 ? 1 : 0;
            else
                gSettings.*value.number = static_cast<int32_t>(number);
        } else {
            uint32_t current = value.flag != 0 ? gSettings.*value.flag : static_cast<uint32_t>(gSettings.*value.number);
            PlatRegWriteDword(key, value.name, current);
        }
    }
    // Read aside first, so that a failed read cannot disturb the path in memory.
    Unit wallpaperPath[kWallpaperPathCapacity];
    if (ReadText(key, kWallpaperPathValue, wallpaperPath, kWallpaperPathCapacity)) {
        TextCopy(gSettings.wwpPath, kWallpaperPathCapacity, wallpaperPath);
    } else {
        uint32_t bytes = (TextLength(gSettings.wwpPath) + 1) * static_cast<uint32_t>(sizeof(Unit));
        PlatRegWriteString(key, kWallpaperPathValue, gSettings.wwpPath, bytes);
    }
    PlatRegCloseKey(key);
}

// Cache Dir plus "CurrentWeather"; a folder that would not fit leaves CacheFolder as it was.
static void TakeCacheDir(const Unit* cacheDir)
{
    uint32_t length = TextLength(cacheDir);
    if (length == 0)
        return;
    const Unit* format = cacheDir[length - 1] == '\\' ? kCacheFolderAfterBackslash : kCacheFolderWithBackslash;
    Unit folder[kCacheFolderCapacity];
    if (TextFormat(folder, kCacheFolderCapacity, format, cacheDir))
        TextCopy(CacheFolder, kCacheFolderCapacity, folder);
}

static void LoadWeatherApplicationValues()
{
    uint32_t cityIndex = 0;
    Unit keyPath[kKeyPathCapacity];
    TextFormat(keyPath, kKeyPathCapacity, kWeatherSettingsKeyFormat, kWeatherBaseKey);
    PlatKey key = PlatRegOpenKey(keyPath);
    if (key != 0) {
        Unit cacheDir[kCacheDirBytes / sizeof(Unit)];
        if (ReadText(key, kCacheDirValue, cacheDir, kCacheDirBytes / sizeof(Unit)))
            TakeCacheDir(cacheDir);
        if (!ReadNumber(key, kCurrentCityIndexValue, &cityIndex))
            cityIndex = 0;
        PlatRegCloseKey(key);
    }

    TextFormat(keyPath, kKeyPathCapacity, kWeatherCitiesKeyFormat, kWeatherBaseKey);
    key = PlatRegOpenKey(keyPath);
    if (key == 0)
        return;
    if (cityIndex > kMaxCityIndex)
        cityIndex = 0;
    unsigned char order[kOrderEntries * 4];
    uint32_t size = sizeof order;
    // An Order too short to hold the entry leaves CurrentCityId as it was.
    if (PlatRegReadValue(key, kOrderValue, order, &size) && (cityIndex + 1) * 4 <= size) {
        const unsigned char* entry = order + cityIndex * 4;
        CurrentCityId =
            static_cast<int32_t>(static_cast<uint32_t>(entry[0]) | static_cast<uint32_t>(entry[1]) << 8 |
                                 static_cast<uint32_t>(entry[2]) << 16 | static_cast<uint32_t>(entry[3]) << 24);
    }
    PlatRegCloseKey(key);
}

void LoadSettings()
{
    LoadOwnValues();
    LoadWeatherApplicationValues();
}
