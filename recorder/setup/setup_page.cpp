// Page engine: the handler skeleton of every described page as small steps
// (widget first, mouse folded into keys, tab switch, cursor ring, Enter on a
// row, the widget's answer into the working copy, the way back) and the
// acts Apply, OK and Exit. Entered by the menu thread only. Never stores the
// answer of a list that was left without a choice, or of a message box.
#include "recorder/setup/setup_page.h"

#include <cstdio>
#include <cstring>

#include "base/key_code.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_channel_list.h"
#include "recorder/osd/osd_editbox.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_option_list.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kWidgetDy = 36;       // a widget opens this far below its value box
constexpr int kListGap = 2;         // a list that opens over its box ends this far above it
constexpr int kNoticeMs = 1000;     // the "saved" notice of Apply and OK
constexpr uint16_t kListLeft = WIDGET_LIST_LEFT;

void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }

const PageSub *SubOf(const sp_setup_object *pso, const PageDesc &page) {
  const int s = pso->sub_state;
  return s >= 0 && s < page.sub_count ? &page.subs[s] : nullptr;
}

int16_t &Cursor(sp_setup_object *pso, const PageSub &sub) { return pso->cur_loc[sub.slot]; }

// The page table of a sub-page: its own, or the page's.
MENU_ITEM *TableOf(const PageDesc &page, const PageSub &sub) {
  return sub.table && *sub.table ? *sub.table : *page.table;
}

// A closed widget may stand beside the page: the page is drawn again on a
// clean work page.
void ClearWorkPage() {
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
}

int DrawSub(sp_setup_object *pso, const PageDesc &page, const PageSub &sub) {
  const int cursor = Cursor(pso, sub);
  if (sub.look)
    return OSD_DrawDescribedPage(TableOf(page, sub), *sub.look, sub.rows, sub.count, &pso->last_item, cursor);
  return sub.draw ? sub.draw(&pso->last_item, cursor) : 0;
}

void Redraw(sp_setup_object *pso, const PageDesc &page, const PageSub &sub) {
  pso->last_item = SETUP_LAST_NONE;
  (void)DrawSub(pso, page, sub);
  Show();
}

int HitTest(const PageDesc &page, const PageSub &sub, int x, int y) {
  int hit = -1;
  if (sub.look) hit = OSD_HitTestDescribedPage(TableOf(page, sub), sub.rows, sub.count, x, y);
  else if (sub.hit) hit = sub.hit(x, y);
  return hit >= 0 && hit < sub.count ? hit : -1;
}

// A password's edit box, once closed, keeps no copy of what was typed.
void ForgetPassword(const sp_setup_object *pso, const PageRow *row) {
  if (!row || pso->widget_open || pso->widget_index != EDIT_WIDGET || row->edit_type != EDIT_TYPE_PASSWORD) return;
  if (row->kind != ROW_TEXT && row->kind != ROW_NUMBER) return;
  explicit_bzero(WinWidget[EDIT_WIDGET].msg, sizeof WinWidget[EDIT_WIDGET].msg);
  if (pedit_box) explicit_bzero(pedit_box[0].menu_value, sizeof pedit_box[0].menu_value);
}

const PageRow *RowAt(const sp_setup_object *pso, const PageSub &sub) {
  const int c = pso->cur_loc[sub.slot];
  return sub.rows && c >= 0 && c < sub.count ? &sub.rows[c] : nullptr;
}

// ---- tabs -------------------------------------------------------------------

int TabShown(const sp_setup_object *pso, const PageTabs &tabs) {
  return tabs.slot >= 0 ? pso->cur_loc[tabs.slot] : pso->sub_state - tabs.first;
}

void ShowTab(sp_setup_object *pso, const PageDesc &page, const PageTabs &tabs, int tab) {
  if (tabs.switched) tabs.switched(pso, TabShown(pso, tabs));
  if (tabs.slot >= 0) pso->cur_loc[tabs.slot] = (int16_t)tab;
  Setup_PageShowSub(pso, page, tabs.first + tab, -1);
}

// KEY_SPLIT: the next tab of the strip.
void NextTab(sp_setup_object *pso, const PageDesc &page, const PageTabs &tabs, bool from_panel) {
  const int tab = (TabShown(pso, tabs) + 1) % tabs.count;
  if (from_panel && tabs.split_marks && tabs.shown) *tabs.shown = tab;
  ShowTab(pso, page, tabs, tab);
}

