// What every menu page shares: restoring a page's composed background, the
// two shared hit tests, the option text lists of the page being edited, and
// the generic highlight move and full redraw of a page's items (buttons on
// rectangle 1, value boxes on rectangle 3). Entered by the menu thread.
#pragma once
#include <cstdint>

#include "platform/menu_item.h"

struct sp_setup_object;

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
// 1) with its caption centred. Bit k of `masked` shows the value of cursor
// k as one '*' a character (passwords). A cursor at or past count
// highlights nothing. Refreshes the menu area; *last = item. Nothing for a
// negative item. 0, -1.
int OSD_DrawPageItems(MENU_ITEM *page, int first, int count, int *last, int item, uint32_t masked = 0);
// The value as a page shows it: one '*' a character when masked (a value
// never shows a password's characters), else the value; out has room for
// MENU_TEXT_SIZE bytes.
const char *OSD_ShownValue(const char *value, bool masked, char (&out)[MENU_TEXT_SIZE]);

// out = (left, top [+ 36 on the alarm page]) of the value box edited on the
// alarm page (8) or the log query page (27); 0 (out untouched) for a
// sub-state without a value box; -1 for any other page.
int OSD_GetEditItemPos(sp_setup_object *pso, int out[2]);

// Display pages 0 and 1 cleared (the work page kept); CurOnShow ends at 2.
void OSD_ClearShownPages();
// Rectangle r of an item: (x, y), w x h.
void OSD_SetItemRect(MENU_ITEM &m, int r, int x, int y, int w, int h);
// The item's box of the shared hit tests: (x, y), w x h.
void OSD_SetItemBox(MENU_ITEM &m, int x, int y, int w, int h);
// A button at (x, y) in the size of its picture (image 0): rectangles 0
// and 1 and the hit box.
void OSD_PlaceButton(MENU_ITEM &m, int x, int y);
// A value box at (x, y) of w x h: rectangle 3, the hit box and the value's
// text position 6, 5 pixels inside.
void OSD_PlaceValueBox(MENU_ITEM &m, int x, int y, int w, int h);

// Compiled pictures a page places one after the other from the end of the
// work page; pgTDEVirt1 then points past the last, where the pop-up widgets
// go. Copies of a surface record are made by the page itself.
struct PageImage {
  int image_id;          // OsdImageId
  TDE_SURFACE *surface;  // where the picture's record goes
};
// 0, -1 when a picture is missing or the layer memory is full.
int OSD_LoadPageImages(const PageImage *images, int count);
// The same from *at on (a page with several sub-pages loads them in turn);
// *at then points past the last. Leaves pgTDEVirt1 alone.
int OSD_LoadPageImagesAt(const PageImage *images, int count, uint32_t *at);

// The 650 x 520 setup page (offsets from MenuStartX, MenuStartY): title,
// separator lines, rows of caption and value box, buttons at the bottom right.
constexpr int PAGE_WIDTH = 650, PAGE_HEIGHT = 520;
constexpr int PAGE_TITLE_Y = 6, PAGE_RULE_TOP_Y = 78, PAGE_RULE_BOTTOM_Y = 472;
constexpr int PAGE_ROW_Y = 96, PAGE_ROW_PITCH = 36, PAGE_CAPTION_X = 30, PAGE_BOX_X = 210;
constexpr int PAGE_BOX_WIDTH = 320, PAGE_BOX_HEIGHT = 34;
constexpr int PAGE_BUTTON_Y = 478, PAGE_BUTTON_PITCH = 116;
// Left edge of button j of a row of n at the bottom right.
int OSD_PageButtonX(int j, int n);
// A form of a setup page: value boxes in rows (caption left, box right)
// and a row of buttons. The base item holds the pictures: image 4 the
// background, 0 and 1 the button, 2 the value box, 5 the separator line.
struct PageFormLayout {
  int first;         // item (from the base) of the first value box; the buttons follow the boxes
  int boxes;         // value-box rows
  uint32_t hidden;   // bit k: box k is not on the page (no rectangle, no caption)
  int buttons;
  int title_x;       // title offset from the page's left edge, -1 centred
  int title_y;
  bool rules;        // separator lines under the title and over the buttons
};
// Rectangles, hit boxes and text positions of the boxes and buttons, the
// buttons' pictures from the base, the origin of the base. 0.
int OSD_LayoutFormPage(MENU_ITEM *base, const PageFormLayout &f);
// The static picture of the form (background, separators, boxes, buttons,
// title, captions) captured into the base's background. 0, -1.
int OSD_ComposeFormPage(MENU_ITEM *base, const PageFormLayout &f);
// One picture of a page's static composition and one text of it.
struct PageBlit {
  const TDE_SURFACE *surface;
  int x, y;
};
struct PageText {
  int x, y;
  uint16_t fg, bg;
  const char *text;
};
// A button's caption centred in its rectangle 0, in its colours.
PageText OSD_ButtonCaption(const MENU_ITEM &button);
// A page's static picture: the background surface at (x, y), the pieces in
// one job, the texts, then the composition captured back into the
// background surface so that a full redraw is one copy. No refresh. 0, -1.
int OSD_ComposePage(TDE_SURFACE &background, int x, int y, const PageBlit *blits, int nblits, const PageText *texts,
                    int ntexts);
