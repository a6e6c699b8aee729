// The run mode is chosen by the whole command line, exactly.
#include <gtest/gtest.h>

#include "app/skybridge_main.h"
#include "tests/support/test_device.h"

// A different case, a missing last letter or one blank too many, before or after the keyword, is
// enough to lose scheduled mode, and so is an empty command line.
TEST(CommandLine, OnlyTheExactKeywordSelectsScheduledMode)
{
    struct Case {
        const char* commandLine;
        bool scheduled;
    } cases[] = {
        {"AppRunAtTime", true},
        {"apprunattime", false},
        {"AppRunAtTime ", false},
        {"AppRunAtTime x", false},
        {"", false},
        {"AppRunAtTim", false},
        {" AppRunAtTime", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsScheduledCommandLine(U16(c.commandLine).c_str()), c.scheduled) << '"' << c.commandLine << '"';
}
