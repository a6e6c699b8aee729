// Shared pieces of the fuzz targets: checks that abort with a message (so
// libFuzzer records the input), buffers fenced by canaries, text drawn from
// the fuzz bytes over an alphabet that reaches the parsers' marks quickly,
// simple reference models of the core's conventions, and a temporary device.
#ifndef SKYBRIDGE_TESTS_FUZZ_FUZZ_SUPPORT_H
#define SKYBRIDGE_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

[[noreturn]] void FuzzFail(const char* file, int line, const char* what);
#define FUZZ_CHECK(condition, what)             \
    do {                                        \
        if (!(condition))                       \
            FuzzFail(__FILE__, __LINE__, what); \
    } while (0)

// A value or buffer with canary units on both sides: catches writes past a
// fixed buffer that lies inside a record, where AddressSanitizer sees nothing.
const Unit kCanaryUnit = 0xCAFE;
const size_t kCanaryUnits = 16;
template <typename T>
struct Guarded {
    Unit before[kCanaryUnits];
    T value;
    Unit after[kCanaryUnits];

    Guarded()
    {
        for (size_t i = 0; i < kCanaryUnits; ++i)
            before[i] = after[i] = kCanaryUnit;
    }
    bool Intact() const
    {
        for (size_t i = 0; i < kCanaryUnits; ++i)
            if (before[i] != kCanaryUnit || after[i] != kCanaryUnit)
                return false;
        return true;
    }
};

// A heap array of exactly count units, so that AddressSanitizer reports any
// access past it. Units are filled with filler.
class HeapUnits {
public:
    explicit HeapUnits(size_t count, Unit filler = 0xBEEF);
    // The text and its terminator, nothing more.
    explicit HeapUnits(const std::u16string& text);
    Unit* data() { return units_.get(); }
    const Unit* data() const { return units_.get(); }
    size_t size() const { return count_; }

private:
    std::unique_ptr<Unit[]> units_;
    size_t count_;
};

// Text from the fuzz bytes: most bytes pick a unit of alphabet, a few give a
// raw 16-bit unit, and a few repeat the previous unit many times, so that short
// inputs still reach the capacities (260, 1024, 2048 units) of the buffers.
std::u16string FuzzText(FuzzedDataProvider& input, const std::u16string& alphabet, size_t maxUnits);
// The same, of a length drawn first (up to maxUnits), so that later fields of
// the input still get bytes.
std::u16string FuzzTextUpTo(FuzzedDataProvider& input, const std::u16string& alphabet, size_t maxUnits);
// A 32-bit number, often one of the values at the edges.
int32_t FuzzInt32(FuzzedDataProvider& input);

// The terminated text of a buffer, as a string (at most capacity units read).
std::u16string BufferText(const Unit* buffer, size_t capacity);
// True when buffer holds a terminator within its first capacity units.
bool TerminatedWithin(const Unit* buffer, size_t capacity);
// text up to (not including) its first zero unit.
std::u16string UpToZero(const std::u16string& text);

// The core's text-to-number rule: leading white space (blank, tab to CR), an
// optional sign, decimal digits up to the first other unit, saturated at the
// 32-bit limits.
int32_t ModelTextToLong(const std::u16string& text);
// The core's line rule: a line ends at CR or LF, a LF right behind a CR
// belongs to the same end; a line end at the very end gives no empty line.
std::vector<std::u16string> ModelLines(const std::u16string& text);

// The bytes of a UTF-16LE file with a byte-order mark.
std::string Utf16FileBytes(const std::u16string& text);

// ---- fuzz_device.cpp: for the targets on the emulated device only ----------
// Puts the process on a fresh temporary device (SKYBRIDGE_DEVICE), with the
// settings at their start values, the event log off and no pending start ever
// requested; the device folder is removed at exit.
void UseTemporaryDevice();
// Writes bytes into the file at a device path, creating its folders.
void WriteDeviceFile(const std::u16string& devicePath, const std::string& bytes);
// Makes the folder at a device path, with its parents.
void MakeDeviceFolder(const std::u16string& devicePath);

#endif
