// Key steps of the message boxes, the lists, the keypad and the edit box:
// each takes the current key of the setup object, moves its cursor round
// its ring, follows the mouse, and answers (-1: the key was used). Entered
// by the menu thread only; no step waits or reads a mailbox.
#include <cstdio>

#include "base/key_code.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_channel_list.h"
#include "recorder/osd/osd_editbox.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_keypad.h"
#include "recorder/osd/osd_option_list.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

// Keypad cells 0 to 9 answer with the first character of their title; cells from 10 on are
// functions.
constexpr int kDigitKeys = 10;

bool IsMouse(const sp_setup_object *pso) { return pso->key_param == SETUP_KEY_MOUSE; }

// Hit test of widget w at the mouse position (copied into SetupMouseXY).
int HitAtMouse(int w) {
  SetupMouseXY[0] = gp_state_thread->state_input.MouseX.load();
  SetupMouseXY[1] = gp_state_thread->state_input.MouseY.load();
  // A record without a hit function gives -1. The boxes and lists take that as a used key, the
  // keypad takes a click there as one outside it.
  return WinWidget[w].hit ? WinWidget[w].hit(w, SetupMouseXY[0], SetupMouseXY[1]) : -1;
}

// The result is the "key used" answer, so a step can end with return Redraw(...) and the widget
// stays open.
int Redraw(int w, int focus) {
  (void)WinWidget[w].draw(w, focus);
  (void)OSD_FB_PanDisplay(SetupOsdFd);
  return -1;
}

// A reference, so a step that assigns to it moves the cursor kept in cur_loc for the next key.
int16_t &Cursor(sp_setup_object *pso, int slot) { return pso->cur_loc[slot]; }

// The code must fit the low byte, with the index above it: index 3 gives 0x300 | code.
int ListAnswer(int index, int code) { return (index << 8) | code; }

// ---- option list ---------------------------------------------------------

int OptionRedraw(sp_setup_object *pso, int previous, int row) {
  (void)WinWidget[OPTION_LIST_WIDGET].draw_rows(OPTION_LIST_WIDGET, previous, row);
  // The second slot remembers the row last drawn, which the next key passes to draw_rows as the
  // previous one.
  pso->cur_loc[SETUP_WIDGET_AUX] = (int16_t)row;
  pso->cur_loc[SETUP_OPTION_LIST] = (int16_t)row;
  (void)OSD_FB_PanDisplay(SetupOsdFd);
  return -1;
}

// Enter on a scroll button of a scrolling list.
int OptionScroll(sp_setup_object *pso, int code) {
  WIN_WIDGET &w = WinWidget[OPTION_LIST_WIDGET];
  // The last window position that is still full: 3 rows more than the window holds give last_top
  // 3.
  const int n = w.type, last_top = n - OPTION_LIST_VISIBLE;
  int row = pso->cur_loc[SETUP_OPTION_LIST];
  if (row < 0 || row >= OPTION_LIST_VISIBLE) row = pso->cur_loc[SETUP_WIDGET_AUX];
  const int previous = pso->cur_loc[SETUP_WIDGET_AUX];
  switch (code) {
    case LIST_HIT_PAGE_DOWN:
      // A page that would run past the end stops at last_top. With n = 2 * OPTION_LIST_VISIBLE +
      // 1, the first press moves top from 0 to OPTION_LIST_VISIBLE, the second only one row
      // further.
      w.top = (uint16_t)(w.top + 2 * OPTION_LIST_VISIBLE > n ? last_top : w.top + OPTION_LIST_VISIBLE);
      row = OPTION_LIST_VISIBLE - 1;
      break;
    case LIST_HIT_PAGE_UP:
      w.top = (uint16_t)(w.top < OPTION_LIST_VISIBLE ? 0 : w.top - OPTION_LIST_VISIBLE);
      row = 0;
      break;
    case LIST_HIT_ROW_DOWN:
      if (w.top >= last_top) return -1;
      w.top++;
      // The highlight stays on the same entry while the window moves under it: top 2, row 3 and
      // top 3, row 2 are both entry 5. On row 0 it has to pass to the next entry.
      if (row > 0) row--;
      break;
    case LIST_HIT_ROW_UP:
      if (w.top == 0) {
        row = 0;
      } else {
        w.top--;
        if (row < OPTION_LIST_VISIBLE - 1) row++;
      }
      break;
    default:
      return -1;
  }
  return OptionRedraw(pso, previous, row);
}

