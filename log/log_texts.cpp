// The event log's texts as UTF-16 constants.
#include "log/log_texts.h"

#define LOG_TEXT(name, text, english, withErrorText) const Unit name[] = SB_TEXT(text);
#define LOG_ERROR_NUMBER(name, text, english) const Unit name[] = SB_TEXT(text);
#define LOG_DATA_LINE(textBefore, label)
#include "log/log_texts.def"