// A click on tab t: nothing on the tab last chosen, else that tab.
void ClickTab(sp_setup_object *pso, const PageDesc &page, const PageTabs &tabs, int tab) {
  const int chosen = tabs.shown ? *tabs.shown : TabShown(pso, tabs);
  if (tab == chosen) return;
  if (tabs.shown) *tabs.shown = tab;
  ShowTab(pso, page, tabs, tab);
}

// ---- the ring ---------------------------------------------------------------

// One step of a move by key on a ring of n positions (a position past the
// ring, "nothing highlighted", steps in as the formulas give).
int Step(const sp_setup_object *pso, const PageSub &sub, int c, uint16_t key) {
  if (sub.step) return sub.step(pso, c, key);
  const int n = sub.count;
  const bool up = key == KEY_UP || key == KEY_UP2, down = key == KEY_DOWN || key == KEY_DOWN2;
  if (sub.columns > 0 && (up || down || (sub.flags & SUB_GRID_ROWS))) {
    const int w = sub.columns;
    if (c < 0 || c >= n) return up ? n - 1 : 0;
    if (up) return (c - w + n) % n;
    if (down) return (c + w) % n;
    const int back = key == KEY_LEFT || key == KEY_LEFT2;
    return c / w * w + (c % w + (back ? w - 1 : 1)) % w;
  }
  return Setup_IsPreviousKey(key) ? (c + n - 1) % n : (c + 1) % n;
}

// Labels and the rows the sub-page skips are passed over by the keys.
bool Passed(const sp_setup_object *pso, const PageSub &sub, int c) {
  if (sub.rows && c >= 0 && c < sub.count && sub.rows[c].kind == ROW_LABEL) return true;
  return sub.skip && sub.skip(pso, c);
}

bool MoveCursor(sp_setup_object *pso, const PageDesc &page, const PageSub &sub, uint16_t key) {
  if (sub.count <= 0 || (!Setup_IsPreviousKey(key) && !Setup_IsNextKey(key))) return false;
  int16_t &cursor = Cursor(pso, sub);
  int c = cursor;
  // At most one lap: a ring whose every row is skipped keeps its cursor.
  for (int i = 0; i < sub.count; i++) {
    c = Step(pso, sub, c, key);
    if (c < 0 || c >= sub.count) return false;  // a key the page's own ring does not move on
    if (!Passed(pso, sub, c)) {
      cursor = (int16_t)c;
      break;
    }
  }
  if (sub.flags & SUB_MOVE_WHOLE) pso->last_item = SETUP_LAST_NONE;
  (void)DrawSub(pso, page, sub);
  if (sub.moved) sub.moved(pso, cursor);
  Show();
  return true;
}

// ---- the mouse --------------------------------------------------------------

// Folds a mouse event into a key (Enter on a click, the next-item path on a
// move); true when the event is done with.
bool FoldMouse(sp_setup_object *pso, const PageDesc &page, const PageSub &sub, uint16_t &key) {
  SetupMouseXY[0] = gp_state_thread->state_input.MouseX.load();
  SetupMouseXY[1] = gp_state_thread->state_input.MouseY.load();
  const int x = SetupMouseXY[0], y = SetupMouseXY[1];
  if (sub.mouse && sub.mouse(pso, key, x, y)) return true;
  if (key < MOUSE_LEFT_KEY || key > MOUSE_HOLD_UP) return false;  // the page made it a key
  if (key == MOUSE_RIGHT_KEY) {
    key = KEY_MENU;
    return false;
  }
  if (key == MOUSE_LEFT_KEY && sub.tabs && sub.tabs->hit) {
    const int tab = sub.tabs->hit(x, y);
    if (tab >= 0 && tab < sub.tabs->count) {
      ClickTab(pso, page, *sub.tabs, tab);
      return true;
    }
  }
  if (key != MOUSE_MOVE && key != MOUSE_LEFT_KEY) return true;
  const int hit = HitTest(page, sub, x, y);
  if (hit < 0 || (key == MOUSE_MOVE && hit == pso->last_item)) return true;
  int16_t &cursor = Cursor(pso, sub);
  if (key == MOUSE_LEFT_KEY) {
    cursor = (int16_t)hit;
    key = KEY_ENTER;
    return false;
  }
  if ((sub.flags & SUB_HOVER_DIRECT) || sub.columns > 0 || sub.step) {
    cursor = (int16_t)hit;
    (void)DrawSub(pso, page, sub);
    Show();
    return true;
  }
  // One before the hit, then the next-item path: the skip rules apply (a
  // ring of the page's own order has no "one before": it goes straight).
  cursor = (int16_t)((hit + sub.count - 1) % sub.count);
  key = KEY_DOWN;
  return false;
}

