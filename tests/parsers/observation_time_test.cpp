// The observation time's parser: the form of the text and the calendar fields
// it gives, over text in memory.
#include <gtest/gtest.h>

#include <string>

#include "schedule/next_update.h"
#include "tests/support/utf16_text.h"

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    ObservationTimeForm form;
    int year, month, day, hour, minute;
};

// A failing row is named, not dumped byte by byte.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ObservationTimeTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ObservationTimeTest, ReadsTheForm)
{
    const ParseCase& c = GetParam();
    PlatTime utc = {0, 0, 3, 0, 0, 0, 7, 7};
    ASSERT_EQ(ParseObservationTime(U16(c.text).c_str(), &utc), c.form);
    if (c.form != kObservationParsed)
        return;
    EXPECT_EQ(utc.year, c.year);
    EXPECT_EQ(utc.month, c.month);
    EXPECT_EQ(utc.day, c.day);
    EXPECT_EQ(utc.hour, c.hour);
    EXPECT_EQ(utc.minute, c.minute);
    EXPECT_EQ(utc.second, 0);
    EXPECT_EQ(utc.millisecond, 0);
    EXPECT_EQ(utc.dayOfWeek, 3) << "left to the caller";
}

const ObservationTimeForm kMissing = kObservationMissing;
const ObservationTimeForm kMalformed = kObservationMalformed;
const ObservationTimeForm kParsed = kObservationParsed;

INSTANTIATE_TEST_SUITE_P(
    Texts, ObservationTimeTest,
    ::testing::Values(ParseCase{"Afternoon", "20100305 1430", kParsed, 2010, 3, 5, 14, 30},
                      ParseCase{"LateEvening", "20100305 2330", kParsed, 2010, 3, 5, 23, 30},
                      ParseCase{"MinutesCarryIntoTheHour", "20100305 0975", kParsed, 2010, 3, 5, 10, 15},
                      ParseCase{"CharactersNotExamined", "20100305 ab30", kParsed, 2010, 3, 5, 0, 30},
                      ParseCase{"BlankInsideTimePart", "20100305 14 3", kParsed, 2010, 3, 5, 14, 3},
                      ParseCase{"LeapDay", "20080229 1200", kParsed, 2008, 2, 29, 12, 0},
                      ParseCase{"Empty", "", kMissing, 0, 0, 0, 0, 0},
                      ParseCase{"NoSpace", "201003051430", kMissing, 0, 0, 0, 0, 0},
                      ParseCase{"DateOnly", "20100305", kMissing, 0, 0, 0, 0, 0},
                      ParseCase{"TimePartFiveCharacters", "20100305 14:30", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"TimePartTrailingBlank", "20100305 1430 ", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"DatePartSevenCharacters", "2010035 1430", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"DatePartNineCharacters", "201003055 1430", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"LeadingSpace", " 20100305 1430", kMalformed, 0, 0, 0, 0, 0},
                      // Right lengths, but no real date and time.
                      ParseCase{"MonthThirteen", "20101305 1430", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"MonthZero", "20100005 1430", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"DayZero", "20100300 1430", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"FebruaryThirtieth", "20100230 1430", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"NoLeapDay", "20100229 1200", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"HourTwentyFour", "20100305 2400", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"CarryToHourTwentyFour", "20100305 2399", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"LettersForDate", "abcdefgh 1430", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"LetterCutsTheDate", "2010030x 1430", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"NegativeDate", "-0100305 1430", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"NegativeTime", "20100305 -130", kMalformed, 0, 0, 0, 0, 0},
                      ParseCase{"YearBeforeFileTimes", "16000305 1430", kMalformed, 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

}  // namespace
