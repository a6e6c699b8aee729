// PlatErrorText: an error code's text from the system's message table.
#include <windows.h>

#include "platform/platform.h"

namespace {

// From the system table, inserts ignored, no line breaks added (0x12FF).
const DWORD kErrorTextFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;

}  // namespace

uint32_t PlatErrorText(uint32_t code, Unit* out, uint32_t capacity)
{
    if (capacity == 0)
        return 0;
    return FormatMessageW(kErrorTextFlags, 0, code, 0, out, capacity, 0);
}
