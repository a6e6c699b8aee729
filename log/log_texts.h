// The event log's texts, one constant each, from the table in log_texts.def
// that also gives the device tool their English meanings.
#ifndef SKYBRIDGE_LOG_LOG_TEXTS_H
#define SKYBRIDGE_LOG_LOG_TEXTS_H

#include "platform/platform.h"

#define LOG_TEXT(name, text, english, withErrorText) extern const Unit name[];
#define LOG_ERROR_NUMBER(name, text, english) extern const Unit name[];
#define LOG_DATA_LINE(textBefore, label)
#include "log/log_texts.def"
#undef LOG_TEXT
#undef LOG_ERROR_NUMBER
#undef LOG_DATA_LINE

#endif
