// The lock screen's weather line: the head with icon code and temperature, then
// the wind, humidity, pressure and time pieces the user asked for, written to
// S2U2's "UserWeather" value, after which the wallpaper follows the icon.
#include "lockscreen/weather_line.h"

#include "lockscreen/wallpaper.h"
#include "log/event_log.h"
#include "log/log_texts.h"
#include "platform/text.h"
#include "settings/registry_names.h"
#include "settings/settings.h"

static const Unit kHeadWithIconFormat[] = SB_TEXT("C|%d|%d");
static const Unit kHeadWithoutIconFormat[] = SB_TEXT("C|-1|%d");
static const Unit kHeadNotAvailable[] = SB_TEXT("C|-1|N/A");
static const Unit kCelsiusText[] = SB_TEXT("°C");
static const Unit kFahrenheitText[] = SB_TEXT("°F");
static const Unit kGroupOpen[] = SB_TEXT(" [ ");
static const Unit kGroupClose[] = SB_TEXT(" ]");
static const Unit kWindSpeedFormat[] = SB_TEXT("%d m/s");
static const Unit kWindSeparator[] = SB_TEXT(" , ");
static const Unit kNumberFormat[] = SB_TEXT("%d");
static const Unit kHumidityFormat[] = SB_TEXT(" %d%%");
static const Unit kPressureFormat[] = SB_TEXT(" %d");
static const Unit kClockFormat[] = SB_TEXT(" %02d:%02d");

static const uint32_t kPieceCapacity = 32;  // the longest piece is " [ " with a number and a unit

const int32_t SkyIconTable[kSkyIconCount] = {
    0,  36, 32, 30, 28, 26, 34, 11, 12, 5,  6,  16, 18, 38, 39, 37,
    44, 31, 33, 29, 26, 9,  12, 5,  6,  16, 18, 38, 45, 47, 46,
};

int32_t IconCodeFor(int32_t skyIcon)
{
    // One unsigned comparison: negative numbers fall outside as well.
    if (static_cast<uint32_t>(skyIcon) < kSkyIconCount)
        return SkyIconTable[skyIcon];
    return 0;
}

static void AppendNumber(Unit* line, const Unit* format, int32_t value)
{
    Unit piece[kPieceCapacity];
    TextFormat(piece, kPieceCapacity, format, value);
    TextAppend(line, kWeatherLineCapacity, piece);
}

static void AppendClock(Unit* line, uint32_t hour, uint32_t minute)
{
    Unit piece[kPieceCapacity];
    TextFormat(piece, kPieceCapacity, kClockFormat, static_cast<int32_t>(hour), static_cast<int32_t>(minute));
    TextAppend(line, kWeatherLineCapacity, piece);
}

void ComposeWeatherLine(const CurrentConditions* conditions, const PlatFileTime* lastCacheWriteTime,
                        const PlatTime* localObservationTime, Unit* line, int32_t* iconCode)
{
    const Unit* unitText = gSettings.UseCelsius ? kCelsiusText : kFahrenheitText;
    line[0] = 0;
    *iconCode = 0;

    if (conditions->temperature == kAbsent || conditions->skyIcon == kAbsent) {
        TextCopy(line, kWeatherLineCapacity, kHeadNotAvailable);
    } else {
        *iconCode = IconCodeFor(conditions->skyIcon);
        if (gSettings.ShowIcon)
            TextFormat(line, kWeatherLineCapacity, kHeadWithIconFormat, *iconCode, conditions->temperature);
        else
            TextFormat(line, kWeatherLineCapacity, kHeadWithoutIconFormat, conditions->temperature);
    }
    TextAppend(line, kWeatherLineCapacity, unitText);

    const bool showWindSpeed = gSettings.ShowWind && conditions->windSpeed != kAbsent;
    const bool showWindChill = gSettings.ShowWindChill && conditions->windChill != kAbsent;
    if (showWindSpeed || showWindChill) {
        TextAppend(line, kWeatherLineCapacity, kGroupOpen);
        if (showWindSpeed)
            AppendNumber(line, kWindSpeedFormat, conditions->windSpeed);
        if (showWindChill) {
            if (showWindSpeed)
                TextAppend(line, kWeatherLineCapacity, kWindSeparator);
            AppendNumber(line, kNumberFormat, conditions->windChill);
            TextAppend(line, kWeatherLineCapacity, unitText);
        }
        TextAppend(line, kWeatherLineCapacity, kGroupClose);
    }

    if (gSettings.ShowHumidity && conditions->humidity != kAbsent) {
        AppendNumber(line, kHumidityFormat, conditions->humidity);
        if (gSettings.ShowDewPoint && conditions->dewPoint != kAbsent) {
            TextAppend(line, kWeatherLineCapacity, kGroupOpen);
            AppendNumber(line, kNumberFormat, conditions->dewPoint);
            TextAppend(line, kWeatherLineCapacity, unitText);
            TextAppend(line, kWeatherLineCapacity, kGroupClose);
        }
    }

    if (gSettings.ShowPressure && conditions->pressure != 0)
        AppendNumber(line, kPressureFormat, conditions->pressure);

    if (gSettings.ShowLastUpdateTime) {
        PlatTime written = {0, 0, 0, 0, 0, 0, 0, 0};
        PlatFileTimeToTime(lastCacheWriteTime, &written);
        AppendClock(line, written.hour, written.minute);
    }

    if (gSettings.ShowObservationTime && localObservationTime != 0)
        AppendClock(line, localObservationTime->hour, localObservationTime->minute);
}

void PublishWeatherLine(const Unit* line, const CurrentConditions* conditions)
{
    PlatKey key = PlatRegOpenKey(kLockScreenKey);
    if (key == 0) {
        LogMessage(kLogLockScreenKeyMissing);
        return;
    }
    const uint32_t bytes = (TextLength(line) + 1) * static_cast<uint32_t>(sizeof(Unit));
    LogMessage(PlatRegWriteString(key, kUserWeatherValue, line, bytes) ? kLogPublished : kLogPublishFailed);
    ChooseWallpaper(key, conditions);
    PlatRegCloseKey(key);
}
