// Reading the current city's current-conditions file: a line-oriented scan for
// one "<tag>value</tag>" per line, not a markup parser. Temperatures are taken
// in the unit the user chose; tags of the other unit are ignored.
#include "cache/conditions.h"

#include "cache/text_file.h"
#include "log/event_log.h"
#include "platform/text.h"
#include "schedule/wakeup.h"
#include "settings/settings.h"

static const Unit kReadingCache[] = SB_TEXT("Чтение кэша...");
static const Unit kReadFailed[] = SB_TEXT("Не удалось считать кэш, завершение обновления");
static const int64_t kReadRetrySeconds = 60;

static const Unit kTagOpen = '<';
static const Unit kTagClose = '>';
static const Unit kSpace = ' ';

enum TagUnit { kAnyUnit, kCelsiusOnly, kFahrenheitOnly };

struct NumericTag {
    const Unit* name;
    TagUnit unit;
    int32_t CurrentConditions::*field;
};

static const NumericTag kNumericTags[] = {
    {SB_TEXT("temp_c"), kCelsiusOnly, &CurrentConditions::temperature},
    {SB_TEXT("dewpoint_c"), kCelsiusOnly, &CurrentConditions::dewPoint},
    {SB_TEXT("windchill_c"), kCelsiusOnly, &CurrentConditions::windChill},
    {SB_TEXT("temp_f"), kFahrenheitOnly, &CurrentConditions::temperature},
    {SB_TEXT("dewpoint_f"), kFahrenheitOnly, &CurrentConditions::dewPoint},
    {SB_TEXT("windchill_f"), kFahrenheitOnly, &CurrentConditions::windChill},
    {SB_TEXT("wind_mps"), kAnyUnit, &CurrentConditions::windSpeed},
    {SB_TEXT("pressure_mm"), kAnyUnit, &CurrentConditions::pressure},
    {SB_TEXT("relative_humidity"), kAnyUnit, &CurrentConditions::humidity},
    {SB_TEXT("sky_icon"), kAnyUnit, &CurrentConditions::skyIcon},
};
static const Unit kObservationTimeTag[] = SB_TEXT("observation_time");

void ResetConditions(CurrentConditions* conditions)
{
    conditions->temperature = kAbsent;
    conditions->dewPoint = kAbsent;
    conditions->windChill = kAbsent;
    conditions->windSpeed = kAbsent;
    conditions->pressure = 0;
    conditions->humidity = kAbsent;
    conditions->skyIcon = kAbsent;
    conditions->observationTime[0] = 0;
}

bool ReadTagLine(Unit* line, Unit** name, Unit** value)
{
    while (*line == kSpace)
        ++line;
    if (*line != kTagOpen || line[1] == 0)
        return false;
    Unit* tagName = line + 1;
    // The name is at least one unit long, so the ">" is looked for after its first.
    Unit* nameEnd = const_cast<Unit*>(TextFind(tagName + 1, kTagClose));
    if (nameEnd == 0)
        return false;
    Unit* tagValue = nameEnd + 1;
    Unit* valueEnd = const_cast<Unit*>(TextFind(tagValue, kTagOpen));
    if (valueEnd == 0 || valueEnd == tagValue)
        return false;
    *nameEnd = 0;
    *valueEnd = 0;
    *name = tagName;
    *value = tagValue;
    return true;
}

static bool TagApplies(TagUnit unit, bool useCelsius)
{
    return unit == kAnyUnit || (unit == kCelsiusOnly) == useCelsius;
}

// The numeric tag of that name, of either unit; 0 when there is none.
static const NumericTag* FindNumericTag(const Unit* name)
{
    const uint32_t tagCount = sizeof(kNumericTags) / sizeof(kNumericTags[0]);
    for (uint32_t i = 0; i < tagCount; ++i) {
        if (TextEqual(name, kNumericTags[i].name))
            return &kNumericTags[i];
    }
    return 0;
}

static void StoreTag(const Unit* name, const Unit* value, bool useCelsius, CurrentConditions* conditions)
{
    const NumericTag* tag = FindNumericTag(name);
    if (tag != 0) {
        if (TagApplies(tag->unit, useCelsius))
            conditions->*tag->field = TextToLong(value);
        return;
    }
    // A value too long for the field could never be a valid observation time;
    // it is passed over like an empty one rather than stored cut.
    if (TextEqual(name, kObservationTimeTag) && TextLength(value) < kObservationTimeCapacity)
        TextCopy(conditions->observationTime, kObservationTimeCapacity, value);
}

// Cuts the lines from *cursor on up to the next tag line and moves *cursor
// past it; false, with *cursor at the terminator, when no tag line is left.
static bool NextTagLine(Unit** cursor, Unit** name, Unit** value)
{
    while (**cursor != 0) {
        Unit* line = *cursor;
        *cursor = CutLine(line);
        if (ReadTagLine(line, name, value))
            return true;
    }
    return false;
}

void ParseConditions(Unit* text, bool useCelsius, CurrentConditions* conditions)
{
    Unit* cursor = text;
    Unit* name = 0;
    Unit* value = 0;
    while (NextTagLine(&cursor, &name, &value))
        StoreTag(name, value, useCelsius, conditions);
}

bool HoldsKnownTag(Unit* text)
{
    Unit* cursor = text;
    Unit* name = 0;
    Unit* value = 0;
    while (NextTagLine(&cursor, &name, &value)) {
        if (FindNumericTag(name) != 0 || TextEqual(name, kObservationTimeTag))
            return true;
    }
    return false;
}

bool ReadCurrentConditions(const Unit* path, CurrentConditions* conditions)
{
    LogMessage(kReadingCache);
    ResetConditions(conditions);
    Unit* text = LoadTextFile(path);
    if (text == 0) {
        LogMessage(kReadFailed);
        ScheduleRunIn(kReadRetrySeconds);
        return false;
    }
    ParseConditions(text, gSettings.UseCelsius != 0, conditions);
    FreeTextFile(text);
    return true;
}
