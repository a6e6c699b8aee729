// The device tool's .reg reader and printer: which edits a file gives, which
// files are refused at which line, and that printed text reads back the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <random>
#include <sstream>

#include "platform/linux/device.h"
#include "tools/device/commands.h"
#include "tools/device/reg_file.h"
#include "tests/support/test_device.h"

namespace {

using device::RegEdit;
using device::RegKey;
using device::RegValue;
using device_tool::ParseRegFile;

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

std::string Hex(const std::vector<uint8_t>& data)
{
    std::string text;
    for (uint8_t byte : data) {
        char piece[3];
        snprintf(piece, sizeof piece, "%02x", byte);
        text += piece;
    }
    return text;
}

// One edit as a line that a failing test shows plainly.
std::string Describe(const RegEdit& edit)
{
    switch (edit.kind) {
        case RegEdit::kCreateKey:
            return "create " + edit.key;
        case RegEdit::kDeleteKey:
            return "delete " + edit.key;
        case RegEdit::kDeleteValue:
            return "unset " + edit.key + " [" + edit.value.name + "]";
        case RegEdit::kSetValue:
            return "set " + edit.key + " [" + edit.value.name + "] " + std::to_string(edit.value.type) + ":" +
                   Hex(edit.value.data);
    }
    return "?";
}

std::vector<std::string> Parse(const std::string& bytes, std::string* error = nullptr)
{
    std::vector<RegEdit> edits;
    std::string message;
    bool parsed = ParseRegFile(bytes, &edits, &message);
    if (error)
        *error = parsed ? "" : message;
    EXPECT_EQ(parsed, message.empty()) << message;
    std::vector<std::string> lines;
    for (const RegEdit& edit : edits)
        lines.push_back(Describe(edit));
    return lines;
}

struct GoodCase {
    const char* what;
    std::string file;
    std::vector<std::string> edits;
};

TEST(RegFileParse, GoodFilesGiveTheirEditsInOrder)
{
    const GoodCase cases[] = {
        {"header only", kHeader, {}},
        {"old header, LF ends", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n", {"create A"}},
        {"blank lines before the header", "\n  \r\nREGEDIT4\r\n", {}},
        {"string with escapes",
         kHeader +
             "[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2]\r\n\"Wallpaper\"=\"\\\\My Storage\\\\a \\\"b\\\".gif\"\r\n",
         {"create Software\\Z_U\\S2U2",
          "set Software\\Z_U\\S2U2 [Wallpaper] 1:5c004d0079002000530074006f0072006100670065005c00"
          "610020002200620022002e006700690066000000"}},
        {"HKCU short name, any case, default value, empty string",
         kHeader + "[hkcu\\A\\B]\r\n@=\"\"\r\n",
         {"create A\\B", "set A\\B [] 1:0000"}},
        {"dword with 1 and 8 digits, upper case",
         kHeader + "[HKCU\\A]\r\n\"One\"=dword:1\r\n\"Max\"=DWORD:FFFFFFFF\r\n\"Mid\"=dword:0000001f\r\n",
         {"create A", "set A [One] 4:01000000", "set A [Max] 4:ffffffff", "set A [Mid] 4:1f000000"}},
        {"binary, typed hex, empty hex",
         kHeader + "[HKCU\\A]\r\n\"Bin\"=hex:aa,0b,C\r\n\"Multi\"=hex(7):41,00,00,00\r\n\"Big\"=hex(b):01\r\n\"None\"="
                   "hex:\r\n",
         {"create A", "set A [Bin] 3:aa0b0c", "set A [Multi] 7:41000000", "set A [Big] 11:01", "set A [None] 3:"}},
        {"deletions",
         kHeader + "[-HKEY_CURRENT_USER\\Old]\r\n[HKCU\\A]\r\n\"Gone\"=-\r\n@=-\r\n",
         {"delete Old", "create A", "unset A [Gone]", "unset A []"}},
        {"hive root holds values without a create",
         kHeader + "[HKEY_CURRENT_USER]\r\n\"Top\"=dword:2\r\n",
         {"set  [Top] 4:02000000"}},
        {"comments, blanks around the equals sign, indented lines",
         kHeader + "; a comment\r\n  [HKCU\\A]  \r\n  ;another\r\n\"N\" = \"v\"\r\n",
         {"create A", "set A [N] 1:76000000"}},
        {"names with escapes",
         kHeader + "[HKCU\\A]\r\n\"a\\\"b\\\\c\"=dword:0\r\n",
         {"create A", "set A [a\"b\\c] 4:00000000"}},
        {"Cyrillic UTF-8 text", kHeader + "[HKCU\\A]\r\n\"T\"=\"\xD0\x96\"\r\n", {"create A", "set A [T] 1:16040000"}},
    };
    for (const GoodCase& testCase : cases)
        EXPECT_EQ(Parse(testCase.file), testCase.edits) << testCase.what;
}

TEST(RegFileParse, ContinuedLinesJoinWithoutTheirLeadingBlanks)
{
    std::string file = kHeader +
                       "[HKCU\\A]\r\n"
                       "\"Bin\"=hex:01,02,\\\r\n"
                       "  03,04,\\\r\n"
                       "\t05\r\n"
                       "\"After\"=dword:00000001\r\n";
    EXPECT_EQ(Parse(file),
              (std::vector<std::string>{"create A", "set A [Bin] 3:0102030405", "set A [After] 4:01000000"}));

    // An error in a continued value is reported at the value's first line.
    std::string error;
    Parse(kHeader + "[HKCU\\A]\r\n\"Bin\"=hex:01,\\\r\n  zz\r\n", &error);
    EXPECT_EQ(error, "line 4: malformed value");
}

TEST(RegFileParse, AcceptsEveryEncodingOfTheSameFile)
{
    const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKCU\\A]\r\n\"T\"=\"\u0416\u00e9\"\r\n";
    const std::string utf8 = kHeader + "[HKCU\\A]\r\n\"T\"=\"\xD0\x96\xC3\xA9\"\r\n";
    const std::vector<std::string> expected = {"create A", "set A [T] 1:1604e9000000"};
    EXPECT_EQ(Parse(utf8), expected);
    EXPECT_EQ(Parse("\xEF\xBB\xBF" + utf8), expected);
    EXPECT_EQ(Parse(Utf16LeBytes(text)), expected);
}

struct BadCase {
    std::string file;
    const char* error;
};

TEST(RegFileParse, BadFilesAreRefusedWholeWithTheLineNumber)
{
    const std::string key = "[HKCU\\A]\r\n";  // line 3 after the header
    const BadCase cases[] = {
        {"", "line 1: missing header \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
        {"\r\n\r\nWindows Registry Editor Version 4.00\r\n",
         "line 3: missing header \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
        {"[HKCU\\A]\r\n", "line 1: missing header \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
        {kHeader + "\"V\"=dword:1\r\n", "line 3: value before any key"},
        {kHeader + "[HKEY_LOCAL_MACHINE\\Software]\r\n", "line 3: key outside HKEY_CURRENT_USER"},
        {kHeader + key + "[-HKLM\\X]\r\n", "line 4: key outside HKEY_CURRENT_USER"},
        {kHeader + "[HKCU\\A\r\n", "line 3: malformed key"},
        {kHeader + "[HKCU\\A\\\\B]\r\n", "line 3: malformed key"},
        {kHeader + "[HKCU\\]\r\n", "line 3: malformed key"},
        {kHeader + "[]\r\n", "line 3: malformed key"},
        {kHeader + "[-HKCU]\r\n", "line 3: the hive itself cannot be deleted"},
        {kHeader + "[-HKCU\\A]\r\n\"V\"=dword:1\r\n", "line 4: value under a deleted key"},
        {kHeader + key + "\"V\"=dword:123456789\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"=dword:\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"=dword:12g\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"=hex:1,,2\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"=hex:123\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"=hex:01,\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"=hex(x):01\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"=hex(1:01\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"=\"unterminated\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"=\"bad \\n escape\"\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"=\"text\" trailing\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"=text\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V\"\r\n", "line 4: malformed value"},
        {kHeader + key + "\"V=dword:1\r\n", "line 4: malformed value"},
        {kHeader + key + "V=dword:1\r\n", "line 4: malformed line"},
        {kHeader + key + "\"ok\"=dword:1\r\n\r\n; fine\r\n\"T\"=\"\xC3\x28\"\r\n", "line 7: text is not valid UTF-8"},
        {"\xFF\xFE\x41", "line 1: text is not valid UTF-16"},
        // UTF-16 files count their lines as UTF-8 ones do, also where the text does not convert.
        {Utf16LeBytes(u"REGEDIT4\r\n\r\n[HKCU\\A]\r\n\"V\"=\"\xD800\"\r\n\"W\"=dword:1\r\n"),
         "line 4: text is not valid UTF-16"},
        {Utf16LeBytes(u"REGEDIT4\n[HKCU\\A]\r\r\"V\"=dword:1\n\"W\"=hex:zz\n"), "line 5: malformed value"},
        {Utf16LeBytes(u"REGEDIT4\r\n[HKCU\\A]\r\n") + "\x41", "line 3: text is not valid UTF-16"},
        {"\xFE\xFF", "line 1: UTF-16 big-endian files are not supported"},
    };
    for (const BadCase& testCase : cases) {
        std::string error;
        std::vector<std::string> edits = Parse(testCase.file, &error);
        EXPECT_EQ(error, testCase.error) << testCase.file;
        EXPECT_TRUE(edits.empty()) << testCase.file;
    }
}

TEST(RegFileParse, HiveKeyNames)
{
    struct {
        const char* name;
        device_tool::HiveKeyResult result;
        const char* path;
    } const cases[] = {
        {"HKEY_CURRENT_USER", device_tool::kHiveKeyOk, ""},
        {"HKCU\\Software\\Z_U", device_tool::kHiveKeyOk, "Software\\Z_U"},
        {"hkey_current_user\\a b", device_tool::kHiveKeyOk, "a b"},
        {"HKEY_LOCAL_MACHINE\\Software", device_tool::kHiveKeyOtherHive, ""},
        {"Software\\Z_U", device_tool::kHiveKeyOtherHive, ""},
        {"HKCU\\", device_tool::kHiveKeyMalformed, ""},
        {"\\Software", device_tool::kHiveKeyMalformed, ""},
    };
    for (const auto& testCase : cases) {
        std::string path;
        EXPECT_EQ(device_tool::ParseHiveKey(testCase.name, &path), testCase.result) << testCase.name;
        if (testCase.result == device_tool::kHiveKeyOk) {
            EXPECT_EQ(path, testCase.path) << testCase.name;
        }
    }
}

RegValue Value(const std::string& name, uint32_t type, const std::vector<uint8_t>& data)
{
    RegValue value;
    value.name = name;
    value.type = type;
    value.data = data;
    return value;
}

TEST(RegFileExport, PrintsEachTypeInRegeditForm)
{
    std::vector<RegKey> keys(2);
    keys[0].path = "Software\\Z_U\\S2U2";
    keys[0].values = {
        Value("", 1, {'a', 0, 0, 0}),
        Value("Quoted \"x\"", 1, {'\\', 0, '"', 0, 0, 0}),
        Value("Dword", 4, {0x1f, 0, 0, 0}),
        Value("Binary", 3, {0xaa, 0x0b}),
        Value("Multi", 7, {'A', 0, 0, 0, 0, 0}),
        Value("Qword", 11, {}),
    };
    keys[1].path = "Software\\Z_U\\S2U2\\Sub";
    EXPECT_EQ(device_tool::FormatRegExport(keys),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2]\n"
              "@=\"a\"\n"
              "\"Quoted \\\"x\\\"\"=\"\\\\\\\"\"\n"
              "\"Dword\"=dword:0000001f\n"
              "\"Binary\"=hex(3):aa,0b\n"
              "\"Multi\"=hex(7):41,00,00,00,00,00\n"
              "\"Qword\"=hex(b):\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2\\Sub]\n"
              "\n");
}

TEST(RegFileExport, ValuesThatTextCannotCarryArePrintedAsBytes)
{
    std::vector<RegKey> keys(1);
    keys[0].values = {
        Value("NoTerminator", 1, {'a', 0}),
        Value("Inner zero", 1, {'a', 0, 0, 0, 'b', 0, 0, 0}),
        Value("Odd", 1, {'a', 0, 0}),
        Value("Line end", 1, {'a', 0, '\n', 0, 0, 0}),
        Value("Lone surrogate", 1, {0x00, 0xd8, 0, 0}),
        Value("Short dword", 4, {1, 2}),
    };
    EXPECT_EQ(device_tool::FormatRegExport(keys),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER]\n"
              "\"NoTerminator\"=hex(1):61,00\n"
              "\"Inner zero\"=hex(1):61,00,00,00,62,00,00,00\n"
              "\"Odd\"=hex(1):61,00,00\n"
              "\"Line end\"=hex(1):61,00,0a,00,00,00\n"
              "\"Lone surrogate\"=hex(1):00,d8,00,00\n"
              "\"Short dword\"=hex(4):01,02\n"
              "\n");
}

TEST(RegFileExport, LongByteListsWrapAndReadBack)
{
    std::vector<RegKey> keys(1);
    keys[0].path = "Software\\Spb Software House\\Spb Weather\\Cities";
    std::vector<uint8_t> order;
    for (int i = 0; i < 256; ++i)
        order.push_back(static_cast<uint8_t>(i));
    keys[0].values = {Value("Order", 3, order), Value("Cache Dir", 1, {'\\', 0, 0x16, 0x04, 0, 0}),
                      Value("Current City Index", 4, {0x78, 0x56, 0x34, 0x12})};

    std::string text = device_tool::FormatRegExport(keys);
    size_t lineStart = 0;
    int lines = 0;
    while (lineStart < text.size()) {
        size_t end = text.find('\n', lineStart);
        EXPECT_LE(end - lineStart, 80u) << text.substr(lineStart, end - lineStart);
        lineStart = end + 1;
        ++lines;
    }
    EXPECT_GT(lines, 10);

    std::vector<RegEdit> edits;
    std::string error;
    ASSERT_TRUE(ParseRegFile(text, &edits, &error)) << error;
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(edits[0].kind, RegEdit::kCreateKey);
    EXPECT_EQ(edits[0].key, keys[0].path);
    for (size_t i = 0; i < keys[0].values.size(); ++i) {
        EXPECT_EQ(edits[i + 1].kind, RegEdit::kSetValue);
        EXPECT_EQ(edits[i + 1].key, keys[0].path);
        EXPECT_EQ(edits[i + 1].value.name, keys[0].values[i].name);
        EXPECT_EQ(edits[i + 1].value.type, keys[0].values[i].type);
        EXPECT_EQ(edits[i + 1].value.data, keys[0].values[i].data);
    }
}

class RegRoundTrip : public DeviceTest {
protected:
    // Runs the tool in this process; gives its exit code, stdout in *out.
    int Tool(const device_tool::Args& args, const std::string& input = std::string(), std::string* out = nullptr)
    {
        std::istringstream in(input);
        std::ostringstream output, errors;
        int code = device_tool::RunDeviceTool(args, in, output, errors);
        EXPECT_EQ(errors.str(), "");
        if (out)
            *out = output.str();
        return code;
    }
};

// A value of megabytes, wrapped by the export over some 100,000 continued
// lines, reads back whole. Joining the lines by copying the value so far
// each time took minutes at this size, well past the test's time-out.
TEST_F(RegRoundTrip, AValueOfMegabytesReadsBackThroughExportAndImport)
{
    const size_t kValueBytes = 4 * 1024 * 1024;
    RegValue big;
    big.name = "Big";
    big.type = 3;
    big.data.resize(kValueBytes);
    std::mt19937 random(7);
    for (uint8_t& byte : big.data)
        byte = static_cast<uint8_t>(random());
    ASSERT_TRUE(device::RegCreateKey("Software\\Big"));
    ASSERT_TRUE(device::RegSetValue("Software\\Big", big));

    std::string exported;
    ASSERT_EQ(Tool({"reg", "export", "HKCU\\Software\\Big"}, "", &exported), 0);
    EXPECT_GT(std::count(exported.begin(), exported.end(), '\n'), 100000);
    ASSERT_TRUE(device::RegDeleteKey("Software\\Big"));
    ASSERT_EQ(Tool({"reg", "import", "-"}, exported), 0);

    std::optional<RegValue> back = device::RegGetValue("Software\\Big", "Big");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->type, 3u);
    EXPECT_TRUE(back->data == big.data);
}

}  // namespace
