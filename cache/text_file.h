// Loading the weather application's text files (UTF-16LE with a byte-order
// mark, or the device's ANSI code page) and reading a file's write time.
#ifndef SKYBRIDGE_CACHE_TEXT_FILE_H
#define SKYBRIDGE_CACHE_TEXT_FILE_H

#include "platform/platform.h"

// The whole file as one zero-terminated UTF-16 text on the heap, or 0 (logged
// with the path). The caller may split it in place and releases it with FreeTextFile.
Unit* LoadTextFile(const Unit* path);
void FreeTextFile(Unit* text);

// Whether a file's bytes open with the byte-order mark FF FE of UTF-16LE.
bool HasByteOrderMark(const unsigned char* bytes, uint32_t size);
// A file's bytes (size + 2 on the heap, the last two zero) as LoadTextFile
// makes them text: UTF-16LE after a byte-order mark, the mark turned into a
// blank that the parsers skip, else the device's ANSI code page. Takes bytes
// over; 0 when the conversion fails. Released with FreeTextFile.
Unit* DecodeTextFile(unsigned char* bytes, uint32_t size);

// Cuts the line that starts at line at its end (the first CR or LF; a LF right
// behind a CR belongs to the same line end) and returns where the next line
// starts; at the end of the text that is the terminator itself.
Unit* CutLine(Unit* line);
// The same for a line whose end (a CR, LF or the terminator) is known.
Unit* CutLineAt(Unit* lineEnd);

// Last-write time (UTC) of the first file matching path; false leaves writeTime untouched.
bool GetFileWriteTime(const Unit* path, PlatFileTime* writeTime);

#endif
