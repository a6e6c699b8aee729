// iconv conversions and line splitting shared by the tool's commands.
#include "tools/device/text_convert.h"

#include <cerrno>
#include <cstddef>
#include <iconv.h>

namespace device_tool {

bool ConvertText(const std::string& input, const char* fromCharset, const char* toCharset, std::string* output)
{
    iconv_t converter = iconv_open(toCharset, fromCharset);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string result;
    std::string inputCopy = input;  // iconv takes a non-const input pointer
    char* inPointer = inputCopy.data();
    size_t inLeft = inputCopy.size();
    char buffer[4096];
    bool ok = true;
    while (inLeft > 0) {
        char* outPointer = buffer;
        size_t outLeft = sizeof buffer;
        size_t done = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
        result.append(buffer, sizeof buffer - outLeft);
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    if (ok) {
        // Flush any shift state.
        char* outPointer = buffer;
        size_t outLeft = sizeof buffer;
        if (iconv(converter, nullptr, nullptr, &outPointer, &outLeft) == static_cast<size_t>(-1))
            ok = false;
        result.append(buffer, sizeof buffer - outLeft);
    }
    iconv_close(converter);
    if (ok)
        *output = result;
    return ok;
}

bool Utf8ToUtf16Le(const std::string& utf8, std::string* utf16le)
{
    return ConvertText(utf8, "UTF-8", "UTF-16LE", utf16le);
}

bool Utf16LeToUtf8(const std::string& utf16le, std::string* utf8)
{
    return ConvertText(utf16le, "UTF-16LE", "UTF-8", utf8);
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

std::u16string ToDeviceText(const std::string& utf8)
{
    std::string utf16;
    std::u16string text;
    if (!Utf8ToUtf16Le(utf8, &utf16))
        return text;
    for (size_t i = 0; i + 1 < utf16.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(utf16[i]) | (static_cast<uint8_t>(utf16[i + 1]) << 8)));
    return text;
}

std::string CodePageCharset(uint32_t codePage)
{
    return "CP" + std::to_string(codePage);
}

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
