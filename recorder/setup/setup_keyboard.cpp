// Key step of the soft keyboard (the edit box's input widget for free
// text): the highlight over the 43 keys, the three input modes (plain
// letters, the symbol list, pinyin), the candidate bar under the menu area,
// and whether the input goes to the keys or to the bar. Entered by the menu
// thread only. A panel or remote key always acts on the keys.
#include <cstring>

#include "common/dvrsetup.h"
#include "base/key_code.h"
#include "platform/language.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_keyboard.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

// 1 while the input goes to the candidate bar (the pointer was moved onto
// it in symbol or pinyin mode).
int g_focus_on_bar = 0;

WIN_WIDGET &Keyboard() { return WinWidget[KEYBOARD_WIDGET]; }
WIN_WIDGET &Bar() { return WinWidget[PINYIN_WIDGET]; }

bool BarMode() {
  const uint16_t m = Keyboard().mode;
  return m == KEYBOARD_MODE_SYMBOL || m == KEYBOARD_MODE_PINYIN;
}

int Redraw(int key) {
  (void)OSD_KeyboardDraw(KEYBOARD_WIDGET, key);
  (void)OSD_FB_PanDisplay(SetupOsdFd);
  return -1;
}

int ToPlain(int answer) {
  Keyboard().mode = KEYBOARD_MODE_PLAIN;
  g_focus_on_bar = 0;
  return answer;
}

// Symbol or pinyin mode on: the bar (created at its first use since the
// edit box opened) shown empty.
int OpenBar(uint16_t mode) {
  WIN_WIDGET &bar = Bar();
  Keyboard().mode = mode;
  if (!bar.created) {
    (void)OSD_TDE_CreatePinyinBarSurface(PINYIN_WIDGET, MenuStartX, OSD_PinyinBarY());
    (void)OSD_PinyinBarLayout(PINYIN_WIDGET);
    bar.created = 1;
  }
  bar.mode = mode;
  bar.cand_page = 0;
  bar.syllable = -1;
  std::memset(bar.letters, 0, sizeof bar.letters);
  (void)OSD_PinyinBarDraw(PINYIN_WIDGET, mode == KEYBOARD_MODE_SYMBOL ? PINYIN_DRAW_CANDIDATES : PINYIN_DRAW_EMPTY);
  (void)OSD_FB_PanDisplay(SetupOsdFd);
  return -1;
}

int Pinyin(int key) {
  const int r = OSD_PinyinInput(key, KEYBOARD_WIDGET);
  (void)OSD_FB_PanDisplay(SetupOsdFd);
  return r;
}

// Enter on key k.
int EnterKey(int k) {
  const uint16_t mode = Keyboard().mode;
  const MENU_ITEM &item = psoft_keyboard[k];
  switch (k) {
    case KEYBOARD_KEY_ESC:
    case KEYBOARD_KEY_ENTER:
      return ToPlain(WIDGET_ANSWER_DONE);
    case KEYBOARD_KEY_INPUT_CHARACTER:
      if (BarMode()) return ToPlain(WIDGET_ANSWER_REDRAW);
      return OpenBar(KEYBOARD_MODE_SYMBOL);
    case KEYBOARD_KEY_ZH_EN:
      if (BarMode()) return ToPlain(WIDGET_ANSWER_REDRAW);
      if (!gp_setup_param || gp_setup_param->System.Language != LANGUAGE_CHINESE) return ToPlain(WIDGET_ANSWER_REDRAW);
      return OpenBar(KEYBOARD_MODE_PINYIN);
    case KEYBOARD_KEY_BACKSPACE:
      return mode == KEYBOARD_MODE_PINYIN ? Pinyin(PINYIN_KEY_DELETE) : WIDGET_ANSWER_DELETE;
    case KEYBOARD_KEY_CAPS:
      if (BarMode()) return Pinyin(PINYIN_KEY_PREVIOUS);
      Keyboard().caps = Keyboard().caps ? 0 : 1;
      return Redraw(k);  // the letters' faces follow Caps
    case KEYBOARD_KEY_AT:
      if (mode == KEYBOARD_MODE_PINYIN) return Pinyin(PINYIN_KEY_NEXT);
      return '@';
    default:
      break;
  }
  if (k >= KEYBOARD_KEY_DIGIT1 && k <= KEYBOARD_KEY_DIGIT0) {
    if (mode == KEYBOARD_MODE_SYMBOL) return Pinyin(k);       // symbol k of the bar's page
    if (mode == KEYBOARD_MODE_PINYIN) return Pinyin(0);       // digits take nothing: the bar is redrawn
    return (uint8_t)item.menu_title[0];
  }
  if (k < 0 || k >= KEYBOARD_KEYS || !item.menu_title[0] || !item.menu_title[1]) return -1;
  const char lower = item.menu_title[0], upper = item.menu_title[1];
  if (mode == KEYBOARD_MODE_PINYIN) return Pinyin((uint8_t)lower);
  return (uint8_t)(Keyboard().caps ? upper : lower);
}

