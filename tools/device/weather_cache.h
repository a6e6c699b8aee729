// The weather application's cache as its stand-in writes it: the cache folder
// named by "Cache Dir", the index "index.dat" and one current-conditions file
// per city with one "<tag>value</tag>" line per item.
#ifndef SKYBRIDGE_TOOLS_DEVICE_WEATHER_CACHE_H
#define SKYBRIDGE_TOOLS_DEVICE_WEATHER_CACHE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace device_tool {

typedef std::pair<std::string, std::string> WeatherTag;  // name, value

// The cache folder for a "Cache Dir" value: it and "CurrentWeather", with one
// backslash between them.
std::string CacheFolderOf(const std::string& cacheDir);

// The file name of the index line for cityId, found by the program's own
// index rule (FindCityInIndex: the first line whose identifier, third field
// from the end, is cityId and whose file name stays in the cache folder).
bool FindIndexFileName(const std::string& indexText, uint32_t cityId, std::string* fileName);

// The index line that the stand-in adds for a city, without its line end.
std::string IndexLineFor(uint32_t cityId);

// One "<TAG>VALUE</TAG>" line per pair, CR LF ended.
std::string ConditionsText(const std::vector<WeatherTag>& tags);
// The tag lines of a conditions file, as written by ConditionsText or the
// weather application.
std::vector<WeatherTag> ConditionsTags(const std::string& text);

// "TAG=VALUE" as a pair; false when there is no "=" or no tag name, or the
// pair cannot stand on one tag line.
bool ParseTagArgument(const std::string& argument, WeatherTag* tag);

}  // namespace device_tool

#endif
