// PlatGetProgramPath: the running executable's full path, which is also the
// path its run-at-time requests are made for.
#include <windows.h>

#include "platform/platform.h"

bool PlatGetProgramPath(Unit* buffer, uint32_t capacity)
{
    if (capacity == 0)
        return false;
    DWORD length = GetModuleFileNameW(0, buffer, capacity);
    if (length == 0 || length >= capacity) {
        // Cut paths are not terminated on every Windows version.
        buffer[capacity - 1] = 0;
        return false;
    }
    return true;
}
