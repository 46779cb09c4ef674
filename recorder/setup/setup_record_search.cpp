// Record search page handler (page 78): the form (record type and search;
// date, time and play by time) and the result list (dates, the chosen
// date's files, pages, select marks), starting playback of a file or of the
// recording at a typed time, the roads to the backup page, and the way back
// to live view. Entered by the menu thread only. Every typed date and time
// is checked before it is stored or used.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/key_code.h"
#include "common/log_format.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/main_state.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/database.h"
#include "recorder/media/log.h"
#include "recorder/menus/judge_time.h"
#include "recorder/menus/osd_record_search.h"
#include "recorder/menus/osd_shortcut.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/playback/search_list.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kBoxX = 200, kBoxY = 200;            // one-button box, from the menu origin
constexpr int kQuestionX = 160, kQuestionY = 145;  // the play-or-backup question
constexpr int kTypeListX = 200, kTypeListY = 86, kEditX = 200, kEditY = 122, kRowPitch = 36;
constexpr int kIntervalListX = 310, kIntervalListY = 81;
constexpr int kDateMax = 10, kTimeMax = 8;          // typed texts: YYYY/MM/DD, HH:MM:SS
constexpr int kIntervalOptions = 3, kIntervalFactor = 5;
constexpr int kSelectOffset = SEARCH_IDX_SELECT - SEARCH_IDX_FILE;  // a file row to its select box

enum SubState : int { SUB_FORM = 0, SUB_LIST = 1 };

struct SearchState {
  int file_list_active = 0;          // the list shows the files of a chosen date
  int select[SEARCH_LINES] = {};     // select mark per file row of the page
  int play_pending = 0;              // the play-or-backup question is open
  char saved_titles[2][MENU_TEXT_SIZE] = {};  // the message box's button titles meanwhile
};
SearchState g;

StateMain &Main() { return gp_state_thread->state_main; }
void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }
int16_t &FormCursor(sp_setup_object *pso) { return pso->cur_loc[SETUP_SEARCH]; }
int16_t &ListCursor(sp_setup_object *pso) { return pso->cur_loc[SETUP_SEARCH_LIST]; }
int DateFormat() { return gp_setup_param ? (int)gp_setup_param->System.DateFormat : 0; }

void DrawForm(sp_setup_object *pso) {
  (void)OSD_DrawRecordSearch(&pso->last_item, FormCursor(pso));
  Show();
}
void DrawList(sp_setup_object *pso, int index) {
  (void)OSD_DrawRecordSearchList(&pso->last_item, index);
  Show();
}
void Message(sp_setup_object *pso, int text) {
  Setup_CloseAllWidgets();
  Setup_OpenWidget(pso, MSGBOX_OK_WIDGET, kBoxX, kBoxY, 0, nullptr, Language_Text(text));
}

int FormNext(int c) {
  switch (c) {
    case SEARCH_TYPE_BOX: return SEARCH_SEARCH_BUTTON;
    case SEARCH_SEARCH_BUTTON: return SEARCH_DATE_BOX;
    case SEARCH_DATE_BOX: return SEARCH_TIME_BOX;
    case SEARCH_TIME_BOX: return SEARCH_PLAY_BUTTON;
    case SEARCH_PLAY_BUTTON: return SEARCH_FORM_EXIT;
    case SEARCH_FORM_EXIT: return SEARCH_TYPE_BOX;
    default: return (c + 1) % 11;
  }
}
int FormPrevious(int c) {
  switch (c) {
    case SEARCH_TYPE_BOX: return SEARCH_FORM_EXIT;
    case SEARCH_SEARCH_BUTTON: return SEARCH_TYPE_BOX;
    case SEARCH_DATE_BOX: return SEARCH_SEARCH_BUTTON;
    case SEARCH_TIME_BOX: return SEARCH_DATE_BOX;
    case SEARCH_PLAY_BUTTON: return SEARCH_TIME_BOX;
    case SEARCH_FORM_EXIT: return SEARCH_PLAY_BUTTON;
    default: return (c + 10) % 11;
  }
}

