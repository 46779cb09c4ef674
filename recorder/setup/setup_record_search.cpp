// Record search page handler (page 78): the form (record type and search;
// date, time and play by time) and the result list (dates, the chosen
// date's files, pages, select marks), starting playback of a file or of the
// recording at a typed time, the roads to the backup page, and the way back
// to live view. Both screens are sub-pages of the page engine, drawn by
// their own functions. Entered by the menu thread only. Every typed date and time
// is checked before it is stored or used.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <array>
#include <iterator>

#include "base/key_code.h"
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
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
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
  MinuteItem picked = {};            // the file of the question, as the list holds it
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

// The form's ring: type, search, date, time, play, exit.
constexpr int kFormRing[] = {SEARCH_TYPE_BOX, SEARCH_SEARCH_BUTTON, SEARCH_DATE_BOX, SEARCH_TIME_BOX,
                             SEARCH_PLAY_BUTTON, SEARCH_FORM_EXIT};
constexpr int kFormPositions = SEARCH_FORM_EXIT + 1;

int FormStep(const sp_setup_object *, int c, uint16_t key) {
  const int n = (int)std::size(kFormRing), back = Setup_IsPreviousKey(key) ? 1 : 0;
  for (int i = 0; i < n; i++)
    if (kFormRing[i] == c) return kFormRing[(i + (back ? n - 1 : 1)) % n];
  return (c + (back ? kFormPositions - 1 : 1)) % kFormPositions;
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

// Back up the file of the question from its start: the file picked itself
// and its own start time (its name holds the local time of the zone it was
// recorded in, which the zone now in force may read otherwise).
void BackupFromFile(sp_setup_object *pso) {
  if (BackupRefused(pso)) return;
  SearchBackup = SearchBackupRequest{};
  SearchBackup.mode = 0;
  SearchBackup.start = (time_t)g.picked.StartTime;
  std::memcpy(SearchBackup.file, g.picked.FileName, DB_NAME_LEN);
  SearchBackup.file[DB_NAME_LEN - 1] = 0;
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

// ---- the form ------------------------------------------------------------------

uint8_t DateKind(const sp_setup_object *) {
  const int format = DateFormat();
  return format == 0 ? EDIT_TYPE_DATE_YMD : format == 1 ? EDIT_TYPE_DATE_DMY : EDIT_TYPE_DATE_MDY;
}

// The type list and the keypad open under their box row.
void FormPlace(sp_setup_object *pso, int c, int *x, int *y) {
  (void)pso;
  *x = MenuStartX + (c == SEARCH_TYPE_BOX ? kTypeListX : kEditX);
  *y = MenuStartY + kRowPitch * c + (c == SEARCH_TYPE_BOX ? kTypeListY : kEditY);
}

// A typed date or time is stored only once it is a whole valid one.
bool AcceptTyped(sp_setup_object *pso, int c, const char *typed) {
  if (!typed[0] || CheckTyped(c, typed) == 0) return true;
  Message(pso, c == SEARCH_DATE_BOX ? kTextBadDate : kTextBadTime);
  return false;
}

void StoreForm(sp_setup_object *, int c, int choice, const char *) {
  const char bytes[2] = {0, (char)choice};
  (void)OSD_UpdateRecordSearchField(bytes, c, 0);
}

void SearchAct(sp_setup_object *pso, int) { Search(pso); }
void PlayAct(sp_setup_object *pso, int) { PlayByTime(pso); }
void LeaveAct(sp_setup_object *pso, int) { LeavePage(pso); }

// The keypad's characters: the box follows while the text is a valid date or time.
bool FormWidget(sp_setup_object *pso, uint16_t key, uint16_t) {
  if (key != KEY_WIDGET_INPUT) return false;
  const int c = FormCursor(pso);
  const char *typed = WinWidget[EDIT_WIDGET].msg;
  if ((c == SEARCH_DATE_BOX || c == SEARCH_TIME_BOX) && typed[0] && CheckTyped(c, typed) == 0)
    StoreForm(pso, c, 0, typed);
  Show();
  return true;
}

bool FormKey(sp_setup_object *pso, uint16_t key) {
  if (key != KEY_PLAY) return false;
  pso->last_item = SETUP_LAST_NONE;
  DrawForm(pso);
  return true;
}

constexpr PageOptions kRecordTypes{.first_text = kTextRecordTypeAll, .count = SEARCH_RECORD_TYPES};

constexpr PageRow kFormRows[kFormPositions] = {
    {},
    {.kind = ROW_OPTION, .item = SEARCH_TYPE_BOX, .options = &kRecordTypes, .store = StoreForm},
    {},
    {},
    {.kind = ROW_NUMBER, .item = SEARCH_DATE_BOX, .max_len = kDateMax, .store = StoreForm, .accept = AcceptTyped,
     .edit_kind = DateKind},
    {.kind = ROW_NUMBER, .item = SEARCH_TIME_BOX, .edit_type = EDIT_TYPE_TIME, .max_len = kTimeMax,
     .store = StoreForm, .accept = AcceptTyped},
    {.kind = ROW_BUTTON, .item = SEARCH_PLAY_BUTTON, .act = PlayAct},
    {},
    {},
    {.kind = ROW_BUTTON, .item = SEARCH_SEARCH_BUTTON, .act = SearchAct},
    {.kind = ROW_BUTTON, .item = SEARCH_FORM_EXIT, .act = LeaveAct},
};

// ---- the list ------------------------------------------------------------------

// The row of the date page that shows the chosen date; the first row when
// the chosen date is on another page (or none is chosen).
int ChosenDateRow() {
  const int row = Search_ChosenDateIndex() - Search_DatePageIndex();
  return row >= 0 && row < SEARCH_LINES && SearchListItem(SEARCH_IDX_DATE + row).menu_title[0] ? row : 0;
}

// Back from a day's files to the days, the cursor on the day whose files
// were shown (also when they were left for playback and came back); from
// the days back to the form.
void GoBack(sp_setup_object *pso) {
  if (g.file_list_active) {
    g.file_list_active = 0;
    MarkDates(-1);
    ClearFileRows();
    ClearSelects();
    pso->last_item = SETUP_LAST_NONE;
    ListCursor(pso) = (int16_t)(SEARCH_IDX_DATE + ChosenDateRow());
    DrawList(pso, ListCursor(pso));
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

void ToggleSelect(sp_setup_object *pso, int c) {
  const int k = c - SEARCH_IDX_SELECT;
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

// Enter on a file: play it or back it up.
void ChooseFile(sp_setup_object *pso, int c) {
  const MinuteItem *f = Search_FileOnPage(c - SEARCH_IDX_FILE);
  if (!f || SearchListItem(c).menu_title[0] == 0) return;
  g.picked = *f;
  g.picked.FileName[DB_NAME_LEN - 1] = 0;
  State_SetPlayFile(g.picked.FileName);
  AskPlayOrBackup(pso);
}

void PageAct(sp_setup_object *pso, int c) { PageStep(pso, c == SEARCH_IDX_PREVIOUS ? -1 : 1); }
void ListExitAct(sp_setup_object *pso, int) { GoBack(pso); }
void BackupAct(sp_setup_object *pso, int) { BackupFiles(pso); }

void ListPlace(sp_setup_object *, int, int *x, int *y) {
  *x = MenuStartX + kIntervalListX;
  *y = MenuStartY + kIntervalListY;
}

void StoreInterval(sp_setup_object *, int, int n, const char *) {
  if (n >= 0 && n < kIntervalOptions) SearchPageJump = n > 0 ? kIntervalFactor * n : 1;
}

// The list's ring: up and down through all positions (the interval box,
// backup and previous in that order), right and left across the date,
// file and select columns.
int ListStep(const sp_setup_object *, int c, uint16_t key) {
  const bool date = c < SEARCH_IDX_FILE, file = c >= SEARCH_IDX_FILE && c < SEARCH_IDX_INTERVAL;
  const bool select = c >= SEARCH_IDX_SELECT;
  constexpr int n = SEARCH_LIST_INDEXES;
  switch (key) {
    case KEY_UP: case KEY_UP2:
      return c == SEARCH_IDX_PREVIOUS ? SEARCH_IDX_BACKUP : c == SEARCH_IDX_BACKUP ? SEARCH_IDX_INTERVAL : (c + n - 1) % n;
    case KEY_DOWN: case KEY_DOWN2:
      return c == SEARCH_IDX_INTERVAL ? SEARCH_IDX_BACKUP : c == SEARCH_IDX_BACKUP ? SEARCH_IDX_PREVIOUS : (c + 1) % n;
    case KEY_RIGHT: case KEY_RIGHT2:
      return date ? SEARCH_IDX_FILE : file ? c + kSelectOffset : select ? SEARCH_IDX_DATE : c;
    case KEY_LEFT: case KEY_LEFT2:
      return date ? SEARCH_IDX_SELECT : file ? SEARCH_IDX_DATE : select ? c - kSelectOffset : c;
    default:
      return -1;
  }
}

// The play-or-backup question answered (OK plays, the other button backs
// up) or dismissed; other closed boxes leave the list as it is.
bool ListWidget(sp_setup_object *pso, uint16_t key, uint16_t) {
  const int c = ListCursor(pso);
  const bool file_row = c >= SEARCH_IDX_FILE && c < SEARCH_IDX_INTERVAL;
  switch (key) {
    case KEY_WIDGET_OK:
      if (!g.play_pending || !file_row) return false;
      RestoreTitles();
      g.play_pending = 0;
      gp_state_thread->state_dec.SearchStartTime.store(0);
      (void)Setup_StartPlayback(pso, SETUP_SEARCH_LIST, true);
      return true;
    case KEY_WIDGET_CLOSED:
      if (c == SEARCH_IDX_INTERVAL) return false;
      if (file_row && g.play_pending) BackupFromFile(pso);
      return true;
    case KEY_WIDGET_DISMISS:
      if (g.play_pending) RestoreTitles();
      g.play_pending = 0;
      pso->last_item = SETUP_LAST_NONE;
      DrawList(pso, c);
      return true;
    default:
      return false;
  }
}

constexpr PageOptions kIntervals{.table = pSEARCH_RECORD_INTERVAL, .count = kIntervalOptions};

// Dates, files and select boxes are lines of a list; the interval box, the
// page buttons, exit and backup stand below them.
constexpr std::array<PageRow, SEARCH_LIST_INDEXES> kListRows = [] {
  auto r = Page_RowsOf<SEARCH_LIST_INDEXES>(ROW_LIST, ChooseDate);
  for (int k = 0; k < SEARCH_LINES; k++) {
    r[SEARCH_IDX_FILE + k].act = ChooseFile;
    r[SEARCH_IDX_SELECT + k].act = ToggleSelect;
  }
  r[SEARCH_IDX_INTERVAL] = {.kind = ROW_OPTION, .options = &kIntervals, .store = StoreInterval};
  for (int k : {SEARCH_IDX_PREVIOUS, SEARCH_IDX_NEXT}) r[k] = {.kind = ROW_BUTTON, .act = PageAct};
  r[SEARCH_IDX_EXIT] = {.kind = ROW_BUTTON, .act = ListExitAct};
  r[SEARCH_IDX_BACKUP] = {.kind = ROW_BUTTON, .act = BackupAct};
  return r;
}();

constexpr PageSub kSubs[] = {
    {.rows = kFormRows, .count = kFormPositions, .slot = SETUP_SEARCH, .entry = SEARCH_FORM_EXIT,
     .flags = SUB_HOVER_DIRECT, .draw = OSD_DrawRecordSearch, .hit = OSD_HitTestRecordSearch, .place = FormPlace,
     .key = FormKey, .widget = FormWidget, .back = LeavePage, .step = FormStep},
    {.rows = kListRows.data(), .count = SEARCH_LIST_INDEXES, .slot = SETUP_SEARCH_LIST,
     .flags = SUB_HOVER_DIRECT | SUB_MOVE_WHOLE, .draw = OSD_DrawRecordSearchList, .hit = OSD_HitTestRecordSearchList,
     .place = ListPlace, .widget = ListWidget, .back = GoBack, .step = ListStep},
};

}  // namespace

constinit const PageDesc kRecordSearchPage{.id = SETUP_SEARCH, .table = &record_search_menu, .subs = kSubs,
                                           .sub_count = std::size(kSubs), .leave = LeavePage};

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
