// Bounded text helpers over UTF-16 units. Every write into a fixed buffer in
// the core goes through these: each takes the buffer's capacity in units (the
// terminator included), never writes past it, and always leaves the buffer
// terminated. A helper that had to cut its output returns false.
// Portable code, shared by every build.
#ifndef SKYBRIDGE_PLATFORM_TEXT_H
#define SKYBRIDGE_PLATFORM_TEXT_H

#include "platform_types.h"

uint32_t TextLength(const Unit* text);
bool TextEqual(const Unit* a, const Unit* b);  // unit by unit, whole texts
bool TextCopy(Unit* buffer, uint32_t capacity, const Unit* text);
// Copies the first count units of text (fewer if text ends earlier).
bool TextCopyCount(Unit* buffer, uint32_t capacity, const Unit* text, uint32_t count);
bool TextAppend(Unit* buffer, uint32_t capacity, const Unit* text);
// printf-style formatting: %d (int32_t), %u (uint32_t), %s (const Unit*),
// a zero-padded width such as %02d or %04d, and %%.
bool TextFormat(Unit* buffer, uint32_t capacity, const Unit* format, ...);
// Decimal text of a signed number, a minus sign when negative, no leading zeros.
bool IntToText(Unit* buffer, uint32_t capacity, int32_t value);
// Leading white space, an optional sign, then decimal digits up to the first
// other unit; 0 when there are none. Saturates at the 32-bit limits, as the
// device's 32-bit long does.
int32_t TextToLong(const Unit* text);
const Unit* TextFind(const Unit* text, Unit unit);      // first occurrence or 0
const Unit* TextFindLast(const Unit* text, Unit unit);  // last occurrence or 0

#endif
