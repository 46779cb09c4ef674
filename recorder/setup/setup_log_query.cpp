// Log query page (page 27) on the page engine: the tabs of the system and
// the event log, each form's ring (category, page step, search, exit; the
// start and end of the query are not on the page and the keys pass over
// them) with its option lists, the search that turns the form into its
// result list, the list's previous and next pages by the page step and its
// step arrows, and the way back to the form and to the main menu. The
// drawing is the page's own (recorder/menus/osd_log_query.cpp). Entered by
// the menu thread.
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "base/key_code.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/main_state.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log_query.h"
#include "recorder/menus/osd_log_query.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kBoxX = 200, kBoxY = 200;   // message box, from the menu origin
constexpr int kListDrop = 36;             // an option list opens under its box

int LogTabShown = 0;  // the tab last switched to; a click on it does nothing

enum SubState : int { SUB_SYSTEM_FORM = 0, SUB_EVENT_FORM = 1, SUB_SYSTEM_RESULT = 2, SUB_EVENT_RESULT = 3 };

void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }
// The form's cursor (sub-state 0 / 1) or the result list's (2 / 3).
int16_t &Cursor(sp_setup_object *pso) { return pso->cur_loc[SETUP_LOG_SYSTEM + pso->sub_state]; }
int FormOf(const sp_setup_object *pso) { return pso->sub_state == SUB_EVENT_FORM ? LOG_SUB_EVENT : LOG_SUB_SYSTEM; }
LogQueryCond &CondOf(int kind) { return kind == 0 ? SysLogQuery : EventLogQuery; }

void DrawForm(sp_setup_object *pso) {
  (void)OSD_DrawLogQueryForm(&pso->last_item, FormOf(pso), Cursor(pso));
  Show();
}
// The result list of the form it was searched from.
int DrawResult(int *last, int code) {
  return OSD_DrawLogQueryResult(last, code, gp_setup_object ? gp_setup_object->prev_sub_state : 0);
}

// Back to the main menu (the way out of the page in every state).
void LeaveToMainMenu(sp_setup_object *pso) {
  pso->sub_state = 1;
  pso->last_item = SETUP_LAST_NONE;
  pso->cur_loc[SETUP_LOG_QUERY] = 0;
  pso->cur_loc[SETUP_LOG_SYSTEM] = pso->cur_loc[SETUP_LOG_EVENT] = LOG_FIELD_NONE;
  LogTabShown = 0;
  gp_state_thread->state_main.MainState.store(MAIN_MENU);
  Setup_ReturnToMainMenu(pso);
}

void PrintTab(sp_setup_object *pso, int) {
  std::printf("pso->cur_loc[SETUP_LOG_QUERY] = %d\n", pso->cur_loc[SETUP_LOG_QUERY]);
}

// The choices of the form's category (its log's) and of its page step.
int Categories(const sp_setup_object *pso, const char **rows, int max) {
  const bool system = pso->sub_state == SUB_SYSTEM_FORM;
  const int n = system ? LOG_SYSTEM_CATEGORIES : LOG_EVENT_CATEGORIES;
  int k = 0;
  for (; k < n && k < max; k++) rows[k] = Language_Text((system ? kTextSystemLogAll : kTextEventLogAll) + k);
  return k;
}

// The lists open under the edited box.
void ListPlace(sp_setup_object *pso, int, int *x, int *y) {
  int at[2] = {0, 0};
  (void)OSD_GetEditItemPos(pso, at);
  *x = at[0];
  *y = at[1] + kListDrop;
}

// A choice goes to the query condition and the form's texts.
void StoreChoice(sp_setup_object *pso, int, int choice, const char *) {
  const char bytes[2] = {(char)WIDGET_LIST_CHOSEN, (char)choice};
  (void)OSD_UpdateLogQueryField(bytes, pso);
}

