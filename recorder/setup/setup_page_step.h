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
};

struct PageForm {
  MENU_ITEM **table;       // the page pointer
  int first_item;          // item of cursor 0
  const PageField *fields;
  int count;
  int cursor_slot;         // cur_loc entry of the page's cursor
  // Menu key and right click: leave the page (back to its parent or live view).
  void (*leave)(sp_setup_object *pso);
};

// One key of a page built from rows. Result 1.
int Setup_PageStep(sp_setup_object *pso, const PageForm &form);
// Draws the form with its cursor (last_item 5000: whole page) and pans. 0, -1.
int Setup_PageDraw(sp_setup_object *pso, const PageForm &form);
