// The tests' UTF-8 <-> UTF-16 conversions, straight through iconv, so that
// they need no device: the parsers' table tests link them without one. Like
// the device's own conversions, a unit that cannot be read becomes U+FFFD.
#include "tests/support/utf16_text.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>

namespace {

// bytes from one encoding to another; each unreadable unit of badUnit bytes
// becomes substitute. "" when iconv has no such conversion.
std::string Convert(const char* from, const char* to, const std::string& bytes, const std::string& substitute,
                    size_t badUnit)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::string();
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());  // iconv takes a non-const input pointer
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPos = buffer;
        size_t outLeft = sizeof buffer;
        size_t result = iconv(converter, &in, &inLeft, &outPos, &outLeft);
        out.append(buffer, outPos - buffer);
        if (result != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        size_t skip = inLeft < badUnit ? inLeft : badUnit;
        out += substitute;
        in += skip;
        inLeft -= skip;
    }
    iconv_close(converter);
    return out;
}

}  // namespace

std::u16string U16(const std::string& utf8)
{
    std::string bytes = Convert("UTF-8", "UTF-16LE", utf8, std::string("\xFD\xFF", 2), 1);
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

std::string U8(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return Convert("UTF-16LE", "UTF-8", bytes, "\xEF\xBF\xBD", 2);
}

std::string U8(const Unit* text) { return U8(std::u16string(text)); }
