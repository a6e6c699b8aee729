// Shared pieces of the fuzz targets; see fuzz_support.h.
#include "tests/fuzz/fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>

void FuzzFail(const char* file, int line, const char* what)
{
    fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, what);
    abort();
}

HeapUnits::HeapUnits(size_t count, Unit filler) : units_(new Unit[count]), count_(count)
{
    for (size_t i = 0; i < count; ++i)
        units_[i] = filler;
}

HeapUnits::HeapUnits(const std::u16string& text) : units_(new Unit[text.size() + 1]), count_(text.size() + 1)
{
    for (size_t i = 0; i < text.size(); ++i)
        units_[i] = text[i];
    units_[text.size()] = 0;
}

std::u16string FuzzText(FuzzedDataProvider& input, const std::u16string& alphabet, size_t maxUnits)
{
    std::u16string text;
    while (text.size() < maxUnits && input.remaining_bytes() > 0) {
        uint8_t pick = input.ConsumeIntegral<uint8_t>();
        if (pick < 0xE0) {
            text.push_back(alphabet[pick % alphabet.size()]);
        } else if (pick < 0xF0) {
            text.push_back(input.ConsumeIntegral<uint16_t>());
        } else if (!text.empty()) {
            size_t repeat = static_cast<size_t>(pick - 0xEF) * 32;
            Unit previous = text.back();
            while (repeat-- > 0 && text.size() < maxUnits)
                text.push_back(previous);
        }
    }
    return text;
}

std::u16string FuzzTextUpTo(FuzzedDataProvider& input, const std::u16string& alphabet, size_t maxUnits)
{
    return FuzzText(input, alphabet, input.ConsumeIntegralInRange<size_t>(0, maxUnits));
}

int32_t FuzzInt32(FuzzedDataProvider& input)
{
    static const int32_t kEdges[] = {
        0, 1, -1, 7, 59, 60, 100, 10000000, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    if (input.ConsumeBool())
        return input.PickValueInArray(kEdges);
    return input.ConsumeIntegral<int32_t>();
}

std::u16string BufferText(const Unit* buffer, size_t capacity)
{
    std::u16string text;
    for (size_t i = 0; i < capacity && buffer[i] != 0; ++i)
        text.push_back(buffer[i]);
    return text;
}

bool TerminatedWithin(const Unit* buffer, size_t capacity)
{
    for (size_t i = 0; i < capacity; ++i)
        if (buffer[i] == 0)
            return true;
    return false;
}

std::u16string UpToZero(const std::u16string& text) { return text.substr(0, text.find(u'\0')); }

int32_t ModelTextToLong(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13)))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 0x80000000LL)
            magnitude = 0x80000000LL;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

std::vector<std::u16string> ModelLines(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos) {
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

std::string Utf16FileBytes(const std::u16string& text)
{
    std::string bytes("\xFF\xFE", 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}