void Search(sp_setup_object *pso, int) {
  pso->last_item = SETUP_LAST_NONE;
  pso->prev_sub_state = pso->sub_state;
  const int kind = pso->sub_state;
  if ((kind == 0 ? SysLogQueryInit() : EventLogQueryInit()) != 1) {
    Setup_CloseAllWidgets();
    Setup_OpenWidget(pso, MSGBOX_OK_WIDGET, kBoxX, kBoxY, 0, nullptr, Language_Text(kTextBadTime));
    return;
  }
  OSD_ReadLogQueryPage(1, 0, 0, kind);
  pso->cur_loc[SETUP_LOG_SYSTEM_RESULT + kind] = LOG_CODE_EXIT;
  (void)OSD_DrawLogQueryResult(&pso->last_item, LOG_CODE_EXIT, kind);
  Show();
  LogTabShown = pso->sub_state;
  pso->sub_state = kind == 0 ? SUB_SYSTEM_RESULT : SUB_EVENT_RESULT;
}

// The start and end of the query are reached by the keys only from one another.
bool SkipTimes(const sp_setup_object *pso, int field) {
  const int from = pso->cur_loc[SETUP_LOG_SYSTEM + pso->sub_state];
  const bool on_times = from > LOG_FIELD_STEP && from < LOG_FIELD_SEARCH;
  return field > LOG_FIELD_STEP && field < LOG_FIELD_SEARCH && !on_times;
}

// ---- the result list -----------------------------------------------------------

// The result list's page step moved by an arrow: the log module's step and
// the step box follow.
void StepArrow(sp_setup_object *pso) {
  const int kind = pso->prev_sub_state;
  const int step = pso->log_page_step;
  if (kind == 0) (void)Log_SetSysLogPageStep(step);
  else (void)Log_SetEventLogPageStep(step);
  const char bytes[2] = {(char)step, 0};
  pso->last_item = SETUP_LAST_NONE;
  (void)OSD_UpdateLogQueryField(bytes, pso);
  (void)DrawResult(&pso->last_item, Cursor(pso));
  Show();
}

void StepUp(sp_setup_object *pso, int) {
  pso->log_page_step = (uint16_t)((pso->log_page_step + 1) % LOG_QUERY_STEPS);
  StepArrow(pso);
}
void StepDown(sp_setup_object *pso, int) {
  pso->log_page_step = (uint16_t)((pso->log_page_step + LOG_QUERY_STEPS - 1) % LOG_QUERY_STEPS);
  StepArrow(pso);
}

void Turn(sp_setup_object *pso, int code) {
  pso->last_item = SETUP_LAST_NONE;
  OSD_ReadLogQueryPage(1, code == LOG_CODE_NEXT ? 1 : -1, 1, pso->prev_sub_state);
  (void)DrawResult(&pso->last_item, Cursor(pso));
  Show();
}

void BackToForm(sp_setup_object *pso) {
  const int kind = pso->prev_sub_state;
  pso->last_item = SETUP_LAST_NONE;
  pso->log_page_step = 0;
  LogQueryCond &c = CondOf(kind);
  c.last_category = c.category;
  Cursor(pso) = LOG_CODE_EXIT;
  pso->sub_state = (int16_t)kind;
  // The form's page step shows the step the next list starts with.
  MENU_ITEM &step = LogPageItem(FormOf(pso), 3 + LOG_FIELD_STEP);
  std::snprintf(step.menu_value, MENU_TEXT_SIZE, "%s", pSEPUP_LOG_PAGE[0]);
  Cursor(pso) = LOG_FIELD_EXIT;
  DrawForm(pso);
}
void Back(sp_setup_object *pso, int) { BackToForm(pso); }

// A right click leaves the page from the list too (the menu key goes back to the form).
bool ResultMouse(sp_setup_object *pso, uint16_t &key, int, int) {
  if (key != MOUSE_RIGHT_KEY) return false;
  LeaveToMainMenu(pso);
  return true;
}

bool ResultWidget(sp_setup_object *pso, uint16_t key, uint16_t) {
  if (key == KEY_WIDGET_CLOSED) {
    StepArrow(pso);
  } else if (key == KEY_WIDGET_OK || key == KEY_WIDGET_REDRAW) {
    pso->last_item = SETUP_LAST_NONE;
    (void)DrawResult(&pso->last_item, Cursor(pso));
    Show();
  }
  return true;
}