// 0 when the text of the date (4) or time (5) box is a valid date or time.
int CheckTyped(int item, const char *text) {
  return item == SEARCH_DATE_BOX ? JudgeDate(text, DateFormat()) : JudgeTime(text);
}

// Leaves the page for live view; the visit ends with the live pictures
// restored on both outputs (playback undone).
void LeavePage(sp_setup_object *pso) {
  Setup_CloseAllWidgets();
  pso->cur_id = SETUP_SHORTCUT;
  pso->sub_state = 0;
  ShortCutShown = 0;
  (void)OSD_TDE_CreateShortCutSurface();  // ready for the next right click in live view
  Show();
  pso->exit_after_playback = 1;
}

void ClearSelects() {
  for (int k = 0; k < SEARCH_LINES; k++) {
    g.select[k] = 0;
    std::snprintf(SearchListItem(SEARCH_IDX_SELECT + k).menu_value, MENU_TEXT_SIZE, "0");
  }
}
void ClearFileRows() {
  for (int k = 0; k < SEARCH_LINES; k++) std::memset(SearchListItem(SEARCH_IDX_FILE + k).menu_title, 0, MENU_TEXT_SIZE);
}
void MarkDates(int chosen) {
  for (int k = 0; k < SEARCH_LINES; k++) SearchListItem(SEARCH_IDX_DATE + k).menu_value[0] = k == chosen ? '*' : '#';
}

// The two buttons of the message box carry the question's two answers
// while it is open.
void AskPlayOrBackup(sp_setup_object *pso) {
  for (int b = 0; b < 2; b++) {
    std::memcpy(g.saved_titles[b], pmsg_box[1 + b].menu_title, MENU_TEXT_SIZE);
    std::memcpy(pmsg_box[1 + b].menu_title, pmsg_box[1 + b].menu_value, MENU_TEXT_SIZE);
  }
  g.play_pending = 1;
  Setup_OpenWidget(pso, MSGBOX_WIDGET, kQuestionX, kQuestionY, 0, nullptr, Language_Text(kTextPlayOrBackup));
}
void RestoreTitles() {
  for (int b = 0; b < 2; b++) std::memcpy(pmsg_box[1 + b].menu_title, g.saved_titles[b], MENU_TEXT_SIZE);
}

// Opens the backup page with the request filled in.
void EnterBackupPage(sp_setup_object *pso) {
  pso->sub_state = 0;
  pso->last_item = SETUP_LAST_NONE;
  Setup_EnterPage(pso, SETUP_BACKUP, -1);
}

// Backing up needs the user's backup right; without it a box says so and
// the list stays.
bool BackupRefused(sp_setup_object *pso) {
  if (Setup_UserHasRight('B')) return false;
  if (g.play_pending) RestoreTitles();
  g.play_pending = 0;
  Setup_RefuseOnPage(pso, 'B');
  return true;
}

// Back up from the start of the file of the question.
void BackupFromFile(sp_setup_object *pso) {
  if (BackupRefused(pso)) return;
  char path[STATE_PATH_LEN];
  State_GetPlayFile(path, sizeof path);
  struct tm t{};
  (void)getTimeFromFilename(path, &t);
  t.tm_isdst = -1;
  SearchBackup = SearchBackupRequest{};
  SearchBackup.mode = 0;
  SearchBackup.start = mktime(&t);
  pso->enter_sfile_backup_flag = SETUP_SEARCH_LIST;
  LogItem item{};
  item.Level = LOG_LEVEL_INFO;
  item.LogType = LOG_BACKUP_MODE;
  if (!Log_LogPrint(&item)) std::printf("%s:%d:log item %d not written\n", "Setup_RecordSearch", __LINE__, LOG_BACKUP_MODE);
  RestoreTitles();
  // The question is answered: playback is no longer pending.
  g.play_pending = 0;
  EnterBackupPage(pso);
}

