// Loading the weather application's text files into one zero-terminated UTF-16
// text on the heap, whichever of its two encodings a file uses, and reading a
// file's last-write time for the update pass's change test.
#include "cache/text_file.h"

#include <stdlib.h>

#include "log/event_log.h"
#include "log/log_texts.h"
#include "platform/text.h"

static const Unit kSpace = 0x0020;
static const uint32_t kReadFailedCapacity = 512;  // units; a longer path is cut in the log

// Buffers are size + 2 bytes, then size + 2 units: refuse sizes whose unit
// buffer would not fit a 32-bit byte count.
static const uint32_t kLargestFileBytes = 0x7FFFFFF0u;

static void LogReadFailure(const Unit* path)
{
    Unit message[kReadFailedCapacity];
    TextFormat(message, kReadFailedCapacity, kLogFileReadFailed, path);
    LogMessage(message);
}

// Reads the whole file into a new buffer of size + 2 bytes, the last two zero.
// Returns 0 on any failure; the file is closed on every path.
static unsigned char* ReadWholeFile(const Unit* path, uint32_t* size)
{
    PlatHandle file = PlatFileOpen(path, kPlatAccessRead, kPlatShareRead | kPlatShareWrite, kPlatOpenExisting);
    if (file == 0)
        return 0;
    unsigned char* bytes = 0;
    uint32_t fileSize = 0;
    if (PlatFileSize(file, &fileSize) && fileSize != 0 && fileSize <= kLargestFileBytes)
        bytes = static_cast<unsigned char*>(malloc(fileSize + 2));
    if (bytes != 0) {
        uint32_t bytesRead = 0;
        if (!PlatFileRead(file, bytes, fileSize, &bytesRead) || bytesRead != fileSize) {
            free(bytes);
            bytes = 0;
        }
    }
    PlatCloseHandle(file);
    if (bytes == 0)
        return 0;
    bytes[fileSize] = 0;
    bytes[fileSize + 1] = 0;
    *size = fileSize;
    return bytes;
}

bool HasByteOrderMark(const unsigned char* bytes, uint32_t size)
{
    return size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
}

Unit* DecodeTextFile(unsigned char* bytes, uint32_t size)
{
    if (HasByteOrderMark(bytes, size)) {
        // UTF-16LE as the file holds it. The mark becomes a space, which the
        // parsers skip. A dangling last byte of an odd-length file is half a
        // unit, not a character: the text ends before it, inside the buffer.
        Unit* text = reinterpret_cast<Unit*>(bytes);
        text[0] = kSpace;
        text[size / 2] = 0;
        return text;
    }

    Unit* text = static_cast<Unit*>(malloc((size + 2) * sizeof(Unit)));
    if (text != 0 && PlatAnsiToText(reinterpret_cast<const char*>(bytes), text, size + 2) == 0) {
        free(text);
        text = 0;
    }
    if (text != 0)
        text[size + 1] = 0;  // the conversion stops at the first zero byte; stay terminated regardless
    free(bytes);
    return text;
}

Unit* LoadTextFile(const Unit* path)
{
    uint32_t size = 0;
    unsigned char* bytes = ReadWholeFile(path, &size);
    Unit* text = bytes != 0 ? DecodeTextFile(bytes, size) : 0;
    if (text == 0)
        LogReadFailure(path);
    return text;
}

Unit* CutLine(Unit* line)
{
    Unit* lineEnd = line;
    while (*lineEnd != 0 && *lineEnd != '\r' && *lineEnd != '\n')
        ++lineEnd;
    return CutLineAt(lineEnd);
}

Unit* CutLineAt(Unit* lineEnd)
{
    if (*lineEnd == 0)
        return lineEnd;
    Unit* next = lineEnd + 1;
    if (*lineEnd == '\r' && *next == '\n')
        ++next;
    *lineEnd = 0;
    return next;
}

void FreeTextFile(Unit* text) { free(text); }

bool GetFileWriteTime(const Unit* path, PlatFileTime* writeTime)
{
    PlatFileTime found;
    if (!PlatFileFindWriteTime(path, &found))
        return false;
    *writeTime = found;
    return true;
}
