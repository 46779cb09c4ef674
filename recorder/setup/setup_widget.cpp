// Widget routing of the menu controller: opening a widget over the current
// page in the order the widgets rely on, routing each key to the open
// widget's key step and turning its answer into a synthetic key for the
// page, and redrawing open widgets over a redrawn page. Entered by the menu
// thread (and by a worker holding SetupMenuMutex).
#include "recorder/setup/setup_widget.h"

#include <algorithm>
#include <cstring>

#include "base/key_code.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_editbox.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_keyboard.h"
#include "recorder/osd/osd_option_list.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_thread.h"

const char *OptionListText[OPTION_LIST_ROWS_MAX];

namespace {

// Key step of each widget by WinWidget index (the candidate bar takes its
// keys through the keyboard's step; record 8 is empty).
constexpr WidgetStep kWidgetSteps[WIN_WIDGET_COUNT] = {
    Setup_MsgBoxOkKeyProc, Setup_MsgBoxKeyProc,   Setup_ChannelListKeyProc, Setup_OptionListKeyProc,
    Setup_KeyboardKeyProc, Setup_EditKeyProc,     Setup_KeypadKeyProc,      nullptr,
    nullptr,
};

int NoStep(sp_setup_object *) { return -1; }

}  // namespace

WidgetStep Setup_WidgetStep(int w) {
  if (w < 0 || w >= WIN_WIDGET_COUNT || !kWidgetSteps[w]) return NoStep;
  return kWidgetSteps[w];
}

void Setup_CloseAllWidgets() {
  for (WIN_WIDGET &w : WinWidget) w.created = 0;
}

namespace {

void Create(int w, int x, int y) {
  WIN_WIDGET &r = WinWidget[w];
  if (r.created == 0 && r.create) {
    (void)r.create(w, x, y);
    r.created = 1;
  }
}

void Close(sp_setup_object *pso, uint16_t key) {
  pso->widget_open = 0;
  pso->key = key;
  pso->key_param = SETUP_KEY_WIDGET;
}

}  // namespace

void Setup_OpenWidget(sp_setup_object *pso, int w, int x, int y, int rows, const char *const *list, const char *text,
                      int current) {
  if (!pso || w < 0 || w > KEYPAD_WIDGET) return;
  pso->widget_index = (uint16_t)w;
  if (gp_state_thread) gp_state_thread->state_input.MenuDrags.store(0);  // a widget takes clicks
  Setup_CloseAllWidgets();
  WIN_WIDGET &r = WinWidget[w];
  if (!r.page || !r.create) {
    // The display framework is not set up: the widget takes keys unseen.
    pso->widget_open = 1;
    return;
  }
  if (w == OPTION_LIST_WIDGET) {
    // Rows beyond the controller's array are not kept.
    const int n = rows < 0 ? 0 : rows > OPTION_LIST_ROWS_MAX ? OPTION_LIST_ROWS_MAX : rows;
    r.type = (uint16_t)n;
    for (int i = 0; i < OPTION_LIST_ROWS_MAX; i++) OptionListText[i] = list && i < n ? list[i] : nullptr;
  }
  if (w == MSGBOX_OK_WIDGET || w == MSGBOX_WIDGET) {
    x += MenuStartX;
    y += MenuStartY;
    if (r.set_text) (void)r.set_text(w, text);
  }
  if (w == KEYPAD_WIDGET) {
    Create(w, x, y);
    (void)r.layout(w);
    (void)r.draw(w, 0);
  }
  r.x = (uint16_t)x;
  r.y = (uint16_t)y;
  if (w == CHANNEL_LIST_WIDGET) {
    r.type = (uint16_t)(rows < 1 ? 1 : rows > 17 ? 17 : rows);
    (void)r.set_list(w, list);
  }
  Create(w, x, y);
  switch (w) {
    case OPTION_LIST_WIDGET: {
      // The window of a scrolling list shows the current row, as low as it
      // can stand.
      const int n = r.type, at = current >= 0 && current < n ? current : 0;
      const int top = n > OPTION_LIST_VISIBLE && at >= OPTION_LIST_VISIBLE ? std::min(at, n - OPTION_LIST_VISIBLE) : 0;
      r.top = (uint16_t)top;
      (void)r.set_pos(w, x, y);
      (void)r.set_list(w, OptionListText);  // the first draw of a short list draws every row
      (void)r.draw_rows(w, at - top, at - top);
      pso->cur_loc[SETUP_OPTION_LIST] = (int16_t)(at - top);
      pso->cur_loc[SETUP_WIDGET_AUX] = (int16_t)(at - top);
      break;
    }
    case CHANNEL_LIST_WIDGET: {
      const int at = current >= 0 && current < r.type ? current : 0;
      (void)r.set_pos(w, x, y);
      pso->cur_loc[SETUP_CHANNEL_LIST] = (int16_t)at;
      (void)r.draw(w, at);
      pso->cur_loc[SETUP_WIDGET_AUX] = (int16_t)at;
      break;
    }
    case EDIT_WIDGET: {
      const int c = rows == KEYPAD_WIDGET ? KEYPAD_WIDGET : KEYBOARD_WIDGET;
      pso->cur_loc[SETUP_WIDGET_AUX] = (int16_t)c;
      Create(EDIT_WIDGET, x, y);
      Create(c, x, y + EDIT_INPUT_DY);
      r.x = (uint16_t)x;
      r.y = (uint16_t)y;
      (void)r.layout(w);
      (void)r.set_text(w, text);
      (void)r.draw(w, 0);
      WIN_WIDGET &in = WinWidget[c];
      in.x = (uint16_t)x;
      in.y = (uint16_t)(y + EDIT_INPUT_DY);
      (void)in.layout(c);
      (void)in.draw(c, 0);
      pso->cur_loc[c == KEYPAD_WIDGET ? SETUP_KEYPAD : SETUP_KEYBOARD] = 0;
      break;
    }
    case MSGBOX_WIDGET:
      pso->cur_loc[SETUP_MSG_BOX] = 0;
      (void)r.layout(w);
      (void)r.draw(w, 0);
      break;
    case MSGBOX_OK_WIDGET:
      pso->cur_loc[SETUP_MSG_BOX_OK] = 0;
      (void)r.layout(w);
      (void)r.draw(w, 0);
      break;
    case KEYPAD_WIDGET:
      pso->cur_loc[SETUP_KEYPAD] = 0;
      break;
    default:
      break;
  }
  (void)OSD_FB_PanDisplay(SetupOsdFd);
  pso->widget_open = 1;
}