void BackupFiles(sp_setup_object *pso) {
  if (BackupRefused(pso)) return;
  std::printf("will go to multi file backup\n");
  SearchBackupRequest req{};
  req.mode = 1;
  for (int k = 0; k < SEARCH_LINES; k++) {
    if (g.select[k] != 1) continue;
    const MinuteItem *f = Search_FileOnPage(k);
    if (!f || SearchListItem(SEARCH_IDX_FILE + k).menu_title[0] == 0) break;
    std::printf("will backup record files\n");
    std::memcpy(req.files[req.count], f->FileName, DB_NAME_LEN);
    req.files[req.count][DB_NAME_LEN - 1] = 0;
    std::printf("%s backupFileName[%d] %d\n", req.files[req.count], k, req.count);
    req.count++;
  }
  if (req.count == 0) {
    Message(pso, kTextNoFileChosen);
    return;
  }
  std::printf("backupfileCnt= %d, RbackupFileName[0] = %s\n", req.count, req.files[0]);
  SearchBackup = req;
  pso->enter_sfile_backup_flag = 0;
  EnterBackupPage(pso);
}

void Search(sp_setup_object *pso) {
  g.file_list_active = 0;
  ClearFileRows();
  pso->last_item = SETUP_LAST_NONE;
  (void)Search_LoadDateList();
  (void)Search_PrintOneScreenDate(1, 0, 1);
  pso->sub_state = SUB_LIST;
  ListCursor(pso) = 0;
  DrawList(pso, 0);
}

void PlayByTime(sp_setup_object *pso) {
  State_SetPlayFile("");
  const char *date = record_search_menu[SEARCH_DATE_BOX].menu_value;
  const char *time_text = record_search_menu[SEARCH_TIME_BOX].menu_value;
  if (JudgeDate(date, DateFormat()) != 0) return Message(pso, kTextBadDate);
  if (JudgeTime(time_text) != 0) return Message(pso, kTextBadTime);
  // The whole broken-down time, daylight saving left to the zone.
  struct tm t{};
  t.tm_year = UserSetTime.tm_year;
  t.tm_mon = UserSetTime.tm_mon;
  t.tm_mday = UserSetTime.tm_mday;
  t.tm_hour = UserSetTime.tm_hour;
  t.tm_min = UserSetTime.tm_min;
  t.tm_sec = UserSetTime.tm_sec;
  t.tm_isdst = -1;
  const time_t start = mktime(&t);
  gp_state_thread->state_dec.SearchStartTime.store(start);
  char path[DB_NAME_LEN] = "";
  if (DB_SearchFile(start, path, 2) != 1) return Message(pso, kTextNoRecordFile);
  std::printf("pFile = %s\n", path);
  State_SetPlayFile(path);
  (void)Setup_StartPlayback(pso, SETUP_SEARCH, false);
}

void FormEnter(sp_setup_object *pso) {
  Setup_CloseAllWidgets();
  const int c = FormCursor(pso);
  switch (c) {
    case SEARCH_TYPE_BOX: {
      const char *rows[SEARCH_RECORD_TYPES];
      for (int k = 0; k < SEARCH_RECORD_TYPES; k++) rows[k] = Language_Text(kTextRecordTypeAll + k);
      Setup_OpenWidget(pso, OPTION_LIST_WIDGET, MenuStartX + kTypeListX, MenuStartY + kRowPitch * c + kTypeListY,
                       SEARCH_RECORD_TYPES, rows, nullptr);
      return;
    }
    case SEARCH_DATE_BOX:
    case SEARCH_TIME_BOX: {
      const int format = DateFormat();
      WinWidget[EDIT_WIDGET].type = c == SEARCH_TIME_BOX ? EDIT_TYPE_TIME
                                    : format == 0        ? EDIT_TYPE_DATE_YMD
                                    : format == 1        ? EDIT_TYPE_DATE_DMY
                                                         : EDIT_TYPE_DATE_MDY;
      WinWidget[EDIT_WIDGET].max_len = c == SEARCH_TIME_BOX ? kTimeMax : kDateMax;
      Setup_OpenWidget(pso, EDIT_WIDGET, MenuStartX + kEditX, MenuStartY + kRowPitch * c + kEditY, KEYPAD_WIDGET,
                       nullptr, record_search_menu[c].menu_value);
      return;
    }
    case SEARCH_PLAY_BUTTON: return PlayByTime(pso);
    case SEARCH_SEARCH_BUTTON: return Search(pso);
    case SEARCH_FORM_EXIT: return LeavePage(pso);
    default: return;
  }
}

