// The weather application's cache as its stand-in writes it: the index
// "index.dat" and one current-conditions file per city with one
// "<tag>value</tag>" line per item, read by the core's own rules.
#ifndef SKYBRIDGE_TOOLS_DEVICE_WEATHER_CACHE_H
#define SKYBRIDGE_TOOLS_DEVICE_WEATHER_CACHE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace device_tool {

typedef std::pair<std::string, std::string> WeatherTag;  // name, value

// The file name of the index line for cityId, found by the program's own
// index rule (FindCityInIndex: the first line whose identifier, third field
// from the end, is cityId and whose file name stays in the cache folder).
bool FindIndexFileName(const std::string& indexText, uint32_t cityId, std::string* fileName);

// The index line that the stand-in adds for a city, without its line end.
std::string IndexLineFor(uint32_t cityId);

// A line of a conditions file, cut by the core's line rule (CutLine), and its
// parts by the core's tag-line rule (FindTagLineParts), in UTF-8.
struct ConditionsLine {
    std::string text;     // the line without its end
    bool tagged = false;  // it opens as "<name>"; the parts below are set
    std::string head;     // the line up to and with the ">" after the name
    std::string name;
    std::string value;    // up to the next "<", else to the line's end
    bool closed = false;  // the value ends in a "<"
    std::string rest;     // from that "<" on
};
std::vector<ConditionsLine> ConditionsLines(const std::string& text);

// One "<TAG>VALUE</TAG>" line per pair, CR LF ended.
std::string ConditionsText(const std::vector<WeatherTag>& tags);
// The tag lines of a conditions file, as written by ConditionsText or the
// weather application: each with its closing "<". Where the tool parts from
// the program's reader: a tag with an empty value is listed too.
std::vector<WeatherTag> ConditionsTags(const std::string& text);

// "TAG=VALUE" as a pair; false when there is no "=" or no tag name, or the
// pair cannot stand on one tag line.
bool ParseTagArgument(const std::string& argument, WeatherTag* tag);

}  // namespace device_tool

#endif