int Setup_WidgetKeyProc(uint16_t *answer, sp_setup_object *pso) {
  if (pso->widget_open != 1) return 1;
  const int w = pso->widget_index;
  // Only the widgets a page opens have a key step of their own here.
  if (w < 0 || w > KEYPAD_WIDGET || w == KEYBOARD_WIDGET) return -1;
  const int r = Setup_WidgetStep(w)(pso);
  if (answer) *answer = (uint16_t)r;
  if (r == -1) return -1;
  switch (w) {
    case MSGBOX_OK_WIDGET:
      if (r == 1) {
        Close(pso, KEY_WIDGET_OK);
        std::memset(WinWidget[MSGBOX_OK_WIDGET].msg, 0, sizeof WinWidget[MSGBOX_OK_WIDGET].msg);
      } else if (r == 0) {
        Close(pso, KEY_WIDGET_CLOSED);
      }
      break;
    case MSGBOX_WIDGET:
      if (r == 1) Close(pso, KEY_WIDGET_OK);
      else if (r == 0) Close(pso, KEY_WIDGET_CLOSED);
      else if (r == 2) Close(pso, KEY_WIDGET_DISMISS);
      break;
    case CHANNEL_LIST_WIDGET:
    case OPTION_LIST_WIDGET:
      Close(pso, KEY_WIDGET_CLOSED);
      break;
    case EDIT_WIDGET:
      if (r == WIDGET_ANSWER_DONE) {
        Close(pso, KEY_WIDGET_CLOSED);
      } else if (r == WIDGET_ANSWER_REDRAW) {
        pso->key = KEY_WIDGET_REDRAW;
        pso->key_param = SETUP_KEY_WIDGET;
      } else if (r == WIDGET_ANSWER_OUTSIDE) {
        WinWidget[KEYBOARD_WIDGET].mode = KEYBOARD_MODE_PLAIN;
        Close(pso, KEY_WIDGET_OUTSIDE);
      }
      break;
    case KEYPAD_WIDGET:
      if (r == WIDGET_ANSWER_DONE || r == WIDGET_ANSWER_OUTSIDE) {
        Close(pso, KEY_WIDGET_CLOSED);
      } else {
        pso->key = KEY_WIDGET_INPUT;
        pso->key_param = SETUP_KEY_WIDGET;
      }
      break;
    default:
      break;
  }
  return r;
}

void Setup_RedrawWidgets(sp_setup_object *pso) {
  if (WinWidget[KEYBOARD_WIDGET].created) (void)OSD_KeyboardDraw(KEYBOARD_WIDGET, pso->cur_loc[SETUP_KEYBOARD]);
  if (WinWidget[EDIT_WIDGET].created) (void)OSD_EditBoxDraw(EDIT_WIDGET, WinWidget[EDIT_WIDGET].caret);
  if (WinWidget[PINYIN_WIDGET].created) {
    const uint16_t mode = WinWidget[KEYBOARD_WIDGET].mode;
    // The symbol bar is redrawn as it stood; the pinyin bar with its letters.
    if (mode == KEYBOARD_MODE_SYMBOL) (void)OSD_PinyinBarDraw(PINYIN_WIDGET, PINYIN_DRAW_CANDIDATES);
    else if (mode == KEYBOARD_MODE_PINYIN) (void)OSD_PinyinInput(0, KEYBOARD_WIDGET);
  }
}

void Setup_RedrawPageAndWidgets(sp_setup_object *pso, void (*draw)(sp_setup_object *)) {
  pso->last_item = SETUP_LAST_NONE;
  draw(pso);
  Setup_RedrawWidgets(pso);
  (void)OSD_FB_PanDisplay(SetupOsdFd);
}

bool Setup_IsPreviousKey(uint16_t key) {
  return key == KEY_UP || key == KEY_LEFT || key == KEY_LEFT2 || key == KEY_UP2;
}
bool Setup_IsNextKey(uint16_t key) {
  return key == KEY_DOWN || key == KEY_RIGHT || key == KEY_RIGHT2 || key == KEY_DOWN2;
}
