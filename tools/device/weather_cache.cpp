// Index lines and conditions files of the weather stand-in, as pure text.
#include "tools/device/weather_cache.h"

#include "tools/device/text_convert.h"

namespace device_tool {

static const char kCurrentWeatherFolder[] = "CurrentWeather";
static const char kIndexUrlBase[] = "http://weather.example/";

std::string CacheFolderOf(const std::string& cacheDir)
{
    if (!cacheDir.empty() && cacheDir.back() == '\\')
        return cacheDir + kCurrentWeatherFolder;
    return cacheDir + "\\" + kCurrentWeatherFolder;
}

// The device's text-to-long: leading blanks, an optional sign, decimal digits.
static uint32_t TextToNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    uint32_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        number = number * 10 + static_cast<uint32_t>(text[i] - '0');
    return negative ? 0u - number : number;
}

bool FindIndexFileName(const std::string& indexText, uint32_t cityId, std::string* fileName)
{
    for (std::string line : SplitLines(indexText)) {
        line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
        size_t firstBar = line.find('|');
        if (firstBar == std::string::npos)
            continue;
        std::string rest = line.substr(firstBar + 1);
        size_t urlBar = rest.rfind('|');
        if (urlBar == std::string::npos || urlBar == 0)
            continue;
        size_t unusedBar = rest.rfind('|', urlBar - 1);
        if (unusedBar == std::string::npos || unusedBar == 0)
            continue;
        size_t idBar = rest.rfind('|', unusedBar - 1);
        if (idBar == std::string::npos)
            continue;
        if (TextToNumber(rest.substr(idBar + 1, unusedBar - idBar - 1)) == cityId) {
            *fileName = line.substr(0, firstBar);
            return true;
        }
    }
    return false;
}

std::string IndexLineFor(uint32_t cityId)
{
    std::string id = std::to_string(cityId);
    std::string file = "city" + id + ".xml";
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
        size_t close = line.find('>', open + 2);
        if (close == std::string::npos)
            continue;
        size_t end = line.find('<', close + 1);
        if (end == std::string::npos)
            continue;
        tags.push_back(WeatherTag(line.substr(open + 1, close - open - 1), line.substr(close + 1, end - close - 1)));
    }
    return tags;
}

bool ParseTagArgument(const std::string& argument, WeatherTag* tag)
{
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
