// Character set conversions of the device tool: the registry holds UTF-16LE
// text, the terminal wants UTF-8, and single-byte cache files use the
// device's ANSI code page. They are the backend's conversions and code-page
// table (platform/linux/device.h) in the forms the commands need.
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
// UTF-16LE bytes as UTF-8 for reading: each unit that is not valid UTF-16 (a
// lone surrogate, an odd last byte) becomes U+FFFD.
std::string Utf16LeToReadableUtf8(const std::string& utf16le);

// Registry text: UTF-16LE bytes up to the first zero unit (or the end) as
// UTF-8; "" when they do not convert.
std::string RegDataText(const std::vector<uint8_t>& data);
// REG_SZ data for UTF-8 text: UTF-16LE with its terminator; false when the
// text is not valid UTF-8.
bool RegSzData(const std::string& utf8, std::vector<uint8_t>* data);
// UTF-8 text as the UTF-16 that device paths are given in (what does not
// convert becomes U+FFFD).
std::u16string ToDeviceText(const std::string& utf8);

// The iconv name of a Windows code page ("CP1251", "UTF-8" for 65001), from
// the device's own table.
std::string CodePageCharset(uint32_t codePage);

// Splits text at its line ends (CR LF, lone LF or lone CR); a line end at the
// very end gives no empty last line.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace device_tool

#endif
