// Numeric keypad (widget 6): twelve keys ('1'-'9', '0', BACKSPACE, ENTER)
// on a 150 x 110 picture, opened alone by pages that edit a number in place
// and as the edit box's input widget. Entered by the menu thread.
#pragma once
#include "platform/menu_item.h"

constexpr int KEYPAD_KEYS = 12;
constexpr int KEYPAD_KEY_BACKSPACE = 10, KEYPAD_KEY_ENTER = 11;

int OSD_TDE_CreateNumKeypadSurface(int widget, int x, int y);
int OSD_NumKeypadLayout(int widget);
int OSD_NumKeypadDraw(int widget, int focus);
// Key 0-11, or -1 (outside the picture or between keys).
int OSD_NumKeypadHitTest(int widget, int x, int y);
// Red frame round rectangle 0 of an item, the keys' focus mark (3-pixel
// top and bottom, 2-pixel sides, the right side 2 pixels longer).
void OSD_DrawKeyFocus(const MENU_ITEM &key);
// Hit test of a key field: the point inside the picture at (x, y) of w x h
// (edges included), then the first of count items whose rectangle 0
// strictly holds it; -1 otherwise.
int OSD_HitTestKeys(const MENU_ITEM *keys, int count, int x, int y, int w, int h, int px, int py);
