// Fuzz target: the .reg parser behind `skybridge-device reg import`, with the
// line splitting and UTF-8/UTF-16 conversions it rests on. Besides "does not
// crash": a failure names a line of the file and leaves no edits; every edit
// is well formed; and the values read print (as `reg export` prints them) to
// a file that reads back to the same values.
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/device/reg_file.h"
#include "tools/device/text_convert.h"

namespace {

using device::RegEdit;

bool WellFormedKeyPath(const std::string& path)
{
    return path.empty() || (path.front() != '\\' && path.back() != '\\' && path.find("\\\\") == std::string::npos);
}

// "line N: what" with N from 1 to the file's number of lines (1 for an empty file).
bool NamesALine(const std::string& error, size_t lineCount)
{
    if (error.compare(0, 5, "line ") != 0)
        return false;
    size_t position = 5;
    size_t number = 0;
    while (position < error.size() && error[position] >= '0' && error[position] <= '9') {
        number = number * 10 + static_cast<size_t>(error[position] - '0');
        if (number > 1000000000)
            return false;
        ++position;
    }
    return position > 5 && error.compare(position, 2, ": ") == 0 && error.size() > position + 2 && number >= 1 &&
           number <= (lineCount == 0 ? 1 : lineCount);
}

void CheckEdit(const RegEdit& edit)
{
    FUZZ_CHECK(WellFormedKeyPath(edit.key), "an edit names a malformed key path");
    if (edit.kind == RegEdit::kCreateKey || edit.kind == RegEdit::kDeleteKey)
        FUZZ_CHECK(!edit.key.empty() || edit.kind == RegEdit::kCreateKey, "an edit deletes the hive");
    if (edit.kind == RegEdit::kDeleteValue)
        FUZZ_CHECK(edit.value.data.empty(), "a value deletion carries data");
}

// The set values print as `reg export` prints keys and read back the same.
void CheckExportReadsBack(const std::vector<RegEdit>& edits)
{
    std::vector<device::RegKey> keys;
    std::vector<RegEdit> expected;
    for (const RegEdit& edit : edits) {
        if (edit.kind != RegEdit::kSetValue)
            continue;
        keys.push_back(device::RegKey{edit.key, {edit.value}});
        expected.push_back(edit);
    }
    const std::string exported = device_tool::FormatRegExport(keys);
    std::vector<RegEdit> reread;
    std::string error;
    FUZZ_CHECK(device_tool::ParseRegFile(exported, &reread, &error), "an exported file does not read back");
    size_t next = 0;
    for (const RegEdit& edit : reread) {
        if (edit.kind == RegEdit::kCreateKey)
            continue;
        FUZZ_CHECK(edit.kind == RegEdit::kSetValue && next < expected.size(), "export read back other edits");
        const RegEdit& want = expected[next++];
        FUZZ_CHECK(edit.key == want.key, "export read back another key");
        FUZZ_CHECK(edit.value.name == want.value.name, "export read back another value name");
        FUZZ_CHECK(edit.value.type == want.value.type, "export read back another value type");
        FUZZ_CHECK(edit.value.data == want.value.data, "export read back other value data");
    }
    FUZZ_CHECK(next == expected.size(), "export lost values");
}

void CheckSplitLines(const std::string& text)
{
    const std::vector<std::string> lines = device_tool::SplitLines(text);
    std::string joined;
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "a split line holds a line end");
        joined += line;
    }
    std::string withoutEnds;
    for (char c : text)
        if (c != '\r' && c != '\n')
            withoutEnds.push_back(c);
    FUZZ_CHECK(joined == withoutEnds, "split lines lost or added text");
}

void CheckConversions(const std::string& bytes)
{
    std::string utf16;
    if (device_tool::Utf8ToUtf16Le(bytes, &utf16)) {
        std::string back;
        FUZZ_CHECK(utf16.size() % 2 == 0, "UTF-16LE of odd length");
        FUZZ_CHECK(device_tool::Utf16LeToUtf8(utf16, &back) && back == bytes, "UTF-8 does not survive UTF-16");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckConversions(bytes);
    CheckSplitLines(bytes);

    std::vector<RegEdit> edits;
    edits.push_back(RegEdit{RegEdit::kCreateKey, "stale", {}});
    std::string error;
    const bool parsed = device_tool::ParseRegFile(bytes, &edits, &error);
    if (!parsed) {
        FUZZ_CHECK(edits.empty(), "a rejected file left edits");
        // The lines of the text as the parser sees it; a UTF-16 file that does not
        // convert is reported on the line of its first bad unit, so its line count
        // is bounded by its CR and LF units.
        std::string text = bytes;
        size_t lineCount = 0;
        if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE && !device_tool::Utf16LeToUtf8(bytes.substr(2), &text)) {
            lineCount = 1;
            for (size_t i = 2; i + 1 < size; i += 2) {
                if (data[i + 1] == 0 && (data[i] == '\n' || data[i] == '\r'))
                    ++lineCount;
            }
        } else {
            if (size >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
                text.erase(0, 3);
            lineCount = device_tool::SplitLines(text).size();
        }
        FUZZ_CHECK(NamesALine(error, lineCount), "the error names no line of the file");
        return 0;
    }
    for (const RegEdit& edit : edits)
        CheckEdit(edit);
    CheckExportReadsBack(edits);

    std::string path;
    const std::string firstKey = edits.empty() ? std::string("HKCU\\x") : "HKEY_CURRENT_USER\\" + edits[0].key;
    if (!edits.empty() && !edits[0].key.empty())
        FUZZ_CHECK(device_tool::ParseHiveKey(firstKey, &path) == device_tool::kHiveKeyOk && path == edits[0].key,
                   "a key read from a file does not read again");
    return 0;
}
