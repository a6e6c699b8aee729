// Test support: the repository's own sources, for tests that check a table of
// the device tool against what the core really holds (log texts, tags).
#ifndef SKYBRIDGE_TESTS_SUPPORT_SOURCE_TREE_H
#define SKYBRIDGE_TESTS_SUPPORT_SOURCE_TREE_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The repository's top folder (the one that holds README.md).
std::filesystem::path SourceRoot();

// A file's whole text; "" when it cannot be read.
std::string ReadSourceFile(const std::filesystem::path& path);

// The core's .cpp and .h files (in the folders the build names in
// SKYBRIDGE_CORE_DIRS), in path order.
std::vector<std::filesystem::path> CoreSourceFiles();

// The file's text constants, `const Unit NAME[] = SB_TEXT("...")`, by name, with
// the C escapes resolved (UTF-8).
std::map<std::string, std::string> TextConstants(const std::string& source);

#endif
