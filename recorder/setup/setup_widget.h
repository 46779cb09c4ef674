// The menu controller's side of the pop-up widgets: opening a widget over
// the current page, routing each key to the open widget's key step and
// turning its answer into a synthetic key for the page, redrawing open
// widgets after the page under them was redrawn; and the key steps of the
// seven widgets, one constant table by widget index. Entered by the menu
// thread (and by a worker holding the menu mutex while its page is current).
#pragma once
#include <cstdint>

struct sp_setup_object;

// Synthetic keys a page receives from a widget (key_param SETUP_KEY_WIDGET).
enum WidgetKey : uint16_t {
  KEY_WIDGET_OUTSIDE = 5,    // the edit box was left by a click outside it and its input widget
  KEY_WIDGET_OK = 123,       // a message box answered OK
  KEY_WIDGET_INPUT = 124,    // the keypad gave a character and stays open
  KEY_WIDGET_CLOSED = 125,   // the widget closed (Cancel, a list answered, the edit box or keypad left)
  KEY_WIDGET_REDRAW = 128,   // the candidate bar closed: redraw the page and the widgets
  KEY_WIDGET_DISMISS = 129,  // the two-button box was dismissed (menu key, right click)
};

constexpr int OPTION_LIST_ROWS_MAX = 64;  // rows an option list keeps (callers pass up to 33)
// Row texts of the open option list (filled by Setup_OpenWidget).
extern const char *OptionListText[OPTION_LIST_ROWS_MAX];

// created = 0 in all nine widget records: every widget builds its pictures
// again at its next opening.
void Setup_CloseAllWidgets();
// Opens widget w at (x, y) (message boxes: relative to the menu area).
// rows: row count of a list, or the edit box's input widget (4 keyboard,
// 6 keypad); list: the rows of a list; text: a message box's message or
// the edit box's initial text; current: the row (or cell) a list opens
// at, the one the value being chosen holds (outside the list: the first).
// Pans and sets widget_open.
void Setup_OpenWidget(sp_setup_object *pso, int w, int x, int y, int rows, const char *const *list,
                      const char *text, int current = 0);
// With no widget open: 1, key untouched. Otherwise the open widget's
// answer (-1: the widget used the key), the key rewritten by the answer
// (key_param SETUP_KEY_WIDGET) and the widget closed where the answer says.
// The answer's low 16 bits also go to *answer when given.
int Setup_WidgetKeyProc(uint16_t *answer, sp_setup_object *pso);
// Redraws the open keyboard, edit box and candidate bar over a redrawn page.
void Setup_RedrawWidgets(sp_setup_object *pso);
// The page drawn whole again (draw) with the open widgets over it, shown.
void Setup_RedrawPageAndWidgets(sp_setup_object *pso, void (*draw)(sp_setup_object *));

// Key step of a widget: the answer to the current key of pso (-1: used).
using WidgetStep = int (*)(sp_setup_object *pso);
// The key step of WinWidget index w (a step answering -1 for a widget without one).
WidgetStep Setup_WidgetStep(int w);
// The key steps: answer of the current key of pso.
int Setup_MsgBoxOkKeyProc(sp_setup_object *pso);
int Setup_MsgBoxKeyProc(sp_setup_object *pso);
int Setup_ChannelListKeyProc(sp_setup_object *pso);
int Setup_OptionListKeyProc(sp_setup_object *pso);
int Setup_KeyboardKeyProc(sp_setup_object *pso);
int Setup_EditKeyProc(sp_setup_object *pso);
int Setup_KeypadKeyProc(sp_setup_object *pso);

// Key classes of the pages and widgets.
bool Setup_IsPreviousKey(uint16_t key);  // up, left and their second codes
bool Setup_IsNextKey(uint16_t key);      // down, right and their second codes
// 1 while the keyboard's input goes to the candidate bar (the pointer was
// moved onto it in symbol or pinyin mode).
int Setup_KeyboardFocusOnBar();
