// The repository's files from the test: the root is found from this file's own
// path, which the build gives in full.
#include "tests/support/source_tree.h"

#include <fstream>
#include <sstream>

// Gives tests access to the program's own sources as text. SourceRoot drops the file name and two
// folders from this file's path, CoreSourceFiles lists sources below that root, and TextConstants
// extracts string constants from text such as ReadSourceFile returns.
std::filesystem::path SourceRoot() { return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path(); }

// A file that cannot be opened yields an empty string, not an error.
std::string ReadSourceFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
