// Text lists of the text library by language (inside the library only).
// Constant data, read by any thread.
#pragma once
#include <array>

#include "platform/language.h"

using TextList = std::array<const char *, LANGUAGE_TEXT_COUNT>;
extern const TextList kTextsChinese;  // GB2312
extern const TextList kTextsEnglish;  // ASCII
