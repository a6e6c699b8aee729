// The tags of a current-conditions file that the program reads (the core's
// table), with their meaning and unit, and the rewrite of such a file, by the
// core's tag-line rule, that keeps the tags that were not named.
#ifndef SKYBRIDGE_TOOLS_DEVICE_WEATHER_TAGS_H
#define SKYBRIDGE_TOOLS_DEVICE_WEATHER_TAGS_H

#include <string>
#include <vector>

#include "tools/device/weather_cache.h"

namespace device_tool {

struct ProgramTag {
    enum ReadWhen { kCelsius, kFahrenheit, kAlways };
    std::string name;
    ReadWhen readWhen;    // by the setting UseCelsius
    const char* meaning;  // what the program takes it for
    const char* unit;     // as the program reads it
    bool numeric;         // read as a whole number (TextToLong), else as text
};
// The core's tags (cache/conditions.h) in its order, each with its meaning.
const std::vector<ProgramTag>& ProgramTags();
// nullptr when the program does not read a tag of that name (names compare with case).
const ProgramTag* FindProgramTag(const std::string& name);
std::vector<std::string> ProgramTagNames();
// Whether the program reads the tag with UseCelsius as given.
bool ReadsTag(const ProgramTag& tag, bool useCelsius);

// The conditions file's text with each named tag's value set where it stands
// (on every line that holds it, the rest of the line kept) and the named tags
// that it lacks added at the end, in their order; a tag named twice takes the
// later value. Lines end in CR LF. Where the tool parts from the program's
// reader: a tag line without its closing "<" gets one, and an empty value is
// written as given.
std::string MergeConditions(const std::string& existingText, const std::vector<WeatherTag>& named);

}  // namespace device_tool

#endif
