// Test support: the expected texts' formats filled in.
#include "tests/support/expected_texts.h"

#include <cstdarg>
#include <cstdio>

std::string Expected(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}
