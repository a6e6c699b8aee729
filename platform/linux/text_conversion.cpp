// Character set conversions through iconv, shared by the backend and the
// device tool: any two encodings, UTF-8 <-> UTF-16, and the bounded copy of
// UTF-16 text into a caller's buffer.
#include <errno.h>
#include <iconv.h>

#include <cstring>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"

namespace device {

std::optional<std::string> Convert(const char* from, const char* to, const std::string& bytes,
                                   const std::string& substitute, size_t badUnit)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());  // iconv takes a non-const input pointer
    size_t inLeft = bytes.size();
    bool failed = false;
    while (true) {
        char* outPos = buffer;
        size_t outLeft = sizeof buffer;
        size_t result = inLeft > 0 ? iconv(converter, &in, &inLeft, &outPos, &outLeft)
                                   : iconv(converter, nullptr, nullptr, &outPos, &outLeft);  // the shift state
        out.append(buffer, outPos - buffer);
        if (result != static_cast<size_t>(-1)) {
            if (inLeft == 0)
                break;
            continue;
        }
        if (errno == E2BIG)
            continue;
        if ((errno == EILSEQ || errno == EINVAL) && !substitute.empty()) {
            size_t skip = inLeft < badUnit ? inLeft : badUnit;
            out += substitute;  // one unit that cannot be read; go on after it
            in += skip;
            inLeft -= skip;
            continue;
        }
        failed = true;
        break;
    }
    iconv_close(converter);
    if (failed)
        return std::nullopt;
    return out;
}

std::string ToUtf8(const std::u16string& text)
{
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
    return Convert("UTF-16LE", "UTF-8", bytes, "\xEF\xBF\xBD", 2).value_or(std::string());
}

std::u16string ToUtf16(const std::string& utf8)
{
    std::string bytes = Convert("UTF-8", "UTF-16LE", utf8, std::string("\xFD\xFF", 2)).value_or(std::string());
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

}  // namespace device

namespace backend {

uint32_t CopyText(const std::u16string& text, Unit* out, uint32_t capacity)
{
    if (!out || text.size() + 1 > capacity) {
        SetLastError(kErrorInsufficientBuffer);
        return 0;
    }
    memcpy(out, text.data(), text.size() * sizeof(Unit));
    out[text.size()] = 0;
    return static_cast<uint32_t>(text.size());
}

}  // namespace backend