void FormKey(sp_setup_object *pso, uint16_t key, uint16_t answer) {
  int16_t &c = FormCursor(pso);
  const char bytes[2] = {(char)(answer & 0xFF), (char)(answer >> 8)};
  if (pso->key_param == SETUP_KEY_WIDGET) {
    switch (key) {
      case KEY_WIDGET_OK:
      case KEY_WIDGET_OUTSIDE:
        pso->last_item = SETUP_LAST_NONE;
        DrawForm(pso);
        return;
      case KEY_WIDGET_INPUT: {
        // Stored only once the text is a whole valid date or time.
        const char *typed = WinWidget[EDIT_WIDGET].msg;
        if ((c == SEARCH_DATE_BOX || c == SEARCH_TIME_BOX) && typed[0] && CheckTyped(c, typed) == 0)
          (void)OSD_UpdateRecordSearchField(bytes, c, 0);
        Show();
        return;
      }
      case KEY_WIDGET_CLOSED: {
        const char *typed = WinWidget[EDIT_WIDGET].msg;
        if ((c == SEARCH_DATE_BOX || c == SEARCH_TIME_BOX) && typed[0] && CheckTyped(c, typed) != 0)
          return Message(pso, c == SEARCH_DATE_BOX ? kTextBadDate : kTextBadTime);
        pso->last_item = SETUP_LAST_NONE;
        if (!(c == SEARCH_TYPE_BOX && (answer & 0xFF) == WIDGET_LIST_LEFT)) (void)OSD_UpdateRecordSearchField(bytes, c, 0);
        DrawForm(pso);
        return;
      }
      case KEY_WIDGET_REDRAW:
        Setup_RedrawPageAndWidgets(pso, DrawForm);
        return;
      default:
        return;
    }
  }
  switch (key) {
    case KEY_PLAY:
      pso->last_item = SETUP_LAST_NONE;
      DrawForm(pso);
      return;
    case KEY_ENTER: return FormEnter(pso);
    case KEY_MENU: return LeavePage(pso);
    default:
      break;
  }
  if (Setup_IsPreviousKey(key) || Setup_IsNextKey(key)) {
    c = (int16_t)(Setup_IsPreviousKey(key) ? FormPrevious(c) : FormNext(c));
    DrawForm(pso);
  }
}

void GoBack(sp_setup_object *pso) {
  if (g.file_list_active) {
    g.file_list_active = 0;
    MarkDates(-1);
    ClearFileRows();
    ClearSelects();
    pso->last_item = SETUP_LAST_NONE;
    ListCursor(pso) = 0;
    DrawList(pso, 0);
    return;
  }
  MarkDates(-1);
  pso->cur_id = SETUP_SEARCH;
  pso->sub_state = SUB_FORM;
  pso->last_item = SETUP_LAST_NONE;
  FormCursor(pso) = SEARCH_FORM_EXIT;
  DrawForm(pso);
}

void PageStep(sp_setup_object *pso, int16_t step) {
  std::printf(step < 0 ? "will page up\n" : "will page down\n");
  ClearSelects();
  pso->last_item = SETUP_LAST_NONE;
  if (g.file_list_active) {
    (void)Search_PrintOneScreenFile(1, step, 1);
    DrawList(pso, SEARCH_IDX_FILE);
  } else {
    (void)Search_PrintOneScreenDate(1, step, 1);
    DrawList(pso, SEARCH_IDX_DATE);
  }
}

void ChooseDate(sp_setup_object *pso, int row) {
  g.file_list_active = 1;
  MarkDates(row);
  Search_ChooseDate(Search_DatePageIndex() + row);
  pso->last_item = SETUP_LAST_NONE;
  if (SearchListItem(SEARCH_IDX_DATE + row).menu_title[0]) (void)Search_PrintOneScreenFile(1, 0, 1);
  else ClearFileRows();
  DrawList(pso, ListCursor(pso));
}