// ---- the description ------------------------------------------------------------

constexpr PageOptions kCategories{.rows = Categories};
constexpr PageOptions kSteps{.table = pSEPUP_LOG_PAGE, .count = LOG_PAGE_OPTIONS};
constexpr PageRow kNoRow{.kind = ROW_NONE};

constexpr PageRow kFormRows[] = {
    {.kind = ROW_OPTION, .options = &kCategories, .store = StoreChoice},
    {.kind = ROW_OPTION, .options = &kSteps, .store = StoreChoice},
    kNoRow, kNoRow, kNoRow, kNoRow,
    {.kind = ROW_BUTTON, .act = Search},
    {.kind = ROW_BUTTON, .act = Page_Exit},
};

constexpr PageRow kLine{.kind = ROW_LIST};
constexpr PageRow kResultRows[LOG_RESULT_CODES] = {
    kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine,
    kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine, kLine,
    {.kind = ROW_BUTTON, .act = StepUp}, {.kind = ROW_BUTTON, .act = StepDown},
    {.kind = ROW_BUTTON, .act = Turn},   {.kind = ROW_BUTTON, .act = Turn},
    {.kind = ROW_BUTTON, .act = Back},
};

constexpr PageTabs kTabs{.first = SUB_SYSTEM_FORM, .count = 2, .slot = SETUP_LOG_QUERY, .shown = &LogTabShown,
                         .split_marks = true, .hit = OSD_HitTestLogQueryTab, .switched = PrintTab};

constexpr PageSub Form(int slot, int (*draw)(int *, int), int (*hit)(int, int)) {
  return {.rows = kFormRows, .count = std::size(kFormRows), .slot = (int16_t)slot, .entry = LOG_FIELD_NONE,
          .flags = SUB_HOVER_DIRECT, .tabs = &kTabs, .skip = SkipTimes, .draw = draw, .hit = hit,
          .place = ListPlace};
}
constexpr PageSub Result(int slot) {
  return {.rows = kResultRows, .count = std::size(kResultRows), .slot = (int16_t)slot, .entry = LOG_CODE_EXIT,
          .tabs = &kTabs, .draw = DrawResult, .hit = OSD_HitTestLogQueryResult, .mouse = ResultMouse,
          .widget = ResultWidget, .back = BackToForm};
}

constexpr PageSub kSubs[] = {
    Form(SETUP_LOG_SYSTEM, OSD_DrawLogQuerySystem, OSD_HitTestLogQuerySystem),
    Form(SETUP_LOG_EVENT, OSD_DrawLogQueryEvent, OSD_HitTestLogQueryEvent),
    Result(SETUP_LOG_SYSTEM_RESULT),
    Result(SETUP_LOG_EVENT_RESULT),
};

void Enter(sp_setup_object *pso) {
  pso->log_page_step = 0;
  pso->cur_loc[SETUP_LOG_QUERY] = 0;
  pso->cur_loc[SETUP_LOG_EVENT] = LOG_FIELD_NONE;
  LogTabShown = 0;
}

void Create(sp_setup_object *) { (void)OSD_TDE_CreateLogQuerySurface(); }

}  // namespace

constinit const PageDesc kLogQueryPage{.id = SETUP_LOG_QUERY, .table = &plog_query_menu, .subs = kSubs,
                                       .sub_count = std::size(kSubs), .enter = Enter, .create = Create,
                                       .leave = LeaveToMainMenu};

void Setup_EnterLogQuery(sp_setup_object *pso, int, int) {
  // From the main menu the form opens on its exit, from live view on nothing.
  const bool from_menu = gp_state_thread->state_main.MainState.load() == MAIN_MENU;
  Setup_EnterDescribedPage(pso, kLogQueryPage, from_menu ? LOG_FIELD_EXIT : LOG_FIELD_NONE);
}