// ---- Enter on a row -----------------------------------------------------------

// Height of the list row k opens (0: the row opens no list).
int ListHeight(const sp_setup_object *pso, const PageRow &row) {
  if (row.kind == ROW_CHANNEL) return CHANNEL_LIST_HEIGHT;
  if (row.kind != ROW_OPTION) return 0;
  const char *rows[OPTION_ROWS_MAX] = {};
  return OSD_OptionListHeight(OSD_RowOptions(pso, row, rows, OPTION_ROWS_MAX));
}

// Where the widget of row k opens: an edit box over its value box (the
// text is typed where it shows, the keypad or keyboard under it), a list
// under the box, or over it when under it the list would reach the page's
// buttons; or the sub-page's own place.
void WidgetPlace(sp_setup_object *pso, const PageDesc &page, const PageSub &sub, int k, int *x, int *y) {
  const PageRow &row = sub.rows[k];
  const MENU_ITEM &it = TableOf(page, sub)[row.item];
  const bool boxed = it.right[MENU_RECT_VALUE] > it.left[MENU_RECT_VALUE];
  const bool edit = row.kind == ROW_TEXT || row.kind == ROW_NUMBER;
  *x = boxed ? it.left[MENU_RECT_VALUE] : it.left[MENU_RECT_BUTTON];
  const int top = boxed ? it.top[MENU_RECT_VALUE] : it.top[MENU_RECT_BUTTON];
  *y = top + (edit ? 0 : kWidgetDy);
  const int h = ListHeight(pso, row);
  if (h > 0 && *y + h > MenuStartY + PAGE_RULE_BOTTOM_Y && top - kListGap - h >= MenuStartY) *y = top - kListGap - h;
  if (sub.place) sub.place(pso, k, x, y);
  SetupWidgetXY[0] = *x;
  SetupWidgetXY[1] = *y;
}

// The row of a list whose text is the value shown (0 when none is).
int CurrentRow(const char *const *rows, int n, const char *value) {
  for (int i = 0; i < n; i++)
    if (rows[i] && value && std::strcmp(rows[i], value) == 0) return i;
  return 0;
}

// The cell of the channel list the value shown names: a channel, or the
// last cell ("all", or what the row's last cell stands for).
int CurrentCell(const PageRow &row, int cells, const char *value) {
  for (int c = 0; c + 1 < cells; c++)
    if (std::strcmp(value, Language_Text(kTextChannelNumber1 + c)) == 0) return c;
  const int last[] = {row.all_text, kTextAll, kTextAllChannels};
  for (int t : last)
    if (t >= 0 && std::strcmp(value, Language_Text(t)) == 0) return cells - 1;
  return 0;
}

// A row whose edit box takes a number of digits.
bool IsNumberRow(const PageRow &row) {
  return row.kind == ROW_NUMBER && !row.edit_kind && row.edit_type == EDIT_TYPE_TEXT;
}

