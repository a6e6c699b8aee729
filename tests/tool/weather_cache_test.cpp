// The weather stand-in's index lookup: it finds the file that the program
// itself would read for a city, by the program's own index rule.
#include <gtest/gtest.h>

#include <string>

#include "tools/device/weather_cache.h"

namespace {

using device_tool::FindIndexFileName;

struct IndexCase {
    const char* what;
    std::string index;
    uint32_t city;
    const char* fileName;  // nullptr: no line of the city
};

TEST(WeatherCacheIndex, FindsTheFileTheProgramReads)
{
    const IndexCase cases[] = {
        {"the stand-in's own line", "city7.xml|City 7|7|0|http://weather.example/city7.xml\r\n", 7, "city7.xml"},
        {"identifier counted from the end, leading blanks", "  moscow.txt|Moscow|x|42|0|http://w.example/42\r\n", 42,
         "moscow.txt"},
        {"the first line of the city wins", "a.xml|A|5|0|u\nb.xml|B|5|0|u\n", 5, "a.xml"},
        {"lone CR line ends", "a.xml|A|1|0|u\rb.xml|B|2|0|u", 2, "b.xml"},
        {"a line without URL still names the file", "c.xml|C|3|0|\r\n", 3, "c.xml"},
        {"UTF-8 file names", "\xd0\x93\xd0\xbe\xd1\x80\xd0\xbe\xd0\xb4.xml|x|9|0|u\r\n", 9,
         "\xd0\x93\xd0\xbe\xd1\x80\xd0\xbe\xd0\xb4.xml"},
        {"no such city", "a.xml|A|1|0|u\r\n", 2, nullptr},
        {"too few fields", "a.xml|1|0|u\r\n", 1, nullptr},
        // Names the program refuses, because they would lead out of the cache folder.
        {"a parent folder", "..\\..\\registry.db|A|1|0|u\r\n", 1, nullptr},
        {"a path", "sub\\a.xml|A|1|0|u\r\n", 1, nullptr},
        {"dots only", "..|A|1|0|u\r\n", 1, nullptr},
        {"a drive", "C:a.xml|A|1|0|u\r\n", 1, nullptr},
        {"a name too long for the program", std::string(300, 'n') + "|A|1|0|u\r\n", 1, nullptr},
    };
    for (const IndexCase& c : cases) {
        std::string fileName = "untouched";
        bool found = FindIndexFileName(c.index, c.city, &fileName);
        EXPECT_EQ(found, c.fileName != nullptr) << c.what;
        EXPECT_EQ(fileName, c.fileName ? c.fileName : "untouched") << c.what;
    }
}

}  // namespace