// Leaving without a choice still carries a row in the high part; the caller tells it from a choice
// by the low byte.
int OptionMenuAnswer(sp_setup_object *pso) {
  WIN_WIDGET &w = WinWidget[OPTION_LIST_WIDGET];
  w.top = 0;
  const int row = pso->cur_loc[SETUP_OPTION_LIST];
  return ListAnswer(row >= 0 && row < w.type ? row : 0, WIDGET_LIST_LEFT);
}

int OptionEnter(sp_setup_object *pso, int row) {
  WIN_WIDGET &w = WinWidget[OPTION_LIST_WIDGET];
  // Scroll buttons arrive through the same value as rows, so they are sorted out before the range
  // check.
  if (row == LIST_HIT_PAGE_DOWN || row == LIST_HIT_PAGE_UP || row == LIST_HIT_ROW_DOWN || row == LIST_HIT_ROW_UP)
    return OptionScroll(pso, row);
  const int shown = w.type < 5 ? w.type : OPTION_LIST_VISIBLE;
  if (row < 0 || row >= shown) return -1;
  // The index must be taken before top is cleared: row 2 with top 6 is entry 8.
  const int index = row + w.top;
  w.top = 0;
  return ListAnswer(index, WIDGET_LIST_CHOSEN);
}

}  // namespace

// Answers 1 for OK and 0 for closed without it; Setup_WidgetKeyProc turns these into the page's
// keys.
int Setup_MsgBoxOkKeyProc(sp_setup_object *pso) {
  int16_t &c = Cursor(pso, SETUP_MSG_BOX_OK);
  uint16_t key = pso->key;
  if (IsMouse(pso)) {
    if (key == MOUSE_RIGHT_KEY) return 0;
    if (key != MOUSE_LEFT_KEY && key != MOUSE_MOVE) return -1;
    const int hit = HitAtMouse(MSGBOX_OK_WIDGET);
    if (hit < 0) return -1;
    c = (int16_t)hit;
    if (key == MOUSE_MOVE) return Redraw(MSGBOX_OK_WIDGET, c);
    // A left click goes on as Enter on the cell hit, so mouse and keys share one answer.
    key = KEY_ENTER;
  }
  if (key == KEY_ENTER) return c == 0 ? 1 : -1;
  if (key == KEY_MENU) return 0;
  if (Setup_IsPreviousKey(key) || Setup_IsNextKey(key)) return Redraw(MSGBOX_OK_WIDGET, c);
  return -1;
}

// Answers 1 for the first button, 0 for the second and 2 for a dismissal, so the page can tell the
// second button from leaving the box.
int Setup_MsgBoxKeyProc(sp_setup_object *pso) {
  int16_t &c = Cursor(pso, SETUP_MSG_BOX);
  uint16_t key = pso->key;
  if (IsMouse(pso)) {
    if (key == MOUSE_RIGHT_KEY) return 2;
    if (key != MOUSE_LEFT_KEY && key != MOUSE_MOVE) return -1;
    const int hit = HitAtMouse(MSGBOX_WIDGET);
    if (hit < 0) return -1;
    if (key == MOUSE_MOVE) {
      if (hit == c) return -1;
      c = (int16_t)hit;
      return Redraw(MSGBOX_WIDGET, c);
    }
    c = (int16_t)hit;
    key = KEY_ENTER;
  }
  if (Setup_IsPreviousKey(key) || Setup_IsNextKey(key)) {
    // With two buttons, both directions are the same step: 0 to 1, 1 to 0.
    c = (int16_t)((c + 1) % 2);
    return Redraw(MSGBOX_WIDGET, c);
  }
  if (key == KEY_ENTER) {
    std::printf("pso->cur_loc[SETUP_MSG_BOX] == %d\n", c == 0 ? 0 : 1);
    return c == 0 ? 1 : 0;
  }
  if (key == KEY_MENU) return 2;
  return -1;
}

