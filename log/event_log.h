// The event log: timestamped UTF-16LE lines appended to "skybridge.txt" while
// the Log setting is on. Every line opens, appends and closes the file, so no
// handle stays open between lines and other programs may read it meanwhile.
#ifndef SKYBRIDGE_LOG_EVENT_LOG_H
#define SKYBRIDGE_LOG_EVENT_LOG_H

#include "platform/platform.h"

const uint32_t kLogLineCapacity = 4096;                // units, terminator included
const Unit kLogFileName[] = SB_TEXT("skybridge.txt");  // in the device's root folder

void LogMessage(const Unit* text);
// text, " [", the system's text for code (or "Ошибка номер %d"), "]"
void LogError(const Unit* text, uint32_t code);

// The line for text at the local time now: "DD.MM.YYYY HH:MM:SS text\r\n".
// A message too long for the line buffer is cut so that the line still ends
// with CR LF; returns false then.
bool FormatLogLine(Unit* line, uint32_t capacity, const PlatTime* now, const Unit* text);

#endif
