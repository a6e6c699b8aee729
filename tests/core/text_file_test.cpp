// Text file loading in both encodings of the weather application, its failure
// message, the line cutting the parsers share, and the write time lookup.
#include <gtest/gtest.h>

#include <string>

#include "cache/text_file.h"
#include "log/event_log.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "tests/support/expected_texts.h"
#include "tests/support/test_device.h"

namespace {

class TextFileTest : public DeviceTest {
protected:
    // The loaded text as UTF-16 units, or nullopt when nothing was returned.
    std::optional<std::u16string> Load(const std::string& bytes)
    {
        WriteBytes("\\t.txt", bytes);
        Unit* text = LoadTextFile(U16("\\t.txt").c_str());
        if (text == 0)
            return std::nullopt;
        std::u16string result(text);
        FreeTextFile(text);
        return result;
    }
};

TEST_F(TextFileTest, Utf16WithMarkKeepsUnitsAsStored)
{
    // "Aé" and a unit whose bytes would swap to another character.
    auto text =
        Load(std::string("\xFF\xFE"
                         "A\0\xE9\0\x34\x12",
                         8));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, (std::u16string{u' ', u'A', u'\u00E9', u'\u1234'}));
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(TextFileTest, MarkOnlyGivesOneSpace)
{
    auto text = Load("\xFF\xFE");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, u" ");
}

TEST_F(TextFileTest, OddLengthUtf16DropsTheDanglingByte)
{
    auto text =
        Load(std::string("\xFF\xFE"
                         "A\0B",
                         5));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, u" A");
    text =
        Load(std::string("\xFF\xFE"
                         "B",
                         3));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, u" ");
}

TEST_F(TextFileTest, Utf16EndsAtItsFirstZeroUnit)
{
    auto text =
        Load(std::string("\xFF\xFE"
                         "A\0\0\0B\0",
                         8));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, u" A");
}

TEST_F(TextFileTest, OtherMarksAreAnsiBytes)
{
    // Code page 1252: FE is þ, FF is ÿ, EF » ¿ for the UTF-8 mark.
    auto bigEndian = Load(
        "\xFE\xFF"
        "A");
    ASSERT_TRUE(bigEndian);
    EXPECT_EQ(U8(*bigEndian), "þÿA");
    auto utf8 = Load(
        "\xEF\xBB\xBF"
        "A");
    ASSERT_TRUE(utf8);
    EXPECT_EQ(U8(*utf8), "ï»¿A");
}

TEST_F(TextFileTest, AnsiUsesTheDeviceCodePage)
{
    ASSERT_TRUE(device::SetAnsiCodePage(1251));
    auto text = Load("\xD2\xE5\xF1\xF2");
    ASSERT_TRUE(text);
    EXPECT_EQ(U8(*text), "Тест");
}

TEST_F(TextFileTest, AnsiEndsAtAZeroByte)
{
    auto text = Load(std::string("ab\0cd", 5));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, u"ab");
}

TEST_F(TextFileTest, SingleByteFileIsAnsi)
{
    auto text = Load("\xFF");
    ASSERT_TRUE(text);
    EXPECT_EQ(U8(*text), "ÿ");
}

TEST_F(TextFileTest, EmptyFileGivesNoTextAndLogsThePath)
{
    EXPECT_FALSE(Load(""));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{Expected(kFileReadFailedFormat, "\\t.txt")}));
}

TEST_F(TextFileTest, MissingFileGivesNoTextAndLogsThePath)
{
    EXPECT_EQ(LoadTextFile(U16("\\nowhere\\x.dat").c_str()), nullptr);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{Expected(kFileReadFailedFormat, "\\nowhere\\x.dat")}));
}

size_t OpenDescriptors()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(TextFileTest, EveryFailedStepClosesTheFileAndLogsThePath)
{
    // The device's stores open once per process and device; let that happen first.
    WriteBytes("\\t.txt", "ansi text");
    FreeTextFile(LoadTextFile(U16("\\t.txt").c_str()));
    LogMessage(SB_TEXT("warm-up"));
    for (const char* call : {"FileOpen", "FileSize", "FileRead", "AnsiToText"}) {
        std::filesystem::remove(HostPath("skybridge.txt"));
        WriteBytes("\\t.txt", "ansi text");
        const size_t before = OpenDescriptors();
        faults::Inject(call, 5);
        EXPECT_EQ(LoadTextFile(U16("\\t.txt").c_str()), nullptr) << call;
        faults::Clear();
        EXPECT_EQ(OpenDescriptors(), before) << call;
        EXPECT_EQ(LogLines(), (std::vector<std::string>{Expected(kFileReadFailedFormat, "\\t.txt")})) << call;
    }
}

TEST(CutLineTest, CutsAtEachKindOfLineEnd)
{
    struct Case {
        std::u16string text;
        std::u16string firstLine;
        std::u16string rest;
    };
    const Case cases[] = {
        {u"a\r\nb", u"a", u"b"},   {u"a\nb", u"a", u"b"}, {u"a\rb", u"a", u"b"}, {u"a\n\nb", u"a", u"\nb"},
        {u"a\n\rb", u"a", u"\rb"}, {u"a", u"a", u""},     {u"\r\n", u"", u""},
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        Unit* next = CutLine(&text[0]);
        EXPECT_EQ(std::u16string(text.c_str()), c.firstLine) << U8(c.text);
        EXPECT_EQ(std::u16string(next), c.rest) << U8(c.text);
    }
}

TEST_F(TextFileTest, WriteTimeOfAFile)
{
    WriteBytes("\\w.txt", "x");
    auto moment = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    std::filesystem::last_write_time(HostPath("\\w.txt"), moment);
    PlatFileTime first = {0, 0};
    ASSERT_TRUE(GetFileWriteTime(U16("\\w.txt").c_str(), &first));
    std::filesystem::last_write_time(HostPath("\\w.txt"), moment + std::chrono::seconds(1));
    PlatFileTime second = {0, 0};
    ASSERT_TRUE(GetFileWriteTime(U16("\\w.txt").c_str(), &second));
    uint64_t a = (static_cast<uint64_t>(first.high) << 32) | first.low;
    uint64_t b = (static_cast<uint64_t>(second.high) << 32) | second.low;
    EXPECT_EQ(b - a, 10000000u);
}

TEST_F(TextFileTest, WriteTimeOfNoFileChangesNothing)
{
    PlatFileTime time = {1, 2};
    EXPECT_FALSE(GetFileWriteTime(U16("\\none.txt").c_str(), &time));
    EXPECT_EQ(time.low, 1u);
    EXPECT_EQ(time.high, 2u);
}

}  // namespace