int Setup_ChannelListKeyProc(sp_setup_object *pso) {
  int16_t &c = Cursor(pso, SETUP_CHANNEL_LIST);
  // At least 1, because the wrapping below divides by it.
  const int n = WinWidget[CHANNEL_LIST_WIDGET].type > 0 ? WinWidget[CHANNEL_LIST_WIDGET].type : 1;
  uint16_t key = pso->key;
  if (IsMouse(pso)) {
    if (key != MOUSE_LEFT_KEY && key != MOUSE_MOVE) return -1;
    const int hit = HitAtMouse(CHANNEL_LIST_WIDGET);
    if (key == MOUSE_MOVE) {
      if (hit < 0 || hit == WIDGET_HIT_OUTSIDE || hit == pso->cur_loc[SETUP_WIDGET_AUX]) return -1;
      c = (int16_t)hit;
      pso->cur_loc[SETUP_WIDGET_AUX] = (int16_t)hit;
      return Redraw(CHANNEL_LIST_WIDGET, c);
    }
    if (hit == WIDGET_HIT_OUTSIDE) return WIDGET_LIST_LEFT;
    if (hit < 0) return -1;
    c = (int16_t)hit;
    key = KEY_ENTER;
  }
  // Both directions wrap over the cells drawn.
  if (Setup_IsPreviousKey(key)) {
    // Adding n keeps the dividend from going negative: with 17 cells, cell 0 steps back to (0 + 17
    // - 1) % 17 = 16.
    c = (int16_t)((c + n - 1) % n);
    return Redraw(CHANNEL_LIST_WIDGET, c);
  }
  if (Setup_IsNextKey(key)) {
    c = (int16_t)((c + 1) % n);
    return Redraw(CHANNEL_LIST_WIDGET, c);
  }
  if (key == KEY_ENTER) {
    if (c < 0 || c >= n) return -1;
    // The last cell stands for all channels: with 17 cells, 0 to 15 answer their own index and 16
    // answers CHANNEL_LIST_ALL.
    return ListAnswer(c == n - 1 ? CHANNEL_LIST_ALL : c, WIDGET_LIST_CHOSEN);
  }
  if (key == KEY_MENU) return WIDGET_LIST_LEFT;
  return -1;
}

int Setup_OptionListKeyProc(sp_setup_object *pso) {
  WIN_WIDGET &w = WinWidget[OPTION_LIST_WIDGET];
  const int n = w.type;
  // An empty list can only be left; returning here also keeps the modulo below from dividing by
  // zero.
  if (n <= 0) return pso->key == KEY_MENU ? WIDGET_LIST_LEFT : -1;
  int row = pso->cur_loc[SETUP_OPTION_LIST];
  const int previous = pso->cur_loc[SETUP_WIDGET_AUX];
  uint16_t key = pso->key;
  if (IsMouse(pso)) {
    if (key != MOUSE_LEFT_KEY && key != MOUSE_MOVE) return -1;
    const int hit = HitAtMouse(OPTION_LIST_WIDGET);
    if (key == MOUSE_MOVE) {
      const int rows = n < 5 ? n : OPTION_LIST_VISIBLE;
      // Moving over anything but a shown row, or within the row already drawn, draws nothing.
      if (hit < 0 || hit >= rows || hit == previous) return -1;
      return OptionRedraw(pso, previous, hit);
    }
    if (hit == WIDGET_HIT_OUTSIDE) return OptionMenuAnswer(pso);
    if (hit < 0) return -1;
    return OptionEnter(pso, hit);
  }
  if (Setup_IsPreviousKey(key) || Setup_IsNextKey(key)) {
    const bool back = Setup_IsPreviousKey(key);
    // A short list is shown whole, so only the row wraps and top is not touched.
    if (n < 5) {
      row = back ? (row + n - 1) % n : (row + 1) % n;
    } else if (back) {
      if (row == 0) {
        if (w.top == 0) {
          // Back from the first entry goes to the last: top + row becomes n - 1.
          w.top = (uint16_t)(n - OPTION_LIST_VISIBLE);
          row = OPTION_LIST_VISIBLE - 1;
        } else {
          // At the edge the window scrolls and the highlight keeps its row, so previous and row
          // may be equal in the redraw.
          w.top--;
        }
      } else {
        row--;
      }
    } else {
      if (row == OPTION_LIST_VISIBLE - 1) {
        // The window already stands at the end, so the next step wraps to the first entry.
        if (w.top + 1 > n - OPTION_LIST_VISIBLE) {
          w.top = 0;
          row = 0;
        } else {
          w.top++;
        }
      } else {
        row++;
      }
    }
    return OptionRedraw(pso, previous, row);
  }
  if (key == KEY_ENTER) return OptionEnter(pso, row);
  if (key == KEY_MENU) return OptionMenuAnswer(pso);
  return -1;
}

