// Reading the current city's current-conditions file: a line-oriented scan for
// one "<tag>value</tag>" per line, not a markup parser. Temperatures are taken
// in the unit the user chose; tags of the other unit are ignored.
#include "cache/conditions.h"

#include "cache/text_file.h"
#include "log/event_log.h"
#include "log/log_texts.h"
#include "platform/text.h"
#include "schedule/wakeup.h"
#include "settings/settings.h"

static const int64_t kReadRetrySeconds = 60;

static const Unit kTagOpen = '<';
static const Unit kTagClose = '>';
static const Unit kSpace = ' ';

static const ConditionsTag kConditionsTags[] = {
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
    {SB_TEXT("observation_time"), kAnyUnit, 0},
};
static const uint32_t kConditionsTagCount = sizeof(kConditionsTags) / sizeof(kConditionsTags[0]);

uint32_t ConditionsTagCount() { return kConditionsTagCount; }

const ConditionsTag* ConditionsTagAt(uint32_t index) { return &kConditionsTags[index]; }

const ConditionsTag* FindConditionsTag(const Unit* name)
{
    for (uint32_t i = 0; i < kConditionsTagCount; ++i) {
        if (TextEqual(name, kConditionsTags[i].name))
            return &kConditionsTags[i];
    }
    return 0;
}

bool TagApplies(const ConditionsTag* tag, bool useCelsius)
{
    return tag->unit == kAnyUnit || (tag->unit == kCelsiusOnly) == useCelsius;
}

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

bool FindTagLineParts(const Unit* line, TagLineParts* parts)
{
    while (*line == kSpace)
        ++line;
    if (*line != kTagOpen || line[1] == 0)
        return false;
    const Unit* name = line + 1;
    // The name is at least one unit long, so the ">" is looked for after its first.
    const Unit* nameEnd = TextFind(name + 1, kTagClose);
    if (nameEnd == 0)
        return false;
    parts->name = name;
    parts->nameEnd = nameEnd;
    parts->valueEnd = TextFind(nameEnd + 1, kTagOpen);
    return true;
}

bool ReadTagLine(Unit* line, Unit** name, Unit** value)
{
    TagLineParts parts;
    if (!FindTagLineParts(line, &parts) || parts.valueEnd == 0 || parts.valueEnd == parts.nameEnd + 1)
        return false;
    Unit* nameEnd = const_cast<Unit*>(parts.nameEnd);
    Unit* valueEnd = const_cast<Unit*>(parts.valueEnd);
    *nameEnd = 0;
    *valueEnd = 0;
    *name = const_cast<Unit*>(parts.name);
    *value = nameEnd + 1;
    return true;
}

static void StoreTag(const Unit* name, const Unit* value, bool useCelsius, CurrentConditions* conditions)
{
    const ConditionsTag* tag = FindConditionsTag(name);
    if (tag == 0 || !TagApplies(tag, useCelsius))
        return;
    if (tag->field != 0) {
        conditions->*tag->field = TextToLong(value);
        return;
    }
    // A value too long for the field could never be a valid observation time;
    // it is passed over like an empty one rather than stored cut.
    if (TextLength(value) < kObservationTimeCapacity)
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
        if (FindConditionsTag(name) != 0)
            return true;
    }
    return false;
}

bool ReadCurrentConditions(const Unit* path, CurrentConditions* conditions)
{
    LogMessage(kLogReadingCache);
    ResetConditions(conditions);
    Unit* text = LoadTextFile(path);
    if (text == 0) {
        LogMessage(kLogCacheReadFailed);
        ScheduleRunIn(kReadRetrySeconds);
        return false;
    }
    ParseConditions(text, gSettings.UseCelsius != 0, conditions);
    FreeTextFile(text);
    return true;
}
