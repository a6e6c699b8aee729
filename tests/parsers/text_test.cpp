// The bounded text helpers: what they write, and that a cut is reported and
// still leaves a terminated text within the buffer.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/support/utf16_text.h"

namespace {

TEST(TextFormat, FormatsTheConversionsTheProgramUses)
{
    struct Case {
        const char16_t* format;
        int32_t number;
        const char* expected;
    } cases[] = {
        {u"%02d.%02d", 5, "05.05"}, {u"%04d", 2010, "2010"}, {u"%d", -2147483647 - 1, "-2147483648"},
        {u"%03d", -7, "-07"},       {u"100%%", 0, "100%"},   {u"%d секунд", 900, "900 секунд"},
        {u"%u", -1, "4294967295"},  {u"%q", 1, "%q"},
    };
    for (const Case& c : cases) {
        Unit buffer[64];
        EXPECT_TRUE(TextFormat(buffer, 64, c.format, c.number, c.number));
        EXPECT_EQ(U8(buffer), c.expected) << U8(c.format);
    }
    Unit buffer[64];
    EXPECT_TRUE(TextFormat(buffer, 64, u"%s\\%s.tmp", u"\\Cache", u"city7.xml"));
    EXPECT_EQ(U8(buffer), "\\Cache\\city7.xml.tmp");
}

TEST(TextFormat, CutsAtTheCapacityAndSaysSo)
{
    Unit buffer[8];
    EXPECT_FALSE(TextFormat(buffer, 8, u"%s-%d", u"abcdef", 42));
    EXPECT_EQ(U8(buffer), "abcdef-");
    // A field far wider than the buffer stops at its end at once.
    EXPECT_FALSE(TextFormat(buffer, 8, u"%4294967295d", 5));
    EXPECT_EQ(U8(buffer), "0000000");
    EXPECT_FALSE(TextFormat(buffer, 0, u"x"));
}

TEST(TextCopyAndAppend, StayWithinTheBuffer)
{
    Unit buffer[6];
    EXPECT_TRUE(TextCopy(buffer, 6, u"abcde"));
    EXPECT_FALSE(TextAppend(buffer, 6, u"f"));
    EXPECT_EQ(U8(buffer), "abcde");
    EXPECT_FALSE(TextCopy(buffer, 6, u"abcdefgh"));
    EXPECT_EQ(U8(buffer), "abcde");
    EXPECT_TRUE(TextCopyCount(buffer, 6, u"abcdefgh", 3));
    EXPECT_EQ(U8(buffer), "abc");
}

TEST(TextToLong, ReadsTheLeadingNumberAndSaturates)
{
    struct Case {
        const char16_t* text;
        int32_t expected;
    } cases[] = {
        {u"  -3.5", -3},
        {u"12abc", 12},
        {u"abc", 0},
        {u"   ", 0},
        {u"+7", 7},
        {u"\t 9", 9},
        {u"2147483647", 2147483647},
        {u"2147483648", 2147483647},
        {u"-2147483649", -2147483647 - 1},
        {u"99999999999999999999", 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToLong(c.text), c.expected) << U8(c.text);
}

}  // namespace
