// Log query of the menus: the conditions of the system-log and event-log
// lists, starting a query (the first position at or after the start time
// in the category), and filling the 16 rows of a result screen page by
// page, forward and backward, by a page step of 1, 10, 100 or 1000 pages
// (an item whose text is longer than its row goes on in the rows below, so
// a screen holds the items whose lines fit); and the text of one item in
// the recorder's language. Entered by the menu
// thread only (the conditions and the page state are its own). A query
// reads through a stream of its own and takes a log's mutex only to read
// the item count, so the recorder keeps logging during a long scan.
#pragma once
#include <cstdint>
#include <ctime>

#include "common/log_format.h"
#include "platform/menu_item.h"

constexpr int LOG_QUERY_ROWS = 16;         // rows of a result screen (items, or fewer when one takes more rows)
constexpr int LOG_QUERY_TEXT_ROOM = 444;   // pixels of a row's text in the 16-pixel font
constexpr int LOG_QUERY_ROW_ITEMS = 38;    // items of the result sub-page (rows, texts, controls)
constexpr int LOG_QUERY_STEP_ITEM = 32;    // the page-step box among them
constexpr int LOG_QUERY_PAGE_STARTS = 2500;
constexpr int LOG_QUERY_STEPS = 4;         // page-step choices 0..3: 1, 10, 100, 1000 pages

// Condition of one log's query (in memory only).
struct LogQueryCond {
  int32_t reserved;        // set to 0 by the page; not used
  int32_t category;        // system 0 all, 1 system 20-39, 2 operation 40-69, 3 network 70-89,
                           // 4 upgrade 90-92; event 0 all, 1-7 exactly that LogType
  int32_t last_category;   // category of the last list that showed an item
  struct tm start;         // start of the query, local time
  struct tm end;           // end of the query, local time
};
extern LogQueryCond SysLogQuery;
extern LogQueryCond EventLogQuery;

// Starts a query of the system / event log from its condition: 0 when the
// start or the end lies after now or the start after the end (nothing
// changes), else the first position is found and the page state reset; 1.
[[nodiscard]] int SysLogQueryInit();
[[nodiscard]] int EventLogQueryInit();
// Turns the page when turn is 1 (direction 1 forward, -1 backward: to the
// screen that ends before the one shown), reads up to 16 items when redraw
// is 1 and writes the times of those that fit into the values of
// rows[0..15], each at the row where its text begins, and the texts into
// rows[16..31], a text longer than LOG_QUERY_TEXT_ROOM going on in the rows
// below (all 38 values cleared when the screen changes). rows:
// LOG_QUERY_ROW_ITEMS items. 1.
int Log_PrintOneScreenSysLog(uint8_t redraw, int16_t direction, uint8_t turn, MENU_ITEM *rows);
int Log_PrintOneScreenEventLog(uint8_t redraw, int16_t direction, uint8_t turn, MENU_ITEM *rows);
// Page step of both lists: choice 0..3 gives 1, 10, 100, 1000 pages; other
// values keep it. Result the choice.
int Log_SetSysLogPageStep(int choice);
int Log_SetEventLogPageStep(int choice);
// Pages a turn moves now (1, 10, 100, 1000).
int Log_PageStep();

// The item's text in the System section's language into text (100 bytes,
// cleared by the caller); a kind without a text prints its console line; a
// common message gives its own text (after its user's name). 1.
int Log_Analyse(const LogItem *item, char *text);

// Diagnostics and tests: called every LOG_QUERY_HOOK_EVERY positions of the
// search for the first position, with that position (null: none).
constexpr uint32_t LOG_QUERY_HOOK_EVERY = 4096;
void Log_SetQueryScanHook(void (*hook)(uint32_t position));
