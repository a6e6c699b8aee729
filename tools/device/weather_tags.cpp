// The program's tags, and rewriting a conditions file line by line with the
// tag rule the program reads by: after leading blanks "<", a name up to the
// next ">" (a name has at least one character), the value up to the next "<".
#include "tools/device/weather_tags.h"

#include "tools/device/text_convert.h"

namespace device_tool {

const std::vector<ProgramTag>& ProgramTags()
{
    static const std::vector<ProgramTag> tags = {
        {"temp_c", ProgramTag::kCelsius, "air temperature", "°C", true},
        {"dewpoint_c", ProgramTag::kCelsius, "dew point", "°C", true},
        {"windchill_c", ProgramTag::kCelsius, "wind chill temperature", "°C", true},
        {"temp_f", ProgramTag::kFahrenheit, "air temperature", "°F", true},
        {"dewpoint_f", ProgramTag::kFahrenheit, "dew point", "°F", true},
        {"windchill_f", ProgramTag::kFahrenheit, "wind chill temperature", "°F", true},
        {"wind_mps", ProgramTag::kAlways, "wind speed", "m/s", true},
        {"pressure_mm", ProgramTag::kAlways, "air pressure, shown as given (0: none)", "mm Hg, no unit shown", true},
        {"relative_humidity", ProgramTag::kAlways, "relative humidity", "%", true},
        {"sky_icon", ProgramTag::kAlways, "the weather application's sky icon, 0 to 30: icon and wallpaper", "number",
         true},
        {"observation_time", ProgramTag::kAlways, "when the conditions were observed: next update, time shown",
         "UTC, \"YYYYMMDD HHMM\"", false},
    };
    return tags;
}

const ProgramTag* FindProgramTag(const std::string& name)
{
    for (const ProgramTag& tag : ProgramTags()) {
        if (name == tag.name)
            return &tag;
    }
    return nullptr;
}

std::vector<std::string> ProgramTagNames()
{
    std::vector<std::string> names;
    for (const ProgramTag& tag : ProgramTags())
        names.push_back(tag.name);
    return names;
}

bool ReadsTag(const ProgramTag& tag, bool useCelsius)
{
    return tag.readWhen == ProgramTag::kAlways || (tag.readWhen == ProgramTag::kCelsius) == useCelsius;
}

namespace {

// Where a tag line's name and value lie; false for a line without a tag name.
struct TagLine {
    size_t nameStart;
    size_t nameEnd;   // the ">"
    size_t valueEnd;  // the "<" after the value, or npos
};

bool FindTagLine(const std::string& line, TagLine* tag)
{
    size_t open = line.find_first_not_of(' ');
    if (open == std::string::npos || line[open] != '<' || open + 1 >= line.size())
        return false;
    size_t close = line.find('>', open + 2);
    if (close == std::string::npos)
        return false;
    *tag = TagLine{open + 1, close, line.find('<', close + 1)};
    return true;
}

}  // namespace

std::string MergeConditions(const std::string& existingText, const std::vector<WeatherTag>& named)
{
    std::vector<WeatherTag> tags;  // each name once, with its last value
    for (const WeatherTag& tag : named) {
        bool seen = false;
        for (WeatherTag& kept : tags) {
            if (kept.first == tag.first) {
                kept.second = tag.second;
                seen = true;
            }
        }
        if (!seen)
            tags.push_back(tag);
    }
    std::vector<bool> placed(tags.size(), false);
    std::string text;
    for (const std::string& line : SplitLines(existingText)) {
        std::string written = line;
        TagLine where;
        if (FindTagLine(line, &where)) {
            std::string name = line.substr(where.nameStart, where.nameEnd - where.nameStart);
            for (size_t i = 0; i < tags.size(); ++i) {
                if (tags[i].first != name)
                    continue;
                std::string rest =
                    where.valueEnd == std::string::npos ? "</" + name + ">" : line.substr(where.valueEnd);
                written = line.substr(0, where.nameEnd + 1) + tags[i].second + rest;
                placed[i] = true;
            }
        }
        text += written + "\r\n";
    }
    std::vector<WeatherTag> added;
    for (size_t i = 0; i < tags.size(); ++i) {
        if (!placed[i])
            added.push_back(tags[i]);
    }
    return text + ConditionsText(added);
}

}  // namespace device_tool
