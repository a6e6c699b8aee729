// The README's table of sky icons and icon codes, read back and held against
// the program's own SkyIconTable, so that the table a user reads cannot drift.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lockscreen/weather_line.h"

namespace {

// Finds the table in the README by this exact header line, reads its rows into a map from sky icon
// to icon code, and strikes out each entry that SkyIconTable accounts for. A program icon without
// an entry fails, and so does any entry left at the end, so the two tables must cover the same
// icons.
const char kTableHeader[] = "| sky icon | icon code | sky icon | icon code | sky icon | icon code |";

// The row must not be empty, or substr throws; the caller passes only rows that begin with a bar.
// The closing bar adds no cell: "| 1 | 2 |" gives "1" and "2".
std::vector<std::string> TableCells(const std::string& row)
{
    std::vector<std::string> cells;
    std::stringstream stream(row.substr(1));  // past the leading bar
    std::string cell;
    while (std::getline(stream, cell, '|')) {
        const size_t first = cell.find_first_not_of(' ');
        cells.push_back(first == std::string::npos ? std::string()
                                                   : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
    }
    return cells;
}

// The limit of three digits keeps std::stoi from overflowing.
bool IsNumber(const std::string& text)
{
    return !text.empty() && text.size() < 4 && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(ReadmeSkyIconTable, IsTheProgramsTable)
{
    const std::filesystem::path readme =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
    std::ifstream file(readme);
    ASSERT_TRUE(file) << "cannot read " << readme;

    std::string line;
    bool found = false;
    while (!found && std::getline(file, line))
        found = line == kTableHeader;
    ASSERT_TRUE(found) << readme << " has no line \"" << kTableHeader << "\"";
    ASSERT_TRUE(std::getline(file, line) && line.rfind("|---", 0) == 0) << "the table's header has no rule under it";

    std::map<int, int> codes;  // sky icon -> icon code, as the README gives them
    // The first line that does not begin with a bar ends the table.
    while (std::getline(file, line) && line.rfind("|", 0) == 0) {
        const std::vector<std::string> cells = TableCells(line);
        ASSERT_EQ(cells.size(), 6u) << "row \"" << line << "\"";
        for (size_t pair = 0; pair < cells.size(); pair += 2) {
            const std::string& sky = cells[pair];
            const std::string& code = cells[pair + 1];
            // Blank pairs may pad a row to six cells; a pair with just one blank cell fails the
            // number check.
            if (sky.empty() && code.empty())
                continue;
            ASSERT_TRUE(IsNumber(sky) && IsNumber(code)) << "row \"" << line << "\"";
            EXPECT_TRUE(codes.emplace(std::stoi(sky), std::stoi(code)).second) << "sky icon " << sky << " twice";
        }
    }

    for (uint32_t sky = 0; sky < kSkyIconCount; ++sky) {
        const std::map<int, int>::const_iterator entry = codes.find(static_cast<int>(sky));
        if (entry == codes.end()) {
            ADD_FAILURE() << "the README's table lacks sky icon " << sky;
            continue;
        }
        EXPECT_EQ(entry->second, SkyIconTable[sky]) << "sky icon " << sky;
        // Striking out matched icons leaves only those the program does not know.
        codes.erase(entry);
    }
    EXPECT_TRUE(codes.empty()) << "the README's table names sky icons outside 0.." << kSkyIconCount - 1;
}

}  // namespace
