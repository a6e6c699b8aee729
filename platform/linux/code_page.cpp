// The device's ANSI code page: the one table of Windows code pages as iconv
// names (the backend and the device tool both use it), the code page setting
// in state.db and PlatAnsiToText, which reads single-byte text with it.
#include <iconv.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

namespace {

const char* const kAnsiCodePage = "ansi_code_page";
const uint32_t kDefaultCodePage = 1252;
const char kUnicodeReplacement[] = "\xFD\xFF";  // U+FFFD, UTF-16LE

}  // namespace

namespace device {

std::string CodePageName(uint32_t codePage)
{
    if (codePage == 65001)
        return "UTF-8";
    if (codePage == 20127)
        return "ASCII";
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    if (codePage == 20866)
        return "KOI8-R";
    return "CP" + std::to_string(codePage);
}

uint32_t AnsiCodePage()
{
    auto value = backend::StateValue(kAnsiCodePage);
    return value ? static_cast<uint32_t>(strtoul(value->c_str(), nullptr, 10)) : kDefaultCodePage;
}

bool IsConvertibleCodePage(uint32_t codePage)
{
    iconv_t converter = iconv_open("UTF-16LE", CodePageName(codePage).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(converter);
    return true;
}

bool SetAnsiCodePage(uint32_t codePage)
{
    return IsConvertibleCodePage(codePage) && backend::SetStateValue(kAnsiCodePage, std::to_string(codePage));
}

}  // namespace device

// Bytes the code page has no character for become U+FFFD instead of failing
// the whole text: a weather file with one odd byte should still be read.
uint32_t PlatAnsiToText(const char* bytes, Unit* out, uint32_t capacity)
{
    if (faults::Hit("AnsiToText"))
        return 0;
    if (!bytes || !out) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return 0;
    }
    std::string input(bytes, strlen(bytes) + 1);  // the terminator is converted too
    auto converted = device::Convert(device::CodePageName(device::AnsiCodePage()).c_str(), "UTF-16LE", input,
                                     std::string(kUnicodeReplacement, 2));
    if (!converted) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return 0;
    }
    size_t units = converted->size() / 2;
    if (units > capacity) {
        backend::SetLastError(backend::kErrorInsufficientBuffer);
        return 0;
    }
    memcpy(out, converted->data(), units * sizeof(Unit));
    return static_cast<uint32_t>(units);
}
