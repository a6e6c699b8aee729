// The table of log texts in English against the program itself: every text
// the core can log (collected from its sources) has its English meaning, the
// table holds nothing the core does not log, lines read back as they should,
// and the event log's page (docs/event-log.md) holds the table.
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

struct CoreLogText {
    std::string text;
    bool withError;     // logged through LogError
    std::string where;  // file name, for the failure message
};

// A LogMessage of a variable that no format filled: a line of data (a host
// name, a path) that the program logs as it stands.
struct DataLineSite {
    std::string where;
    std::string variable;
    std::string textBefore;  // the text logged last before it in the source
};

struct CoreLog {
    std::vector<CoreLogText> texts;
    std::vector<DataLineSite> dataLines;
};

// Reads the log calls of one core file: constants passed to a Log* call (only
// the branches of a "?:"), and buffers passed to LogMessage/LogError, which
// lead to the format that the nearest TextFormat before filled them with.
void ScanLogCalls(const std::filesystem::path& path, CoreLog* log)
{
    static const std::regex kCall(R"(\b(Log\w*)\(([^;]*)\);)");
    static const std::regex kTextFormat(R"(TextFormat\(\s*(\w+)\s*,\s*[^,]+,\s*(\w+))");
    static const std::regex kIdentifier(R"(\b[A-Za-z_]\w*\b)");
    static const std::regex kFirstArgument(R"(^\s*(\w+)\s*(,|$))");
    const std::string source = ReadSourceFile(path);
    const std::map<std::string, std::string> constants = TextConstants(source);
    const std::string where = path.filename().string();

    struct Formatting {
        size_t position;
        std::string buffer;
        std::string format;
    };
    std::vector<Formatting> formats;
    for (std::sregex_iterator it(source.begin(), source.end(), kTextFormat), end; it != end; ++it)
        formats.push_back({static_cast<size_t>(it->position()), (*it)[1].str(), (*it)[2].str()});

    std::string textBefore;
    for (std::sregex_iterator it(source.begin(), source.end(), kCall), end; it != end; ++it) {
        const std::string function = (*it)[1].str();
        std::string arguments = (*it)[2].str();
        const bool logCall = function == "LogMessage" || function == "LogError";
        const bool withError = function == "LogError";
        std::string branches =
            arguments.find('?') == std::string::npos ? arguments : arguments.substr(arguments.find('?'));
        int constantsFound = 0;
        for (std::sregex_iterator id(branches.begin(), branches.end(), kIdentifier), idEnd; id != idEnd; ++id) {
            auto constant = constants.find(id->str());
            if (constant == constants.end())
                continue;
            log->texts.push_back({constant->second, withError, where});
            ++constantsFound;
            if (function == "LogMessage" && arguments == id->str())
                textBefore = constant->second;
        }
        std::smatch first;
        if (!logCall || constantsFound > 0 || !std::regex_search(arguments, first, kFirstArgument))
            continue;
        const std::string variable = first[1].str();
        const Formatting* filledBy = nullptr;
        for (const Formatting& format : formats) {
            if (format.position < static_cast<size_t>(it->position()) && format.buffer == variable)
                filledBy = &format;
        }
        if (!filledBy)
            log->dataLines.push_back({where, variable, textBefore});
        else if (constants.count(filledBy->format))
            log->texts.push_back({constants.at(filledBy->format), withError, where});
        // else: a helper that formats what its caller passed; the caller's call names the format.
    }
}

const CoreLog& TheCoreLog()
{
    static const CoreLog log = [] {
        CoreLog found;
        for (const std::filesystem::path& file : CoreSourceFiles()) {
            if (file.parent_path().filename() != "log")  // the log's own line format and brackets
                ScanLogCalls(file, &found);
        }
        return found;
    }();
    return log;
}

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

const LogText* TableEntry(const std::string& text)
{
    for (const LogText& entry : LogTexts()) {
        if (text == entry.program)
            return &entry;
    }
    return nullptr;
}

TEST(LogTextsTest, TheSourceScanFindsTheCoreLogTexts)
{
    // A few texts of each kind, so that a scan that finds nothing cannot pass the tests below.
    std::set<std::string> found;
    for (const CoreLogText& text : TheCoreLog().texts)
        found.insert(text.text);
    for (const char* text : {"Запуск программы", "Спим...\r\n", "Всего скачено: %d байт",
                             "Запуск следующего обновления в %02d:%02d", "Не удалось записать файл %s",
                             "Обои успешно установлены", "Статус соединения: %d", "Ошибка чтения файла: %s"})
        EXPECT_EQ(found.count(text), 1u) << text;
    EXPECT_GE(found.size(), 50u);
}

TEST(LogTextsTest, EveryTextTheCoreLogsHasItsEnglishMeaning)
{
    for (const CoreLogText& text : TheCoreLog().texts) {
        SCOPED_TRACE(text.where + ": " + text.text);
        const LogText* entry = TableEntry(text.text);
        ASSERT_NE(entry, nullptr) << "not in the table of log texts";
        EXPECT_EQ(entry->errorText, text.withError) << "the table's mark for a text logged with an error text";
        std::string message = Instance(text.text);
        std::string suffix = text.withError ? " [Ошибка номер 12029]" : "";
        std::optional<std::string> english = EnglishMessage(message + suffix);
        ASSERT_TRUE(english.has_value()) << message + suffix;
        EXPECT_FALSE(HasCyrillic(*english)) << *english;
        for (const char* value : {"07", "-12", "404", "\\My Storage\\x.txt"}) {
            if (message.find(value) != std::string::npos) {
                EXPECT_NE(english->find(value), std::string::npos) << value << " lost in " << *english;
            }
        }
        if (text.withError) {
            EXPECT_EQ(english->substr(english->size() - 20), "[error number 12029]") << *english;
        }
    }
}

TEST(LogTextsTest, TheTableHoldsOnlyTextsTheCoreLogs)
{
    std::set<std::string> found;
    for (const CoreLogText& text : TheCoreLog().texts)
        found.insert(text.text);
    for (const LogText& entry : LogTexts())
        EXPECT_EQ(found.count(entry.program), 1u) << "the core does not log: " << entry.program;
    std::map<std::string, std::string> logConstants =
        TextConstants(ReadSourceFile(SourceRoot() / "log" / "event_log.cpp"));
    EXPECT_EQ(logConstants["kErrorNumber"], device_tool::kErrorNumberText);
}

TEST(LogTextsTest, EachDataLineIsKnownByTheTextBeforeIt)
{
    const std::vector<DataLineSite>& sites = TheCoreLog().dataLines;
    std::string found;
    for (const DataLineSite& site : sites)
        found += " " + site.where + ":" + site.variable;
    ASSERT_EQ(sites.size(), LogDataLines().size()) << "a data line was added or removed, give it its label:" << found;
    for (const DataLineSite& site : sites) {
        SCOPED_TRACE(site.where + ": LogMessage(" + site.variable + ")");
        bool labelled = false;
        for (const device_tool::LogDataLine& data : LogDataLines())
            labelled = labelled || site.textBefore == data.after;
        EXPECT_TRUE(labelled) << "no label for the line after \"" << site.textBefore << "\"";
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
        {"03.04.2010 09:05:07 \\My Storage\\Cache\\CurrentWeather\\index.dat",
         "03.04.2010 09:05:07 Index file: \\My Storage\\Cache\\CurrentWeather\\index.dat"},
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
