// The settings record and LoadSettings: the program's own registry key, read
// forgivingly (a value that cannot be read is written back from memory), and
// the weather application's keys, only ever read.
#include "settings/settings.h"

#include "platform/text.h"
#include "settings/registry_names.h"

Settings gSettings;
Unit CacheFolder[kCacheFolderCapacity];
int32_t CurrentCityId;

static const Unit kCacheFolderAfterBackslash[] = SB_TEXT("%sCurrentWeather");
static const Unit kCacheFolderWithBackslash[] = SB_TEXT("%s\\CurrentWeather");
const Unit kDefaultCacheDir[] = SB_TEXT("\\My Storage\\Program Files\\Spb Weather\\Cache\\");

const uint32_t kCacheDirBytes = 520;  // 260 units, terminator included
const uint32_t kOrderEntries = 64;    // 32-bit city identifiers
const uint32_t kMaxCityIndex = kOrderEntries - 1;

static const Unit kEmptyText[] = SB_TEXT("");

// The own key's values in the order they are read and written back, with the
// first start's values.
const SettingDefinition kSettingDefinitions[kSettingCount] = {
    {SB_TEXT("UseCelsius"), kSettingFlag, &Settings::UseCelsius, 0, 0, 1, 0},
    {SB_TEXT("S2PFix"), kSettingFlag, &Settings::S2PFix, 0, 0, 0, 0},
    {SB_TEXT("AutoUpdate"), kSettingFlag, &Settings::AutoUpdate, 0, 0, 0, 0},
    {SB_TEXT("ExclusiveConnect"), kSettingFlag, &Settings::ExclusiveConnect, 0, 0, 0, 0},
    {SB_TEXT("ShowDewPoint"), kSettingFlag, &Settings::ShowDewPoint, 0, 0, 1, 0},
    {SB_TEXT("ShowWind"), kSettingFlag, &Settings::ShowWind, 0, 0, 1, 0},
    {SB_TEXT("ShowPressure"), kSettingFlag, &Settings::ShowPressure, 0, 0, 0, 0},
    {SB_TEXT("ShowIcon"), kSettingFlag, &Settings::ShowIcon, 0, 0, 1, 0},
    {SB_TEXT("AutoConnect"), kSettingFlag, &Settings::AutoConnect, 0, 0, 0, 0},
    {SB_TEXT("Log"), kSettingFlag, &Settings::Log, 0, 0, 0, 0},
    {SB_TEXT("UpdateDelay"), kSettingNumber, 0, &Settings::UpdateDelay, 0, 30, 0},
    {SB_TEXT("ShowWindChill"), kSettingFlag, &Settings::ShowWindChill, 0, 0, 1, 0},
    {SB_TEXT("ShowLastUpdateTime"), kSettingFlag, &Settings::ShowLastUpdateTime, 0, 0, 0, 0},
    {SB_TEXT("ShowObservationTime"), kSettingFlag, &Settings::ShowObservationTime, 0, 0, 0, 0},
    {SB_TEXT("ShowHumidity"), kSettingFlag, &Settings::ShowHumidity, 0, 0, 1, 0},
    {SB_TEXT("wwpPath"), kSettingText, 0, 0, &Settings::wwpPath, 0, kEmptyText},
};

uint32_t SettingNumber(const Settings* settings, const SettingDefinition* definition)
{
    if (definition->kind == kSettingFlag)
        return settings->*definition->flag;
    if (definition->kind == kSettingNumber)
        return static_cast<uint32_t>(settings->*definition->number);
    return 0;
}

void SetSettingNumber(Settings* settings, const SettingDefinition* definition, uint32_t number)
{
    if (definition->kind == kSettingFlag)
        settings->*definition->flag = number != 0 ? 1 : 0;
    else if (definition->kind == kSettingNumber)
        settings->*definition->number = static_cast<int32_t>(number);
}

void DefaultSettings(Settings* settings)
{
    for (uint32_t i = 0; i < kSettingCount; ++i) {
        const SettingDefinition* definition = &kSettingDefinitions[i];
        if (definition->kind == kSettingText)
            TextCopy(settings->*definition->text, kWallpaperPathCapacity, definition->defaultText);
        else
            SetSettingNumber(settings, definition, definition->defaultNumber);
    }
}