void ToggleSelect(sp_setup_object *pso, int k) {
  const MinuteItem *f = Search_FileOnPage(k);
  if (!f || SearchListItem(SEARCH_IDX_FILE + k).menu_title[0] == 0) return;
  char now[STATE_PATH_LEN];
  State_GetRecordFileNow(now, sizeof now);
  if (std::strncmp(f->FileName, now, STATE_PATH_LEN) == 0) return;  // the file being recorded
  g.select[k] = g.select[k] ? 0 : 1;
  std::printf("$$$$$#######fileSelectFlag[%d] = %d\n", k, g.select[k]);
  (void)OSD_UpdateRecordSearchFileSelect(pso, g.select[k]);
  Show();
}

void ListEnter(sp_setup_object *pso) {
  const int c = ListCursor(pso);
  if (c == SEARCH_IDX_INTERVAL) {
    Setup_CloseAllWidgets();
    const char *rows[kIntervalOptions] = {pSEARCH_RECORD_INTERVAL[0], pSEARCH_RECORD_INTERVAL[1],
                                          pSEARCH_RECORD_INTERVAL[2]};
    Setup_OpenWidget(pso, OPTION_LIST_WIDGET, MenuStartX + kIntervalListX, MenuStartY + kIntervalListY,
                     kIntervalOptions, rows, nullptr);
  } else if (c < SEARCH_IDX_FILE) {
    ChooseDate(pso, c);
  } else if (c < SEARCH_IDX_INTERVAL) {
    const MinuteItem *f = Search_FileOnPage(c - SEARCH_IDX_FILE);
    if (!f || SearchListItem(c).menu_title[0] == 0) return;
    char path[DB_NAME_LEN];
    std::memcpy(path, f->FileName, DB_NAME_LEN);
    path[DB_NAME_LEN - 1] = 0;
    State_SetPlayFile(path);
    AskPlayOrBackup(pso);
  } else if (c == SEARCH_IDX_PREVIOUS || c == SEARCH_IDX_NEXT) {
    PageStep(pso, c == SEARCH_IDX_PREVIOUS ? -1 : 1);
  } else if (c == SEARCH_IDX_EXIT) {
    GoBack(pso);
  } else if (c == SEARCH_IDX_BACKUP) {
    BackupFiles(pso);
  } else {
    ToggleSelect(pso, c - SEARCH_IDX_SELECT);
  }
}

void ListMove(sp_setup_object *pso, uint16_t key) {
  int16_t &c = ListCursor(pso);
  const bool date = c < SEARCH_IDX_FILE, file = c >= SEARCH_IDX_FILE && c < SEARCH_IDX_INTERVAL;
  const bool select = c >= SEARCH_IDX_SELECT;
  switch (key) {
    case KEY_UP: case KEY_UP2:
      c = (int16_t)(c == SEARCH_IDX_PREVIOUS ? SEARCH_IDX_BACKUP : c == SEARCH_IDX_BACKUP ? SEARCH_IDX_INTERVAL
                                                                                            : (c + 52) % 53);
      break;
    case KEY_DOWN: case KEY_DOWN2:
      c = (int16_t)(c == SEARCH_IDX_INTERVAL ? SEARCH_IDX_BACKUP : c == SEARCH_IDX_BACKUP ? SEARCH_IDX_PREVIOUS
                                                                                            : (c + 1) % 53);
      break;
    case KEY_RIGHT: case KEY_RIGHT2:
      if (date) c = SEARCH_IDX_FILE;
      else if (file) c = (int16_t)(c + kSelectOffset);
      else if (select) c = SEARCH_IDX_DATE;
      break;
    case KEY_LEFT: case KEY_LEFT2:
      if (date) c = SEARCH_IDX_SELECT;
      else if (file) c = SEARCH_IDX_DATE;
      else if (select) c = (int16_t)(c - kSelectOffset);
      break;
    default:
      return;
  }
  pso->last_item = SETUP_LAST_NONE;
  DrawList(pso, c);
}

