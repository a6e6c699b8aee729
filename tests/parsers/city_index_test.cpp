// The city cache index's parser: index lines matched field by field (the
// identifier counted from the end) and the walk over the lines, in memory.
#include <gtest/gtest.h>

#include <string>

#include "cache/city_cache.h"
#include "tests/support/utf16_text.h"

namespace {

struct Lookup {
    bool found;
    std::string fileName;
    std::string url;
};

Lookup FindIn(const std::string& indexUtf8, int32_t cityId)
{
    std::u16string text = U16(indexUtf8);
    CityCacheEntry entry;
    bool found = FindCityInIndex(&text[0], cityId, &entry);
    return {found, U8(entry.fileName), U8(entry.url)};
}

struct IndexCase {
    const char* name;
    std::string index;
    int32_t cityId;
    bool found;
    const char* fileName;
    const char* url;
};

// A failing row is named, not dumped byte by byte.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class IndexWalkTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IndexWalkTest, FindsTheCityLine)
{
    const IndexCase& c = GetParam();
    Lookup result = FindIn(c.index, c.cityId);
    EXPECT_EQ(result.found, c.found);
    if (c.found) {
        EXPECT_EQ(result.fileName, c.fileName);
        EXPECT_EQ(result.url, c.url);
    }
}

const std::string kLongName(259, 'n');
const std::string kTooLongName(260, 'n');
const std::string kLongUrl(2047, 'u');
const std::string kTooLongUrl(2048, 'u');

INSTANTIATE_TEST_SUITE_P(
    Lines, IndexWalkTest,
    ::testing::Values(IndexCase{"FourBars", "A|B|7|X|U", 7, true, "A", "U"},
                      IndexCase{"FiveBarsIdentifierThirdFromEnd", "A|B|E|7|X|U", 7, true, "A", "U"},
                      IndexCase{"FiveBarsIdentifierNotSecond", "A|7|E|8|X|U", 7, false, "", ""},
                      IndexCase{"ThreeBarsNever", "A|7|X|U", 7, false, "", ""},
                      IndexCase{"ThreeBarsIdentifierFirst", "7|7|7|7", 7, false, "", ""},
                      IndexCase{"EmptyMiddleFields", "A||7||U", 7, true, "A", "U"},
                      IndexCase{"OtherCity", "A|B|8|X|U", 7, false, "", ""},
                      IndexCase{"FirstMatchWins", "A|B|7|X|U1\r\nB|B|7|X|U2", 7, true, "A", "U1"},
                      IndexCase{"LaterLineFound", "A|B|8|X|U1\r\nB|B|7|X|U2", 7, true, "B", "U2"},
                      IndexCase{"EmptyUrlStopsTheWalk", "A|B|7|X|\r\nB|B|7|X|U2", 7, false, "", ""},
                      IndexCase{"IdentifierBlankThenDigits", "A|B| 7|X|U", 7, true, "A", "U"},
                      IndexCase{"IdentifierDigitsThenLetters", "A|B|7abc|X|U", 7, true, "A", "U"},
                      IndexCase{"IdentifierNoDigitsIsZero", "A|B|abc|X|U", 0, true, "A", "U"},
                      IndexCase{"IdentifierNoDigitsNotSeven", "A|B|abc|X|U", 7, false, "", ""},
                      IndexCase{"IdentifierNegative", "A|B|-12|X|U", -12, true, "A", "U"},
                      IndexCase{"LeadingSpacesSkipped", "   A|B|7|X|U", 7, true, "A", "U"},
                      IndexCase{"InnerAndTrailingSpacesKept", "  A b |B|7|X| U ", 7, true, "A b ", " U "},
                      IndexCase{"LeadingTabIsNoPlainName", "\tA|B|7|X|U", 7, false, "", ""},
                      IndexCase{"CrLfEnds", "X|B|1|X|V\r\nA|B|7|X|U\r\n", 7, true, "A", "U"},
                      IndexCase{"LfEnds", "X|B|1|X|V\nA|B|7|X|U\n", 7, true, "A", "U"},
                      IndexCase{"CrEnds", "X|B|1|X|V\rA|B|7|X|U\r", 7, true, "A", "U"},
                      IndexCase{"BlankLinesBetween", "X|B|1|X|V\r\n\r\n\n\r\r\nA|B|7|X|U", 7, true, "A", "U"},
                      IndexCase{"OnlyMarkSpace", " ", 0, false, "", ""}, IndexCase{"EmptyText", "", 0, false, "", ""},
                      // A file name must stay inside the cache folder; such lines do not match
                      // and the walk goes on.
                      IndexCase{"BackslashInName", "..\\evil|B|7|X|U\r\nA|B|7|X|V", 7, true, "A", "V"},
                      IndexCase{"SlashInName", "a/b|B|7|X|U", 7, false, "", ""},
                      IndexCase{"DriveInName", "C:x|B|7|X|U", 7, false, "", ""},
                      IndexCase{"DotName", ".|B|7|X|U", 7, false, "", ""},
                      IndexCase{"DotDotName", "..|B|7|X|U", 7, false, "", ""},
                      IndexCase{"DotDotBlankName", ".. |B|7|X|U", 7, false, "", ""},
                      IndexCase{"WildcardName", "*|B|7|X|U", 7, false, "", ""},
                      IndexCase{"EmptyName", "|B|7|X|U", 7, false, "", ""},
                      IndexCase{"DotsInsideNameAllowed", "a..b.xml|B|7|X|U", 7, true, "a..b.xml", "U"},
                      // Fields too long for the entry do not match either.
                      IndexCase{"LongestName", kLongName + "|B|7|X|U", 7, true, kLongName.c_str(), "U"},
                      IndexCase{"NameTooLong", kTooLongName + "|B|7|X|U", 7, false, "", ""},
                      IndexCase{"LongestUrl", "A|B|7|X|" + kLongUrl, 7, true, "A", kLongUrl.c_str()},
                      IndexCase{"UrlTooLong", "A|B|7|X|" + kTooLongUrl + "\nB|B|7|X|V", 7, true, "B", "V"}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

TEST(IndexLineTest, IdentifierComparedAsThirtyTwoBitNumber)
{
    CityCacheEntry entry;
    // Saturates like the device's 32-bit long.
    std::u16string line = U16("A|B|99999999999|X|U");
    EXPECT_TRUE(ParseIndexLine(line.c_str(), 2147483647, &entry));
}

}  // namespace
