// Page tables of the menus: one fixed array of MENU_ITEM per page and pop-up
// widget, published through the page pointers of the text library
// (platform/menu_item.h). The tables live for the whole run; only their
// run-time fields (texts, rectangles, surfaces) change, on the menu thread.
#pragma once
#include "platform/menu_item.h"

// Points every page pointer at its table. Called once by the first display
// start-up, before the text library writes the titles. Result 1.
int OSD_SetPagePointers();
// Item i of sub-page s of a page with n items a sub-page.
inline MENU_ITEM *OSD_PageItem(MENU_ITEM *page, int items_per_sub_page, int sub_page, int item) {
  return page + sub_page * items_per_sub_page + item;
}
