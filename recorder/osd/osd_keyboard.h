// Soft keyboard (widget 4, the edit box's input widget for free text) and
// the pinyin candidate bar (widget 7) with the composition that turns typed
// letters into GB2312 characters or picks symbols. Entered by the menu
// thread only.
#pragma once
#include <cstdint>

#include "platform/menu_item.h"

constexpr int KEYBOARD_KEYS = 43;
// Keys with a meaning of their own.
enum KeyboardKey : int {
  KEYBOARD_KEY_AT = 0,
  KEYBOARD_KEY_DIGIT1 = 1,     // 1-9, then 10 = '0'
  KEYBOARD_KEY_DIGIT0 = 10,
  KEYBOARD_KEY_BACKSPACE = 11,
  KEYBOARD_KEY_ESC = 12,
  KEYBOARD_KEY_CAPS = 23,
  KEYBOARD_KEY_ENTER = 33,
  KEYBOARD_KEY_INPUT_CHARACTER = 34,
  KEYBOARD_KEY_ZH_EN = 42,
};
constexpr int PINYIN_CELLS = 10;
// Keys of OSD_PinyinInput besides letters: cells 1-10, page arrows, delete.
constexpr int PINYIN_KEY_NEXT = 11, PINYIN_KEY_PREVIOUS = 12, PINYIN_KEY_DELETE = 20;
// Redraw kinds of the bar (how).
enum PinyinBarHow : int { PINYIN_DRAW_CANDIDATES = 0, PINYIN_DRAW_LETTERS = 1, PINYIN_DRAW_EMPTY = 2 };
// The bar's place: x = MenuStartX, y right under the open keyboard, or
// over the edit box when under the keyboard it would leave the screen.
int OSD_PinyinBarY();

// The symbols of the symbol list, ten a page.
extern const char PinyinSymbols[];

int OSD_TDE_CreateKeyboardSurface(int widget, int x, int y);
int OSD_KeyboardLayout(int widget);
int OSD_KeyboardDraw(int widget, int focus);
// Key 0-42, or -1.
int OSD_KeyboardHitTest(int widget, int x, int y);

int OSD_TDE_CreatePinyinBarSurface(int widget, int x, int y);
int OSD_PinyinBarLayout(int widget);
int OSD_PinyinBarDraw(int widget, int how);
// 1-10 cells, 12 previous page, 11 next page, -1 elsewhere.
int OSD_PinyinBarHitTest(int widget, int x, int y);
// One key of the composition in the keyboard's mode (symbols or pinyin).
// The taken symbol's byte, or a GB2312 character with its first byte in
// bits 0-7 and its second in bits 8-15; -1 when nothing was taken.
int OSD_PinyinInput(int key, int keyboard);