int MouseStep(sp_setup_object *pso) {
  const int x = gp_state_thread->state_input.MouseX.load(), y = gp_state_thread->state_input.MouseY.load();
  SetupMouseXY[0] = x;
  SetupMouseXY[1] = y;
  const int on_key = OSD_KeyboardHitTest(KEYBOARD_WIDGET, x, y);
  const int on_bar = BarMode() && Bar().created ? OSD_PinyinBarHitTest(PINYIN_WIDGET, x, y) : -1;
  int16_t &cursor = pso->cur_loc[SETUP_KEYBOARD];
  if (pso->key == MOUSE_MOVE) {
    if (on_key >= 0) {
      g_focus_on_bar = 0;
      if (on_key != cursor) {
        cursor = (int16_t)on_key;
        return Redraw(cursor);
      }
    } else if (on_bar > 0) {
      g_focus_on_bar = 1;
    }
    return -1;
  }
  if (pso->key != MOUSE_LEFT_KEY) return -1;
  if (on_key >= 0) {
    g_focus_on_bar = 0;
    cursor = (int16_t)on_key;
    return EnterKey(on_key);
  }
  if (g_focus_on_bar) {
    if (on_bar <= 0) return -1;
    const int r = Pinyin(on_bar);
    if (Keyboard().mode == KEYBOARD_MODE_PINYIN && r != -1) g_focus_on_bar = 0;  // a pick returns to the keys
    return r;
  }
  return WIDGET_ANSWER_OUTSIDE;
}

}  // namespace

int Setup_KeyboardFocusOnBar() { return g_focus_on_bar; }

int Setup_KeyboardKeyProc(sp_setup_object *pso) {
  if (Keyboard().mode == KEYBOARD_MODE_START) Keyboard().mode = KEYBOARD_MODE_PLAIN;
  if (pso->key_param == SETUP_KEY_MOUSE) return MouseStep(pso);
  // A panel or remote key while the input is on the bar moves the input
  // back to the keys first: the key acts on the highlighted key.
  g_focus_on_bar = 0;
  int16_t &cursor = pso->cur_loc[SETUP_KEYBOARD];
  if (cursor < 0 || cursor >= KEYBOARD_KEYS) cursor = 0;
  const uint16_t key = pso->key;
  if (Setup_IsPreviousKey(key)) {
    cursor = (int16_t)((cursor + KEYBOARD_KEYS - 1) % KEYBOARD_KEYS);
    return Redraw(cursor);
  }
  if (Setup_IsNextKey(key)) {
    cursor = (int16_t)((cursor + 1) % KEYBOARD_KEYS);
    return Redraw(cursor);
  }
  if (key == KEY_MENU) return ToPlain(WIDGET_ANSWER_DONE);
  if (key == KEY_ENTER) return EnterKey(cursor);
  return -1;
}
