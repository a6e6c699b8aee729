// Basic types of the host build: text is UTF-16 in char16_t units, since
// wchar_t is 32 bits wide on Linux.
#ifndef SKYBRIDGE_PLATFORM_TYPES_H
#define SKYBRIDGE_PLATFORM_TYPES_H

#include <stdint.h>

typedef char16_t Unit;  // one UTF-16 code unit

#define SB_TEXT(literal) u##literal

#endif
