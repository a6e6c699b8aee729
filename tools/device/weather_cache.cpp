// Index lines and conditions files of the weather stand-in, as pure text.
#include "tools/device/weather_cache.h"

#include "cache/city_cache.h"
#include "cache/conditions.h"
#include "cache/text_file.h"
#include "platform/linux/device.h"
#include "platform/text.h"
#include "tools/device/text_convert.h"

namespace device_tool {

static const char kIndexUrlBase[] = "http://weather.example/";

std::vector<ConditionsLine> ConditionsLines(const std::string& text)
{
    // As the program holds the text: UTF-16 with a terminator, cut in place.
    std::u16string units = device::ToUtf16(text);
    units.push_back(u'\0');
    std::vector<ConditionsLine> lines;
    for (Unit* cursor = &units[0]; *cursor != 0;) {
        const Unit* start = cursor;
        cursor = CutLine(cursor);
        ConditionsLine line;
        line.text = device::ToUtf8(start);
        TagLineParts parts;
        if (FindTagLineParts(start, &parts)) {
            const Unit* valueStart = parts.nameEnd + 1;
            const Unit* valueEnd = parts.valueEnd ? parts.valueEnd : valueStart + TextLength(valueStart);
            line.tagged = true;
            line.head = device::ToUtf8(std::u16string(start, valueStart));
            line.name = device::ToUtf8(std::u16string(parts.name, parts.nameEnd));
            line.value = device::ToUtf8(std::u16string(valueStart, valueEnd));
            line.closed = parts.valueEnd != nullptr;
            line.rest = device::ToUtf8(valueEnd);
        }
        lines.push_back(line);
    }
    return lines;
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
    for (const ConditionsLine& line : ConditionsLines(text)) {
        if (line.tagged && line.closed)
            tags.push_back(WeatherTag(line.name, line.value));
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
