// Test support: the repository's own files, for tests that check a page of
// docs/ against the table it shows.
#ifndef SKYBRIDGE_TESTS_SUPPORT_SOURCE_TREE_H
#define SKYBRIDGE_TESTS_SUPPORT_SOURCE_TREE_H

#include <filesystem>
#include <string>

// The repository's top folder (the one that holds README.md).
std::filesystem::path SourceRoot();

// A file's whole text; "" when it cannot be read.
std::string ReadSourceFile(const std::filesystem::path& path);

#endif
