// Text lists and page titles of the text library by language (inside the
// library only), generated at build time from wording.tsv. Constant data,
// read by any thread.
#pragma once
#include <array>
#include <cstdint>

#include "platform/language.h"
#include "platform/menu_item.h"

#include "platform/language/text_lists.h"
static_assert(TEXT_LIST_COUNT == LANGUAGE_TEXT_COUNT);

// A caption or value of one item of a page table, in both languages.
struct PageTitleRow {
  MENU_ITEM **page;      // the page pointer
  uint16_t item;         // item index in the table
  uint8_t field;         // 0 menu_title, 1 menu_value
  const char *text[2];   // [0] Chinese (GB2312), [1] English
};
extern const PageTitleRow kPageTitles[];
extern const int kPageTitleCount;
