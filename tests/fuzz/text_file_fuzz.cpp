// Fuzz target: loading the weather application's text files (LoadTextFile)
// from any bytes written to a file of a temporary device, the ANSI
// conversion behind it (PlatAnsiToText) and the in-place line cutting
// (CutLine). The loaded text is compared with the file's units or its
// code-page characters, and always ends with a zero inside its buffer.
#include "cache/text_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const std::u16string kInputFile = u"\\Fuzz\\input.txt";

// Windows-1252, the emulated device's default code page: bytes 0x80..0x9F;
// the five bytes it leaves undefined read as U+FFFD.
const char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

std::u16string ModelAnsi(const std::string& bytes)
{
    std::u16string text;
    for (unsigned char byte : bytes) {
        if (byte == 0)
            break;
        text.push_back(byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
    }
    return text;
}

// The text the file gives: its units after the mark (the mark itself a blank,
// a dangling odd byte dropped), or its code-page characters; up to a zero.
std::u16string ModelLoaded(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string text = u" ";
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
        return UpToZero(text);
    }
    return ModelAnsi(bytes);
}

// Cuts the loaded text line by line, as the parsers do, and compares the lines.
void CheckLineWalk(Unit* text, const std::u16string& expected)
{
    const std::vector<std::u16string> lines = ModelLines(expected);
    size_t index = 0;
    Unit* line = text;
    while (*line != 0) {
        Unit* next = CutLine(line);
        FUZZ_CHECK(next > line && next <= text + expected.size(), "CutLine went backwards or past the text");
        FUZZ_CHECK(index < lines.size() && std::u16string(line) == lines[index], "CutLine gave another line");
        ++index;
        line = next;
    }
    FUZZ_CHECK(line == text + expected.size(), "the line walk did not end at the terminator");
    FUZZ_CHECK(index == lines.size(), "the line walk missed lines");
}

void FuzzLoad(FuzzedDataProvider& input)
{
    std::string bytes;
    if (input.ConsumeBool()) {
        // A UTF-16 file: the mark, then units drawn like the weather files'.
        std::u16string units = FuzzText(input, u"<temp_c>-5</temp_c>\r\n|7|\x0416\x00B0", 3000);
        bytes = Utf16FileBytes(units);
        if (input.ConsumeBool())
            bytes.push_back(static_cast<char>(input.ConsumeIntegral<uint8_t>()));  // odd length
    } else {
        bytes = input.ConsumeRemainingBytesAsString();
    }
    WriteDeviceFile(kInputFile, bytes);
    HeapUnits path(kInputFile);
    Unit* text = LoadTextFile(path.data());
    if (bytes.empty()) {
        FUZZ_CHECK(text == nullptr, "an empty file gave a text");
        return;
    }
    FUZZ_CHECK(text != nullptr, "a readable file gave no text");
    const std::u16string expected = ModelLoaded(bytes);
    // Reading the text up to its terminator stays inside the heap buffer (checked
    // by AddressSanitizer); the text is the file's.
    FUZZ_CHECK(std::u16string(text) == expected, "the loaded text differs from the file");
    CheckLineWalk(text, expected);
    FreeTextFile(text);
}

void FuzzConversion(FuzzedDataProvider& input)
{
    const uint32_t capacity = input.ConsumeIntegralInRange<uint32_t>(0, 300);
    const std::string bytes = input.ConsumeRandomLengthString(400);
    const std::u16string expected = ModelAnsi(bytes);
    HeapUnits out(capacity, 0xBEEF);
    const uint32_t written = PlatAnsiToText(bytes.c_str(), out.data(), capacity);
    if (expected.size() + 1 > capacity) {
        FUZZ_CHECK(written == 0, "a conversion that does not fit reported units");
        return;
    }
    FUZZ_CHECK(written == expected.size() + 1, "the conversion wrote another number of units");
    FUZZ_CHECK(out.data()[written - 1] == 0 && BufferText(out.data(), capacity) == expected,
               "the converted text differs from the code page's characters");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseTemporaryDevice();
    MakeDeviceFolder(u"\\Fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeIntegralInRange<int>(0, 3) == 0)
        FuzzConversion(input);
    else
        FuzzLoad(input);
    return 0;
}
