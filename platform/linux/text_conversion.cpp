// Character set conversions through iconv, shared by the backend and the
// device tool: any two encodings, UTF-8 <-> UTF-16, and the bounded copy of
// UTF-16 text into a caller's buffer.
#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"

namespace {

// The converters of the few encoding pairs in use, each opened once per
// process (a path or a registry name is converted on nearly every platform
// call) and put back to its initial state before each use. Sets kept to
// false for a converter beyond the table's room, which the caller closes.
iconv_t ConverterFor(const char* from, const char* to, bool* kept)
{
    struct Opened {
        std::string from, to;
        iconv_t converter;
    };
    static Opened opened[8];
    static size_t count = 0;
    *kept = true;
    for (size_t i = 0; i < count; ++i) {
        if (opened[i].from == from && opened[i].to == to) {
            iconv(opened[i].converter, nullptr, nullptr, nullptr, nullptr);
            return opened[i].converter;
        }
    }
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1) || count == sizeof opened / sizeof opened[0])
        *kept = false;
    else
        opened[count++] = Opened{from, to, converter};
    return converter;
}

}  // namespace

namespace device {

std::optional<std::string> Convert(const char* from, const char* to, const std::string& bytes,
                                   const std::string& substitute, size_t badUnit)
{
    bool kept = false;
    iconv_t converter = ConverterFor(from, to, &kept);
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
    if (!kept)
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
