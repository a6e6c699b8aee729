// The tool's text helpers over the device's own conversions (iconv) and
// code-page table, so that the tool writes what the program reads.
#include "tools/device/text_convert.h"

#include <cstddef>

#include "platform/linux/device.h"

namespace device_tool {

bool ConvertText(const std::string& input, const char* fromCharset, const char* toCharset, std::string* output)
{
    std::optional<std::string> converted = device::Convert(fromCharset, toCharset, input);
    if (!converted)
        return false;
    *output = *converted;
    return true;
}

bool Utf8ToUtf16Le(const std::string& utf8, std::string* utf16le)
{
    return ConvertText(utf8, "UTF-8", "UTF-16LE", utf16le);
}

bool Utf16LeToUtf8(const std::string& utf16le, std::string* utf8)
{
    return ConvertText(utf16le, "UTF-16LE", "UTF-8", utf8);
}

std::string Utf16LeToReadableUtf8(const std::string& utf16le)
{
    return device::Convert("UTF-16LE", "UTF-8", utf16le, "\xEF\xBF\xBD", 2).value_or(std::string());
}

std::string RegDataText(const std::vector<uint8_t>& data)
{
    size_t length = 0;
    while (length + 1 < data.size() && !(data[length] == 0 && data[length + 1] == 0))
        length += 2;
    std::string utf8;
    if (!Utf16LeToUtf8(std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length)), &utf8))
        return std::string();
    return utf8;
}

bool RegSzData(const std::string& utf8, std::vector<uint8_t>* data)
{
    std::string utf16;
    if (!Utf8ToUtf16Le(utf8, &utf16))
        return false;
    data->assign(utf16.begin(), utf16.end());
    data->push_back(0);
    data->push_back(0);
    return true;
}

std::u16string ToDeviceText(const std::string& utf8) { return device::ToUtf16(utf8); }

std::string CodePageCharset(uint32_t codePage) { return device::CodePageName(codePage); }

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

}  // namespace device_tool
