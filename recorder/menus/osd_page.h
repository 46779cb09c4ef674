// What every menu page shares: restoring a page's composed background, the
// two shared hit tests, the option text lists of the page being edited, the
// generic highlight move and full redraw of a page's items (buttons on
// rectangle 1, value boxes on rectangle 3), and the description of a page
// by rows with the layout, picture, highlight, hit test and working-copy
// access derived from it. Entered by the menu thread.
#pragma once
#include <cstdint>

#include "platform/menu_item.h"

struct sp_setup_object;
struct SettingOptions;
struct SettingChoice;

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
// A text of a page and the box it must fit: room pixels from x (0: up to
// the right edge of the picture being composed), centred in them or from x.
struct PageText {
  int x, y;
  uint16_t fg, bg;
  const char *text;
  int room = 0;
  bool centred = false;
};
// Draws a page text fitted in its box (24-pixel cells, else the small
// font, else cut: recorder/osd/osd_text.h); a room of 0 ends at `right`.
void OSD_DrawPageText(const PageText &t, int right = 0);
// A button's caption centred in its rectangle 0, in its colours.
PageText OSD_ButtonCaption(const MENU_ITEM &button);
// Room of an item's value inside its value box (rectangle 3) from text_x.
int OSD_ValueRoom(const MENU_ITEM &m);
// Room of a caption at x left of the item's value box (rectangle 3), or
// up to `right` when the item has none.
int OSD_CaptionRoom(const MENU_ITEM &m, int x, int right);
// A page's static picture: the background surface at (x, y), the pieces in
// one job, the texts, then the composition captured back into the
// background surface so that a full redraw is one copy. No refresh. 0, -1.
int OSD_ComposePage(TDE_SURFACE &background, int x, int y, const PageBlit *blits, int nblits, const PageText *texts,
                    int ntexts);

// ---- A page described once --------------------------------------------------
// A page (or each of its tabs and sub-pages) is one table of rows: each row
// says the kind of its item, which item of the page table it is, where it
// stands, the widget it opens and the working-copy field it edits. The
// layout, the static picture, the highlight drawing and the hit test below
// are derived from the rows; the menu controller's page engine
// (recorder/setup/setup_page.h) takes the keys of the same rows. A row's
// caption is its item's title, which the wording table gives (the title
// rows of platform/language/wording.tsv).

enum PageRowKind : uint8_t {
  ROW_NONE = 0,     // a cursor position that highlights nothing
  ROW_LABEL,        // a caption only: drawn, never focused (the keys pass over it)
  ROW_BUTTON,       // Enter: the row's act
  ROW_CHECK,        // Enter: the field turns 0 <-> 1 and its box is drawn again
  ROW_OPTION,       // value box: Enter opens the option list of its options
  ROW_CHANNEL,      // value box: Enter opens the channel list (the channels and "all")
  ROW_TEXT,         // value box: Enter opens the edit box with the soft keyboard
  ROW_NUMBER,       // value box: Enter opens the edit box with the keypad (digits, IP, date, time, password)
  ROW_LIST,         // a row of a list: Enter: the row's act
  ROW_TAB,          // a tab of a strip: a click switches to its sub-page
};

// Where a row stands, in pixels from its page's origin. A row with neither a
// box nor a button size is not drawn by the derived drawing.
struct PagePlace {
  int16_t x = 0, y = 0;    // value box, button or check box
  int16_t w = 0, h = 0;    // value box size (w 0: a button or check box in its picture's size)
  int16_t cx = -1, cy = 0; // caption of a value box or label (cx -1: none)
  int16_t cw = 0;          // pixels the caption may take (0: up to its box, or the page's edge)
};
// Standard places of the 650 x 520 setup page: value box k of the rows
// (caption left of it) and button j of a row of n at the bottom right.
constexpr PagePlace PAGE_FormBox(int k) {
  return PagePlace{PAGE_BOX_X, (int16_t)(PAGE_ROW_Y + PAGE_ROW_PITCH * k), PAGE_BOX_WIDTH, PAGE_BOX_HEIGHT,
                   PAGE_CAPTION_X, (int16_t)(PAGE_ROW_Y + PAGE_ROW_PITCH * k)};
}
constexpr PagePlace PAGE_FormButton(int j, int n) {
  return PagePlace{(int16_t)(PAGE_WIDTH - PAGE_BUTTON_PITCH * (n - j)), PAGE_BUTTON_Y};
}

// The working-copy field a row edits: a byte range of the setup object
// (its working copies of the sections), or the item's own value text.
enum PageFieldType : uint8_t {
  FIELD_NONE = 0,
  FIELD_U8,     // a choice or number, stored as choice + bias
  FIELD_U16,
  FIELD_U32,
  FIELD_TEXT,   // a text of size bytes, NUL-padded
  FIELD_VALUE,  // the item's value text, at most size characters
};
struct PageField {
  uint16_t at = 0;          // byte of the setup object
  PageFieldType type = FIELD_NONE;
  uint8_t size = 0;
  int8_t bias = 0;
};

// The choices of an option row: a setting's choices (the settings table's,
// stored as their values), texts of the text list from first_text, a table
// of texts, or rows made by the page (pointers that stay valid while the
// list is open).
struct PageOptions {
  int first_text = -1;                  // kText... of choice 0; -1 none
  const char *const *table = nullptr;   // or a table of count texts
  int count = 0;
  int (*rows)(const sp_setup_object *pso, const char **rows, int max) = nullptr;  // or made: how many
  const SettingOptions *setting = nullptr;  // or a setting's choices (count: the first count only, 0 all)
};

