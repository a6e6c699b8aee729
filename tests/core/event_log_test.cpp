// The event log: line format, byte-order mark of a new file only, nothing
// written with Log off, error texts, over-long messages.
#include <gtest/gtest.h>

#include "log/event_log.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"
#include "platform/text.h"
#include "settings/settings.h"
#include "tests/support/expected_texts.h"
#include "tests/support/test_device.h"

namespace {

class EventLogTest : public DeviceTest {};

// The UTF-16 little-endian byte-order mark, as the two bytes appear on disk.
const std::string kMark("\xFF\xFE", 2);

TEST(EventLogFormat, StampsDayMonthYearAndTime)
{
    // The fields run year, month, day of week, day, then the time. The 6 is Saturday and does not
    // show in the line, while the 3 after it is the day printed as 03.
    PlatTime when = {2010, 4, 6, 3, 9, 5, 7, 0};
    Unit line[kLogLineCapacity];
    EXPECT_TRUE(FormatLogLine(line, kLogLineCapacity, &when, SB_TEXT("Запуск программы")));
    EXPECT_EQ(U8(line), "03.04.2010 09:05:07 Запуск программы\r\n");
}

TEST(EventLogFormat, CutsATooLongMessageButKeepsTheLineEnd)
{
    PlatTime when = {2010, 4, 6, 3, 9, 5, 7, 0};
    std::u16string message(5000, u'x');
    Unit line[kLogLineCapacity];
    // False reports that the message was cut; the line is still complete and usable.
    EXPECT_FALSE(FormatLogLine(line, kLogLineCapacity, &when, message.c_str()));
    std::u16string text(line);
    // One unit of the capacity is kept for the terminating zero, so the text is at most
    // kLogLineCapacity - 1 units long.
    ASSERT_EQ(text.size(), kLogLineCapacity - 1);
    EXPECT_EQ(text.substr(text.size() - 2), u"\r\n");
    EXPECT_EQ(text.substr(0, 20), u"03.04.2010 09:05:07 ");
    // The unit just before the line end is still message text, so the cut uses all the room there
    // is.
    EXPECT_EQ(text[text.size() - 3], u'x');
}

TEST(EventLogFormat, NeverLeavesHalfASurrogatePairAtTheCut)
{
    PlatTime when = {2010, 4, 6, 3, 9, 5, 7, 0};
    // 20 stamp units + 4073 message units fill the line; put a pair across the cut.
    std::u16string message(4072, u'x');
    // The pair takes message units 4073 and 4074, and only the first of them fits. Both halves
    // must go, which leaves the line one unit short of full and ending in the last x.
    message += u"\U0001F600";
    Unit line[kLogLineCapacity];
    EXPECT_FALSE(FormatLogLine(line, kLogLineCapacity, &when, message.c_str()));
    std::u16string text(line);
    EXPECT_EQ(text.substr(text.size() - 3), u"x\r\n");
}

TEST_F(EventLogTest, WritesNothingWhileLogIsOff)
{
    gSettings.Log = 0;
    LogMessage(SB_TEXT("Запуск программы"));
    EXPECT_FALSE(std::filesystem::exists(HostPath("skybridge.txt")));
}

TEST_F(EventLogTest, MarksOnlyANewFileAndAppendsEveryLine)
{
    LogMessage(SB_TEXT("Запуск программы"));
    // This message brings its own line end and FormatLogLine adds another, which is why an empty
    // line follows it in the expected list.
    LogMessage(SB_TEXT("Спим...\r\n"));
    LogMessage(SB_TEXT("Процесс проснулся..."));
    std::string bytes = ReadBytes("skybridge.txt");
    EXPECT_EQ(bytes.substr(0, 2), kMark);
    // The search starts after the mark at the front, so a second mark written by a later append
    // would be found.
    EXPECT_EQ(bytes.find(kMark, 2), std::string::npos);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Запуск программы", "Спим...", "", "Процесс проснулся..."}));
}

TEST_F(EventLogTest, AppendsToAnExistingFileWithoutAMark)
{
    // The text is "old" and a line end in UTF-16, five units or 10 bytes. The length must be given
    // because the string contains zero bytes and would otherwise end after the first letter.
    WriteBytes("skybridge.txt", std::string("o\0l\0d\0\r\0\n\0", 10));
    LogMessage(SB_TEXT("Запуск программы"));
    std::string bytes = ReadBytes("skybridge.txt");
    EXPECT_EQ(bytes.substr(0, 10), std::string("o\0l\0d\0\r\0\n\0", 10));
    EXPECT_EQ(bytes.find(kMark), std::string::npos);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"old", "Запуск программы"}));
}

TEST_F(EventLogTest, DropsTheLineWhenTheFileCanNeitherBeOpenedNorCreated)
{
    // The last argument makes every FileOpen from the first one fail, so the attempt to create the
    // file is refused as well as the attempt to open it.
    faults::Inject("FileOpen", 5, 1, true);
    LogMessage(SB_TEXT("Запуск программы"));
    faults::Clear();
    EXPECT_FALSE(std::filesystem::exists(HostPath("skybridge.txt")));
}

TEST_F(EventLogTest, DropsTheLineWhileAnotherWriterHoldsTheFile)
{
    LogMessage(SB_TEXT("first"));
    // This handle lets others read but not write, so the logger's own open is refused until it is
    // closed. The line logged meanwhile is lost, not queued for later.
    PlatHandle other = PlatFileOpen(SB_TEXT("skybridge.txt"), kPlatAccessWrite, kPlatShareRead, kPlatOpenExisting);
    ASSERT_NE(other, nullptr);
    LogMessage(SB_TEXT("dropped"));
    PlatCloseHandle(other);
    LogMessage(SB_TEXT("last"));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"first", "last"}));
}

TEST_F(EventLogTest, ErrorLinesCarryTheSystemTextOrTheErrorNumber)
{
    // This code has no system text, so the line falls back to the number, printed as signed:
    // 0xDEADBEEF is -559038737. Code 12007 has a text, and its number line must then be absent.
    LogError(SB_TEXT("Ошибка при отправке запроса"), 0xDEADBEEFu);
    LogError(SB_TEXT("Ошибка при отправке запроса"), 12007);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Ошибка при отправке запроса [" + Expected(kErrorNumberFormat, -559038737) + "]");
    EXPECT_EQ(lines[1].rfind("Ошибка при отправке запроса [", 0), 0u);
    EXPECT_EQ(lines[1].back(), ']');
    EXPECT_EQ(lines[1].find(Expected(kErrorNumberFormat, 12007)), std::string::npos);
}

TEST_F(EventLogTest, ErrorLineOfAnOverlongTextStaysBounded)
{
    std::u16string text(5000, u'y');
    LogError(text.c_str(), 2);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    // The room left for text after the terminator, the 20-unit stamp and the two-unit line end.
    // With 4096 units that is 4073, and each y is one byte in UTF-8, so size counts characters
    // here.
    EXPECT_EQ(lines[0].size(), kLogLineCapacity - 1 - 20 - 2);
}

}  // namespace