// Opens the widget of row k; false when there was nothing to open (a list
// without rows).
bool OpenRowWidget(sp_setup_object *pso, const PageDesc &page, const PageSub &sub, int k) {
  const PageRow &row = sub.rows[k];
  int x = 0, y = 0;
  WidgetPlace(pso, page, sub, k, &x, &y);
  switch (row.kind) {
    case ROW_OPTION: {
      const char *rows[OPTION_ROWS_MAX] = {};
      const int n = OSD_RowOptions(pso, row, rows, OPTION_ROWS_MAX);
      if (n <= 0) return false;
      Setup_OpenWidget(pso, OPTION_LIST_WIDGET, x, y, n, rows, nullptr,
                       CurrentRow(rows, n, TableOf(page, sub)[row.item].menu_value));
      return true;
    }
    case ROW_CHANNEL: {
      // The last cell's caption: the row's text, or the channel list's own short "all".
      static char caption[MENU_TEXT_SIZE];
      if (row.all_text >= 0) std::snprintf(caption, sizeof caption, "%s", Language_Text(row.all_text));
      else std::memcpy(caption, pchannel_list[CHANNEL_LIST_CELLS - 1].menu_title, sizeof caption);
      const char *all[1] = {caption};
      const DevInfo &dev = gp_state_thread->state_main.DevInfo;
      const int cells = (row.sensor_cells ? dev.SensorInNum : dev.VideoInNum) + 1;
      Setup_OpenWidget(pso, CHANNEL_LIST_WIDGET, x, y, cells, all, nullptr,
                       CurrentCell(row, cells, TableOf(page, sub)[row.item].menu_value));
      return true;
    }
    case ROW_TEXT:
    case ROW_NUMBER: {
      WIN_WIDGET &edit = WinWidget[EDIT_WIDGET];
      edit.type = row.edit_kind ? row.edit_kind(pso) : row.edit_type;
      edit.max_len = row.max_len;
      if (sub.flags & SUB_SMALL_EDIT) WinWidget_LOGIN = 1;
      Setup_OpenWidget(pso, EDIT_WIDGET, x, y, row.kind == ROW_TEXT ? KEYBOARD_WIDGET : KEYPAD_WIDGET, nullptr,
                       (sub.flags & SUB_EDIT_EMPTY) ? "" : TableOf(page, sub)[row.item].menu_value);
      WinWidget_LOGIN = 0;
      // A number shown in its box is replaced by the first digit typed.
      if (IsNumberRow(row)) OSD_EditBoxReplaceOnInput(EDIT_WIDGET);
      return true;
    }
    default:
      return false;
  }
}

void EnterRow(sp_setup_object *pso, const PageDesc &page, const PageSub &sub) {
  const PageRow *row = RowAt(pso, sub);
  if (!row) return;
  const int k = Cursor(pso, sub);
  switch (row->kind) {
    case ROW_BUTTON:
    case ROW_LIST:
      if (row->act) row->act(pso, k);
      return;
    case ROW_CHECK:
      (void)OSD_ToggleRow(pso, TableOf(page, sub), *row);
      if (row->act) row->act(pso, k);
      Redraw(pso, page, sub);
      return;
    case ROW_OPTION:
    case ROW_CHANNEL:
    case ROW_TEXT:
    case ROW_NUMBER:
      if (row->offered && !row->offered(pso)) return;
      if (row->act) row->act(pso, k);
      if (!OpenRowWidget(pso, page, sub, k)) Redraw(pso, page, sub);
      return;
    default:
      return;  // labels, tabs and the position that highlights nothing
  }
}

// ---- the widget's answer ------------------------------------------------------

// A typed number of a row with a range lies in it (an empty text keeps the
// value and passes).
bool InRange(const PageRow &row, const char *text) {
  if (!IsNumberRow(row) || row.high == 0 || !text[0]) return true;
  uint64_t n = 0;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9' || n > row.high) return false;
    n = n * 10 + (uint64_t)(*c - '0');
  }
  return n >= row.low && n <= row.high;
}

// Row k takes the answer of its widget (list choice, or the edit box's
// text); false when the row refused it (its message box is open).
bool StoreAnswer(sp_setup_object *pso, const PageSub &sub, MENU_ITEM *table, const PageRow &row, int k,
                 uint16_t answer) {
  const char *text = WinWidget[EDIT_WIDGET].msg;
  const int choice = answer >> 8;
  if (!InRange(row, text)) {
    Event_Write("setup", "number %s out of %u-%u refused", text, row.low, row.high);
    Setup_ShowMessage(pso, sub.message_x, sub.message_y, Language_Text(kTextInvalidInput));
    return false;
  }
  if (row.accept && !row.accept(pso, k, text)) return false;
  if (row.store) {
    row.store(pso, k, choice, text);
    return true;
  }
  switch (row.kind) {
    case ROW_OPTION:
    case ROW_CHANNEL:
      if (OSD_StoreRowChoice(pso, row, choice) == 0) OSD_ShowRowValue(pso, table, row);
      return true;
    case ROW_TEXT:
    case ROW_NUMBER:
      (void)OSD_StoreRowText(pso, table, row, text);
      return true;
    default:
      return true;
  }
}

