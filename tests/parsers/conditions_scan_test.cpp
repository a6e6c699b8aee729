// The current conditions reader's parsers: the tag line reader and the scan
// of a whole file in the chosen unit, over text in memory.
#include <gtest/gtest.h>

#include <string>

#include "cache/conditions.h"
#include "tests/support/utf16_text.h"
#include "tests/support/weather_files.h"

namespace {

struct TagCase {
    const char* name;
    const char* line;
    bool isTag;
    const char* tagName;
    const char* tagValue;
};

// A failing row is named, not dumped byte by byte.
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class TagLineTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagLineTest, ReadsOneTagPerLine)
{
    const TagCase& c = GetParam();
    std::u16string line = U16(c.line);
    Unit* name = 0;
    Unit* value = 0;
    ASSERT_EQ(ReadTagLine(&line[0], &name, &value), c.isTag);
    if (c.isTag) {
        EXPECT_EQ(U8(name), c.tagName);
        EXPECT_EQ(U8(value), c.tagValue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TagLineTest,
    ::testing::Values(TagCase{"Plain", "<temp_c>-5</temp_c>", true, "temp_c", "-5"},
                      TagCase{"LeadingSpaces", "   <temp_c>-5</temp_c>", true, "temp_c", "-5"},
                      TagCase{"LeadingTab", "\t<temp_c>-5</temp_c>", false, "", ""},
                      TagCase{"NoClosingTagNeeded", "<temp_c>-5<", true, "temp_c", "-5"},
                      TagCase{"NoClosingLessThan", "<temp_c>-5", false, "", ""},
                      TagCase{"NoGreaterThan", "<temp_c", false, "", ""}, TagCase{"LoneLessThan", "<", false, "", ""},
                      TagCase{"EmptyValue", "<temp_c></temp_c>", false, "", ""},
                      TagCase{"NameAtLeastOneUnit", "<>>v<", true, ">", "v"},
                      TagCase{"EmptyNameNeverFound", "<>v<", false, "", ""},
                      TagCase{"Attributes", "<temp_c unit=\"x\">-5</temp_c>", true, "temp_c unit=\"x\"", "-5"},
                      TagCase{"SecondTagIgnored", "<temp_c>-5</temp_c><temp_f>23</temp_f>", true, "temp_c", "-5"},
                      TagCase{"SpacesKeptInValue", "<v>  12 </v>", true, "v", "  12 "},
                      TagCase{"TextBeforeTag", "x<temp_c>-5</temp_c>", false, "", ""}),
    [](const ::testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

CurrentConditions Parse(const std::string& utf8, bool useCelsius = true)
{
    std::u16string text = U16(utf8);
    CurrentConditions conditions;
    ResetConditions(&conditions);
    ParseConditions(&text[0], useCelsius, &conditions);
    return conditions;
}

TEST(ConditionsScanTest, ReadsEveryFieldInTheChosenUnit)
{
    CurrentConditions celsius = Parse(kTypicalConditionsFile, true);
    EXPECT_EQ(celsius.temperature, -5);
    EXPECT_EQ(celsius.dewPoint, -7);
    EXPECT_EQ(celsius.windChill, -9);
    EXPECT_EQ(celsius.windSpeed, 3);
    EXPECT_EQ(celsius.pressure, 745);
    EXPECT_EQ(celsius.humidity, 80);
    EXPECT_EQ(celsius.skyIcon, 9);
    EXPECT_EQ(U8(celsius.observationTime), "20100305 1430");

    CurrentConditions fahrenheit = Parse(kTypicalConditionsFile, false);
    EXPECT_EQ(fahrenheit.temperature, 23);
    EXPECT_EQ(fahrenheit.dewPoint, 19);
    EXPECT_EQ(fahrenheit.windChill, 16);
    EXPECT_EQ(fahrenheit.windSpeed, 3);
}

TEST(ConditionsScanTest, NothingReadKeepsTheValuesBeforeReading)
{
    CurrentConditions c = Parse("no tags\r\n<unknown>1</unknown>\r\n");
    EXPECT_EQ(c.temperature, kAbsent);
    EXPECT_EQ(c.dewPoint, kAbsent);
    EXPECT_EQ(c.windChill, kAbsent);
    EXPECT_EQ(c.windSpeed, kAbsent);
    EXPECT_EQ(c.pressure, 0);
    EXPECT_EQ(c.humidity, kAbsent);
    EXPECT_EQ(c.skyIcon, kAbsent);
    EXPECT_EQ(U8(c.observationTime), "");
}

struct ValueCase {
    const char* name;
    const char* file;
    int32_t temperature;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class TemperatureValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TemperatureValueTest, ConvertsLikeTheDevice)
{
    EXPECT_EQ(Parse(GetParam().file).temperature, GetParam().temperature);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TemperatureValueTest,
    ::testing::Values(ValueCase{"Fraction", "<temp_c>-3.5</temp_c>", -3},
                      ValueCase{"DigitsThenLetters", "<temp_c>12abc</temp_c>", 12},
                      ValueCase{"LettersOnlyReadAsZero", "<temp_c>abc</temp_c>", 0},
                      ValueCase{"SpacesOnlyReadAsZero", "<temp_c>   </temp_c>", 0},
                      ValueCase{"LeadingBlanksAndSign", "<temp_c>  +4</temp_c>", 4},
                      ValueCase{"AbsentValueItself", "<temp_c>10000000</temp_c>", kAbsent},
                      ValueCase{"OtherUnitOnly", "<temp_f>23</temp_f>", kAbsent},
                      ValueCase{"AttributesMatchNoTag", "<temp_c unit=\"C\">4</temp_c>", kAbsent},
                      ValueCase{"NameWithOtherCase", "<Temp_C>4</Temp_C>", kAbsent},
                      ValueCase{"LastOneWins", "<temp_c>1</temp_c>\n<temp_c>2</temp_c>", 2},
                      ValueCase{"EmptyValueKeepsEarlier", "<temp_c>1</temp_c>\n<temp_c></temp_c>", 1},
                      ValueCase{"SecondTagOnLineIgnored", "<sky_icon>1</sky_icon><temp_c>4</temp_c>", kAbsent},
                      ValueCase{"TabBeforeTag", "\t<temp_c>4</temp_c>", kAbsent},
                      ValueCase{"LoneLessThanLastLine", "<temp_c>4</temp_c>\r\n<", 4},
                      ValueCase{"ValueEndsAtLineEnd", "<temp_c>4\r\n</temp_c>", kAbsent},
                      ValueCase{"LoneCrLineEnds", "<sky_icon>1</sky_icon>\r<temp_c>4</temp_c>\r", 4}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(ConditionsScanTest, PressureReadAsZeroIsNoPressure)
{
    EXPECT_EQ(Parse("<pressure_mm>none</pressure_mm>").pressure, 0);
}

TEST(ConditionsScanTest, ObservationTimeCopiedExactly)
{
    EXPECT_EQ(U8(Parse("<observation_time> 20100305  1430 x</observation_time>").observationTime), " 20100305  1430 x");
    // The longest that fits is kept; a longer one is passed over like an empty
    // value and leaves the field as it was.
    std::string longest(259, '1');
    EXPECT_EQ(U8(Parse("<observation_time>" + longest + "<").observationTime), longest);
    EXPECT_EQ(U8(Parse("<observation_time>20100305 1430<\n<observation_time>" + longest + "1<").observationTime),
              "20100305 1430");
}

}  // namespace