// What a row does beyond its kind (all optional): act is the Enter of a
// button or list row, runs after a check box turned and before an option or
// edit row's widget opens; store takes a widget's answer instead of the
// field (choice: the list's row, text: the edit box's text); accept refuses
// a typed text before it is stored (it shows why) and answers false.
using PageAct = void (*)(sp_setup_object *pso, int cursor);
using PageStore = void (*)(sp_setup_object *pso, int cursor, int choice, const char *text);
using PageAccept = bool (*)(sp_setup_object *pso, int cursor, const char *text);

struct PageRow {
  PageRowKind kind = ROW_NONE;
  int16_t item = 0;                 // item of the page table (from the page pointer)
  PagePlace place{};
  PageField field{};
  const PageOptions *options = nullptr;  // ROW_OPTION
  uint8_t edit_type = 0;            // ROW_TEXT, ROW_NUMBER: EditType
  uint8_t max_len = 0;              // ROW_TEXT, ROW_NUMBER: longest text typed
  uint8_t sensor_cells = 0;         // ROW_CHANNEL: 1 a cell per alarm input (else per camera), and "all"
  int16_t all_text = -1;            // ROW_CHANNEL: kText... of the "all" cell (-1: the list's own)
  PageAct act = nullptr;
  PageStore store = nullptr;
  PageAccept accept = nullptr;
  // ROW_NUMBER of digits: the range a typed number must lie in (high 0:
  // any); one outside it is refused with "Invalid input", never corrected.
  uint32_t low = 0, high = 0;
  // Enter opens the row's widget only while this answers true (a row the
  // page's mode leaves without one); null: always.
  bool (*offered)(const sp_setup_object *pso) = nullptr;
  // ROW_TEXT, ROW_NUMBER: the edit type as the settings make it when the
  // box opens (a date in the System section's date format); null: edit_type.
  uint8_t (*edit_kind)(const sp_setup_object *pso) = nullptr;
};

// The frame of a sub-page whose drawing is derived from its rows: its
// pictures, origin, title and separator lines. The base item holds the
// pictures (image 4 the background and its composed snapshot, 0 and 1 the
// button, 2 the value box, 5 the separator line).
struct PageLook {
  int16_t base = 0;                  // item holding the pictures
  int16_t x = -1, y = -1;            // origin on the work page; -1: the menu origin
  int16_t width = PAGE_WIDTH;        // the title is centred over this width
  int16_t title_x = -1, title_y = PAGE_TITLE_Y;  // title from the origin (title_x -1: centred)
  int16_t rules[2] = {PAGE_RULE_TOP_Y, PAGE_RULE_BOTTOM_Y};  // separator lines (-1: none)
  int background = -1, button = -1, button_focus = -1;  // OsdImageId of each picture
  int box = -1, rule = -1;           // (box, rule -1: none)
  uint32_t masked = 0;               // bit k: row k's value is shown as stars
  bool clear = false;                // every page (shown and work) is cleared before the page is composed
};

// The derived drawing of a sub-page of `table` described by rows[0..count).
// Create: the pictures loaded after the work page (pgTDEVirt1 past them),
// rows laid out, the static picture composed and kept. 0, -1.
int OSD_CreateDescribedPage(MENU_ITEM *table, const PageLook &look, const PageRow *rows, int count);
// Lay-out only (rectangles, hit boxes, text positions, origin). 0.
int OSD_LayoutDescribedPage(MENU_ITEM *table, const PageLook &look, const PageRow *rows, int count);
// Highlight move and full redraw (*last 5000) as OSD_DrawPageItems, over the
// rows; a cursor of a row that is not drawn highlights nothing. 0, -1.
int OSD_DrawDescribedPage(MENU_ITEM *table, const PageLook &look, const PageRow *rows, int count, int *last,
                          int cursor);
// The row whose box strictly holds (x, y), or -1.
int OSD_HitTestDescribedPage(MENU_ITEM *table, const PageRow *rows, int count, int x, int y);
// The value text of each row with a field, from the setup object's working
// copy (a choice's option text, a text, a number); check boxes and rows
// without a field keep theirs.
void OSD_ShowRowValue(sp_setup_object *pso, MENU_ITEM *table, const PageRow &row);
// A row's choices (see PageOptions); how many were put in rows.
constexpr int OPTION_ROWS_MAX = 64;      // choices an option row may offer
int OSD_RowOptions(const sp_setup_object *pso, const PageRow &row, const char **rows, int max);
// A setting's choice as the menus show it in the current language (its
// label, its text, or its number and unit under the video standard); the
// choice of value v, "--" when v is none of them. Into out.
const char *OSD_ChoiceText(const SettingOptions &o, const SettingChoice &c, char (&out)[MENU_TEXT_SIZE]);
const char *OSD_SettingText(const SettingOptions *o, int64_t v, char (&out)[MENU_TEXT_SIZE]);
// List places first..first+count-1 of a setting's choices (count < 0: to
// the last) as the rows of an option list: texts that stay valid until the
// next call. How many.
int OSD_SettingRows(const SettingOptions *o, const char **rows, int max, int first = 0, int count = -1);
// The working copy changed through a row, its value text following: choice
// (of a list) stored as choice + bias; a typed text (an empty text keeps
// the field: 1) into a text, the item's value or a number; a check box
// turned. 0, -1 for a value the field cannot hold (nothing changed).
int OSD_StoreRowChoice(sp_setup_object *pso, const PageRow &row, int choice);
int OSD_StoreRowText(sp_setup_object *pso, MENU_ITEM *table, const PageRow &row, const char *text);
int OSD_ToggleRow(sp_setup_object *pso, MENU_ITEM *table, const PageRow &row);
