// Character set conversions of the device tool (iconv): the registry holds
// UTF-16LE text, the terminal wants UTF-8, and single-byte cache files use the
// device's ANSI code page.
#ifndef SKYBRIDGE_TOOLS_DEVICE_TEXT_CONVERT_H
#define SKYBRIDGE_TOOLS_DEVICE_TEXT_CONVERT_H

#include <cstdint>
#include <string>
#include <vector>

namespace device_tool {

// Converts bytes from one iconv character set to another; false when iconv
// does not know either set or the input holds a character it cannot convert.
bool ConvertText(const std::string& input, const char* fromCharset, const char* toCharset, std::string* output);

// UTF-8 <-> UTF-16LE bytes (no byte-order mark, no terminator added).
bool Utf8ToUtf16Le(const std::string& utf8, std::string* utf16le);
bool Utf16LeToUtf8(const std::string& utf16le, std::string* utf8);

// The iconv name of a Windows code page ("CP1251").
std::string CodePageCharset(uint32_t codePage);

// Splits text at its line ends (CR LF, lone LF or lone CR); a line end at the
// very end gives no empty last line.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace device_tool

#endif
