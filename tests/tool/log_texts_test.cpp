// The table of log texts in English: every text of the program reads back in
// English with its fields in place and its error text after it, no text
// shadows another, lines and data lines read back as they should, and the
// event log's page (docs/event-log.md) holds the table.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/support/source_tree.h"
#include "tools/device/log_texts.h"

namespace {

using device_tool::EnglishMessage;
using device_tool::LogDataLines;
using device_tool::LogText;
using device_tool::LogTexts;
using device_tool::LogTranslator;

// The text with each field given a value that shows where it went.
std::string Instance(const std::string& format)
{
    std::string text = std::regex_replace(format, std::regex("%02d"), "07");
    text = std::regex_replace(text, std::regex("%d"), "-12");
    text = std::regex_replace(text, std::regex("%u"), "404");
    text = std::regex_replace(text, std::regex("%s"), "\\My Storage\\x.txt");
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.erase(text.size() - 2);
    return text;
}

bool HasCyrillic(const std::string& text)
{
    for (unsigned char c : text) {
        if (c == 0xD0 || c == 0xD1)  // the lead bytes of U+0400..U+047F in UTF-8
            return true;
    }
    return false;
}

TEST(LogTextsTest, EveryTextReadsBackAsItsOwnEnglish)
{
    // Each text given values for its fields reads back as its own English with
    // the same values: a text whose pattern took in another's lines would give
    // that one's English instead.
    std::set<std::string> seen;
    for (const LogText& entry : LogTexts()) {
        SCOPED_TRACE(entry.program);
        EXPECT_TRUE(seen.insert(entry.program).second) << "twice in the table";
        std::string message = Instance(entry.program);
        std::string suffix = entry.errorText ? " [Ошибка номер 12029]" : "";
        std::optional<std::string> english = EnglishMessage(message + suffix);
        ASSERT_TRUE(english.has_value()) << message + suffix;
        EXPECT_EQ(*english, Instance(entry.english) + (entry.errorText ? " [error number 12029]" : ""));
        EXPECT_FALSE(HasCyrillic(*english)) << *english;
    }
}

TEST(LogTextsTest, TheEnglishHasTheTextsFieldsInTheirOrder)
{
    static const std::regex kField("%(02d|d|u|s)");
    for (const LogText& entry : LogTexts()) {
        std::string program = entry.program;
        std::string english = entry.english;
        std::vector<std::string> programFields;
        std::vector<std::string> englishFields;
        for (std::sregex_iterator it(program.begin(), program.end(), kField), end; it != end; ++it)
            programFields.push_back(it->str());
        for (std::sregex_iterator it(english.begin(), english.end(), kField), end; it != end; ++it)
            englishFields.push_back(it->str());
        EXPECT_EQ(englishFields, programFields) << entry.program;
    }
}

TEST(LogTextsTest, LinesReadBackInEnglish)
{
    struct Case {
        std::string line;
        std::string english;
    } cases[] = {
        {"03.04.2010 09:05:07 Запуск программы", "03.04.2010 09:05:07 Program started"},
        {"03.04.2010 09:05:07 Сервер ответил кодом 404, закачка отменена",
         "03.04.2010 09:05:07 The server answered with status 404, download cancelled"},
        {"03.04.2010 09:05:07 Задержка обновления        =           +01:15",
         "03.04.2010 09:05:07 Update delay               =           +01:15"},
        {"03.04.2010 09:05:07 Файл \\Cache\\a.xml записан не полностью: 3 байт из 9",
         "03.04.2010 09:05:07 The file \\Cache\\a.xml was written only in part: 3 bytes of 9"},
        {"03.04.2010 09:05:07 Ошибка при закачке файла [Ошибка номер -2147012867]",
         "03.04.2010 09:05:07 Error downloading the file [error number -2147012867]"},
        {"03.04.2010 09:05:07 Ошибка при соединении с сервером [The server name or address could not be resolved]",
         "03.04.2010 09:05:07 Error connecting to the server [The server name or address could not be resolved]"},
        // As they stand: an unknown message, a text that is logged without an error
        // text but carries brackets, a line without a stamp, the empty line.
        {"03.04.2010 09:05:07 something else", "03.04.2010 09:05:07 something else"},
        {"03.04.2010 09:05:07 Запуск программы [x]", "03.04.2010 09:05:07 Запуск программы [x]"},
        {"Запуск программы", "Запуск программы"},
        {"", ""},
    };
    for (const Case& c : cases) {
        LogTranslator translator;
        EXPECT_EQ(translator.Line(c.line), c.english);
    }
}

TEST(LogTextsTest, DataLinesAreLabelledByTheLineBefore)
{
    LogTranslator translator;
    EXPECT_EQ(translator.Line("01.01.2030 10:00:00 weather.example"), "01.01.2030 10:00:00 weather.example");
    translator.Line("01.01.2030 10:00:00 Инициализация WinInet прошла успешно");
    EXPECT_EQ(translator.Line("01.01.2030 10:00:00 weather.example"), "01.01.2030 10:00:00 Server: weather.example");
    EXPECT_EQ(translator.Line("01.01.2030 10:00:00 Соединение с сервером прошло успешно"),
              "01.01.2030 10:00:00 Connected to the server");
    EXPECT_EQ(translator.Line("01.01.2030 10:00:00 /city1.xml"), "01.01.2030 10:00:00 Request path: /city1.xml");
    EXPECT_EQ(translator.Line("01.01.2030 10:00:01 /city1.xml"), "01.01.2030 10:00:01 /city1.xml");
    translator.Line("01.01.2030 10:00:02 Ошибка чтения индексного файла");
    EXPECT_EQ(translator.Line("01.01.2030 10:00:02 \\My Storage\\Cache\\CurrentWeather\\index.dat"),
              "01.01.2030 10:00:02 Index file: \\My Storage\\Cache\\CurrentWeather\\index.dat");
}

// The event log page's section, as the table gives it.
std::string ReadmeTable()
{
    std::string table = "| the program writes | in English |\n|---|---|\n";
    for (const LogText& entry : LogTexts()) {
        std::string program = entry.program;
        bool emptyLineAfter = program.size() >= 2 && program.compare(program.size() - 2, 2, "\r\n") == 0;
        if (emptyLineAfter)
            program.erase(program.size() - 2);
        // Markdown would read underscores as emphasis and fold runs of blanks.
        std::string english = entry.english;
        if (english.find('_') != std::string::npos || english.find("  ") != std::string::npos)
            english = "`" + english + "`";
        table += "| `" + program + "`" + (entry.errorText ? " `[ERROR]`" : "") + " | " + english +
                 (entry.errorText ? " `[ERROR]`" : "") + (emptyLineAfter ? " (an empty line follows)" : "") + " |\n";
    }
    table += std::string("| `") + device_tool::kErrorNumberText + "` as ERROR | " + device_tool::kErrorNumberEnglish +
             " (the system has no text for the error) |\n";
    for (const device_tool::LogDataLine& data : LogDataLines())
        table += std::string("| a line right after `") + data.after + "` | " + data.label + "the line as it stands |\n";
    return table;
}

TEST(LogTextsTest, TheReadmeHoldsTheTable)
{
    const std::string readme = ReadSourceFile(SourceRoot() / "docs" / "event-log.md");
    const std::string heading = "# The event log in English\n";
    size_t section = readme.find(heading);
    ASSERT_NE(section, std::string::npos) << "docs/event-log.md has no section \"" << heading << "\"";
    size_t start = readme.find("\n|", section);
    ASSERT_NE(start, std::string::npos);
    ++start;
    size_t end = start;
    while (end < readme.size() && readme[end] == '|')
        end = readme.find('\n', end) + 1;
    EXPECT_EQ(readme.substr(start, end - start), ReadmeTable())
        << "docs/event-log.md's table of log texts should read:\n"
        << ReadmeTable();
}

}  // namespace
