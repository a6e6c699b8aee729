// The table of the program's log texts, taken from the core's log_texts.def,
// and the matching of a logged line against it: each format becomes a pattern
// whose fields capture what the program put there, and the English is filled
// with the same captures.
#include "tools/device/log_texts.h"

#include <regex>

namespace device_tool {

// The core's texts as UTF-8 constants under their core names, for the table's
// data lines, the error-number text and the two messages the tool waits for.
namespace program_text {
#define LOG_TEXT(name, text, english, withErrorText) constexpr char name[] = text;
#define LOG_ERROR_NUMBER(name, text, english) \
    constexpr char name[] = text;             \
    constexpr char name##English[] = english;
#define LOG_DATA_LINE(textBefore, label)
#include "log/log_texts.def"
#undef LOG_TEXT
#undef LOG_ERROR_NUMBER
#undef LOG_DATA_LINE
}  // namespace program_text

const char* const kErrorNumberText = program_text::kLogErrorNumber;
const char* const kErrorNumberEnglish = program_text::kLogErrorNumberEnglish;
const char* const kSleepingMessage = program_text::kLogSleeping;
const char* const kPassLeftMessage = program_text::kLogPassLeft;

const std::vector<LogText>& LogTexts()
{
    static const std::vector<LogText> texts = {
#define LOG_TEXT(name, text, english, withErrorText) {text, english, withErrorText != 0},
#define LOG_ERROR_NUMBER(name, text, english)
#define LOG_DATA_LINE(textBefore, label)
#include "log/log_texts.def"
#undef LOG_TEXT
#undef LOG_ERROR_NUMBER
#undef LOG_DATA_LINE
    };
    return texts;
}

const std::vector<LogDataLine>& LogDataLines()
{
    static const std::vector<LogDataLine> lines = {
#define LOG_TEXT(name, text, english, withErrorText)
#define LOG_ERROR_NUMBER(name, text, english)
#define LOG_DATA_LINE(textBefore, label) {program_text::textBefore, label},
#include "log/log_texts.def"
#undef LOG_TEXT
#undef LOG_ERROR_NUMBER
#undef LOG_DATA_LINE
    };
    return lines;
}

namespace {

const size_t kStampLength = 20;  // "DD.MM.YYYY HH:MM:SS "
const std::regex kStamp("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} ");

std::string WithoutLineEnd(const std::string& text)
{
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        return text.substr(0, text.size() - 2);
    return text;
}

// The pattern of a format: literal text escaped, each field one capture.
std::string FormatPattern(const std::string& format)
{
    static const std::string kSpecial = "\\^$.|?*+()[]{}";
    std::string pattern;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%') {
            if (format.compare(i, 4, "%02d") == 0) {
                pattern += "(-?[0-9]+)";
                i += 3;
                continue;
            }
            if (format.compare(i, 2, "%d") == 0 || format.compare(i, 2, "%u") == 0) {
                pattern += format[i + 1] == 'u' ? "([0-9]+)" : "(-?[0-9]+)";
                ++i;
                continue;
            }
            if (format.compare(i, 2, "%s") == 0) {
                pattern += "(.*)";
                ++i;
                continue;
            }
        }
        if (kSpecial.find(format[i]) != std::string::npos)
            pattern += '\\';
        pattern += format[i];
    }
    return pattern;
}

// The English with its fields replaced, in order, by the captured texts.
std::string FillFields(const std::string& english, const std::smatch& match, size_t firstGroup)
{
    std::string text;
    size_t group = firstGroup;
    for (size_t i = 0; i < english.size(); ++i) {
        size_t length =
            english.compare(i, 4, "%02d") == 0 ? 4
            : (english.compare(i, 2, "%d") == 0 || english.compare(i, 2, "%u") == 0 || english.compare(i, 2, "%s") == 0)
                ? 2
                : 0;
        if (length == 0 || group >= match.size()) {
            text += english[i];
            continue;
        }
        text += match[group++].str();
        i += length - 1;
    }
    return text;
}

struct CompiledText {
    std::regex plain;      // the message alone
    std::regex withError;  // the message and " [TEXT]" (texts logged with an error only)
    size_t fields;
    const LogText* text;
};

const std::vector<CompiledText>& CompiledTexts()
{
    static const std::vector<CompiledText> compiled = [] {
        std::vector<CompiledText> all;
        for (const LogText& text : LogTexts()) {
            std::string pattern = FormatPattern(WithoutLineEnd(text.program));
            CompiledText entry{std::regex("^" + pattern + "$"), std::regex("^" + pattern + " \\[(.*)\\]$"),
                               std::regex(pattern).mark_count(), &text};
            all.push_back(entry);
        }
        return all;
    }();
    return compiled;
}

std::string EnglishErrorText(const std::string& text)
{
    static const std::regex errorNumber("^" + FormatPattern(kErrorNumberText) + "$");
    std::smatch match;
    if (std::regex_match(text, match, errorNumber))
        return FillFields(kErrorNumberEnglish, match, 1);
    return text;  // the system's own text
}

}  // namespace

std::optional<std::string> EnglishMessage(const std::string& message)
{
    // With its error text first: a field of text would otherwise take the brackets in.
    std::smatch match;
    for (const CompiledText& entry : CompiledTexts()) {
        if (entry.text->errorText && std::regex_match(message, match, entry.withError))
            return FillFields(entry.text->english, match, 1) + " [" + EnglishErrorText(match[entry.fields + 1].str()) +
                   "]";
    }
    for (const CompiledText& entry : CompiledTexts()) {
        if (std::regex_match(message, match, entry.plain))
            return FillFields(entry.text->english, match, 1);
    }
    return std::nullopt;
}

std::string LogMessageOf(const std::string& line)
{
    if (line.size() < kStampLength || !std::regex_search(line, kStamp))
        return line;
    return line.substr(kStampLength);
}

std::string LogTranslator::Line(const std::string& line)
{
    if (line.size() < kStampLength || !std::regex_search(line, kStamp))
        return line;
    std::string stamp = line.substr(0, kStampLength);
    std::string message = line.substr(kStampLength);
    std::string previous = previousMessage_;
    previousMessage_ = message;
    if (std::optional<std::string> english = EnglishMessage(message))
        return stamp + *english;
    for (const LogDataLine& data : LogDataLines()) {
        if (previous == data.after)
            return stamp + data.label + message;
    }
    return line;
}

}  // namespace device_tool
