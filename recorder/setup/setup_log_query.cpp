// Log query page handler (page 27): the tabs of the system and the event
// log, each form's cursor ring (category, page step, search, exit) with its
// option lists, the search that turns the form into its result list, the
// list's previous and next pages by the page step and its step arrows, and
// the way back to the form and to the main menu. Entered by the menu thread.
#include <cstdint>
#include <cstdio>

#include "common/key_code.h"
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
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kBoxX = 200, kBoxY = 200;   // message box, from the menu origin
constexpr int kListDrop = 36;             // an option list opens under its box
constexpr int kMaxOptions = LOG_EVENT_CATEGORIES;

int LogTabShown = 0;  // the tab last switched to; a click on it does nothing

enum SubState : int { SUB_SYSTEM_FORM = 0, SUB_EVENT_FORM = 1, SUB_SYSTEM_RESULT = 2, SUB_EVENT_RESULT = 3 };

void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }
bool OnForm(const sp_setup_object *pso) { return pso->sub_state == SUB_SYSTEM_FORM || pso->sub_state == SUB_EVENT_FORM; }
// The form's cursor (sub-state 0 / 1) or the result list's (2 / 3).
int16_t &Cursor(sp_setup_object *pso) { return pso->cur_loc[SETUP_LOG_SYSTEM + pso->sub_state]; }
int FormOf(const sp_setup_object *pso) { return pso->sub_state == SUB_EVENT_FORM ? LOG_SUB_EVENT : LOG_SUB_SYSTEM; }
LogQueryCond &CondOf(int kind) { return kind == 0 ? SysLogQuery : EventLogQuery; }

void DrawForm(sp_setup_object *pso) {
  (void)OSD_DrawLogQueryForm(&pso->last_item, FormOf(pso), Cursor(pso));
  Show();
}
void DrawResult(sp_setup_object *pso) {
  (void)OSD_DrawLogQueryResult(&pso->last_item, Cursor(pso), pso->prev_sub_state);
  Show();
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

void SwitchTab(sp_setup_object *pso) {
  int16_t &tab = pso->cur_loc[SETUP_LOG_QUERY];
  std::printf("pso->cur_loc[SETUP_LOG_QUERY] = %d\n", tab);
  tab = tab == 0 ? 1 : 0;
  LogTabShown = tab;
  pso->sub_state = tab;
  pso->last_item = SETUP_LAST_NONE;
  Cursor(pso) = LOG_FIELD_NONE;
  DrawForm(pso);
}

void OpenOptions(sp_setup_object *pso, int field) {
  int at[2] = {0, 0};
  (void)OSD_GetEditItemPos(pso, at);
  const char *rows[kMaxOptions] = {};
  int n = 0;
  if (field == LOG_FIELD_CATEGORY) {
    const bool system = pso->sub_state == SUB_SYSTEM_FORM;
    n = system ? LOG_SYSTEM_CATEGORIES : LOG_EVENT_CATEGORIES;
    for (int k = 0; k < n; k++) rows[k] = Language_Text((system ? kTextSystemLogAll : kTextEventLogAll) + k);
  } else {
    n = LOG_PAGE_OPTIONS;
    for (int k = 0; k < n; k++) rows[k] = pSEPUP_LOG_PAGE[k];
  }
  SetupWidgetXY[0] = at[0];
  SetupWidgetXY[1] = at[1] + kListDrop;
  Setup_OpenWidget(pso, OPTION_LIST_WIDGET, at[0], at[1] + kListDrop, n, rows, nullptr);
}

void Search(sp_setup_object *pso) {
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

void FormKey(sp_setup_object *pso, uint16_t key, uint16_t answer) {
  int16_t &c = Cursor(pso);
  if (Setup_IsPreviousKey(key)) {
    c = (int16_t)(c == LOG_FIELD_SEARCH ? LOG_FIELD_STEP : (c + 7) % 8);
    DrawForm(pso);
    return;
  }
  if (Setup_IsNextKey(key)) {
    c = (int16_t)(c == LOG_FIELD_STEP ? LOG_FIELD_SEARCH : (c + 1) % 8);
    DrawForm(pso);
    return;
  }
  if (pso->key_param == SETUP_KEY_WIDGET) {
    const char bytes[2] = {(char)(answer & 0xFF), (char)(answer >> 8)};
    switch (key) {
      case KEY_WIDGET_OK:
      case KEY_WIDGET_OUTSIDE:
        pso->last_item = SETUP_LAST_NONE;
        DrawForm(pso);
        return;
      case KEY_WIDGET_CLOSED:
        pso->last_item = SETUP_LAST_NONE;
        if ((answer & 0xFF) != WIDGET_LIST_LEFT) (void)OSD_UpdateLogQueryField(bytes, pso);
        DrawForm(pso);
        return;
      case KEY_WIDGET_REDRAW:
        Setup_RedrawPageAndWidgets(pso, DrawForm);
        return;
      default:
        return;
    }
  }
  switch (key) {
    case KEY_ENTER:
      // The start and end of the query are not on the page: only these
      // fields take Enter.
      if (c == LOG_FIELD_CATEGORY || c == LOG_FIELD_STEP) OpenOptions(pso, c);
      else if (c == LOG_FIELD_SEARCH) Search(pso);
      else if (c == LOG_FIELD_EXIT) LeaveToMainMenu(pso);
      return;
    case KEY_MENU:
      LeaveToMainMenu(pso);
      return;
    default:
      return;
  }
}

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
  DrawResult(pso);
}

void BackToForm(sp_setup_object *pso) {
  const int kind = pso->prev_sub_state;
  pso->last_item = SETUP_LAST_NONE;
  pso->log_page_step = 0;
  LogQueryCond &c = CondOf(kind);
  c.last_category = c.category;
  Cursor(pso) = LOG_CODE_EXIT;
  pso->sub_state = kind;
  // The form's page step shows the step the next list starts with.
  MENU_ITEM &step = LogPageItem(FormOf(pso), 3 + LOG_FIELD_STEP);
  std::snprintf(step.menu_value, MENU_TEXT_SIZE, "%s", pSEPUP_LOG_PAGE[0]);
  Cursor(pso) = LOG_FIELD_EXIT;
  DrawForm(pso);
}

void ResultKey(sp_setup_object *pso, uint16_t key) {
  int16_t &c = Cursor(pso);
  const int kind = pso->prev_sub_state;
  if (Setup_IsPreviousKey(key) || Setup_IsNextKey(key)) {
    c = (int16_t)(Setup_IsPreviousKey(key) ? (c + LOG_RESULT_CODES - 1) % LOG_RESULT_CODES : (c + 1) % LOG_RESULT_CODES);
    DrawResult(pso);
    return;
  }
  if (pso->key_param == SETUP_KEY_WIDGET) {
    if (key == KEY_WIDGET_CLOSED) StepArrow(pso);
    else if (key == KEY_WIDGET_OK || key == KEY_WIDGET_REDRAW) {
      pso->last_item = SETUP_LAST_NONE;
      DrawResult(pso);
    }
    return;
  }
  if (key == KEY_MENU) return BackToForm(pso);
  if (key != KEY_ENTER) return;
  switch (c) {
    case LOG_CODE_EXIT: return BackToForm(pso);
    case LOG_CODE_NEXT:
    case LOG_CODE_PREVIOUS:
      pso->last_item = SETUP_LAST_NONE;
      OSD_ReadLogQueryPage(1, c == LOG_CODE_NEXT ? 1 : -1, 1, kind);
      DrawResult(pso);
      return;
    case LOG_CODE_STEP_UP:
    case LOG_CODE_STEP_DOWN:
      pso->log_page_step = (uint16_t)((pso->log_page_step + (c == LOG_CODE_STEP_DOWN ? 3 : 1)) % LOG_QUERY_STEPS);
      StepArrow(pso);
      return;
    default:
      return;  // a row
  }
}

}  // namespace

