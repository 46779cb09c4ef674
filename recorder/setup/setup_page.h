// The page engine of the menu controller: one handler skeleton for every
// page described by rows (recorder/menus/osd_page.h), split into small
// steps: the key offered to an open widget first, the mouse folded into
// keys, the cursor moved round the sub-page's ring (rows the page skips are
// passed over), KEY_SPLIT and tab clicks switching tabs, Enter opening the
// widget its row names (or acting, or turning a check box), the widget's
// answer taken into the working copy through the row's field, and the way
// back (the menu key, a right click). Apply, OK and Exit are acts every
// page may name. A page keeps code only for what is its own: hooks below.
// Entered by the menu thread only.
//
// Adding a page: describe its rows (kind, table item, place, field, options),
// its sub-pages (ring slot, entry cursor, save id, look) and the page (id,
// table, Init_Para_Menu id); give its table items their titles in the
// wording table; add its row to kSetupPageModules with the description. The
// intercom page (recorder/setup/setup_intercom.cpp) is the smallest example.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "recorder/menus/osd_page.h"

struct sp_setup_object;

constexpr int16_t PAGE_LEAVE = -1;  // parent of a sub-page the menu key leaves the page from

// A strip of tabs: KEY_SPLIT steps to the next tab, a click on a tab shows it.
struct PageTabs {
  int16_t first = 0, count = 0;   // sub-states of the tabs, in strip order
  int16_t slot = -1;              // cur_loc entry holding the tab shown; -1: the sub-state tells
  int *shown = nullptr;           // the tab last chosen (a click on it does nothing); null: the tab shown
  bool split_marks = false;       // KEY_SPLIT from the panel also marks the tab chosen
  int (*hit)(int x, int y) = nullptr;  // the tab under the pointer, or -1
  void (*switched)(sp_setup_object *pso, int tab) = nullptr;  // before a switch (a console line)
};

// Behaviours of a sub-page beyond its ring.
enum PageSubFlag : uint16_t {
  SUB_HOVER_DIRECT = 1u << 0,    // a mouse move puts the cursor on the item it is over and draws
  SUB_CLEAR_ON_CLOSE = 1u << 1,  // a closed widget: the work page is cleared before the redraw
  SUB_SMALL_EDIT = 1u << 3,      // the edit box takes the login page's 120 x 35 picture
  SUB_EDIT_EMPTY = 1u << 4,      // the edit box opens empty (else with the value)
  SUB_GRID_ROWS = 1u << 5,       // a grid whose left and right keys wrap inside the row
  SUB_MOVE_WHOLE = 1u << 6,      // a move by key draws the sub-page whole (not only the two rows)
};

// A tab or sub-page: its rows, its own ring and cursor slot, and its hooks.
struct PageSub {
  const PageRow *rows = nullptr;
  int16_t count = 0;              // cursor positions: the rows
  int16_t slot = 0;               // cur_loc entry of the cursor
  int16_t entry = 0;              // the cursor when the sub-page is entered or its tab chosen
  int16_t parent = PAGE_LEAVE;    // sub-state the menu key goes back to (its cursor kept)
  int16_t columns = 0;            // a grid: up and down move by this many (0: one ring)
  int16_t save_id = -1;           // Save_Para_Menu id of Apply and OK (-1: nothing saved)
  uint16_t flags = 0;             // PageSubFlag
  const PageLook *look = nullptr; // drawing derived from the rows; null: draw and hit below
  const PageTabs *tabs = nullptr; // the strip KEY_SPLIT and tab clicks switch; null: none
  MENU_ITEM **table = nullptr;    // a page table of its own (a tab of its own table); null: the page's
  int16_t message_x = 240, message_y = 180;  // where check's message box opens (menu area)
  // Rows the keys pass over (greyed, absent), in the direction of the move.
  bool (*skip)(const sp_setup_object *pso, int cursor) = nullptr;
  // The sub-page's own drawing (*last as the rows' drawing takes it; a
  // channel-bound page reads its channel from the visit's setup object) and
  // hit test (the row under the pointer, or -1).
  int (*draw)(int *last, int cursor) = nullptr;
  int (*hit)(int x, int y) = nullptr;
  // After the keys moved the cursor and the sub-page was drawn (before the
  // pan): what the page shows beside the highlight (a sub-menu).
  void (*moved)(sp_setup_object *pso, int cursor) = nullptr;
  // Where a row's widget opens (else under or over its box).
  void (*place)(sp_setup_object *pso, int cursor, int *x, int *y) = nullptr;
  // Keys of the sub-page's own before the skeleton's (a grid editor, a
  // sub-menu): true when taken. Mouse: key may be rewritten to a panel key.
  bool (*key)(sp_setup_object *pso, uint16_t key) = nullptr;
  bool (*mouse)(sp_setup_object *pso, uint16_t &key, int x, int y) = nullptr;
  // Widget keys of its own (a closed message box that means something): true when taken.
  bool (*widget)(sp_setup_object *pso, uint16_t key, uint16_t answer) = nullptr;
  // After a row stored a widget's answer: a message for the one-button box, or null.
  const char *(*check)(sp_setup_object *pso, int cursor) = nullptr;
  // The menu key and a right click, instead of going to the parent.
  void (*back)(sp_setup_object *pso) = nullptr;
  // A ring in an order of the page's own (a form whose rows are not in
  // item order, a panel laid out in two dimensions): the cursor an arrow
  // key moves to from cursor, or -1 when the key moves nothing. Null: the
  // rows' order (or the grid). The skip rules apply to what it answers.
  int (*step)(const sp_setup_object *pso, int cursor, uint16_t key) = nullptr;
};

