// .reg parsing and printing. The parser is strict so that a typing error in a
// test's or demo's .reg file shows up as an error with its line number instead
// of a silently different registry.
#include "tools/device/reg_file.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <strings.h>
#include <utility>

#include "platform/platform.h"
#include "tools/device/text_convert.h"

namespace device_tool {

const char kRegHeader[] = "Windows Registry Editor Version 5.00";
const char kRegHeaderOld[] = "REGEDIT4";
const char kHiveName[] = "HKEY_CURRENT_USER";
static const char kHiveShortName[] = "HKCU";

static const char kErrNoHeader[] = "missing header \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"";
static const char kErrBadUtf8[] = "text is not valid UTF-8";
static const char kErrBadUtf16[] = "text is not valid UTF-16";
static const char kErrUtf16BigEndian[] = "UTF-16 big-endian files are not supported";
static const char kErrMalformedKey[] = "malformed key";
static const char kErrOtherHive[] = "key outside HKEY_CURRENT_USER";
static const char kErrDeleteHive[] = "the hive itself cannot be deleted";
static const char kErrMalformedValue[] = "malformed value";
static const char kErrValueBeforeKey[] = "value before any key";
static const char kErrValueInDeletedKey[] = "value under a deleted key";
static const char kErrMalformedLine[] = "malformed line";

static const size_t kExportLineWidth = 78;  // where hex lists wrap, as regedit does

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

static std::string TrimBlanks(const std::string& text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && IsBlank(text[start]))
        ++start;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

static bool ParseHex(const std::string& digits, size_t maxDigits, uint32_t* number)
{
    if (digits.empty() || digits.size() > maxDigits)
        return false;
    uint32_t result = 0;
    for (char c : digits) {
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
        result = result * 16 +
                 static_cast<uint32_t>(isdigit(static_cast<unsigned char>(c)) ? c - '0' : tolower(c) - 'a' + 10);
    }
    *number = result;
    return true;
}

HiveKeyResult ParseHiveKey(const std::string& name, std::string* path)
{
    size_t separator = name.find('\\');
    std::string hive = name.substr(0, separator);
    if (strcasecmp(hive.c_str(), kHiveName) != 0 && strcasecmp(hive.c_str(), kHiveShortName) != 0)
        return hive.empty() ? kHiveKeyMalformed : kHiveKeyOtherHive;
    if (separator == std::string::npos) {
        path->clear();
        return kHiveKeyOk;
    }
    std::string rest = name.substr(separator + 1);
    // Every component must have a name: no empty, leading, trailing or doubled separators.
    if (rest.empty() || rest.front() == '\\' || rest.back() == '\\' || rest.find("\\\\") != std::string::npos)
        return kHiveKeyMalformed;
    *path = rest;
    return kHiveKeyOk;
}

// Reads a quoted string starting at text[*position] == '"', with the escapes
// \\ and \"; leaves *position after the closing quote.
static bool ParseQuoted(const std::string& text, size_t* position, std::string* value)
{
    if (*position >= text.size() || text[*position] != '"')
        return false;
    std::string result;
    for (size_t i = *position + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            *position = i + 1;
            *value = result;
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"'))
                return false;
            c = text[++i];
        }
        result.push_back(c);
    }
    return false;
}

// The value of a hex digit, -1 for any other character.
static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "xx,xx,..." with blanks around each byte, read in one pass: a large value
// is a few megabytes of this text.
static bool ParseByteList(const std::string& text, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    size_t i = 0;
    const size_t size = text.size();
    while (i < size && IsBlank(text[i]))
        ++i;
    if (i == size)
        return true;
    bytes->reserve((size - i) / 3 + 1);
    while (true) {
        while (i < size && IsBlank(text[i]))
            ++i;
        int value = 0;
        size_t digits = 0;
        for (int digit; i < size && (digit = HexDigit(text[i])) >= 0; ++i, ++digits) {
            if (digits < 2)  // a longer run is refused below; its value must not overflow first
                value = value * 16 + digit;
        }
        if (digits == 0 || digits > 2)
            return false;
        while (i < size && IsBlank(text[i]))
            ++i;
        bytes->push_back(static_cast<uint8_t>(value));
        if (i == size)
            return true;
        if (text[i] != ',')
            return false;
        ++i;
    }
}

