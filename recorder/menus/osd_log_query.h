// Log query page (page 27) drawing: the system-log and event-log forms
// (category and page step, search and exit) on two tabs, and the result
// list of 16 items a screen (time and text) with the page-step box and the
// previous, next and exit buttons; the page's pictures, layout, field
// updates and hit tests. Entered by the menu thread only. Draws only; the
// query itself belongs to the log module.
#pragma once
#include "platform/menu_item.h"

struct sp_setup_object;

constexpr int LOG_PAGE_ITEMS = MENU_SUB_ITEMS_LOG;  // items a sub-page of plog_query_menu
// Sub-pages of plog_query_menu.
enum LogPageSub : int { LOG_SUB_BASE = 0, LOG_SUB_SYSTEM = 1, LOG_SUB_EVENT = 2, LOG_SUB_RESULT = 3 };
// Fields of a form (item 3 + field of its sub-page).
enum LogFormField : int {
  LOG_FIELD_CATEGORY = 0,
  LOG_FIELD_STEP = 1,
  LOG_FIELD_SEARCH = 6,
  LOG_FIELD_EXIT = 7,
  LOG_FIELD_NONE = 8,   // nothing highlighted
};
// Codes of the result list: 0-31 the rows, then the step arrows and buttons.
enum LogResultCode : int {
  LOG_CODE_STEP_UP = 32,
  LOG_CODE_STEP_DOWN = 33,
  LOG_CODE_PREVIOUS = 34,
  LOG_CODE_NEXT = 35,
  LOG_CODE_EXIT = 36,
  LOG_RESULT_CODES = 37,
};
constexpr int LOG_SYSTEM_CATEGORIES = 5, LOG_EVENT_CATEGORIES = 8;

// Item i of sub-page s.
MENU_ITEM &LogPageItem(int s, int i);

// Pictures, static pictures of both forms, then OSD_InitLogQueryField. The
// screen is blank meanwhile. 0, -1.
int OSD_TDE_CreateLogQuerySurface();
// Rectangles and text positions of the page. 0.
int OSD_LayoutLogQuery();
// Both conditions from the local time of time 0 to now, category 0, page
// step 0; the forms' texts. 0.
int OSD_InitLogQueryField();
// Stores a pop-up's answer for the highlighted field of the sub-state (a
// category or page-step choice; the step arrows of the result list). 0, -1.
int OSD_UpdateLogQueryField(const char *answer, sp_setup_object *pso);
// Draws form 1 (system) or 2 (event) with `field` highlighted (*last 5000:
// the whole form). 0, -1.
int OSD_DrawLogQueryForm(int *last, int sub_page, int field);
int OSD_DrawLogQuerySystem(int *last, int field);
int OSD_DrawLogQueryEvent(int *last, int field);
// Fills the rows through the log module: redraw, step (1 next page, -1
// previous, 0 none), pageMode (1 turn), kind 0 system / 1 event.
void OSD_ReadLogQueryPage(int redraw, int step, int pageMode, int kind);
// Draws the result list of kind 0 / 1 with code 0-36 highlighted. 0, -1.
int OSD_DrawLogQueryResult(int *last, int code, int kind);
// Hit tests (strict insides): tab 0 / 1, form field 0, 1, 6, 7, result
// code 0-36; -1 for none.
int OSD_HitTestLogQueryTab(int x, int y);
int OSD_HitTestLogQueryForm(int sub_page, int x, int y);
int OSD_HitTestLogQuerySystem(int x, int y);
int OSD_HitTestLogQueryEvent(int x, int y);
int OSD_HitTestLogQueryResult(int x, int y);
