// Test support: conversions between the core's UTF-16 text and the UTF-8
// that assertions read best, with no device (utf16_text.cpp).
#ifndef SKYBRIDGE_TESTS_SUPPORT_UTF16_TEXT_H
#define SKYBRIDGE_TESTS_SUPPORT_UTF16_TEXT_H

#include <string>

#include "platform/platform.h"

std::u16string U16(const std::string& utf8);
std::string U8(const Unit* text);
std::string U8(const std::u16string& text);

#endif