struct PageDesc {
  int id = 0;                       // page id (cur_id)
  MENU_ITEM **table = nullptr;      // the page pointer
  const PageSub *subs = nullptr;    // by sub-state
  int16_t sub_count = 0;
  int16_t first_sub = 0;            // the sub-state the page opens on
  int16_t para_id = -1;             // Init_Para_Menu of the entry (-1: none)
  bool clear_screens = false;       // the entry clears the screens first
  // The page's own preparation at its entry, after Init_Para_Menu and
  // before the values are shown and the page composed (surfaces of its own).
  void (*enter)(sp_setup_object *pso) = nullptr;
  // The page's composition when no sub-page has a look.
  void (*create)(sp_setup_object *pso) = nullptr;
  // A page whose sub-pages share one picture memory: sub-page sub composed
  // each time it is shown (instead of every sub-page once at the entry).
  void (*compose)(sp_setup_object *pso, int sub) = nullptr;
  // Leaving the page (default: back to the main menu, nothing saved).
  void (*leave)(sp_setup_object *pso) = nullptr;
};

// N rows of one kind that all do one act (a panel of like buttons, the
// lines of a list); the page then sets its particular rows.
template <size_t N>
constexpr std::array<PageRow, N> Page_RowsOf(PageRowKind kind, PageAct act = nullptr) {
  std::array<PageRow, N> r{};
  for (PageRow &row : r) row = {.kind = kind, .act = act};
  return r;
}

// One key of a described page. Result 1.
int Setup_PageKey(sp_setup_object *pso, const PageDesc &page);
// The handler of a page described in its module row: the description of cur_id.
int Setup_PageHandler(sp_setup_object *pso);
// Opens a described page on its first sub-page with its entry cursor (or
// with cursor when it is 0 or more).
void Setup_EnterDescribedPage(sp_setup_object *pso, const PageDesc &page, int cursor = -1);
// The description of the current page (null for a page without one).
const PageDesc *Setup_CurrentPage(const sp_setup_object *pso);

// Shows sub-state sub whole with its cursor on cursor (-1: its entry cursor).
void Setup_PageShowSub(sp_setup_object *pso, const PageDesc &page, int sub, int cursor);
// Leaves the page the page's way.
void Setup_PageLeave(sp_setup_object *pso, const PageDesc &page);
// Opens the one-button box with a text at (x, y) of the menu area.
void Setup_ShowMessage(sp_setup_object *pso, int x, int y, const char *text);

// Acts a row may name: Apply (the sub-page's save id, the notice "saved"
// for one second, the sub-page drawn again), OK (saved, the same notice,
// then back to the parent or out of the page), Exit (back or out, nothing
// saved). A save that does not reach its file keeps the page and says
// "Change failed" instead.
void Page_Apply(sp_setup_object *pso, int cursor);
void Page_Ok(sp_setup_object *pso, int cursor);
void Page_Exit(sp_setup_object *pso, int cursor);
// What a save that has run (save id save_id) tells the user: saved (1), the
// notice "Saved" for one second; not saved (0), the current sub-page drawn
// again under the message "Change failed", which stays until acknowledged.
// The board's event log names the page and the save either way. Result saved.
int Page_TellSave(sp_setup_object *pso, int save_id, int saved);
