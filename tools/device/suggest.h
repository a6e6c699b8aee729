// Unknown words on the command line: the message that names the word and, when
// one of the known words is a likely misspelling of it, suggests that word.
#ifndef SKYBRIDGE_TOOLS_DEVICE_SUGGEST_H
#define SKYBRIDGE_TOOLS_DEVICE_SUGGEST_H

#include <string>
#include <vector>

namespace device_tool {

// The known word closest to word by edits (insert, delete, change, swap of two
// neighbours); "" when none is close enough to be a slip of the keyboard.
std::string ClosestWord(const std::string& word, const std::vector<std::string>& known);

// `what "word"` followed by ` (did you mean "closest"?)` when there is one.
std::string UnknownWordText(const std::string& what, const std::string& word, const std::vector<std::string>& known);

// Sets *error to "PREFIX: unknown WHAT "WORD" (did you mean ...?); usage: skybridge-device USAGE"
// and returns kExitUsage.
int UnknownWordError(const std::string& prefix, const std::string& what, const std::string& word,
                     const std::vector<std::string>& known, const std::string& usage, std::string* error);

}  // namespace device_tool

#endif
