// Reading the current city's current-conditions file: one <tag>value</tag>
// per line, temperatures in the unit the user chose.
#ifndef SKYBRIDGE_CACHE_CONDITIONS_H
#define SKYBRIDGE_CACHE_CONDITIONS_H

#include "platform/platform.h"

const int32_t kAbsent = 10000000;  // a numeric field that was not read
const uint32_t kObservationTimeCapacity = 260;

struct CurrentConditions {
    int32_t temperature;                             // °C or °F by UseCelsius; kAbsent
    int32_t dewPoint;                                // same unit; kAbsent
    int32_t windChill;                               // same unit; kAbsent
    int32_t windSpeed;                               // m/s; kAbsent
    int32_t pressure;                                // as "pressure_mm" gives it; 0 = not read
    int32_t humidity;                                // percent; kAbsent
    int32_t skyIcon;                                 // the weather application's icon number; kAbsent
    Unit observationTime[kObservationTimeCapacity];  // "observation_time" as read; empty
};

// The tags the reader knows, and whether it takes them by the unit chosen.
enum TagUnit { kAnyUnit, kCelsiusOnly, kFahrenheitOnly };
struct ConditionsTag {
    const Unit* name;
    TagUnit unit;
    int32_t CurrentConditions::*field;  // a whole number (TextToLong); 0: the text observationTime
};
uint32_t ConditionsTagCount();
const ConditionsTag* ConditionsTagAt(uint32_t index);      // index < ConditionsTagCount()
const ConditionsTag* FindConditionsTag(const Unit* name);  // 0 when the reader does not know the name
// Whether the reader takes the tag with UseCelsius as given.
bool TagApplies(const ConditionsTag* tag, bool useCelsius);

// Every field at its value before reading: kAbsent, pressure 0, empty text.
void ResetConditions(CurrentConditions* conditions);

// Where the parts of a tag line lie: after leading blanks "<", a name of at
// least one unit up to the next ">", the value up to the next "<".
struct TagLineParts {
    const Unit* name;
    const Unit* nameEnd;   // the ">"
    const Unit* valueEnd;  // the "<" after the value; 0 when the line has none
};
// True when line (cut at its end) opens as a tag line, "<name>", whatever
// follows; ReadTagLine further asks for a value and its closing "<".
bool FindTagLineParts(const Unit* line, TagLineParts* parts);

// One line, already cut at its line end: after leading blanks, "<name>value<...".
// True for a tag line; the name and the value are then cut in place (zero units
// over the ">" and the "<" that bound the value). A line that ends after "<",
// lacks the ">" or the closing "<", or has an empty value holds no tag.
bool ReadTagLine(Unit* line, Unit** name, Unit** value);

// Walks the text line by line (CR, LF or CR LF), cutting it in place, and
// stores the known tags of the chosen unit; the last one read wins. Fields
// without a tag keep their values.
void ParseConditions(Unit* text, bool useCelsius, CurrentConditions* conditions);

// True when a line of the text is a tag line (as ReadTagLine) whose name the
// reader knows, in either unit. Cuts the text in place as ParseConditions does.
bool HoldsKnownTag(Unit* text);

// Logs "Чтение кэша..."; on a load failure logs, asks for a start in 60 s and fails.
bool ReadCurrentConditions(const Unit* path, CurrentConditions* conditions);

#endif
