// Reading the repository's sources from the test: the root is found from this
// file's own path, which the build gives in full, and the core's folders are
// the build's own list (SKYBRIDGE_CORE_DIRS in CMakeLists.txt).
#include "tests/support/source_tree.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

std::filesystem::path SourceRoot() { return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path(); }

std::string ReadSourceFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::filesystem::path> CoreSourceFiles()
{
    std::vector<std::filesystem::path> files;
    std::istringstream folders(SKYBRIDGE_CORE_DIRS);  // given by the build, space-separated
    for (std::string folder; folders >> folder;) {
        for (const auto& entry : std::filesystem::directory_iterator(SourceRoot() / folder)) {
            std::string extension = entry.path().extension().string();
            if (extension == ".cpp" || extension == ".h")
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

static std::string Unescape(const std::string& literal)
{
    std::string text;
    for (size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] != '\\' || i + 1 == literal.size()) {
            text += literal[i];
            continue;
        }
        char escaped = literal[++i];
        text += escaped == 'r' ? '\r' : escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    }
    return text;
}

std::map<std::string, std::string> TextConstants(const std::string& source)
{
    static const std::regex kConstant(R"re(const\s+Unit\s+(\w+)\[\]\s*=\s*SB_TEXT\("((?:[^"\\]|\\.)*)"\))re");
    std::map<std::string, std::string> constants;
    for (std::sregex_iterator it(source.begin(), source.end(), kConstant), end; it != end; ++it)
        constants[(*it)[1].str()] = Unescape((*it)[2].str());
    return constants;
}
