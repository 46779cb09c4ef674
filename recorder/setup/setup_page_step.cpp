// Table-driven page handler: the key skeleton every page with plain fields
// follows. Entered by the menu thread only; never stores an answer of a
// list that was left without a choice.
#include "recorder/setup/setup_page_step.h"

#include <cstring>

#include "common/key_code.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_channel_list.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kMaxOptions = 33;
constexpr int kWidgetDy = 36;  // a widget opens below the value box

MENU_ITEM &ItemOf(const PageForm &f, int k) { return (*f.table)[f.first_item + k]; }

// Opens the widget of field k below (or over) its value box; false when
// there was nothing to open (a list without rows).
bool OpenFieldWidget(sp_setup_object *pso, const PageForm &f, int k) {
  const PageField &field = f.fields[k];
  const MENU_ITEM &it = ItemOf(f, k);
  const bool boxed = it.right[MENU_RECT_VALUE] > it.left[MENU_RECT_VALUE];
  const bool edit = field.kind == PAGE_FIELD_TEXT || field.kind == PAGE_FIELD_NUMBER;
  const int x = boxed ? it.left[MENU_RECT_VALUE] : it.left[MENU_RECT_BUTTON];
  const int y = (boxed ? it.top[MENU_RECT_VALUE] : it.top[MENU_RECT_BUTTON]) + (edit && f.edit_on_box ? 0 : kWidgetDy);
  SetupWidgetXY[0] = x;
  SetupWidgetXY[1] = y;
  switch (field.kind) {
    case PAGE_FIELD_LIST: {
      const char *rows[kMaxOptions] = {};
      const int n = field.options ? field.options(rows, kMaxOptions) : 0;
      if (n <= 0) return false;
      Setup_OpenWidget(pso, OPTION_LIST_WIDGET, x, y, n, rows, nullptr);
      return true;
    }
    case PAGE_FIELD_CHANNEL: {
      // The last cell's caption: the channel list's own short "all".
      static char caption[MENU_TEXT_SIZE];
      std::memcpy(caption, pchannel_list[CHANNEL_LIST_CELLS - 1].menu_title, sizeof caption);
      const char *all[1] = {caption};
      Setup_OpenWidget(pso, CHANNEL_LIST_WIDGET, x, y, gp_state_thread->state_main.DevInfo.VideoInNum + 1, all, nullptr);
      return true;
    }
    case PAGE_FIELD_TEXT:
    case PAGE_FIELD_NUMBER:
      WinWidget[EDIT_WIDGET].type = (uint16_t)field.edit_type;
      WinWidget[EDIT_WIDGET].max_len = (uint16_t)field.max_len;
      if (f.small_edit_box) WinWidget_LOGIN = 1;
      Setup_OpenWidget(pso, EDIT_WIDGET, x, y, field.kind == PAGE_FIELD_TEXT ? KEYBOARD_WIDGET : KEYPAD_WIDGET,
                       nullptr, f.edit_starts_empty ? "" : it.menu_value);
      WinWidget_LOGIN = 0;
      return true;
    default:
      return false;
  }
}

// A closed widget may stand beside the page: the page is drawn again on a
// clean work page.
void ClearWorkPage() {
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
}

// A password field's edit box, once closed, keeps no copy of what was typed.
void ForgetPassword(const sp_setup_object *pso, const PageField &field) {
  if (pso->widget_open || pso->widget_index != EDIT_WIDGET || field.edit_type != EDIT_TYPE_PASSWORD) return;
  if (field.kind != PAGE_FIELD_TEXT && field.kind != PAGE_FIELD_NUMBER) return;
  explicit_bzero(WinWidget[EDIT_WIDGET].msg, sizeof WinWidget[EDIT_WIDGET].msg);
  if (pedit_box) explicit_bzero(pedit_box[0].menu_value, sizeof pedit_box[0].menu_value);
}

}  // namespace

int Setup_PageDraw(sp_setup_object *pso, const PageForm &f) {
  int &last = pso->last_item;
  const int cursor = pso->cur_loc[f.cursor_slot];
  const int r = f.draw ? f.draw(&last, cursor)
                       : OSD_DrawPageItems(*f.table + f.image_item, f.first_item - f.image_item,
                                           f.drawn > 0 ? f.drawn : f.count, &last, cursor, f.masked);
  (void)OSD_FB_PanDisplay(SetupOsdFd);
  return r;
}

int Setup_PageNextCursor(const sp_setup_object *pso, const PageForm &f, int cursor, int direction) {
  const int step = direction < 0 ? f.count - 1 : 1;
  int c = cursor;
  // At most one lap: a form whose every field is skipped keeps its cursor.
  for (int i = 0; i < f.count; i++) {
    c = (c + step) % f.count;
    if (!f.skip || !f.skip(pso, c)) return c;
  }
  return cursor;
}

