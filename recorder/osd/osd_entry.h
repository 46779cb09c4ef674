// Small entry points of the display framework: a key typed into an item's
// value, and the drawing entry points of the lock screen, split keys,
// record search, log print and backup that draw nothing in this system.
// Entered by the menu thread (the empty ones by any caller).
#pragma once
#include "platform/menu_item.h"

// key[0] 5: ignored (-1); 20: the last character removed; else key[0] and
// key[1] (when not 0) appended; a value then longer than maximum is
// cleared. Result 0.
int OSD_EditItemValue(MENU_ITEM *item, const char key[2], unsigned maximum);

// Drawing entry points that accept their arguments and draw nothing. 0.
int OSD_NoOp01();
int OSD_NoOp03();
int OSD_NoOp05();
int OSD_NoOp06(int fd);
int OSD_NoOp07();
int OSD_NoOp08(int fd);
int OSD_NoOp09(int x, int y, int colour, int zero);
int OSD_NoOp10(int fd);
int OSD_NoOp11();
int OSD_NoOp12(int fd);
int OSD_NoOp13(int zero, int x, int y, int colour);
int OSD_NoOp16();
int OSD_NoOp19(int x1, int y1, int x2, int y2);
int OSD_NoOp24();
int OSD_NoOp25();
int OSD_NoOp27();
int OSD_NoOp35();
int OSD_NoOp36(int number);
int OSD_NoOp39(int split);
int OSD_NoOp40(int fd);
int OSD_NoOp41();
int OSD_NoOp42(int fd);
int OSD_NoOp45();
