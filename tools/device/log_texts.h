// The program's event log texts and their English meanings, from the core's
// table (log/log_texts.def): `log --english`, docs/event-log.md's table and
// the tests all read them here.
#ifndef SKYBRIDGE_TOOLS_DEVICE_LOG_TEXTS_H
#define SKYBRIDGE_TOOLS_DEVICE_LOG_TEXTS_H

#include <optional>
#include <string>
#include <vector>

namespace device_tool {

// One message the program logs. Fields (%d, %02d, %u, %s) stand where the
// program puts numbers and text; the English has the same fields in the same order.
struct LogText {
    const char* program;  // the text or format exactly as the program has it (UTF-8), "\r\n" included
    const char* english;  // its meaning
    bool errorText;       // logged with the system's error text after it: " [TEXT]"
};
const std::vector<LogText>& LogTexts();

// A line that the program logs as it stands, with no text of its own around it
// (a host name, a path); the line before it tells what it is.
struct LogDataLine {
    const char* after;  // the program's text of the line before it
    const char* label;  // English for what the line holds
};
const std::vector<LogDataLine>& LogDataLines();

// The text that LogError writes inside the brackets when the system has none.
extern const char* const kErrorNumberText;     // "Ошибка номер %d"
extern const char* const kErrorNumberEnglish;  // "error number %d"

// Two messages that the tool waits for (the program's texts, line end included).
extern const char* const kSleepingMessage;  // the resident instance goes into its wait
extern const char* const kPassLeftMessage;  // an update pass has ended

// A logged line without its "DD.MM.YYYY HH:MM:SS " stamp; a line without one as it stands.
std::string LogMessageOf(const std::string& line);

// The English of one logged message (a line without its stamp); nullopt when
// the table does not know it.
std::optional<std::string> EnglishMessage(const std::string& message);

// Translates log lines one after another, so that a data line is known by the
// line before it. A line keeps its "DD.MM.YYYY HH:MM:SS " stamp; a line that
// the table does not know comes back as it stands.
class LogTranslator {
public:
    std::string Line(const std::string& line);

private:
    std::string previousMessage_;
};

}  // namespace device_tool

#endif
