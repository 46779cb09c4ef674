// Pop-up widget table WinWidget: nine WIN_WIDGET records tying each widget
// page (message boxes, channel list, option list, soft keyboard, text-edit
// box, numeric keypad, pinyin candidate bar) to its drawing slots. Filled
// once by the first display start-up; afterwards only the records' small
// fields change, on the menu thread. The slots are constant per widget and
// never rewritten; what a key does in a widget is the menu controller's
// (its key steps are a table of its own).
#pragma once
#include <cstdint>

#include "platform/menu_item.h"

enum WinWidgetIndex : int {
  MSGBOX_OK_WIDGET = 0,     // message box with one button
  MSGBOX_WIDGET = 1,        // message box with OK and Cancel
  CHANNEL_LIST_WIDGET = 2,  // channel list 1 to 16 and all
  OPTION_LIST_WIDGET = 3,   // option list
  KEYBOARD_WIDGET = 4,      // soft keyboard (input widget of the edit box)
  EDIT_WIDGET = 5,          // text-edit box
  KEYPAD_WIDGET = 6,        // numeric keypad
  PINYIN_WIDGET = 7,        // pinyin candidate bar (under the keyboard)
  WIN_WIDGET_COUNT = 9,     // record 8 is empty
};

// Answers of the widgets' key steps that are not characters.
constexpr int WIDGET_ANSWER_NONE = -1;      // the key was used; the page has nothing to do
constexpr int WIDGET_ANSWER_DONE = 0;       // finished (Enter, ESC, menu key)
constexpr int WIDGET_ANSWER_DELETE = 20;    // delete the last character
constexpr int WIDGET_ANSWER_OUTSIDE = 5;    // a click outside the widget
constexpr int WIDGET_ANSWER_REDRAW = 128;   // the candidate bar closed: redraw the page
constexpr int WIDGET_LIST_CHOSEN = 17;      // byte 0 of a list answer: a row was chosen
constexpr int WIDGET_LIST_LEFT = 23;        // byte 0 of a list answer: the list was left

// Hit codes of the widgets outside their elements.
constexpr int WIDGET_HIT_OUTSIDE = 0x99;    // lists: outside the list
constexpr int LIST_HIT_PAGE_UP = 0x55;
constexpr int LIST_HIT_ROW_DOWN = 0x66;
constexpr int LIST_HIT_ROW_UP = 0x77;
constexpr int LIST_HIT_PAGE_DOWN = 0xCC;
constexpr int EDIT_HIT_OUTSIDE = 999;       // edit box: outside the box

// Keyboard input modes (mode of the keyboard and of the candidate bar).
enum KeyboardMode : uint16_t {
  KEYBOARD_MODE_START = 0,   // after start-up, handled as plain
  KEYBOARD_MODE_SYMBOL = 1,  // symbol list on the bar
  KEYBOARD_MODE_PINYIN = 2,  // pinyin candidates on the bar
  KEYBOARD_MODE_PLAIN = 3,   // letters, digits, '@'
};

// Edit types of the text-edit box (type of record EDIT_WIDGET).
enum EditType : uint16_t {
  EDIT_TYPE_TEXT = 0,      // free text, GB2312 and ASCII
  EDIT_TYPE_MAC = 1,       // xx:xx:xx:xx:xx:xx
  EDIT_TYPE_DATE_YMD = 2,  // YYYY/MM/DD
  EDIT_TYPE_DATE_DMY = 3,  // DD/MM/YYYY
  EDIT_TYPE_DATE_MDY = 4,  // MM/DD/YYYY
  EDIT_TYPE_IP = 5,        // xxx.xxx.xxx.xxx
  EDIT_TYPE_PASSWORD = 6,  // shown as '*'
  EDIT_TYPE_TIME = 7,      // HH:MM:SS
};

using WidgetSetText = int (*)(int widget, const char *text);
using WidgetHit = int (*)(int widget, int x, int y);
using WidgetDraw = int (*)(int widget, int focus);
using WidgetDrawRows = int (*)(int widget, int previous, int current);
using WidgetLayout = int (*)(int widget);
using WidgetSetPos = int (*)(int widget, int x, int y);
using WidgetSetList = int (*)(int widget, const char *const *texts);
using WidgetCreate = int (*)(int widget, int x, int y);

