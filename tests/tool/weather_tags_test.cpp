// The weather stand-in's table of the tags the program reads (the core's, with
// a meaning and unit for each), checked against the core's reader, and its rewrite of a conditions file that keeps the
// tags it was not given.
#include <gtest/gtest.h>

#include <cstring>

#include "cache/conditions.h"
#include "tests/support/test_device.h"
#include "tools/device/weather_tags.h"

namespace {

using device_tool::MergeConditions;
using device_tool::ProgramTag;
using device_tool::ProgramTags;

// Whether the core takes anything from a file that holds only this tag.
bool CoreReads(const std::string& tag, bool useCelsius)
{
    std::u16string text = U16("<" + tag + ">42</" + tag + ">\r\n");
    CurrentConditions conditions;
    ResetConditions(&conditions);
    CurrentConditions before = conditions;
    ParseConditions(&text[0], useCelsius, &conditions);
    return memcmp(&conditions, &before, sizeof conditions) != 0;
}

TEST(WeatherTagsTest, TheTableIsWhatTheCoreReads)
{
    for (const ProgramTag& tag : ProgramTags()) {
        for (bool useCelsius : {true, false}) {
            EXPECT_EQ(CoreReads(tag.name, useCelsius), device_tool::ReadsTag(tag, useCelsius))
                << tag.name << " with UseCelsius " << useCelsius;
        }
    }
    for (const char* name : {"temp", "Temp_c", "condition", "sky_icon ", "observation"}) {
        EXPECT_FALSE(CoreReads(name, true)) << name;
        EXPECT_EQ(device_tool::FindProgramTag(name), nullptr) << name;
    }
    // Every tag that the core reads has its meaning and unit.
    for (const ProgramTag& tag : ProgramTags()) {
        EXPECT_STRNE(tag.meaning, "") << tag.name;
        EXPECT_STRNE(tag.unit, "") << tag.name;
    }
    EXPECT_NE(device_tool::FindProgramTag("observation_time"), nullptr);
}

TEST(WeatherTagsTest, MergeKeepsWhatIsNotNamed)
{
    struct Case {
        const char* name;
        std::string existing;
        std::vector<device_tool::WeatherTag> named;
        std::string merged;
    } cases[] = {
        {"a new file", "", {{"temp_c", "-5"}, {"sky_icon", "9"}}, "<temp_c>-5</temp_c>\r\n<sky_icon>9</sky_icon>\r\n"},
        {"set in place, the others kept, new ones last",
         "<temp_c>-5</temp_c>\r\n<sky_icon>9</sky_icon>\r\n<observation_time>20240101 1000</observation_time>\r\n",
         {{"wind_mps", "4"}, {"sky_icon", "5"}},
         "<temp_c>-5</temp_c>\r\n<sky_icon>5</sky_icon>\r\n<observation_time>20240101 1000</observation_time>\r\n"
         "<wind_mps>4</wind_mps>\r\n"},
        {"the rest of a line and other lines stay",
         "<?xml version=\"1.0\"?>\n<current>\n  <temp_c>1</temp_c><temp_f>34</temp_f>\n</current>\n",
         {{"temp_c", "2"}},
         "<?xml version=\"1.0\"?>\r\n<current>\r\n  <temp_c>2</temp_c><temp_f>34</temp_f>\r\n</current>\r\n"},
        {"every line of a tag, the later value of a tag named twice",
         "<temp_c>1</temp_c>\r\n<temp_c>3</temp_c>\r\n",
         {{"temp_c", "7"}, {"temp_c", "8"}},
         "<temp_c>8</temp_c>\r\n<temp_c>8</temp_c>\r\n"},
        {"a line without its closing tag gets one", "<temp_c>1\r\n", {{"temp_c", "2"}}, "<temp_c>2</temp_c>\r\n"},
        {"an empty value", "<temp_c>1</temp_c>\r\n", {{"temp_c", ""}}, "<temp_c></temp_c>\r\n"},
        {"a tab before the tag is no tag line",
         "\t<temp_c>1</temp_c>\r\n",
         {{"temp_c", "2"}},
         "\t<temp_c>1</temp_c>\r\n<temp_c>2</temp_c>\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MergeConditions(c.existing, c.named), c.merged) << c.name;
}

}  // namespace
