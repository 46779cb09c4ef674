// The page handler skeleton as a table: a page whose fields are rows (a
// button that acts, an option list, a channel list, a text or number typed
// in the edit box) gets its key handling from Setup_PageStep: widget keys
// first, the mouse folded into keys, the cursor ring, Enter opening the
// field's widget below its value box, the widget's answer stored through
// the field's store operation, and the redraws and pans. A page keeps code
// only for what is its own (its actions, its store, its leave). Entered by
// the menu thread only.
#pragma once
#include <cstdint>

#include "platform/menu_item.h"

struct sp_setup_object;

enum PageFieldKind : int {
  PAGE_FIELD_BUTTON = 0,   // Enter calls act
  PAGE_FIELD_LIST = 1,     // Enter opens the option list of options()
  PAGE_FIELD_CHANNEL = 2,  // Enter opens the channel list (channels + all)
  PAGE_FIELD_TEXT = 3,     // Enter opens the edit box with the keyboard
  PAGE_FIELD_NUMBER = 4,   // Enter opens the edit box with the keypad
};

// One field of a page, in cursor order (cursor k is the row k).
struct PageField {
  PageFieldKind kind;
  int edit_type;     // text and number fields: EditType
  int max_len;       // text and number fields: longest text
  // List fields: fills rows (at most max) and answers how many.
  int (*options)(const char **rows, int max);
  // Lists: the chosen index; text and number fields: the confirmed text.
  // Stores it in the working copy and writes the item's value.
  void (*store)(sp_setup_object *pso, int field, int index, const char *text);
  // Buttons: the action (may change pages or end the visit).
  void (*act)(sp_setup_object *pso, int field);
  // Lists, texts and numbers: called at Enter before the widget opens.
  void (*open)(sp_setup_object *pso, int field) = nullptr;
};

struct PageForm {
  MENU_ITEM **table;       // the page pointer
  int first_item;          // item of cursor 0
  const PageField *fields;
  int count;
  int cursor_slot;         // cur_loc entry of the page's cursor
  // Menu key and right click: leave the page (back to its parent or live view).
  void (*leave)(sp_setup_object *pso);
  // ---- optional: what a page may add to the skeleton ----
  int image_item = 0;      // item holding the images and the background (a sub-page's first item)
  int drawn = 0;           // cursors drawn (0: all); a cursor past them highlights nothing
  uint32_t masked = 0;     // bit k: the value of cursor k is shown as stars
  bool edit_on_box = false;     // the edit box opens over its value box (else one row below)
  bool small_edit_box = false;  // the edit box takes the 120 x 35 picture of the login boxes
  bool edit_starts_empty = false;  // the edit box opens empty (else with the field's value)
  // Fields the cursor keys pass over (in the direction of the move).
  bool (*skip)(const sp_setup_object *pso, int field) = nullptr;
  // The page's own drawing and hit test instead of the generic ones (value
  // boxes and buttons); hit answers a cursor or -1.
  int (*draw)(int *last, int item) = nullptr;
  int (*hit)(int x, int y) = nullptr;
  // Mouse keys the page takes before the skeleton (tabs): 1 taken.
  int (*mouse)(sp_setup_object *pso, uint16_t key, int x, int y) = nullptr;
  // Panel keys the skeleton has no rule for.
  void (*other_key)(sp_setup_object *pso, uint16_t key) = nullptr;
  // After a field stored its widget's answer: a message for the one-button
  // box at (message_x, message_y) of the menu area, or null.
  const char *(*check)(sp_setup_object *pso, int field) = nullptr;
  int message_x = 240, message_y = 180;
};

// One key of a page built from rows. Result 1.
int Setup_PageStep(sp_setup_object *pso, const PageForm &form);
// The cursor one step back (-1) or forward (1) round the fields, passing
// over the fields the form skips.
int Setup_PageNextCursor(const sp_setup_object *pso, const PageForm &form, int cursor, int direction);
// Opens the one-button box with a text at (x, y) of the menu area.
void Setup_ShowMessage(sp_setup_object *pso, int x, int y, const char *text);
// Draws the form with its cursor (last_item 5000: whole page) and pans. 0, -1.
int Setup_PageDraw(sp_setup_object *pso, const PageForm &form);
