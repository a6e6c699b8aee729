// The program's tags, and rewriting a conditions file line by line with the
// tag-line rule the program reads by (the core's FindTagLineParts).
#include "tools/device/weather_tags.h"

#include "cache/conditions.h"
#include "platform/linux/device.h"
#include "tools/device/weather_cache.h"

namespace device_tool {

namespace {

// What the program takes each of the core's tags for; the core's table says
// which tags there are and when they are read.
struct TagDescription {
    const char* name;
    const char* meaning;
    const char* unit;
};
const TagDescription kTagDescriptions[] = {
    {"temp_c", "air temperature", "°C"},
    {"dewpoint_c", "dew point", "°C"},
    {"windchill_c", "wind chill temperature", "°C"},
    {"temp_f", "air temperature", "°F"},
    {"dewpoint_f", "dew point", "°F"},
    {"windchill_f", "wind chill temperature", "°F"},
    {"wind_mps", "wind speed", "m/s"},
    {"pressure_mm", "air pressure, shown as given (0: none)", "mm Hg, no unit shown"},
    {"relative_humidity", "relative humidity", "%"},
    {"sky_icon", "the weather application's sky icon, 0 to 30: icon and wallpaper", "number"},
    {"observation_time", "when the conditions were observed: next update, time shown", "UTC, \"YYYYMMDD HHMM\""},
};

ProgramTag FromCore(const ConditionsTag& core)
{
    ProgramTag tag{device::ToUtf8(core.name), ProgramTag::kAlways, "", "", core.field != nullptr};
    if (core.unit == kCelsiusOnly)
        tag.readWhen = ProgramTag::kCelsius;
    else if (core.unit == kFahrenheitOnly)
        tag.readWhen = ProgramTag::kFahrenheit;
    for (const TagDescription& description : kTagDescriptions) {
        if (tag.name == description.name) {
            tag.meaning = description.meaning;
            tag.unit = description.unit;
        }
    }
    return tag;
}

}  // namespace

const std::vector<ProgramTag>& ProgramTags()
{
    static const std::vector<ProgramTag> tags = [] {
        std::vector<ProgramTag> all;
        for (uint32_t i = 0; i < ConditionsTagCount(); ++i)
            all.push_back(FromCore(*ConditionsTagAt(i)));
        return all;
    }();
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
    for (const ConditionsLine& line : ConditionsLines(existingText)) {
        std::string written = line.text;
        for (size_t i = 0; line.tagged && i < tags.size(); ++i) {
            if (tags[i].first != line.name)
                continue;
            written = line.head + tags[i].second + (line.closed ? line.rest : "</" + line.name + ">");
            placed[i] = true;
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