void ResetWeatherApplicationSettings()
{
    TextFormat(CacheFolder, kCacheFolderCapacity, kCacheFolderAfterBackslash, kDefaultCacheDir);
    CurrentCityId = 0;
}

void ResetSettings()
{
    DefaultSettings(&gSettings);
    ResetWeatherApplicationSettings();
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

// One value as settings holds it, in its type.
static bool WriteSetting(PlatKey key, const Settings* settings, const SettingDefinition* definition)
{
    if (definition->kind != kSettingText)
        return PlatRegWriteDword(key, definition->name, SettingNumber(settings, definition));
    const Unit* text = settings->*definition->text;
    const uint32_t bytes = (TextLength(text) + 1) * static_cast<uint32_t>(sizeof(Unit));
    return PlatRegWriteString(key, definition->name, text, bytes);
}

void ReadOwnSettings(Settings* settings, bool writeBack)
{
    PlatKey key = writeBack ? PlatRegCreateKey(kOwnKey) : PlatRegOpenKey(kOwnKey);
    if (key == 0)
        return;
    for (uint32_t i = 0; i < kSettingCount; ++i) {
        const SettingDefinition* definition = &kSettingDefinitions[i];
        bool read = false;
        if (definition->kind == kSettingText) {
            // Read aside first, so that a failed read cannot disturb the text held.
            Unit text[kWallpaperPathCapacity];
            read = ReadText(key, definition->name, text, kWallpaperPathCapacity);
            if (read)
                TextCopy(settings->*definition->text, kWallpaperPathCapacity, text);
        } else {
            uint32_t number = 0;
            read = ReadNumber(key, definition->name, &number);
            if (read)
                SetSettingNumber(settings, definition, number);
        }
        if (!read && writeBack)
            WriteSetting(key, settings, definition);
    }
    PlatRegCloseKey(key);
}

bool WriteOwnSettings(const Settings* settings)
{
    PlatKey key = PlatRegCreateKey(kOwnKey);
    if (key == 0)
        return false;
    bool written = true;
    for (uint32_t i = 0; i < kSettingCount && written; ++i)
        written = WriteSetting(key, settings, &kSettingDefinitions[i]);
    PlatRegCloseKey(key);
    return written;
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

bool LoadWeatherApplicationSettings()
{
    uint32_t cityIndex = 0;
    PlatKey key = PlatRegOpenKey(kWeatherSettingsKey);
    if (key != 0) {
        Unit cacheDir[kCacheDirBytes / sizeof(Unit)];
        if (ReadText(key, kCacheDirValue, cacheDir, kCacheDirBytes / sizeof(Unit)))
            TakeCacheDir(cacheDir);
        if (!ReadNumber(key, kCurrentCityIndexValue, &cityIndex))
            cityIndex = 0;
        PlatRegCloseKey(key);
    }

    key = PlatRegOpenKey(kWeatherCitiesKey);
    if (key == 0)
        return false;
    if (cityIndex > kMaxCityIndex)
        cityIndex = 0;
    unsigned char order[kOrderEntries * 4];
    uint32_t size = sizeof order;
    // An Order too short to hold the entry leaves CurrentCityId as it was.
    const bool cityRead = PlatRegReadValue(key, kOrderValue, order, &size) && (cityIndex + 1) * 4 <= size;
    if (cityRead) {
        const unsigned char* entry = order + cityIndex * 4;
        CurrentCityId =
            static_cast<int32_t>(static_cast<uint32_t>(entry[0]) | static_cast<uint32_t>(entry[1]) << 8 |
                                 static_cast<uint32_t>(entry[2]) << 16 | static_cast<uint32_t>(entry[3]) << 24);
    }
    PlatRegCloseKey(key);
    return cityRead;
}

void LoadSettings()
{
    ReadOwnSettings(&gSettings, true);
    LoadWeatherApplicationSettings();
}