void TakeAnswer(sp_setup_object *pso, const PageDesc &page, const PageSub &sub, uint16_t key, uint16_t answer) {
  if (sub.widget && sub.widget(pso, key, answer)) return;
  const PageRow *row = RowAt(pso, sub);
  const bool clear = (sub.flags & SUB_CLEAR_ON_CLOSE) != 0;
  switch (key) {
    case KEY_WIDGET_CLOSED: {
      if (clear) ClearWorkPage();
      pso->last_item = SETUP_LAST_NONE;
      // Only the row's own widget hands it an answer (a message box that
      // was closed with the menu key stores nothing).
      const int w = pso->widget_index;
      const bool chosen = row && w != MSGBOX_OK_WIDGET && w != MSGBOX_WIDGET && (answer & 0xFF) != kListLeft;
      if (chosen) {
        // The page stands whole behind a refusal's message box.
        (void)DrawSub(pso, page, sub);
        pso->last_item = SETUP_LAST_NONE;
        if (!StoreAnswer(pso, sub, TableOf(page, sub), *row, Cursor(pso, sub), answer)) {
          Show();
          return;
        }
      }
      ForgetPassword(pso, row);
      (void)DrawSub(pso, page, sub);
      Show();
      const char *message = chosen && sub.check ? sub.check(pso, Cursor(pso, sub)) : nullptr;
      if (message) Setup_ShowMessage(pso, sub.message_x, sub.message_y, message);
      return;
    }
    case KEY_WIDGET_OK:
    case KEY_WIDGET_OUTSIDE:
      ForgetPassword(pso, row);
      if (clear) ClearWorkPage();
      Redraw(pso, page, sub);
      return;
    case KEY_WIDGET_REDRAW:
      if (clear) ClearWorkPage();
      pso->last_item = SETUP_LAST_NONE;
      (void)DrawSub(pso, page, sub);
      Setup_RedrawWidgets(pso);
      Show();
      return;
    default:
      return;  // KEY_WIDGET_INPUT, KEY_WIDGET_DISMISS
  }
}

// ---- the way back -------------------------------------------------------------

void GoBack(sp_setup_object *pso, const PageDesc &page, const PageSub &sub) {
  if (sub.back) return sub.back(pso);
  if (sub.parent == PAGE_LEAVE || sub.parent >= page.sub_count) return Setup_PageLeave(pso, page);
  Setup_PageShowSub(pso, page, sub.parent, pso->cur_loc[page.subs[sub.parent].slot]);
}

// Saves the sub-page's part of the working copy and says how it went
// (Page_TellSave): 1 saved, 0 not.
int SaveSub(sp_setup_object *pso, const PageSub &sub) {
  return Page_TellSave(pso, sub.save_id, sub.save_id < 0 || Save_Para_Menu(pso, sub.save_id));
}

}  // namespace

const PageDesc *Setup_CurrentPage(const sp_setup_object *pso) {
  const SetupPageModule *m = pso ? Setup_FindModule(pso->cur_id) : nullptr;
  return m ? m->page : nullptr;
}

void Setup_PageShowSub(sp_setup_object *pso, const PageDesc &page, int s, int cursor) {
  if (s < 0 || s >= page.sub_count) return;
  const PageSub &sub = page.subs[s];
  pso->sub_state = (int16_t)s;
  pso->cur_loc[sub.slot] = (int16_t)(cursor < 0 ? sub.entry : cursor);
  if (page.compose) page.compose(pso, s);
  Redraw(pso, page, sub);
}

void Setup_PageLeave(sp_setup_object *pso, const PageDesc &page) {
  if (page.leave) return page.leave(pso);
  Setup_CloseAllWidgets();
  Setup_ReturnToMainMenu(pso);
}

void Setup_ShowMessage(sp_setup_object *pso, int x, int y, const char *text) {
  Setup_CloseAllWidgets();
  WinWidget[MSGBOX_OK_WIDGET].created = 0;
  SetupWidgetXY[0] = x;
  SetupWidgetXY[1] = y;
  Setup_OpenWidget(pso, MSGBOX_OK_WIDGET, x, y, 0, nullptr, text);
}