// The data after "=": fills value (type and data) or sets *deletes for "-".
static bool ParseValueData(const std::string& text, device::RegValue* value, bool* deletes)
{
    *deletes = false;
    if (text == "-") {
        *deletes = true;
        return true;
    }
    if (!text.empty() && text[0] == '"') {
        size_t position = 0;
        std::string utf8;
        if (!ParseQuoted(text, &position, &utf8) || !TrimBlanks(text.substr(position)).empty())
            return false;
        std::string utf16;
        if (!Utf8ToUtf16Le(utf8, &utf16))
            return false;
        utf16.append(2, '\0');
        value->type = kPlatRegSz;
        value->data.assign(utf16.begin(), utf16.end());
        return true;
    }
    if (strncasecmp(text.c_str(), "dword:", 6) == 0) {
        uint32_t number = 0;
        if (!ParseHex(TrimBlanks(text.substr(6)), 8, &number))
            return false;
        value->type = kPlatRegDword;
        value->data.assign({static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                            static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)});
        return true;
    }
    if (strncasecmp(text.c_str(), "hex:", 4) == 0) {
        value->type = kPlatRegBinary;
        return ParseByteList(text.substr(4), &value->data);
    }
    if (strncasecmp(text.c_str(), "hex(", 4) == 0) {
        size_t close = text.find("):", 4);
        uint32_t type = 0;
        if (close == std::string::npos || !ParseHex(text.substr(4, close - 4), 8, &type))
            return false;
        value->type = type;
        return ParseByteList(text.substr(close + 2), &value->data);
    }
    return false;
}

// A value line: @=DATA or "Name"=DATA.
static bool ParseValueLine(const std::string& line, device::RegValue* value, bool* deletes)
{
    size_t position = 0;
    value->name.clear();
    if (line[0] == '@')
        position = 1;
    else if (!ParseQuoted(line, &position, &value->name))
        return false;
    while (position < line.size() && IsBlank(line[position]))
        ++position;
    if (position >= line.size() || line[position] != '=')
        return false;
    return ParseValueData(TrimBlanks(line.substr(position + 1)), value, deletes);
}

static std::string LineError(size_t lineNumber, const char* what)
{
    return "line " + std::to_string(lineNumber) + ": " + what;
}

// UTF-16LE bytes cut into lines at CR LF, lone LF or lone CR units, as
// SplitLines cuts UTF-8; an odd byte at the end stays with the last line.
static std::vector<std::string> SplitUtf16Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    auto unitAt = [&bytes](size_t i) {
        return static_cast<unsigned>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    };
    size_t start = 0;
    size_t i = 0;
    while (i + 1 < bytes.size()) {
        unsigned unit = unitAt(i);
        if (unit != '\r' && unit != '\n') {
            i += 2;
            continue;
        }
        lines.push_back(bytes.substr(start, i - start));
        i += 2;
        if (unit == '\r' && i + 1 < bytes.size() && unitAt(i) == '\n')
            i += 2;
        start = i;
    }
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
    return lines;
}

// The file's lines as UTF-8, whatever of the accepted encodings it came in.
// The whole text converts at once; only a text that does not is looked at
// line by line, for the number of its first bad line.
static bool DecodeRegFile(const std::string& bytes, std::vector<std::string>* lines, std::string* error)
{
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF) {
        *error = LineError(1, kErrUtf16BigEndian);
        return false;
    }
    bool utf16 = bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE;
    if (utf16) {
        std::string body = bytes.substr(2);
        std::string text;
        if (Utf16LeToUtf8(body, &text)) {
            *lines = SplitLines(text);
            return true;
        }
        std::vector<std::string> raw = SplitUtf16Lines(body);
        for (size_t index = 0; index < raw.size(); ++index) {
            std::string ignored;
            if (!Utf16LeToUtf8(raw[index], &ignored)) {
                *error = LineError(index + 1, kErrBadUtf16);
                return false;
            }
        }
        *error = LineError(raw.empty() ? 1 : raw.size(), kErrBadUtf16);
        return false;
    }
    std::string text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    *lines = SplitLines(text);
    std::string ignored;
    if (Utf8ToUtf16Le(text, &ignored))
        return true;
    for (size_t index = 0; index < lines->size(); ++index) {
        if (!Utf8ToUtf16Le((*lines)[index], &ignored)) {
            *error = LineError(index + 1, kErrBadUtf8);
            lines->clear();
            return false;
        }
    }
    *error = LineError(lines->empty() ? 1 : lines->size(), kErrBadUtf8);
    lines->clear();
    return false;
}