void ListKey(sp_setup_object *pso, uint16_t key, uint16_t answer) {
  const int c = ListCursor(pso);
  const bool file_row = c >= SEARCH_IDX_FILE && c < SEARCH_IDX_INTERVAL;
  if (pso->key_param == SETUP_KEY_WIDGET) {
    switch (key) {
      case KEY_WIDGET_OK:
        if (g.play_pending && file_row) {
          RestoreTitles();
          g.play_pending = 0;
          gp_state_thread->state_dec.SearchStartTime.store(0);
          (void)Setup_StartPlayback(pso, SETUP_SEARCH_LIST, true);
          return;
        }
        pso->last_item = SETUP_LAST_NONE;
        DrawList(pso, c);
        return;
      case KEY_WIDGET_CLOSED:
        if (c == SEARCH_IDX_INTERVAL) {
          const int n = answer >> 8;
          if ((answer & 0xFF) != WIDGET_LIST_LEFT && n < kIntervalOptions)
            SearchPageJump = n > 0 ? kIntervalFactor * n : 1;
          pso->last_item = SETUP_LAST_NONE;
          DrawList(pso, c);
        } else if (file_row && g.play_pending) {
          BackupFromFile(pso);
        }
        return;
      case KEY_WIDGET_DISMISS:
        if (g.play_pending) RestoreTitles();
        g.play_pending = 0;
        pso->last_item = SETUP_LAST_NONE;
        DrawList(pso, c);
        return;
      case KEY_WIDGET_REDRAW:
      case KEY_WIDGET_OUTSIDE:
        pso->last_item = SETUP_LAST_NONE;
        DrawList(pso, c);
        return;
      default:
        return;
    }
  }
  if (key == KEY_ENTER) return ListEnter(pso);
  if (key == KEY_MENU) return GoBack(pso);
  ListMove(pso, key);
}

}  // namespace

void Setup_EnterRecordSearch(sp_setup_object *pso, int, int) {
  Main().MainState.store(MAIN_SEARCH);
  g = SearchState{};
  pso->cur_id = SETUP_SEARCH;
  pso->sub_state = SUB_FORM;
  pso->last_item = SETUP_LAST_NONE;
  FormCursor(pso) = SEARCH_FORM_EXIT;
  Setup_ClearScreens();
  OSD_InitRecordSearchField(pso);
  (void)OSD_TDE_CreateRecordSearchSurface();
  DrawForm(pso);
}

void Setup_ReturnToSearchList(sp_setup_object *pso) {
  Main().MainState.store(MAIN_SEARCH);
  Setup_CloseAllWidgets();
  pso->cur_id = SETUP_SEARCH;
  pso->sub_state = SUB_LIST;
  pso->last_item = SETUP_LAST_NONE;
  (void)OSD_TDE_CreateRecordSearchSurface();
  DrawList(pso, ListCursor(pso));
}

int Setup_RecordSearch(sp_setup_object *pso) {
  uint16_t answer = 0;
  if (Setup_WidgetKeyProc(&answer, pso) == -1) return 1;
  uint16_t key = pso->key;
  const bool list = pso->sub_state == SUB_LIST;
  if (pso->key_param == SETUP_KEY_MOUSE) {
    const int x = SetupMouseXY[0] = gp_state_thread->state_input.MouseX.load();
    const int y = SetupMouseXY[1] = gp_state_thread->state_input.MouseY.load();
    const int hit = list ? OSD_HitTestRecordSearchList(x, y) : OSD_HitTestRecordSearch(x, y);
    switch (key) {
      case MOUSE_LEFT_KEY:
        if (hit < 0) return 1;
        (list ? ListCursor(pso) : FormCursor(pso)) = (int16_t)hit;
        key = KEY_ENTER;
        break;
      case MOUSE_RIGHT_KEY:
        if (list) GoBack(pso);
        else LeavePage(pso);
        return 1;
      case MOUSE_MOVE:
        if (hit < 0 || hit == pso->last_item) return 1;
        if (list) {
          ListCursor(pso) = (int16_t)hit;
          DrawList(pso, hit);
        } else {
          FormCursor(pso) = (int16_t)hit;
          DrawForm(pso);
        }
        return 1;
      default:
        return 1;
    }
  }
  if (list) ListKey(pso, key, answer);
  else FormKey(pso, key, answer);
  return 1;
}
