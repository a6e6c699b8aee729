// Fuzz target: the bounded text helpers of platform/text.h. Each operation is
// compared with a plain model over std::u16string, on buffers of exactly the
// given capacity (so any write past them is reported) and fenced by canaries.
#include <array>
#include <utility>

#include "tests/fuzz/fuzz_support.h"
#include "platform/text.h"

namespace {

// The units '%', 'd', 'u' and 's' let a plain text or a text argument look like a conversion; the
// models expect such units to come out as they are. FuzzFormat drops '%' from its literal pieces
// because there it would start a conversion.
const std::u16string kAlphabet = u"abc 0123456789+-%dus\t\r\n|\x00B0\xFFFF";
const size_t kMaxText = 600;
// Larger than kMaxText, so that a drawn capacity can cut a text, hold it exactly or leave room
// behind it.
const uint32_t kMaxCapacity = 700;

// Units of a buffer past position from on are as they were before the call.
bool UnchangedFrom(const HeapUnits& buffer, size_t from, Unit filler)
{
    for (size_t i = from; i < buffer.size(); ++i)
        if (buffer.data()[i] != filler)
            return false;
    return true;
}

// The contract shared by copying, formatting and number printing: the buffer holds as much of
// expected as fits before a terminator, the result says whether all of it fitted, and units behind
// the terminator keep the filler. With capacity 4, "abcde" must give "abc" and false, while "abc"
// must give "abc" and true.
void CheckCopyResult(const HeapUnits& buffer, uint32_t capacity, const std::u16string& expected, bool returned,
                     Unit filler)
{
    // Has to come before the other checks: capacity is unsigned, so capacity - 1 would wrap to a
    // huge number, and there is no unit to hold a terminator.
    if (capacity == 0) {
        FUZZ_CHECK(!returned, "a copy into no room reported success");
        return;
    }
    FUZZ_CHECK(TerminatedWithin(buffer.data(), capacity), "copy left the buffer unterminated");
    std::u16string result = BufferText(buffer.data(), capacity);
    const bool fits = expected.size() <= capacity - 1;
    FUZZ_CHECK(result == expected.substr(0, capacity - 1), "copy holds other units than the text's start");
    FUZZ_CHECK(returned == fits, "copy's result does not tell whether the text was cut");
    FUZZ_CHECK(UnchangedFrom(buffer, result.size() + 1, filler), "copy wrote past its terminator");
}

void FuzzCopy(FuzzedDataProvider& input)
{
    const uint32_t capacity = input.ConsumeIntegralInRange<uint32_t>(0, kMaxCapacity);
    const bool counted = input.ConsumeBool();
    // Half the counts lie in the range of real text lengths; the others are arbitrary 32-bit
    // values, so a count far beyond the text's end, up to 0xFFFFFFFF, must still stop at the
    // source's terminator.
    const uint32_t count =
        input.ConsumeBool() ? input.ConsumeIntegralInRange<uint32_t>(0, kMaxText) : input.ConsumeIntegral<uint32_t>();
    const std::u16string text = UpToZero(FuzzText(input, kAlphabet, kMaxText));
    HeapUnits source(text);
    HeapUnits buffer(capacity, 0xBEEF);
    bool returned;
    std::u16string expected = text;
    if (counted) {
        returned = TextCopyCount(buffer.data(), capacity, source.data(), count);
        // Success is judged against the counted part, not the whole source: count 3 of "abcdef"
        // into capacity 4 gives "abc" and must return true.
        expected = text.substr(0, count);
    } else {
        returned = TextCopy(buffer.data(), capacity, source.data());
    }
    CheckCopyResult(buffer, capacity, expected, returned, 0xBEEF);
}

// Builds a buffer with some content, appends a text and compares the result with the joined
// strings. A buffer without a terminator is a separate case with its own expected outcome.
void FuzzAppend(FuzzedDataProvider& input)
{
    const uint32_t capacity = input.ConsumeIntegralInRange<uint32_t>(0, kMaxCapacity);
    // The buffer's present content; with no zero unit inside it is unterminated.
    const std::u16string present = FuzzTextUpTo(input, kAlphabet, capacity);
    const std::u16string text = UpToZero(FuzzText(input, kAlphabet, kMaxText));
    HeapUnits source(text);
    HeapUnits buffer(capacity, 0xBEEF);
    for (size_t i = 0; i < present.size(); ++i)
        buffer.data()[i] = present[i];
    // Content that fills the whole capacity gets no terminator here, which is how the unterminated
    // case arises. Capacity 0 also skips this write.
    if (present.size() < capacity)
        buffer.data()[present.size()] = 0;
    // Taken before the call, since TextAppend must itself leave a terminator and would hide which
    // case was set up.
    const bool terminated = TerminatedWithin(buffer.data(), capacity);
    const std::u16string before = BufferText(buffer.data(), capacity);
    // A snapshot is needed rather than the filler: if the drawn content has a zero unit inside,
    // the units behind that zero are content, not 0xBEEF.
    std::vector<Unit> original(buffer.data(), buffer.data() + capacity);

    const bool returned = TextAppend(buffer.data(), capacity, source.data());
    if (capacity == 0) {
        FUZZ_CHECK(!returned, "an append into no room reported success");
        return;
    }
    FUZZ_CHECK(TerminatedWithin(buffer.data(), capacity), "append left the buffer unterminated");
    // Without a terminator there is no place to append at. The call must return false and change
    // just the last unit, to zero; the loop below therefore stops one unit short of the end.
    if (!terminated) {
        FUZZ_CHECK(!returned, "append to an unterminated buffer reported success");
        FUZZ_CHECK(buffer.data()[capacity - 1] == 0, "unterminated buffer not terminated at its end");
        for (uint32_t i = 0; i + 1 < capacity; ++i)
            FUZZ_CHECK(buffer.data()[i] == original[i], "append changed an unterminated buffer's units");
        return;
    }
    // With capacity 6, "abc" plus "de" fills five units and the terminator and returns true; "abc"
    // plus "def" must leave "abcde" and return false.
    const std::u16string expected = before + text;
    std::u16string result = BufferText(buffer.data(), capacity);
    FUZZ_CHECK(result == expected.substr(0, capacity - 1), "append holds other units than the joined texts");
    FUZZ_CHECK(returned == (expected.size() <= capacity - 1), "append's result does not tell whether it cut");
    for (size_t i = result.size() + 1; i < capacity; ++i)
        FUZZ_CHECK(buffer.data()[i] == original[i], "append wrote past its terminator");
}

// ---- TextFormat ---------------------------------------------------------------
// The format is drawn as a list of pieces with known arguments; the call passes
// four arguments whose types follow the conversions (int32, uint32 or text).
enum ArgumentKind { kSigned, kUnsigned, kText };
// Three parallel arrays indexed by argument slot. For each slot, the kind chosen at run time
// decides which array is read.
struct Arguments {
    int32_t signedValues[4];
    uint32_t unsignedValues[4];
    const Unit* texts[4];
};

// The constexpr branches give each Kind its own return type, so the value reaches TextFormat as
// int32_t, uint32_t or a text pointer without a conversion to a common type.
template <int Kind>
auto Argument(const Arguments& arguments, int slot)
{
    if constexpr (Kind == kSigned)
        return arguments.signedValues[slot];
    else if constexpr (Kind == kUnsigned)
        return arguments.unsignedValues[slot];
    else
        return arguments.texts[slot];
}

typedef bool (*FormatCall)(Unit*, uint32_t, const Unit*, const Arguments&);
// Code holds the four argument kinds as base-3 digits, slot 0 lowest. Code 5 is 2 + 3 * 1, so slot
// 0 is text, slot 1 unsigned, and slots 2 and 3 are signed.
template <int Code>
bool CallFormat(Unit* buffer, uint32_t capacity, const Unit* format, const Arguments& arguments)
{
    return TextFormat(buffer, capacity, format, Argument<Code % 3>(arguments, 0),
                      Argument<(Code / 3) % 3>(arguments, 1), Argument<(Code / 9) % 3>(arguments, 2),
                      Argument<(Code / 27) % 3>(arguments, 3));
}
template <size_t... Codes>
constexpr std::array<FormatCall, sizeof...(Codes)> MakeFormatCalls(std::index_sequence<Codes...>)
{
    return {{&CallFormat<static_cast<int>(Codes)>...}};
}
// One instantiation for each of the 3^4 = 81 kind combinations, which turns kinds known at run
// time into argument types fixed at compile time. A new kind or slot changes this size, the
// divisors in CallFormat and the weights in FuzzFormat together.
const std::array<FormatCall, 81> kFormatCalls = MakeFormatCalls(std::make_index_sequence<81>());

// The expected text of %d and %u. The width counts the sign and is filled with zeros between sign
// and digits: minus 5 at width 4 gives "-005". A number longer than the width is not cut.
std::u16string Decimal(bool negative, uint64_t magnitude, uint32_t width)
{
    std::u16string digits;
    // The loop runs at least once so that a magnitude of 0 gives "0" rather than an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    std::u16string sign = negative ? u"-" : u"";
    while (sign.size() + digits.size() < width)
        digits.insert(digits.begin(), u'0');
    return sign + digits;
}

std::u16string WidthText(uint32_t width)
{
    std::u16string text;
    for (char c : std::to_string(width))
        text.push_back(static_cast<char16_t>(c));
    return text;
}

// Builds the format and its expected output side by side, piece by piece, then makes one call and
// checks it under the same rules as a copy. Slots that no piece uses stay signed zeros, passed as
// surplus arguments that must not show in the output.
void FuzzFormat(FuzzedDataProvider& input)
{
    const uint32_t capacity = input.ConsumeIntegralInRange<uint32_t>(0, kMaxCapacity);
    std::u16string format;
    std::u16string expected;
    Arguments arguments = {};
    // Owns the text arguments: arguments.texts holds bare pointers into these buffers, so they
    // must live until the call below.
    std::vector<std::unique_ptr<HeapUnits>> texts;
    int kinds[4] = {kSigned, kSigned, kSigned, kSigned};
    int slot = 0;
    const size_t pieces = input.ConsumeIntegralInRange<size_t>(0, 24);
    for (size_t piece = 0; piece < pieces && input.remaining_bytes() > 0; ++piece) {
        // Width: none, a leading-zero width like the core's, or a wide one.
        std::u16string widthText;
        uint32_t width = 0;
        if (input.ConsumeBool()) {
            // Widths up to 999 exceed the largest capacity, so the padding of a single number can
            // overrun the buffer and must be cut. The optional leading zero does not alter the
            // expected text, as Decimal pads with zeros either way.
            width = input.ConsumeIntegralInRange<uint32_t>(0, input.ConsumeBool() ? 12 : 999);
            widthText = (input.ConsumeBool() ? u"0" : u"") + WidthText(width);
        }
        switch (input.ConsumeIntegralInRange<int>(0, 6)) {
            case 0: {  // literal units, never '%' or zero
                std::u16string literal = FuzzText(input, kAlphabet, 8);
                for (char16_t unit : literal)
                    if (unit != 0 && unit != '%') {
                        format.push_back(unit);
                        expected.push_back(unit);
                    }
                break;
            }
            case 1:
            case 2:
            case 3: {
                // All four arguments are used up; the piece adds nothing to either string, as one
                // more conversion would read past the arguments passed.
                if (slot == 4)
                    break;
                int kind = input.ConsumeIntegralInRange<int>(kSigned, kText);
                kinds[slot] = kind;
                if (kind == kSigned) {
                    int32_t value = FuzzInt32(input);
                    arguments.signedValues[slot] = value;
                    format += u"%" + widthText + u"d";
                    // Widened to 64 bits before negation, because the lowest int32_t has no
                    // positive counterpart in 32 bits: -2147483648 gives the magnitude 2147483648.
                    uint64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
                    expected += Decimal(value < 0, magnitude, width);
                } else if (kind == kUnsigned) {
                    uint32_t value = static_cast<uint32_t>(FuzzInt32(input));
                    arguments.unsignedValues[slot] = value;
                    format += u"%" + widthText + u"u";
                    expected += Decimal(false, value, width);
                } else {
                    // One text in eight is passed as a null pointer, which must print as nothing.
                    const bool none = input.ConsumeIntegralInRange<int>(0, 7) == 0;
                    std::u16string text = none ? u"" : UpToZero(FuzzTextUpTo(input, kAlphabet, 300));
                    texts.emplace_back(new HeapUnits(text));
                    arguments.texts[slot] = none ? nullptr : texts.back()->data();
                    format += u"%" + widthText + u"s";
                    // The width does not appear here: %s neither pads nor cuts the text, and a '%'
                    // inside the argument is not read as a conversion.
                    expected += text;
                }
                ++slot;
                break;
            }
            case 4:
                // A width between the two percent signs is swallowed and no argument is used:
                // "%12%" prints "%".
                format += u"%" + widthText + u"%";
                expected += u"%";
                break;
            case 5: {  // an unknown conversion is copied, its width dropped
                // Conversions are case-sensitive, so 'S' and 'D' count as unknown. "%12x" must
                // print "%x", and slot stays put because no argument is consumed.
                Unit unit = input.PickValueInArray({u'x', u'c', u'l', u' ', u'\x00B0', u'S', u'D'});
                format += u"%" + widthText + unit;
                expected += u"%";
                expected += unit;
                break;
            }
            case 6:  // a lone '%' ends the format
                format += u"%" + widthText;
                expected += u"%";
                // Ends the loop, since the break leaves just the switch. A further piece would
                // follow the '%' and turn it into a different conversion.
                piece = pieces;
                break;
        }
    }
    HeapUnits formatUnits(format);
    HeapUnits buffer(capacity, 0xBEEF);
    // The inverse of the digit extraction in CallFormat, so the weights 1, 3, 9 and 27 must match
    // its divisors.
    const int code = kinds[0] + 3 * kinds[1] + 9 * kinds[2] + 27 * kinds[3];
    const bool returned = kFormatCalls[code](buffer.data(), capacity, formatUnits.data(), arguments);
    CheckCopyResult(buffer, capacity, expected, returned, 0xBEEF);
}

void FuzzNumbers(FuzzedDataProvider& input)
{
    // Number to text, into a fenced buffer of the size the core uses and a tight one.
    const int32_t value = FuzzInt32(input);
    // Twelve units hold the longest value, "-2147483648" with 11 units, and its terminator, so
    // this call has to succeed for any value.
    Guarded<Unit[12]> number;
    const bool wrote = IntToText(number.value, 12, value);
    FUZZ_CHECK(number.Intact(), "IntToText wrote outside its buffer");
    std::string expectedText = std::to_string(value);
    FUZZ_CHECK(wrote && BufferText(number.value, 12) == std::u16string(expectedText.begin(), expectedText.end()),
               "IntToText differs from the decimal text");
    // The same value into 0 to 12 units must be cut like a copy: -123 into 3 units gives "-1" and
    // false.
    const uint32_t tight = input.ConsumeIntegralInRange<uint32_t>(0, 12);
    HeapUnits small(tight, 0xBEEF);
    const bool fitted = IntToText(small.data(), tight, value);
    CheckCopyResult(small, tight, std::u16string(expectedText.begin(), expectedText.end()), fitted, 0xBEEF);

    // Text to number: never overflows, saturates at the 32-bit limits.
    const std::u16string text = UpToZero(FuzzText(input, u"0123456789999  \t\n\v-+x", 80));
    HeapUnits units(text);
    FUZZ_CHECK(TextToLong(units.data()) == ModelTextToLong(text), "TextToLong differs from the decimal value");
}

void FuzzSearch(FuzzedDataProvider& input)
{
    const Unit unit = input.ConsumeBool() ? input.PickValueInArray({u'|', u'/', u' ', u'<', u'>'})
                                          : input.ConsumeIntegral<uint16_t>();
    const std::u16string a = UpToZero(FuzzTextUpTo(input, kAlphabet, kMaxText));
    // Half the time b equals a but lies in its own buffer, so TextEqual has to compare units
    // rather than addresses, and equal texts are met often.
    const std::u16string b = input.ConsumeBool() ? a : UpToZero(FuzzText(input, kAlphabet, kMaxText));
    HeapUnits first(a);
    HeapUnits second(b);
    FUZZ_CHECK(TextLength(first.data()) == a.size(), "TextLength differs from the text's length");
    FUZZ_CHECK(TextEqual(first.data(), second.data()) == (a == b), "TextEqual differs from comparing the texts");
    const Unit* found = TextFind(first.data(), unit);
    const Unit* foundLast = TextFindLast(first.data(), unit);
    // Zero can come from the arbitrary 16-bit draw. Both searches must then return null rather
    // than a pointer to the terminator, as strchr would.
    if (unit == 0) {
        FUZZ_CHECK(found == nullptr && foundLast == nullptr, "the terminator was found as a unit");
        return;
    }
    size_t at = a.find(unit);
    size_t lastAt = a.rfind(unit);
    // A position in the model maps to the same offset in the buffer, and npos to null. In "a|b|"
    // the first '|' is at offset 1 and the last at 3.
    FUZZ_CHECK(at == std::u16string::npos ? found == nullptr : found == first.data() + at, "TextFind misplaced");
    FUZZ_CHECK(lastAt == std::u16string::npos ? foundLast == nullptr : foundLast == first.data() + lastAt,
               "TextFindLast misplaced");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // The first draw picks one group of helpers for the whole input; the rest of the bytes feed
    // that group alone.
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            FuzzCopy(input);
            break;
        case 1:
            FuzzAppend(input);
            break;
        case 2:
            FuzzFormat(input);
            break;
        case 3:
            FuzzNumbers(input);
            break;
        default:
            FuzzSearch(input);
            break;
    }
    return 0;
}