bool ParseRegFile(const std::string& bytes, std::vector<device::RegEdit>* edits, std::string* error)
{
    edits->clear();
    std::vector<std::string> lines;
    if (!DecodeRegFile(bytes, &lines, error))
        return false;

    std::vector<device::RegEdit> result;
    bool headerSeen = false;
    bool inKey = false;
    bool keyDeleted = false;
    std::string currentKey;
    for (size_t index = 0; index < lines.size(); ++index) {
        const size_t lineNumber = index + 1;
        std::string line = TrimBlanks(lines[index]);
        if (line.empty())
            continue;
        if (!headerSeen) {
            if (line != kRegHeader && line != kRegHeaderOld) {
                *error = LineError(lineNumber, kErrNoHeader);
                return false;
            }
            headerSeen = true;
            continue;
        }
        if (line[0] == ';')
            continue;
        // A trailing backslash continues the line; the next one's leading
        // blanks do not count. The pieces are appended in place, so that a
        // value wrapped over many lines costs its length, not its square.
        while (!line.empty() && line.back() == '\\' && index + 1 < lines.size()) {
            line.pop_back();
            ++index;
            const std::string& next = lines[index];
            size_t start = 0;
            while (start < next.size() && IsBlank(next[start]))
                ++start;
            line.append(next, start, std::string::npos);
            while (!line.empty() && IsBlank(line.back()))
                line.pop_back();
        }
        if (line.empty())
            continue;

        if (line[0] == '[') {
            if (line.back() != ']') {
                *error = LineError(lineNumber, kErrMalformedKey);
                return false;
            }
            std::string name = line.substr(1, line.size() - 2);
            bool deletes = !name.empty() && name[0] == '-';
            if (deletes)
                name.erase(0, 1);
            std::string path;
            HiveKeyResult parsed = ParseHiveKey(name, &path);
            if (parsed != kHiveKeyOk) {
                *error = LineError(lineNumber, parsed == kHiveKeyOtherHive ? kErrOtherHive : kErrMalformedKey);
                return false;
            }
            if (deletes && path.empty()) {
                *error = LineError(lineNumber, kErrDeleteHive);
                return false;
            }
            inKey = true;
            keyDeleted = deletes;
            currentKey = path;
            if (deletes || !path.empty()) {
                device::RegEdit edit{deletes ? device::RegEdit::kDeleteKey : device::RegEdit::kCreateKey, path, {}};
                result.push_back(edit);
            }
            continue;
        }

        if (line[0] == '"' || line[0] == '@') {
            device::RegValue value;
            bool deletes = false;
            if (!ParseValueLine(line, &value, &deletes)) {
                *error = LineError(lineNumber, kErrMalformedValue);
                return false;
            }
            if (!inKey || keyDeleted) {
                *error = LineError(lineNumber, inKey ? kErrValueInDeletedKey : kErrValueBeforeKey);
                return false;
            }
            device::RegEdit edit{deletes ? device::RegEdit::kDeleteValue : device::RegEdit::kSetValue, currentKey,
                                 value};
            if (deletes)
                edit.value.data.clear();
            result.push_back(edit);
            continue;
        }

        *error = LineError(lineNumber, kErrMalformedLine);
        return false;
    }
    if (!headerSeen) {
        *error = LineError(lines.empty() ? 1 : lines.size(), kErrNoHeader);
        return false;
    }
    *edits = std::move(result);
    return true;
}

static std::string Quote(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// REG_SZ data that "text" can carry exactly: UTF-16LE with one terminator at
// the end and no other zero unit, convertible, on one line.
static bool PrintableString(const std::vector<uint8_t>& data, std::string* utf8)
{
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 2] != 0 || data[data.size() - 1] != 0)
        return false;
    for (size_t i = 0; i + 2 < data.size(); i += 2) {
        if (data[i] == 0 && data[i + 1] == 0)
            return false;
    }
    if (!Utf16LeToUtf8(std::string(data.begin(), data.end() - 2), utf8))
        return false;
    return utf8->find_first_of("\r\n") == std::string::npos;
}

static std::string FormatHexValue(const std::string& prefix, uint32_t type, const std::vector<uint8_t>& data)
{
    static const char kHexDigits[] = "0123456789abcdef";
    char typeText[16];
    snprintf(typeText, sizeof typeText, "hex(%x):", type);
    std::string out = prefix + typeText;
    out.reserve(out.size() + data.size() * 3 + data.size() / 20 * 4 + 2);
    size_t lineStart = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0 && out.size() - lineStart + 3 > kExportLineWidth) {
            out += "\\\n";
            lineStart = out.size();
            out += "  ";
        }
        out += kHexDigits[data[i] >> 4];
        out += kHexDigits[data[i] & 15];
        if (i + 1 < data.size())
            out += ',';
    }
    return out + "\n";
}

std::string FormatRegExport(const std::vector<device::RegKey>& keys)
{
    std::string out = std::string(kRegHeader) + "\n\n";
    for (const device::RegKey& key : keys) {
        out += "[" + std::string(kHiveName) + (key.path.empty() ? "" : "\\" + key.path) + "]\n";
        for (const device::RegValue& value : key.values) {
            std::string prefix = (value.name.empty() ? std::string("@") : Quote(value.name)) + "=";
            std::string text;
            if (value.type == kPlatRegSz && PrintableString(value.data, &text)) {
                out += prefix + Quote(text) + "\n";
            } else if (value.type == kPlatRegDword && value.data.size() == 4) {
                char number[16];
                snprintf(number, sizeof number, "dword:%08x",
                         value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                             (static_cast<uint32_t>(value.data[3]) << 24));
                out += prefix + number + "\n";
            } else {
                out += FormatHexValue(prefix, value.type, value.data);
            }
        }
        out += "\n";
    }
    return out;
}

}  // namespace device_tool
