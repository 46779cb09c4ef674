// Compiled pictures of the menus and pop-up widgets (buttons, frames,
// keypad, keyboard, candidate bar, list parts), painted at build time by
// recorder/osd/gen/gen_images.cpp in the sizes the pages and widgets bind.
// Read-only data, read by the menu thread when it loads a page's images.
#pragma once
#include "recorder/osd/osd_draw.h"

enum OsdImageId : int {
  OSD_IMG_MSGBOX_BG,         // 320 x 240 message box background with a caption strip
  OSD_IMG_BUTTON150,         // 150 x 35 button of the two-button box
  OSD_IMG_BUTTON150_FOCUS,   // highlighted
  OSD_IMG_BUTTON108,         // 108 x 36 page button (one-button box)
  OSD_IMG_BUTTON108_FOCUS,   // highlighted
  OSD_IMG_KEYPAD,            // 150 x 110 numeric keypad with its twelve key faces
  OSD_IMG_KEYBOARD,          // 300 x 110 soft keyboard with its 43 key faces
  OSD_IMG_PINYIN_BAR,        // 650 x 80 candidate bar: letters box, ten cells, page arrows
  OSD_IMG_PINYIN_PATCH,      // 80 x 36 blank letters box
  OSD_IMG_EDIT_BOX,          // 320 x 34 text-edit box
  OSD_IMG_EDIT_BOX_LOGIN,    // 120 x 35 text-edit box of the login page
  OSD_IMG_CHLIST_BG,         // 204 x 103 channel list: six 34-pixel cells by three rows
  OSD_IMG_CHLIST_CELL,       // 34 x 34 channel cell highlight
  OSD_IMG_OPTLIST_FOCUS,     // 312 x 34 option row highlight
  OSD_IMG_OPTLIST_ROW,       // 322 x 34 option row background
  OSD_IMG_OPTLIST_FRAME,     // 341 x 135 scrolling list: four rows and the scroll bar
  OSD_IMG_OPTLIST_THUMB,     // 17 x 34 scroll thumb
  OSD_IMG_PAGE_BG,           // 650 x 520 page background
  OSD_IMG_PAGE_BG_SHORT,     // 650 x 395 page background
  OSD_IMG_VALUE_BOX,         // 228 x 36 value box of a page field
  OSD_IMG_BUTTON80,          // 80 x 36 small page button
  OSD_IMG_BUTTON80_FOCUS,    // highlighted
  OSD_IMG_SEPARATOR,         // 650 x 3 separator line of a page
  OSD_IMG_SC_HEADER,         // 228 x 42 short-cut list header
  OSD_IMG_SC_ROW_FIRST,      // 228 x 36 short-cut row: first row of a sub-menu
  OSD_IMG_SC_ROW_MIDDLE,     // middle rows
  OSD_IMG_SC_ROW_LAST,       // last row
  OSD_IMG_SC_BAR,            // 228 x 34 short-cut highlight bar
  OSD_IMG_SC_ICON,           // 24 x 24 short-cut entry icon
  OSD_IMG_SC_ARROW,          // 24 x 24 arrow of an entry with a sub-menu
  OSD_IMG_CHECK_OFF,         // 24 x 24 check box, not checked
  OSD_IMG_CHECK_ON,          // checked
  OSD_IMG_TAB,               // 112 x 38 tab
  OSD_IMG_TAB_ACTIVE,        // the tab shown
  OSD_IMG_LIST_HEADER,       // 650 x 36 header strip of a list
  OSD_IMG_LIST_ROW,          // 650 x 36 row strip of a list
  OSD_IMG_LIST_BAR,          // 610 x 36 selection bar of a list
  // Main menu icons, 80 x 80, by cursor 0-8 (record, alarm, camera,
  // network, users, system, display, log, exit), normal then highlighted:
  // OSD_IMG_MAIN_ICON + 2 x cursor (+ 1 highlighted).
  OSD_IMG_MAIN_ICON,
  OSD_IMG_MAIN_ICON_END = OSD_IMG_MAIN_ICON + 18,
  OSD_IMG_ROW_BAR = OSD_IMG_MAIN_ICON_END,  // 627 x 20 row bar of the log list
  OSD_IMG_STEP_BOX,          // 75 x 30 small value box with up and down arrows at its right
  OSD_IMG_SMALL_BOX,         // 75 x 30 small value box
  OSD_IMG_DATE_ROW,          // 174 x 25 date row of the search list
  OSD_IMG_DATE_ROW_MARK,     // marked (the chosen date) or highlighted
  OSD_IMG_FILE_ROW,          // 416 x 25 file row of the search list
  OSD_IMG_FILE_ROW_FOCUS,    // highlighted
  OSD_IMG_PLAY_BAR,          // 650 x 50 playback bar
  // Playback bar buttons, 25 x 25, by item 0-8 and 11 (rewind, step back,
  // stop, step, forward, 16, 9, 4 and 1 windows, close), normal then
  // highlighted: OSD_PlayButtonImage(k, lit).
  OSD_IMG_PLAY_BUTTON,
  OSD_IMG_PLAY_BUTTON_END = OSD_IMG_PLAY_BUTTON + 20,
  OSD_IMG_SOUND_MUTED = OSD_IMG_PLAY_BUTTON_END,  // 50 x 25 sound button while muted
  OSD_IMG_SOUND_MUTED_FOCUS,
  OSD_IMG_SOUND_ON,          // 50 x 25 sound button while the sound is on
  OSD_IMG_SOUND_ON_FOCUS,
  OSD_IMG_CH_PANEL,          // 100 x 100 channel panel of the playback bar
  OSD_IMG_CH_BUTTON,         // 20 x 20 channel button
  OSD_IMG_CH_BUTTON_FOCUS,
  OSD_IMG_GROUP4_PANEL,      // 100 x 120 four-window group panel
  OSD_IMG_GROUP9_PANEL,      // 100 x 60 nine-window group panel
  OSD_IMG_GROUP_BUTTON,      // 100 x 30 group button
  OSD_IMG_GROUP_BUTTON_FOCUS,
  OSD_IMG_PTZ_PANEL,          // 450 x 260 PTZ panel with a 40-pixel title strip
  OSD_IMG_PTZ_PAD,           // 114 x 113 direction pad, normal
  OSD_IMG_PTZ_PAD_CENTRE,    // the pad with its centre (auto pan) lit
  OSD_IMG_PTZ_PAD_UP,        // the pad with the up arm lit
  OSD_IMG_PTZ_PAD_RIGHT,     // right arm
  OSD_IMG_PTZ_PAD_DOWN,      // down arm
  OSD_IMG_PTZ_PAD_LEFT,      // left arm
  OSD_IMG_PTZ_PLUS,          // 25 x 24 plus button
  OSD_IMG_PTZ_PLUS_FOCUS,    // 25 x 23 lit
  OSD_IMG_PTZ_MINUS,         // 25 x 25 minus button
  OSD_IMG_PTZ_MINUS_FOCUS,   // 25 x 23 lit
  OSD_IMG_PTZ_BOX,           // 95 x 30 value box with a drop-down mark
  OSD_IMG_PTZ_BUTTON,        // 110 x 33 panel button
  OSD_IMG_PTZ_BUTTON_FOCUS,  // lit
  OSD_IMG_COLOR_PANEL,       // 530 x 260 colour panel with a 40-pixel title strip
  OSD_IMG_KEYBOARD_CAPS,     // the soft keyboard with its letters in capitals (Caps on)
  OSD_IMG_COUNT,
};
constexpr int OSD_MAIN_ICONS = 9;
// The main menu icon of a cursor, highlighted or not.
constexpr int OSD_MainIconImage(int cursor, bool lit) { return OSD_IMG_MAIN_ICON + 2 * cursor + (lit ? 1 : 0); }
constexpr int OSD_PLAY_BUTTONS = 10;
// The playback bar button of picture k (0-8 the items 0-8, 9 the close
// button), highlighted or not.
constexpr int OSD_PlayButtonImage(int k, bool lit) { return OSD_IMG_PLAY_BUTTON + 2 * k + (lit ? 1 : 0); }

// The picture of an id; null for an id outside the set.
const OSD_IMAGE *OSD_Image(int id);