void Setup_EnterDescribedPage(sp_setup_object *pso, const PageDesc &page, int cursor) {
  if (!page.table || !*page.table || page.first_sub < 0 || page.first_sub >= page.sub_count) return;
  pso->cur_id = page.id;
  pso->sub_state = page.first_sub;
  pso->last_item = SETUP_LAST_NONE;
  gp_state_thread->state_input.MenuDrags.store(0);  // a page that takes drags says so when it draws
  Setup_CloseAllWidgets();
  if (page.clear_screens) Setup_ClearScreens();
  if (page.para_id >= 0) (void)Init_Para_Menu(pso, page.para_id);
  if (page.enter) page.enter(pso);
  for (int s = 0; s < page.sub_count; s++) {
    const PageSub &sub = page.subs[s];
    for (int k = 0; k < sub.count; k++) OSD_ShowRowValue(pso, TableOf(page, sub), sub.rows[k]);
  }
  if (page.create) {
    page.create(pso);
  } else if (!page.compose) {
    for (int s = 0; s < page.sub_count; s++) {
      const PageSub &sub = page.subs[s];
      if (sub.look) (void)OSD_CreateDescribedPage(TableOf(page, sub), *sub.look, sub.rows, sub.count);
    }
  }
  Setup_PageShowSub(pso, page, page.first_sub, cursor);
}

int Setup_PageKey(sp_setup_object *pso, const PageDesc &page) {
  if (!page.table || !*page.table) return 1;
  // 1. An open widget takes the key first; its answer may come back as a key.
  uint16_t answer = 0;
  if (Setup_WidgetKeyProc(&answer, pso) == -1) return 1;
  const PageSub *sub = SubOf(pso, page);
  if (!sub) return 1;
  uint16_t key = pso->key;
  // 2. The mouse folded into keys.
  if (pso->key_param == SETUP_KEY_MOUSE && FoldMouse(pso, page, *sub, key)) return 1;
  sub = SubOf(pso, page);  // a page's mouse step may have changed the sub-page
  if (!sub) return 1;
  // 3. The widget's answer into the working copy.
  if (pso->key_param == SETUP_KEY_WIDGET) {
    TakeAnswer(pso, page, *sub, key, answer);
    return 1;
  }
  if (sub->key && sub->key(pso, key)) return 1;
  if (key == KEY_SPLIT && sub->tabs && sub->tabs->count > 0) {
    NextTab(pso, page, *sub->tabs, pso->key_param == SETUP_KEY_PANEL && pso->key == KEY_SPLIT);
    return 1;
  }
  // 4. The cursor round the ring, Enter on the row under it, the way back.
  if (MoveCursor(pso, page, *sub, key)) return 1;
  if (key == KEY_ENTER) EnterRow(pso, page, *sub);
  else if (key == KEY_MENU) GoBack(pso, page, *sub);
  return 1;
}

int Setup_PageHandler(sp_setup_object *pso) {
  const PageDesc *page = Setup_CurrentPage(pso);
  return page ? Setup_PageKey(pso, *page) : 1;
}

int Page_TellSave(sp_setup_object *pso, int save_id, int saved) {
  const PageDesc *page = Setup_CurrentPage(pso);
  const PageSub *sub = page ? SubOf(pso, *page) : nullptr;
  if (!saved) {
    Event_Write("setup", "page %d save %d failed", pso->cur_id, save_id);
    if (sub) Redraw(pso, *page, *sub);
    const PageSub at{};  // where a sub-page's message opens by default
    Setup_ShowMessage(pso, sub ? sub->message_x : at.message_x, sub ? sub->message_y : at.message_y,
                      Language_Text(kTextChangeFailed));
    return 0;
  }
  Event_Write("setup", "page %d save %d saved", pso->cur_id, save_id);
  (void)OSD_ShowNoticeBox(Language_Text(kTextSaved));
  Show();
  Clock_SleepMs(kNoticeMs);
  return 1;
}

void Page_Apply(sp_setup_object *pso, int) {
  const PageDesc *page = Setup_CurrentPage(pso);
  const PageSub *sub = page ? SubOf(pso, *page) : nullptr;
  if (sub && SaveSub(pso, *sub)) Redraw(pso, *page, *sub);
}

void Page_Ok(sp_setup_object *pso, int) {
  const PageDesc *page = Setup_CurrentPage(pso);
  const PageSub *sub = page ? SubOf(pso, *page) : nullptr;
  if (sub && SaveSub(pso, *sub)) GoBack(pso, *page, *sub);
}

void Page_Exit(sp_setup_object *pso, int) {
  const PageDesc *page = Setup_CurrentPage(pso);
  const PageSub *sub = page ? SubOf(pso, *page) : nullptr;
  if (sub) GoBack(pso, *page, *sub);
}
