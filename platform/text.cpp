// Bounded text helpers over UTF-16 units; see text.h.
#include "platform/text.h"

#include <stdarg.h>

// Measures, compares, copies, formats, parses and searches zero-terminated texts. Copying and
// appending both end in TextCopyCount, while formatting sends its units through a BoundedWriter
// that remembers a cut. Both keep one unit back for the terminator, and a capacity of 0 returns
// false before the buffer is touched. The reading helpers take no capacity, so they rely on their
// input being terminated.
uint32_t TextLength(const Unit* text)
{
    uint32_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

bool TextEqual(const Unit* a, const Unit* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // The loop also stops at the end of a, so this is true only when both texts end together: "ab"
    // against "abc" compares 0 with 'c'.
    return *a == *b;
}

bool TextCopyCount(Unit* buffer, uint32_t capacity, const Unit* text, uint32_t count)
{
    if (capacity == 0)
        return false;
    uint32_t i = 0;
    while (i < count && text[i] != 0 && i + 1 < capacity) {
        buffer[i] = text[i];
        ++i;
    }
    buffer[i] = 0;
    // Whole if count was reached or the text ended. "abcd" into 4 units stores "abc" and returns
    // false; with count 3 the same copy returns true. Testing count first avoids reading text
    // beyond it.
    return i == count || text[i] == 0;
}

bool TextCopy(Unit* buffer, uint32_t capacity, const Unit* text)
{
    return TextCopyCount(buffer, capacity, text, 0xFFFFFFFFu);
}

bool TextAppend(Unit* buffer, uint32_t capacity, const Unit* text)
{
    if (capacity == 0)
        return false;
    uint32_t length = 0;
    // The search for the terminator is bounded by capacity, so an unterminated buffer is not read
    // past its end.
    while (length < capacity && buffer[length] != 0)
        ++length;
    if (length == capacity) {  // not terminated: terminate, report the cut
        buffer[capacity - 1] = 0;
        return false;
    }
    return TextCopy(buffer + length, capacity - length, text);
}

namespace {

// Writes into a fixed buffer, remembering whether anything had to be dropped.
struct BoundedWriter {
    Unit* buffer;
    uint32_t capacity;
    uint32_t length;
    bool cut;

    void Put(Unit unit)
    {
        // Once full, length stays at capacity - 1, so later units are dropped too and the result
        // is always a prefix of the full text.
        if (length + 1 < capacity)
            buffer[length++] = unit;
        else
            cut = true;
    }
    void PutText(const Unit* text)
    {
        while (*text != 0)
            Put(*text++);
    }
};

// Decimal digits of magnitude, at least minDigits of them, zero-padded.
void PutNumber(BoundedWriter& out, bool negative, uint32_t magnitude, uint32_t minDigits)
{
    // Ten digits hold the largest 32-bit magnitude, 4294967295. They are collected lowest first
    // and written out in reverse.
    Unit digits[10];
    uint32_t count = 0;
    do {
        digits[count++] = static_cast<Unit>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        out.Put('-');
    // Padding stops at the end of the buffer, however wide the format asks.
    for (uint32_t pad = count + (negative ? 1 : 0); pad < minDigits && !out.cut; ++pad)
        out.Put('0');
    while (count > 0)
        out.Put(digits[--count]);
}

}  // namespace

bool TextFormat(Unit* buffer, uint32_t capacity, const Unit* format, ...)
{
    const uint32_t kWidestField = 100000000;
    if (capacity == 0)
        return false;
    BoundedWriter out = {buffer, capacity, 0, false};
    va_list args;
    va_start(args, format);
    for (const Unit* p = format; *p != 0; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        ++p;
        uint32_t width = 0;
        while (*p >= '0' && *p <= '9') {
            // Saturates far beyond any buffer: a wider field is cut all the same.
            width = width < kWidestField ? width * 10 + static_cast<uint32_t>(*p - '0') : kWidestField;
            ++p;
        }
        if (*p == 'd') {
            int32_t value = va_arg(args, int32_t);
            // Negating as unsigned gives -2147483648 its magnitude 2147483648, which a signed
            // negation could not hold.
            uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            PutNumber(out, value < 0, magnitude, width);
        } else if (*p == 'u') {
            PutNumber(out, false, va_arg(args, uint32_t), width);
        } else if (*p == 's') {
            const Unit* text = va_arg(args, const Unit*);
            out.PutText(text != 0 ? text : SB_TEXT(""));
        } else if (*p == '%') {
            out.Put('%');
        } else {
            // Unknown conversion: copy it as it stands; a lone '%' at the end stops.
            out.Put('%');
            // p already stands on the terminator here; going on would let the loop step past it.
            if (*p == 0)
                break;
            out.Put(*p);
        }
    }
    va_end(args);
    buffer[out.length] = 0;
    return !out.cut;
}

bool IntToText(Unit* buffer, uint32_t capacity, int32_t value)
{
    return TextFormat(buffer, capacity, SB_TEXT("%d"), value);
}

int32_t TextToLong(const Unit* text)
{
    while (*text == ' ' || (*text >= 9 && *text <= 13))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    uint32_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        uint32_t digit = static_cast<uint32_t>(*text - '0');
        // Tests for overflow before multiplying. With limit 2147483647, magnitude 214748364 and
        // digit 8, the bound is 214748363, so the value saturates; digit 7 still fits.
        if (magnitude > (limit - digit) / 10)
            magnitude = limit;  // saturate, and keep consuming digits
        else
            magnitude = magnitude * 10 + digit;
    }
    // The lowest value is returned on its own, because its magnitude has no positive int32_t to
    // negate.
    if (negative)
        return magnitude == 0x80000000u ? static_cast<int32_t>(-2147483647 - 1) : -static_cast<int32_t>(magnitude);
    return static_cast<int32_t>(magnitude);
}

const Unit* TextFind(const Unit* text, Unit unit)
{
    for (; *text != 0; ++text)
        if (*text == unit)
            return text;
    return 0;
}

const Unit* TextFindLast(const Unit* text, Unit unit)
{
    const Unit* found = 0;
    for (; *text != 0; ++text)
        if (*text == unit)
            found = text;
    return found;
}
