// The text lists of the text library by language, generated at build time
// from wording.tsv (Chinese in GB2312, English in ASCII): plain constant
// data, also compiled into the configuration dialogs, which show the
// settings' choices in the recorder's own words. Read by any thread.
#pragma once
#include <array>

constexpr int TEXT_LIST_COUNT = 256;  // entries of each list (LANGUAGE_TEXT_COUNT)
using TextList = std::array<const char *, TEXT_LIST_COUNT>;
extern const TextList kChineseTexts;  // GB2312
extern const TextList kEnglishTexts;  // ASCII
