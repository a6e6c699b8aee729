// The program's own path, the message box and window lookup, the ANSI code
// page conversion, the error texts and the last error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

namespace {

struct ErrorText {
    uint32_t code;
    const char* text;
};

// Short English texts for the codes the program can meet (Win32 and WinInet).
const ErrorText kErrorTexts[] = {
    {2, "The file was not found."},
    {3, "The path was not found."},
    {4, "Too many files are open."},
    {5, "Access is denied."},
    {6, "The handle is not valid."},
    {8, "There is not enough memory for this operation."},
    {32, "The file is in use by another process."},
    {80, "The file already exists."},
    {87, "A parameter is not valid."},
    {112, "The disk is full."},
    {122, "The buffer is too small for the data."},
    {183, "The object already exists."},
    {234, "More data is available than the buffer holds."},
    {12002, "The request timed out."},
    {12004, "An internal error occurred in the Internet functions."},
    {12005, "The URL is not valid."},
    {12006, "The URL scheme is not supported."},
    {12007, "The server name could not be resolved."},
    {12029, "The server could not be reached."},
    {12030, "The connection to the server was aborted."},
    {12031, "The connection to the server was reset."},
    {12152, "The server sent a response that could not be understood."},
};

const char kUnicodeReplacement[] = "\xFD\xFF";  // U+FFFD, UTF-16LE

// Copies text and its terminator into out; the units copied without the
// terminator, 0 (last error 122) when they do not fit.
uint32_t CopyOut(const std::u16string& text, Unit* out, uint32_t capacity)
{
    if (!out || text.size() + 1 > capacity) {
        backend::SetLastError(backend::kErrorInsufficientBuffer);
        return 0;
    }
    memcpy(out, text.data(), text.size() * sizeof(Unit));
    out[text.size()] = 0;
    return static_cast<uint32_t>(text.size());
}

}  // namespace

bool PlatGetProgramPath(Unit* buffer, uint32_t capacity)
{
    if (faults::Hit("GetProgramPath"))
        return false;
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) {
        backend::SetLastError(backend::kErrorFileNotFound);
        return false;
    }
    std::u16string text = device::ToUtf16(std::string(path, static_cast<size_t>(length)));
    if (text.empty() || text.size() + 1 > capacity || !buffer) {
        backend::SetLastError(backend::kErrorInsufficientBuffer);
        return false;
    }
    return CopyOut(text, buffer, capacity) > 0;
}

void PlatMessageBox(const Unit* text, const Unit* caption)
{
    std::string line = (caption ? device::ToUtf8(caption) : std::string("Error")) + ": " +
                       (text ? device::ToUtf8(text) : std::string());
    fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
    if (isatty(STDIN_FILENO)) {
        fprintf(stderr, "(press Enter)\n");
        int c;
        while ((c = getchar()) != EOF && c != '\n') {
        }
    }
}

bool PlatWindowExists(const Unit* className, const Unit* title)
{
    if (faults::Hit("WindowExists", className, title))
        return false;
    std::string wantedClass = className ? device::ToUtf8(className) : std::string();
    std::string wantedTitle = title ? device::ToUtf8(title) : std::string();
    for (const device::Window& window : device::Windows()) {
        if (window.className == wantedClass && window.title == wantedTitle)
            return true;
    }
    backend::SetLastError(backend::kErrorFileNotFound);
    return false;
}

// Bytes the code page has no character for become U+FFFD instead of failing
// the whole text: a weather file with one odd byte should still be read.
uint32_t PlatAnsiToText(const char* bytes, Unit* out, uint32_t capacity)
{
    if (faults::Hit("AnsiToText"))
        return 0;
    if (!bytes || !out) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return 0;
    }
    std::string input(bytes, strlen(bytes) + 1);  // the terminator is converted too
    auto converted = backend::Convert(backend::CodePageName(device::AnsiCodePage()).c_str(), "UTF-16LE", input,
                                      std::string(kUnicodeReplacement, 2));
    if (!converted) {
        backend::SetLastError(backend::kErrorInvalidParameter);
        return 0;
    }
    size_t units = converted->size() / 2;
    if (units > capacity) {
        backend::SetLastError(backend::kErrorInsufficientBuffer);
        return 0;
    }
    memcpy(out, converted->data(), units * sizeof(Unit));
    return static_cast<uint32_t>(units);
}

uint32_t PlatErrorText(uint32_t code, Unit* out, uint32_t capacity)
{
    if (faults::Hit("ErrorText"))
        return 0;
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code)
            return CopyOut(device::ToUtf16(entry.text), out, capacity);
    }
    backend::SetLastError(317);  // ERROR_MR_MID_NOT_FOUND: no text for this code
    return 0;
}

uint32_t PlatGetLastError() { return backend::LastError(); }
