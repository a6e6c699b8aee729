// The device tool's reading of what a person types: the cause named for a time
// it cannot take, and the word suggested for a misspelt one.
#include <gtest/gtest.h>

#include "tools/device/device_time.h"
#include "tools/device/local_time_check.h"
#include "tools/device/suggest.h"

namespace {

TEST(LocalTimeCheckTest, EachRefusalNamesItsCause)
{
    struct Case {
        const char* text;
        const char* cause;  // "" when the time is taken
    } cases[] = {
        {"2026-02-28 10:00:00", ""},
        {"2028-02-29 23:59:59", ""},
        {"1970-01-01 00:00:00", ""},
        {"9999-12-31 23:59:59", ""},
        {"2026-02-30 10:00:00", "30 February does not exist (February 2026 has 28 days)"},
        {"2027-02-29 10:00:00", "29 February 2027 does not exist (2027 is not a leap year)"},
        {"2100-02-29 10:00:00", "29 February 2100 does not exist"},
        {"2026-04-31 10:00:00", "31 April does not exist (April has 30 days)"},
        {"2026-04-00 10:00:00", "0 April does not exist"},
        {"2026-13-01 10:00:00", "there is no month 13"},
        {"2026-00-01 10:00:00", "there is no month 0"},
        {"2026-01-01 24:00:00", "there is no hour 24"},
        {"2026-01-01 23:60:00", "there is no minute 60"},
        {"2026-01-01 23:59:60", "there is no second 60"},
        {"1969-12-31 23:59:59", "cannot be set before 1970"},
        {"2026-1-01 10:00:00", "not a time of the form"},
        {"2026-01-01T10:00:00", "not a time of the form"},
        {"now", "not a time of the form"},
        {"", "not a time of the form"},
    };
    for (const Case& c : cases) {
        std::string problem = device_tool::LocalTimeProblem(c.text);
        struct tm fields;
        EXPECT_EQ(problem.empty(), device_tool::ParseLocalTime(c.text, &fields)) << c.text;
        if (*c.cause == 0) {
            EXPECT_EQ(problem, "") << c.text;
            EXPECT_EQ(device_tool::FormatLocalTime(fields), c.text) << "each field is read from its place";
        } else {
            EXPECT_NE(problem.find(c.cause), std::string::npos) << c.text << ": " << problem;
            EXPECT_NE(problem.find(c.text), std::string::npos) << "the text itself is named: " << problem;
        }
    }
}

TEST(SuggestTest, TheClosestWordWithinAFewSlips)
{
    const std::vector<std::string> commands = {"reg",  "log",    "lockscreen", "runat", "clock",   "tz",
                                               "boot", "window", "acp",        "net",   "weather", "help"};
    struct Case {
        const char* typed;
        const char* suggested;
    } cases[] = {
        {"wether", "weather"},
        {"waether", "weather"},
        {"lokcscreen", "lockscreen"},
        {"clok", "clock"},
        {"rg", "reg"},
        {"nte", "net"},
        {"windwo", "window"},
        {"Weather", "weather"},
        {"xyz", ""},
        {"weatherstation", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device_tool::ClosestWord(c.typed, commands), c.suggested) << c.typed;
    EXPECT_EQ(device_tool::UnknownWordText("command", "wether", commands),
              "command \"wether\" (did you mean \"weather\"?)");
    EXPECT_EQ(device_tool::UnknownWordText("command", "xyz", commands), "command \"xyz\"");
}

}  // namespace