void Setup_EnterLogQuery(sp_setup_object *pso, int, int) {
  const bool from_menu = gp_state_thread->state_main.MainState.load() == MAIN_MENU;
  pso->cur_id = SETUP_LOG_QUERY;
  pso->sub_state = SUB_SYSTEM_FORM;
  pso->log_page_step = 0;
  pso->cur_loc[SETUP_LOG_QUERY] = 0;
  pso->cur_loc[SETUP_LOG_SYSTEM] = (int16_t)(from_menu ? LOG_FIELD_EXIT : LOG_FIELD_NONE);
  pso->cur_loc[SETUP_LOG_EVENT] = LOG_FIELD_NONE;
  pso->last_item = SETUP_LAST_NONE;
  LogTabShown = 0;
  (void)OSD_TDE_CreateLogQuerySurface();
  DrawForm(pso);
}

int Setup_LogQuery(sp_setup_object *pso) {
  uint16_t answer = 0;
  if (Setup_WidgetKeyProc(&answer, pso) == -1) return 1;
  uint16_t key = pso->key;
  if (pso->key_param == SETUP_KEY_MOUSE) {
    const int x = SetupMouseXY[0] = gp_state_thread->state_input.MouseX.load();
    const int y = SetupMouseXY[1] = gp_state_thread->state_input.MouseY.load();
    const bool form = OnForm(pso);
    const int hit = form ? OSD_HitTestLogQueryForm(FormOf(pso), x, y) : OSD_HitTestLogQueryResult(x, y);
    switch (key) {
      case MOUSE_RIGHT_KEY:
        LeaveToMainMenu(pso);
        return 1;
      case MOUSE_LEFT_KEY: {
        const int tab = OSD_HitTestLogQueryTab(x, y);
        if (tab >= 0) {
          if (tab == LogTabShown) return 1;
          pso->sub_state = (int16_t)tab;
          pso->cur_loc[SETUP_LOG_QUERY] = (int16_t)(1 - tab);
          key = KEY_SPLIT;
          break;
        }
        if (hit < 0) return 1;
        Cursor(pso) = (int16_t)hit;
        key = KEY_ENTER;
        break;
      }
      case MOUSE_MOVE:
        if (hit < 0 || hit == pso->last_item) return 1;
        if (form) {
          Cursor(pso) = (int16_t)hit;
          DrawForm(pso);
          return 1;
        }
        Cursor(pso) = (int16_t)((hit + LOG_RESULT_CODES - 1) % LOG_RESULT_CODES);
        key = KEY_DOWN;
        break;
      default:
        return 1;
    }
  }
  if (key == KEY_SPLIT && pso->key_param != SETUP_KEY_WIDGET) {
    SwitchTab(pso);
    return 1;
  }
  if (OnForm(pso)) FormKey(pso, key, answer);
  else ResultKey(pso, key);
  return 1;
}
