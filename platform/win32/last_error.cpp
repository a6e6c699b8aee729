// PlatGetLastError: the calling thread's last Win32 error code.
#include <windows.h>

#include "platform/platform.h"

uint32_t PlatGetLastError() { return GetLastError(); }
