// Index lines and conditions files of the weather stand-in, as pure text.
#include "tools/device/weather_cache.h"

#include "cache/city_cache.h"
#include "platform/linux/device.h"
#include "tools/device/text_convert.h"

namespace device_tool {

// Builds and reads the text of the weather cache without touching any file. FindIndexFileName
// looks up a city's file in the index and IndexLineFor makes a line that this lookup can find.
// ConditionsText writes tag lines, ConditionsTags reads them back, and ParseTagArgument accepts
// only pairs whose name and value keep to one line.
static const char kCurrentWeatherFolder[] = "CurrentWeather";
static const char kIndexUrlBase[] = "http://weather.example/";

std::string CacheFolderOf(const std::string& cacheDir)
{
    if (!cacheDir.empty() && cacheDir.back() == '\\')
        return cacheDir + kCurrentWeatherFolder;
    return cacheDir + "\\" + kCurrentWeatherFolder;
}

bool FindIndexFileName(const std::string& indexText, uint32_t cityId, std::string* fileName)
{
    // The program's own rule, on the text as the program holds it: UTF-16
    // with a terminator, cut into lines in place.
    std::u16string text = device::ToUtf16(indexText);
    // The index rule gets a bare pointer, so the end of the text must be marked; this also makes
    // &text[0] valid for an empty index.
    text.push_back(u'\0');
    CityCacheEntry entry;
    FindCityInIndex(&text[0], static_cast<int32_t>(cityId), &entry);
    if (entry.fileName[0] == 0)
        return false;  // no line of the city (a line without URL still names its file)
    *fileName = device::ToUtf8(entry.fileName);
    return true;
}

std::string IndexLineFor(uint32_t cityId)
{
    std::string id = std::to_string(cityId);
    std::string file = "city" + id + ".xml";
    // The identifier has to stay third from the end, as the lookup counts fields from there: for
    // city 7 the last three fields are 7, 0 and the URL.
    return file + "|City " + id + "|" + id + "|0|" + kIndexUrlBase + file;
}

std::string ConditionsText(const std::vector<WeatherTag>& tags)
{
    std::string text;
    for (const WeatherTag& tag : tags)
        text += "<" + tag.first + ">" + tag.second + "</" + tag.first + ">\r\n";
    return text;
}

std::vector<WeatherTag> ConditionsTags(const std::string& text)
{
    std::vector<WeatherTag> tags;
    for (const std::string& line : SplitLines(text)) {
        size_t open = line.find_first_not_of(' ');
        if (open == std::string::npos || line[open] != '<')
            continue;
        // Starting two past the "<" demands a name of at least one character. In "<a>5</a>" open
        // is 0, close 2 and end 4, which gives "a" and "5".
        size_t close = line.find('>', open + 2);
        if (close == std::string::npos)
            continue;
        // The value ends at the next "<"; the name in the closing tag is not compared.
        size_t end = line.find('<', close + 1);
        if (end == std::string::npos)
            continue;
        tags.push_back(WeatherTag(line.substr(open + 1, close - open - 1), line.substr(close + 1, end - close - 1)));
    }
    return tags;
}

bool ParseTagArgument(const std::string& argument, WeatherTag* tag)
{
    // The first "=" divides the pair, so a value may hold more of them: "a=b=c" is "a" with "b=c".
    size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    std::string name = argument.substr(0, equals);
    std::string value = argument.substr(equals + 1);
    if (name.find_first_of("<>\r\n ") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
        return false;
    *tag = WeatherTag(name, value);
    return true;
}

}  // namespace device_tool