struct WIN_WIDGET {
  char msg[MENU_TEXT_SIZE];  // text result (edit box); cleared on a message box's OK
  uint16_t x, y;             // position on the work page, set at opening
  uint16_t type;             // lists: rows; edit box: EditType
  uint16_t caret;            // edit box: byte the caret rests on
  uint16_t max_len;          // edit box: longest text in bytes (0: 26)
  uint16_t replace;          // edit box: 1 while the first character typed replaces the text
  uint16_t edited;           // edit box: 1 once a key was typed (or deleted) since the opening
  uint16_t created;          // 1 once create ran since the last close-all
  uint16_t mode;             // keyboard / candidate bar: KeyboardMode
  uint16_t caps;             // keyboard: capitals on
  uint16_t cand_page;        // candidate bar: page of ten candidates shown
  char letters[8];           // candidate bar: pinyin letters typed, at most 6
  int16_t syllable;          // candidate bar: syllable the letters spell, -1 none
  MENU_ITEM *page;           // the widget's page
  const char *strings[5];    // option list: the row texts shown
  uint16_t top;              // option list: first row shown of a scrolling list
  uint16_t fresh;            // option list: 1 until its rows are drawn after set_list
  const char *const *rows;   // option list: every row's text (type of them), set by set_list
  WidgetSetText set_text;
  WidgetHit hit;
  WidgetDraw draw;
  WidgetDrawRows draw_rows;
  WidgetLayout layout;
  WidgetSetPos set_pos;
  WidgetSetList set_list;
  WidgetCreate create;
};

// The table (process-wide; menu thread only once filled).
extern WIN_WIDGET WinWidget[WIN_WIDGET_COUNT];
// Login value boxes: the edit box uses the 120 x 35 picture while it is 1.
extern int WinWidget_LOGIN;
// Physical address of the first free byte after the current page's images;
// pop-up widgets place their images there.
extern uint32_t pgTDEVirt1;

// Fills the table; called once from the first display start-up after the
// page pointers are set. Result 1.
int OSD_InitWinWidget();
// Loads a compiled picture into a surface at physical address *phys (the
// surface's address), copying its pixels into layer memory; *phys then
// points after it when advance is set. 0, -1 (no picture or no room).
int OSD_LoadImageAt(int image_id, TDE_SURFACE *surface, uint32_t *phys, bool advance);
// Physical address right after the work page (where a page's first image goes).
uint32_t OSD_AfterWorkPage();
// Where a pop-up places its first picture: pgTDEVirt1, or right after the
// work page while no page has set it (a picture never lands on a page).
uint32_t OSD_WidgetImageBase();
// Fixed places of the pop-ups' pictures from the widget image base: the
// boxes, lists and the edit box at the base, the input widgets (keyboard,
// keypad) after the largest edit box, the candidate bar after the keyboard.
// Widgets never move pgTDEVirt1, so opening them again and again on one
// page reuses the same memory.
enum WidgetImageSlot : int { WIDGET_SLOT_BOX = 0, WIDGET_SLOT_INPUT = 1, WIDGET_SLOT_BAR = 2 };
uint32_t OSD_WidgetSlot(int slot);
// Starts a drawing sequence on the work page: CurOnShow = 2 and a 2D-engine
// job. The job handle, or -1 after "start job failed!" when none started.
int OSD_StartDrawing();
// Text in the 24-pixel cell of the language (FONT_24) on page CurOnShow.
void OSD_PrintText(int x, int y, uint16_t fg, uint16_t bg, const char *text);
// Strict inside test of rectangle r of an item (edges outside).
bool OSD_InsideRect(const MENU_ITEM &item, int r, int x, int y);
// Centred x of a text in a box of width w from left: strlen x FONT_24 / 2 wide.
int OSD_CentreText(int left, int w, const char *text);