int Setup_KeypadKeyProc(sp_setup_object *pso) {
  int16_t &k = Cursor(pso, SETUP_KEYPAD);
  uint16_t key = pso->key;
  if (IsMouse(pso)) {
    if (key != MOUSE_LEFT_KEY && key != MOUSE_MOVE) return -1;
    const int hit = HitAtMouse(KEYPAD_WIDGET);
    if (key == MOUSE_MOVE) {
      if (hit < 0 || hit == k) return -1;
      k = (int16_t)hit;
      return Redraw(KEYPAD_WIDGET, k);
    }
    // Alone, the keypad closes on this answer; under an edit box, Setup_EditKeyProc first checks
    // whether the click fell on the text.
    if (hit < 0) return WIDGET_ANSWER_OUTSIDE;
    k = (int16_t)hit;
    key = KEY_ENTER;
  }
  if (Setup_IsPreviousKey(key)) {
    k = (int16_t)((k + KEYPAD_KEYS - 1) % KEYPAD_KEYS);
    return Redraw(KEYPAD_WIDGET, k);
  }
  if (Setup_IsNextKey(key)) {
    k = (int16_t)((k + 1) % KEYPAD_KEYS);
    return Redraw(KEYPAD_WIDGET, k);
  }
  if (key == KEY_ENTER) {
    // The cast keeps a character from being sign-extended into a negative answer such as -1.
    if (k >= 0 && k < kDigitKeys) return (uint8_t)pnum_keypad[k].menu_title[0];
    if (k == KEYPAD_KEY_BACKSPACE) return WIDGET_ANSWER_DELETE;
    return k == KEYPAD_KEY_ENTER ? WIDGET_ANSWER_DONE : -1;
  }
  if (key == KEY_MENU) return WIDGET_ANSWER_DONE;
  return -1;
}

int Setup_EditKeyProc(sp_setup_object *pso) {
  // The edit box takes its keys through the input widget that Setup_OpenWidget recorded in this
  // slot.
  const int input = pso->cur_loc[SETUP_WIDGET_AUX] == KEYPAD_WIDGET ? KEYPAD_WIDGET : KEYBOARD_WIDGET;
  const int r = Setup_WidgetStep(input)(pso);
  if (r == WIDGET_ANSWER_DONE) {
    // The value is copied before the answer goes out, because that answer makes
    // Setup_WidgetKeyProc close the box.
    OSD_EditBoxCopyValue(EDIT_WIDGET);
    return WIDGET_ANSWER_DONE;
  }
  if (r == WIDGET_ANSWER_REDRAW) return WIDGET_ANSWER_REDRAW;
  if (r != -1 && r != WIDGET_ANSWER_OUTSIDE) {
    // The key is rewritten here because Setup_WidgetKeyProc leaves it alone on -1; the page then
    // sees that input was given while the box stays open.
    pso->key_param = SETUP_KEY_WIDGET;
    pso->key = KEY_WIDGET_INPUT;
    // The low byte comes first; a one-byte answer such as 0x35 leaves the second byte 0.
    const char key[2] = {(char)(r & 0xFF), (char)((r >> 8) & 0xFF)};
    OSD_EditBoxInput(EDIT_WIDGET, key);
    (void)OSD_FB_PanDisplay(SetupOsdFd);
    return -1;
  }
  // Only -1 and the outside answer get this far, so a click that missed the input widget can still
  // be one on the text.
  if (IsMouse(pso) && pso->key == MOUSE_LEFT_KEY) {
    const int hit = HitAtMouse(EDIT_WIDGET);
    WIN_WIDGET &e = WinWidget[EDIT_WIDGET];
    if (hit >= 0 && hit < EDIT_TEXT_CELLS && hit != EDIT_HIT_OUTSIDE) {
      // In a password field the click is used up but the caret stays where it is.
      if (e.type != EDIT_TYPE_PASSWORD) {
        OSD_EditBoxKeepText(EDIT_WIDGET);  // the text is edited where it was clicked
        pso->cur_loc[SETUP_EDIT] = (int16_t)hit;
        e.caret = (uint16_t)hit;
        (void)OSD_EditBoxDraw(EDIT_WIDGET, hit);
        (void)OSD_FB_PanDisplay(SetupOsdFd);
      }
      return -1;
    }
  }
  // The click missed both the input widget and the text, so the caller closes the box.
  return r == WIDGET_ANSWER_OUTSIDE ? WIDGET_ANSWER_OUTSIDE : -1;
}