void Setup_ShowMessage(sp_setup_object *pso, int x, int y, const char *text) {
  Setup_CloseAllWidgets();
  WinWidget[MSGBOX_OK_WIDGET].created = 0;
  SetupWidgetXY[0] = x;
  SetupWidgetXY[1] = y;
  Setup_OpenWidget(pso, MSGBOX_OK_WIDGET, x, y, 0, nullptr, text);
}

int Setup_PageStep(sp_setup_object *pso, const PageForm &f) {
  if (!f.table || !*f.table || f.count <= 0) return 1;
  uint16_t answer = 0;
  if (Setup_WidgetKeyProc(&answer, pso) == -1) return 1;
  int16_t &cursor = pso->cur_loc[f.cursor_slot];
  if (cursor < 0 || cursor >= f.count) cursor = 0;
  uint16_t key = pso->key;
  if (pso->key_param == SETUP_KEY_MOUSE) {
    SetupMouseXY[0] = gp_state_thread->state_input.MouseX.load();
    SetupMouseXY[1] = gp_state_thread->state_input.MouseY.load();
    if (f.mouse && f.mouse(pso, key, SetupMouseXY[0], SetupMouseXY[1])) return 1;
    if (key == MOUSE_RIGHT_KEY) {
      if (f.leave) f.leave(pso);
      return 1;
    }
    if (key != MOUSE_MOVE && key != MOUSE_LEFT_KEY) return 1;
    int hit = -1;
    if (f.hit) {
      hit = f.hit(SetupMouseXY[0], SetupMouseXY[1]);
      if (hit >= f.count) hit = -1;
    }
    for (int k = 0; !f.hit && k < f.count && hit < 0; k++) {
      const MENU_ITEM &m = ItemOf(f, k);
      if (m.box_left < SetupMouseXY[0] && SetupMouseXY[0] < m.box_right && m.box_top < SetupMouseXY[1] &&
          SetupMouseXY[1] < m.box_bottom)
        hit = k;
    }
    if (hit < 0 || (key == MOUSE_MOVE && hit == pso->last_item)) return 1;
    if (key == MOUSE_MOVE) {
      // One before the hit, then a forward key: the skip rules apply.
      cursor = (int16_t)((hit + f.count - 1) % f.count);
      key = KEY_DOWN;
    } else {
      cursor = (int16_t)hit;
      key = KEY_ENTER;
    }
  }
  const PageField &field = f.fields[cursor];
  if (pso->key_param != SETUP_KEY_WIDGET && (Setup_IsPreviousKey(key) || Setup_IsNextKey(key))) {
    cursor = (int16_t)Setup_PageNextCursor(pso, f, cursor, Setup_IsPreviousKey(key) ? -1 : 1);
    (void)Setup_PageDraw(pso, f);
    return 1;
  }
  if (pso->key_param == SETUP_KEY_WIDGET) {
    switch (key) {
      case KEY_WIDGET_CLOSED: {
        ClearWorkPage();
        pso->last_item = SETUP_LAST_NONE;
        // Only the field's own widget hands it an answer (a message box that
        // was closed with the menu key stores nothing).
        const int w = pso->widget_index;
        const bool own = w != MSGBOX_OK_WIDGET && w != MSGBOX_WIDGET;
        const bool chosen = own && (answer & 0xFF) != WIDGET_LIST_LEFT;
        if (chosen && field.store) field.store(pso, cursor, answer >> 8, WinWidget[EDIT_WIDGET].msg);
        ForgetPassword(pso, field);
        (void)Setup_PageDraw(pso, f);
        const char *message = chosen && f.check ? f.check(pso, cursor) : nullptr;
        if (message) Setup_ShowMessage(pso, f.message_x, f.message_y, message);
        return 1;
      }
      case KEY_WIDGET_OK:
      case KEY_WIDGET_OUTSIDE:
        ForgetPassword(pso, field);
        ClearWorkPage();
        pso->last_item = SETUP_LAST_NONE;
        (void)Setup_PageDraw(pso, f);
        return 1;
      case KEY_WIDGET_REDRAW:
        ClearWorkPage();
        pso->last_item = SETUP_LAST_NONE;
        (void)Setup_PageDraw(pso, f);
        Setup_RedrawWidgets(pso);
        (void)OSD_FB_PanDisplay(SetupOsdFd);
        return 1;
      default:
        return 1;  // KEY_WIDGET_INPUT, KEY_WIDGET_DISMISS
    }
  }
  switch (key) {
    case KEY_ENTER:
      if (field.kind == PAGE_FIELD_BUTTON) {
        if (field.act) field.act(pso, cursor);
      } else {
        if (field.open) field.open(pso, cursor);
        if (!OpenFieldWidget(pso, f, cursor)) {
          pso->last_item = SETUP_LAST_NONE;
          (void)Setup_PageDraw(pso, f);
        }
      }
      return 1;
    case KEY_MENU:
      if (f.leave) f.leave(pso);
      return 1;
    default:
      if (pso->key_param != SETUP_KEY_MOUSE && f.other_key) f.other_key(pso, key);
      return 1;
  }
}
