// Basic types of the Win32 and CE builds: text is UTF-16 in wchar_t units, as the
// Win32 and Windows CE wide-character calls take it.
#ifndef SKYBRIDGE_PLATFORM_TYPES_H
#define SKYBRIDGE_PLATFORM_TYPES_H

#include <stdint.h>

typedef wchar_t Unit;  // one UTF-16 code unit

#define SB_TEXT(literal) L##literal

#endif
