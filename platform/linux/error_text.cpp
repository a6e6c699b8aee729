// PlatErrorText: short English texts for the error codes the program can meet
// (Win32 and WinInet), as the device's message table would give them.
#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

namespace {

// Looks an error code up in a fixed table by linear search and puts its text, converted to UTF-16,
// into the caller's buffer. What CopyText returns is passed on as the result for a code in the
// table. The failure seam is asked before the table, so an injected fault gives 0 whatever the
// code is.
struct ErrorText {
    uint32_t code;
    const char* text;
};

// The codes are unique, so the order of the rows has no effect on the result.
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
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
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

const uint32_t kErrorNoMessage = 317;  // ERROR_MR_MID_NOT_FOUND: no text for this code

}  // namespace

uint32_t PlatErrorText(uint32_t code, Unit* out, uint32_t capacity)
{
    if (faults::Hit("ErrorText"))
        return 0;
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code)
            return backend::CopyText(device::ToUtf16(entry.text), out, capacity);
    }
    // Code 31, for example, matches no row: the caller gets 0 and finds 317 as the last error.
    backend::SetLastError(kErrorNoMessage);
    return 0;
}
