// The event log: each line opens "skybridge.txt", appends one timestamped
// UTF-16LE line and closes the file again. Failures drop the line silently:
// the log has nowhere to report its own trouble.
#include "log/event_log.h"

#include "log/log_texts.h"
#include "platform/text.h"
#include "settings/settings.h"

static const Unit kLineFormat[] = SB_TEXT("%02d.%02d.%04d %02d:%02d:%02d ");
static const Unit kLineEnd[] = SB_TEXT("\r\n");
static const Unit kErrorOpen[] = SB_TEXT(" [");
static const Unit kErrorClose[] = SB_TEXT("]");
static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};

// The two texts of a line live in static storage, off the stack: the device
// grows a stack a page at a time. Each process has one thread, LogMessage calls
// nothing that logs, and LogError hands its message to LogMessage, which
// formats into the other buffer, so neither buffer is in use twice at once.
static Unit sLogLine[kLogLineCapacity];
static Unit sErrorMessage[kLogLineCapacity];

static bool IsHighSurrogate(Unit unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool FormatLogLine(Unit* line, uint32_t capacity, const PlatTime* now, const Unit* text)
{
    const uint32_t lineEndUnits = 2;
    if (capacity <= lineEndUnits) {
        if (capacity > 0)
            line[0] = 0;
        return false;
    }
    // Stamp and message share the room left before the line end.
    const uint32_t messageRoom = capacity - lineEndUnits;
    bool whole = TextFormat(line, messageRoom, kLineFormat, now->day, now->month, now->year, now->hour, now->minute,
                            now->second);
    if (whole)
        whole = TextAppend(line, messageRoom, text);
    if (!whole) {
        // Never leave half of a surrogate pair at the cut.
        uint32_t length = TextLength(line);
        if (length > 0 && IsHighSurrogate(line[length - 1]))
            line[length - 1] = 0;
    }
    TextAppend(line, capacity, kLineEnd);
    return whole;
}

void LogMessage(const Unit* text)
{
    if (!gSettings.Log)
        return;
    PlatHandle file = PlatFileOpen(kLogFileName, kPlatAccessWrite, kPlatShareRead, kPlatOpenExisting);
    if (file == 0) {
        // Never replaces a file: one that appeared meanwhile makes this fail too.
        file = PlatFileOpen(kLogFileName, kPlatAccessWrite, kPlatShareRead, kPlatCreateNew);
        if (file == 0)
            return;
        uint32_t written = 0;
        PlatFileWrite(file, kByteOrderMark, sizeof kByteOrderMark, &written);
    }
    PlatFileSeekEnd(file);
    PlatTime now;
    PlatGetLocalTime(&now);
    FormatLogLine(sLogLine, kLogLineCapacity, &now, text);
    uint32_t written = 0;
    PlatFileWrite(file, sLogLine, TextLength(sLogLine) * static_cast<uint32_t>(sizeof(Unit)), &written);
    PlatCloseHandle(file);
}

void LogError(const Unit* text, uint32_t code)
{
    Unit* message = sErrorMessage;
    TextCopy(message, kLogLineCapacity, text);
    TextAppend(message, kLogLineCapacity, kErrorOpen);
    uint32_t used = TextLength(message);
    // The error text may fill the buffer up to the closing bracket and the terminator.
    const uint32_t textEnd = kLogLineCapacity - 2;
    if (used < textEnd) {
        Unit* errorText = message + used;
        const uint32_t room = textEnd - used + 1;  // the text's units plus its own terminator
        if (PlatErrorText(code, errorText, room) == 0)
            TextFormat(errorText, room, kLogErrorNumber, static_cast<int32_t>(code));
    }
    TextAppend(message, kLogLineCapacity, kErrorClose);
    LogMessage(message);
}
