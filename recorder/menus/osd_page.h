// What every menu page shares: restoring a page's composed background, the
// two shared hit tests, the option text lists of the page being edited, and
// the generic highlight move and full redraw of a page's items (buttons on
// rectangle 1, value boxes on rectangle 3). Entered by the menu thread.
#pragma once
#include "platform/menu_item.h"

constexpr int MENU_OUTSIDE = 153;        // hit code: the point is outside the page
constexpr int FIELD_ALL = 2457;          // fill functions: every field
constexpr int FILED_LISTS = 16, FILED_ENTRIES = 20, FILED_TEXT = 26;
// Option texts of the page being edited: list n belongs to field n.
extern char pFiled_list[FILED_LISTS][FILED_ENTRIES][FILED_TEXT];
// Clears all lists (a page's fill starts with it).
void OSD_ClearFiledList();
// Entry i of list n as a text (bounded, always terminated); n, i outside the lists: "".
void OSD_SetFiledEntry(int n, int i, const char *text);

// Quick-copies item 0's background (image 4) to its origin in one job; no
// refresh, no pan. 0, -1.
int OSD_DrawMenuBackground(MENU_ITEM *page);
// Value box (box_*) among items 1..count holding the point, all edges
// outside: 0..count-1, or -1.
int OSD_HitTestMenuItem(MENU_ITEM *page, int x, int y, int count);
// MENU_OUTSIDE when the point is outside item 0's background (its right and
// bottom edges belong to the page); else the first of items 0..count-1
// whose box holds it (left and top edges in, right and bottom out), or -1.
int OSD_HitTestMenuPage(int x, int y, MENU_ITEM *page, int count);
// Draws items first..first+count-1 of a page with cursor `item` highlighted
// (cursor k is item first + k): *last 5000 copies the background and prints
// every value; otherwise only `item` and *last are redrawn. An item with a
// value box (rectangle 3) gets item 0's box picture (image 2) there and its
// value; any other item is a button (item 0's images 0 and 1 at rectangle
// 1) with its caption centred. Refreshes the menu area; *last = item.
// Nothing for a negative item. 0, -1.
int OSD_DrawPageItems(MENU_ITEM *page, int first, int count, int *last, int item);
