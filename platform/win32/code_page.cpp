// PlatAnsiToText: single-byte text read in the system's ANSI code page.
#include <windows.h>

#include "platform/platform.h"

uint32_t PlatAnsiToText(const char* bytes, Unit* out, uint32_t capacity)
{
    if (capacity == 0 || capacity > 0x7FFFFFFFu)
        return 0;
    int units = MultiByteToWideChar(CP_ACP, 0, bytes, -1, out, static_cast<int>(capacity));
    return units > 0 ? static_cast<uint32_t>(units) : 0;
}
