// The table of the program's log texts, and the matching of a logged line
// against it: each format becomes a pattern whose fields capture what the
// program put there, and the English is filled with the same captures.
#include "tools/device/log_texts.h"

#include <regex>

namespace device_tool {

const char kErrorNumberText[] = "Ошибка номер %d";
const char kErrorNumberEnglish[] = "error number %d";
const char kSleepingMessage[] = "Спим...\r\n";
const char kPassLeftMessage[] = "_____Выход из функции обновления_____";

const std::vector<LogText>& LogTexts()
{
    static const std::vector<LogText> texts = {
        // Program entry and run modes
        {"Запуск программы", "Program started", false},
        {"Процесс обновления запущен", "Update started", false},
        {"Процесс обновления завершен\r\n", "Update finished", false},
        {kSleepingMessage, "Sleeping (waiting for a change in the cache folder)...", false},
        {"Процесс проснулся...", "Woke up...", false},
        {"Пользователь потребовал выгрузить программу\r\n", "The user asked to unload the program", false},
        {"Выход из программы\r\n", "Program exits", false},
        // Update pass
        {"_____Вход  в  функцию обновления_____", "_____Entering the update pass_____", false},
        {kPassLeftMessage, "_____Leaving the update pass_____", false},
        {"Нет необходимости обновлять данные в S2U2, завершение обновления",
         "No need to update the data in S2U2, the update ends", false},
        {"Изменений в кэшэ не обнаружено, завершение обновления", "No change found in the cache, the update ends",
         false},
        // Weather cache
        {"Ошибка чтения файла: %s", "Error reading the file: %s", false},
        {"Ошибка чтения индексного файла", "Error reading the index file", false},
        {"%s\\index.dat", "Index file: %s\\index.dat", false},
        {"Не найден кэш стартового города", "The current city's cache file was not found", false},
        {"Чтение кэша...", "Reading the cache...", false},
        {"Не удалось считать кэш, завершение обновления", "Could not read the cache, the update ends", false},
        // Next update time and wake-up requests
        {"Observation time отсутствует", "Observation time is missing", false},
        {"Неизвестный формат observation time", "Unknown observation time format", false},
        {"_Local_ Observation time   = %d.%02d.%02d %02d:%02d", "Local observation time     = %d.%02d.%02d %02d:%02d",
         false},
        {"Задержка обновления        =           +%02d:%02d", "Update delay               =           +%02d:%02d",
         false},
        {"Расчетное время обновления = %d.%02d.%02d %02d:%02d", "Computed update time       = %d.%02d.%02d %02d:%02d",
         false},
        {"Расчетное время меньше текущего, обновление через 900 секунд",
         "The computed time is earlier than now, updating in 900 seconds", false},
        {"Перезапуск обновления через %d секунд______", "Restarting the update in %d seconds______", false},
        {"Запуск следующего обновления в %02d:%02d", "Next update starts at %02d:%02d", false},
        {"Удаление отложенного запуска", "Removing the pending start", false},
        // Data connection
        {"Соединение установлено", "Connection established", false},
        {"Не удалось установить _эксклюзивное_ соединение", "Could not establish an _exclusive_ connection", false},
        {"Не удалось установить соединение", "Could not establish a connection", false},
        {"Статус соединения: %d", "Connection status: %d", false},
        // HTTP download
        {"Не удалось инициализировать WinInet", "Could not initialise WinInet", true},
        {"Инициализация WinInet прошла успешно", "WinInet initialised", false},
        {"Ошибка при соединении с сервером", "Error connecting to the server", true},
        {"Соединение с сервером прошло успешно", "Connected to the server", false},
        {"Ошибка при подготовке запроса", "Error preparing the request", true},
        {"Подготовка запроса завершена", "Request prepared", false},
        {"Ошибка при отправке запроса", "Error sending the request", true},
        {"Запрос успешно отослан", "Request sent", false},
        {"Не удалось получить код ответа сервера", "Could not get the server's status code", true},
        {"Сервер ответил кодом %u, закачка отменена", "The server answered with status %u, download cancelled", false},
        {"Ошибка при закачке файла", "Error downloading the file", true},
        {"Файл длиннее %u байт не помещается в буфер, закачка отменена",
         "A file longer than %u bytes does not fit the buffer, download cancelled", false},
        {"Закачка файла завершена успешно", "File downloaded", false},
        {"Всего скачено: %d байт", "Downloaded in all: %d bytes", false},
        // Cache file refresh
        {"Сервер вернул пустой файл, закачка отменена", "The server returned an empty file, download cancelled", false},
        {"Сервер вернул файл без данных о погоде, закачка отменена",
         "The server returned a file without weather data, download cancelled", false},
        {"Не удалось записать файл %s", "Could not write the file %s", true},
        {"Файл %s записан не полностью: %u байт из %u", "The file %s was written only in part: %u bytes of %u", false},
        // Lock screen
        {"Не удалось открыть ключ S2U2", "Could not open the S2U2 key", false},
        {"Передача данных в S2U2 успешно завершена", "Weather line handed over to S2U2", false},
        {"Не удалось передать данные в S2U2", "Could not hand the weather line over to S2U2", false},
        {"Обои не установлены, поскольку запущен S2P", "Wallpaper not set because S2P is running", false},
        {"Не удалось найти в указанном каталоге соотв. погоде обои",
         "No wallpaper for this weather found in the given folder", false},
        {"Обои успешно установлены", "Wallpaper set", false},
        {"Не удалось установить обои", "Could not set the wallpaper", false},
    };
    return texts;
}

const std::vector<LogDataLine>& LogDataLines()
{
    static const std::vector<LogDataLine> lines = {
        {"Инициализация WinInet прошла успешно", "Server: "},
        {"Соединение с сервером прошло успешно", "Request path: "},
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
