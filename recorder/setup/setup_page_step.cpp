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

void OpenFieldWidget(sp_setup_object *pso, const PageForm &f, int k) {
  const PageField &field = f.fields[k];
  const MENU_ITEM &it = ItemOf(f, k);
  const bool boxed = it.right[MENU_RECT_VALUE] > it.left[MENU_RECT_VALUE];
  const int x = boxed ? it.left[MENU_RECT_VALUE] : it.left[MENU_RECT_BUTTON];
  const int y = (boxed ? it.top[MENU_RECT_VALUE] : it.top[MENU_RECT_BUTTON]) + kWidgetDy;
  SetupWidgetXY[0] = x;
  SetupWidgetXY[1] = y;
  switch (field.kind) {
    case PAGE_FIELD_LIST: {
      const char *rows[kMaxOptions] = {};
      const int n = field.options ? field.options(rows, kMaxOptions) : 0;
      if (n > 0) Setup_OpenWidget(pso, OPTION_LIST_WIDGET, x, y, n, rows, nullptr);
      break;
    }
    case PAGE_FIELD_CHANNEL: {
      // The last cell's caption: the channel list's own short "all".
      static char caption[MENU_TEXT_SIZE];
      std::memcpy(caption, pchannel_list[CHANNEL_LIST_CELLS - 1].menu_title, sizeof caption);
      const char *all[1] = {caption};
      Setup_OpenWidget(pso, CHANNEL_LIST_WIDGET, x, y, gp_state_thread->state_main.DevInfo.VideoInNum + 1, all, nullptr);
      break;
    }
    case PAGE_FIELD_TEXT:
    case PAGE_FIELD_NUMBER:
      WinWidget[EDIT_WIDGET].type = (uint16_t)field.edit_type;
      WinWidget[EDIT_WIDGET].max_len = (uint16_t)field.max_len;
      Setup_OpenWidget(pso, EDIT_WIDGET, x, y, field.kind == PAGE_FIELD_TEXT ? KEYBOARD_WIDGET : KEYPAD_WIDGET,
                       nullptr, it.menu_value);
      break;
    default:
      break;
  }
}

}  // namespace

int Setup_PageDraw(sp_setup_object *pso, const PageForm &f) {
  int &last = pso->last_item;
  const int r = OSD_DrawPageItems(*f.table, f.first_item, f.count, &last, pso->cur_loc[f.cursor_slot]);
  (void)OSD_FB_PanDisplay(SetupOsdFd);
  return r;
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
    if (key == MOUSE_RIGHT_KEY) {
      if (f.leave) f.leave(pso);
      return 1;
    }
    if (key != MOUSE_MOVE && key != MOUSE_LEFT_KEY) return 1;
    int hit = -1;
    for (int k = 0; k < f.count && hit < 0; k++) {
      const MENU_ITEM &m = ItemOf(f, k);
      if (m.box_left < SetupMouseXY[0] && SetupMouseXY[0] < m.box_right && m.box_top < SetupMouseXY[1] &&
          SetupMouseXY[1] < m.box_bottom)
        hit = k;
    }
    if (hit < 0 || (key == MOUSE_MOVE && hit == pso->last_item)) return 1;
    if (key == MOUSE_MOVE) {
      cursor = (int16_t)((hit + f.count - 1) % f.count);
      key = KEY_DOWN;
    } else {
      cursor = (int16_t)hit;
      key = KEY_ENTER;
    }
  }
  const PageField &field = f.fields[cursor];
  if (Setup_IsPreviousKey(key) || Setup_IsNextKey(key)) {
    cursor = (int16_t)(Setup_IsPreviousKey(key) ? (cursor + f.count - 1) % f.count : (cursor + 1) % f.count);
    (void)Setup_PageDraw(pso, f);
    return 1;
  }
  if (pso->key_param == SETUP_KEY_WIDGET) {
    switch (key) {
      case KEY_WIDGET_CLOSED:
        pso->last_item = SETUP_LAST_NONE;
        if (field.store && (answer & 0xFF) != WIDGET_LIST_LEFT) field.store(pso, cursor, answer >> 8, WinWidget[EDIT_WIDGET].msg);
        (void)Setup_PageDraw(pso, f);
        return 1;
      case KEY_WIDGET_OK:
      case KEY_WIDGET_OUTSIDE:
        pso->last_item = SETUP_LAST_NONE;
        (void)Setup_PageDraw(pso, f);
        return 1;
      case KEY_WIDGET_REDRAW:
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
        OpenFieldWidget(pso, f, cursor);
      }
      return 1;
    case KEY_MENU:
      if (f.leave) f.leave(pso);
      return 1;
    default:
      return 1;
  }
}
