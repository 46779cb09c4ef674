// Record backup page handler (page 33): entered from the search page with
// a time range (one file's start) or a list of files; the cursor ring of
// the mode, the start and end times typed on the keypad, the channel panel
// (sub-state 1), the device (file list) and file form (time range) lists,
// the USB format question, starting and stopping a backup and the box of
// its end, and the way back to the search list. The workers draw their
// progress through the hooks installed here, under SetupMenuMutex, only
// while this page is shown. Entered by the menu thread only.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/key_code.h"
#include "common/pthread_signal.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/judge_time.h"
#include "recorder/menus/osd_backup.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/playback/backup/backup.h"
#include "recorder/playback/search_list.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kBoxX = 160, kBoxY = 145, kWarnX = 200, kWarnY = 200;
constexpr int kListX = 210, kListRowY = 18, kListY = 96;
constexpr int kEditY = 37, kEditPitch = 39;
constexpr int kTimeMax = 8;
constexpr int kPanelSlot = SETUP_BACKUP + 1;

std::atomic<int> g_page_shown{0};  // the page is current: the workers may draw

int16_t &Cursor(sp_setup_object *pso) { return pso->cur_loc[SETUP_BACKUP]; }
int16_t &PanelCursor(sp_setup_object *pso) { return pso->cur_loc[kPanelSlot]; }
int Mode() { return gBackup.BackupPageMode; }
int VideoInNum() {
  const int n = gp_state_thread->state_main.DevInfo.VideoInNum;
  return n > 0 && n <= RECORD_CHANNELS ? n : RECORD_CHANNELS;
}
void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }

void Redraw(sp_setup_object *pso) {
  (void)OSD_DrawBackup(&pso->last_item, Cursor(pso), Mode());
  Show();
}
void RedrawAll(sp_setup_object *pso) {
  pso->last_item = SETUP_LAST_NONE;
  Redraw(pso);
}
void Box(sp_setup_object *pso, int x, int y, int text) {
  Setup_CloseAllWidgets();
  SetupWidgetXY[0] = x;
  SetupWidgetXY[1] = y;
  Setup_OpenWidget(pso, MSGBOX_OK_WIDGET, x, y, 0, nullptr, Language_Text(text));
  Show();
}

// The workers' drawing: only while the page is shown, never waiting on the
// menu thread once a stop was asked for.
template <typename Fn>
void DrawLocked(Fn fn) {
  while (!SetupMenuMutex.try_lock()) {
    if (!gBackup.Copying.load() || !g_page_shown.load()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::lock_guard<std::mutex> lk(SetupMenuMutex, std::adopt_lock);
  if (!g_page_shown.load()) return;
  fn();
  Show();
}
void HookTimes(uint32_t elapsed, uint32_t estimate, uint32_t percent) {
  DrawLocked([&] { OSD_ShowBackupTimes(elapsed, estimate, percent); });
}
void HookBar(uint32_t percent) {
  DrawLocked([&] { OSD_ShowBackupBar(percent); });
}
constexpr BackupPageHooks kHooks{HookTimes, HookBar};

int NextItem(int c) {
  if (Mode() == BACKUP_MODE_RANGE) {
    if (c == BACKUP_ITEM_EXIT) return BACKUP_ITEM_DEVICE;
    if (c == BACKUP_ITEM_FORM) return BACKUP_ITEM_FORMAT;
    return (c + 1) % 16;
  }
  if (c == BACKUP_ITEM_EXIT) return BACKUP_ITEM_DEVICE;
  if (c >= BACKUP_ITEM_DEVICE && c <= BACKUP_ITEM_FORMAT - 1) return BACKUP_ITEM_FORMAT;
  return (c + 1) % 16;
}
int PreviousItem(int c) {
  if (c == BACKUP_ITEM_DEVICE) return BACKUP_ITEM_EXIT;
  if (Mode() == BACKUP_MODE_RANGE) return c == BACKUP_ITEM_FORMAT ? BACKUP_ITEM_FORM : (c + 15) % 16;
  if (c >= BACKUP_ITEM_START_DATE && c <= BACKUP_ITEM_FORMAT) return BACKUP_ITEM_DEVICE;
  return (c + 15) % 16;
}

void Leave(sp_setup_object *pso) {
  g_page_shown.store(0);
  Backup_Leave();
  Setup_CloseAllWidgets();
  OSD_FB_ClearPage(0);
  Setup_ReturnToSearchList(pso);
}

// A start refused before any worker ran: its box, and the failure as the
// last result (never the result of an earlier backup).
void Refuse(sp_setup_object *pso, int text, const char *why) {
  Backup_RefuseStart(why);
  Box(pso, kBoxX, kBoxY, text);
}

void StartBackup(sp_setup_object *pso) {
  // The target as the disk manager sees it now: a stick pulled since the
  // page last heard of it is no target.
  (void)Backup_diskupdate(0);
  (void)Backup_CalculateSize();
  (void)Backup_SizeText();
  const bool disk = Backup_InternalDiskPresent();
  const bool loaded = Mode() == BACKUP_MODE_FILES || gBackup.pIndexBuffer != nullptr;
  if (!gBackup.devicenum) return Refuse(pso, kTextNoUsbDisk, "no target device");
  if (!disk) return Refuse(pso, kTextNoUsbDisk, "no internal disk");
  if (!gBackup.backupfilesize || !loaded) return Refuse(pso, kTextNothingToBackUp, "nothing to back up");
  if (gBackup.backupfilesize >= Backup_TargetFreeKiB()) return Refuse(pso, kTextNoRoom, "the backup does not fit");
  Box(pso, kBoxX, kBoxY, kTextBackupRunning);
  if (!Backup_Recfile()) std::printf("backup not started\n");
}

void OpenPanel(sp_setup_object *pso) {
  MENU_ITEM *p = pbackup_menu;
  for (int c = 0; c < RECORD_CHANNELS; c++) {
    std::snprintf(p[BACKUP_ITEM_CHECK + c].menu_value, MENU_TEXT_SIZE, "%d", gBackup.select_channel[c] ? 1 : 0);
    gBackup.ChannelMarks[c] = gBackup.select_channel[c];
  }
  std::snprintf(p[BACKUP_ITEM_ALL].menu_value, MENU_TEXT_SIZE, "%d", gBackup.AllChannels);
  gBackup.ChannelMarks[RECORD_CHANNELS] = gBackup.AllChannels;
  pso->sub_state = 1;
  pso->last_item = SETUP_LAST_NONE;
  PanelCursor(pso) = BACKUP_PANEL_EXIT;
  (void)OSD_DrawBackupChannel(&pso->last_item, PanelCursor(pso));
  Show();
}

void ClosePanel(sp_setup_object *pso) {
  MENU_ITEM *p = pbackup_menu;
  for (int c = 0; c < RECORD_CHANNELS; c++)
    std::snprintf(p[BACKUP_ITEM_CHECK + c].menu_value, MENU_TEXT_SIZE, "%d", gBackup.select_channel[c] ? 1 : 0);
  std::snprintf(p[BACKUP_ITEM_ALL].menu_value, MENU_TEXT_SIZE, "%d", gBackup.AllChannels);
  pso->cur_id = SETUP_BACKUP;
  pso->sub_state = 0;
  Cursor(pso) = BACKUP_ITEM_START;
  RedrawAll(pso);
}

void PanelEnter(sp_setup_object *pso) {
  const int k = PanelCursor(pso);
  int *marks = gBackup.ChannelMarks;
  if (k < BACKUP_PANEL_ALL) {
    marks[k] = !marks[k];
    if (!marks[k]) marks[RECORD_CHANNELS] = 0;
    int all = 1;
    for (int c = 0; c < VideoInNum(); c++) all &= marks[c] != 0;
    if (all) {
      marks[RECORD_CHANNELS] = 1;
      std::snprintf(pbackup_menu[BACKUP_ITEM_ALL].menu_value, MENU_TEXT_SIZE, "1");
    }
    (void)OSD_UpdateBackupChannelSelect(pso, marks[k]);
  } else if (k == BACKUP_PANEL_ALL) {
    marks[RECORD_CHANNELS] = !marks[RECORD_CHANNELS];
    for (int c = 0; c < RECORD_CHANNELS; c++) marks[c] = marks[RECORD_CHANNELS];
    (void)OSD_UpdateBackupChannelSelect(pso, marks[RECORD_CHANNELS]);
  } else if (k == BACKUP_PANEL_OK) {
    gBackup.AllChannels = marks[RECORD_CHANNELS];
    gBackup.BackupChannel = 0;
    for (int c = 0; c < VideoInNum(); c++) {
      gBackup.select_channel[c] = (uint8_t)(marks[c] != 0);
      if (marks[c]) gBackup.BackupChannel |= 1u << c;
    }
    char text[MENU_TEXT_SIZE];
    Backup_ChannelText(text, sizeof text);
    OSD_UpdateBackupField(BACKUP_ITEM_CHANNELS, text);
    (void)Backup_CalculateSize();
    (void)Backup_SizeText();
    return ClosePanel(pso);
  } else {
    return ClosePanel(pso);
  }
  Show();
}

void PanelMove(sp_setup_object *pso, int direction) {
  int k = PanelCursor(pso);
  const int n = VideoInNum();
  if (direction < 0) k = k == 0 ? BACKUP_PANEL_EXIT : k == BACKUP_PANEL_ALL ? n - 1 : (k + 18) % 19;
  else k = k == BACKUP_PANEL_EXIT ? 0 : k == n - 1 ? BACKUP_PANEL_ALL : (k + 1) % 19;
  PanelCursor(pso) = (int16_t)k;
  (void)OSD_DrawBackupChannel(&pso->last_item, k);
  Show();
}

void PanelKey(sp_setup_object *pso, uint16_t key) {
  if (Setup_IsPreviousKey(key)) return PanelMove(pso, -1);
  if (Setup_IsNextKey(key)) return PanelMove(pso, 1);
  if (key == KEY_ENTER) return PanelEnter(pso);
  if (key == KEY_MENU) return ClosePanel(pso);
}

void OpenTimeEdit(sp_setup_object *pso, int item) {
  Setup_CloseAllWidgets();
  WinWidget[EDIT_WIDGET].type = EDIT_TYPE_TIME;
  WinWidget[EDIT_WIDGET].max_len = kTimeMax;
  Setup_OpenWidget(pso, EDIT_WIDGET, MenuStartX + kListX, MenuStartY + kEditPitch * item + kEditY, KEYPAD_WIDGET,
                   nullptr, pbackup_menu[item].menu_value);
}

void OpenList(sp_setup_object *pso, int item, int first_text) {
  Setup_CloseAllWidgets();
  const char *rows[2] = {Language_Text(first_text), Language_Text(first_text + 1)};
  Setup_OpenWidget(pso, OPTION_LIST_WIDGET, MenuStartX + kListX, MenuStartY + kListRowY * item + kListY, 2, rows,
                   nullptr);
}

void Enter(sp_setup_object *pso) {
  switch (Cursor(pso)) {
    case BACKUP_ITEM_DEVICE:
      if (Mode() == BACKUP_MODE_FILES) OpenList(pso, BACKUP_ITEM_DEVICE, kTextDeviceUsb);
      return;
    case BACKUP_ITEM_START_TIME:
    case BACKUP_ITEM_END_TIME:
      if (Mode() == BACKUP_MODE_RANGE && Backup_InternalDiskPresent()) OpenTimeEdit(pso, Cursor(pso));
      return;
    case BACKUP_ITEM_CHANNELS:
      if (Mode() == BACKUP_MODE_RANGE) OpenPanel(pso);
      return;
    case BACKUP_ITEM_FORM:
      if (Mode() == BACKUP_MODE_RANGE) OpenList(pso, BACKUP_ITEM_FORM, kTextFormExe);
      return;
    case BACKUP_ITEM_FORMAT:
      std::printf("we will format u-disk\n");
      (void)Backup_diskupdate(0);
      if (!gBackup.devicenum) return Box(pso, kBoxX, kBoxY, kTextNoUsbDisk);
      Setup_CloseAllWidgets();
      Setup_OpenWidget(pso, MSGBOX_WIDGET, kBoxX, kBoxY, 0, nullptr, Language_Text(kTextAskFormat));
      Show();
      return;
    case BACKUP_ITEM_START: return StartBackup(pso);
    case BACKUP_ITEM_EXIT: return Leave(pso);
    default: return;
  }
}

// The accepted time of day of UserSetTime as a time on the date of base,
// to the second as typed.
time_t OnDateOf(time_t base) {
  struct tm t{};
  localtime_r(&base, &t);
  t.tm_hour = UserSetTime.tm_hour;
  t.tm_min = UserSetTime.tm_min;
  t.tm_sec = UserSetTime.tm_sec;
  t.tm_isdst = -1;
  return mktime(&t);
}
int SecondsOfDay(time_t t) {
  struct tm x{};
  localtime_r(&t, &x);
  return x.tm_hour * 3600 + x.tm_min * 60 + x.tm_sec;
}

void WidgetClosed(sp_setup_object *pso, uint16_t answer) {
  const int c = Cursor(pso);
  const char *typed = WinWidget[EDIT_WIDGET].msg;
  if ((c == BACKUP_ITEM_START_TIME || c == BACKUP_ITEM_END_TIME) && typed[0]) {
    if (JudgeTime(typed) > 0) return Box(pso, kWarnX, kWarnY, kTextBadTime);
    const int typed_s = UserSetTime.tm_hour * 3600 + UserSetTime.tm_min * 60 + UserSetTime.tm_sec;
    if (Mode() == BACKUP_MODE_RANGE && ((c == BACKUP_ITEM_START_TIME && typed_s < SecondsOfDay(gBackup.RangeFirstTime)) ||
                                        (c == BACKUP_ITEM_END_TIME && typed_s > SecondsOfDay(gBackup.FileEndTime))))
      return Box(pso, kWarnX, kWarnY, kTextOutsideRecordFile);
    const time_t base = c == BACKUP_ITEM_START_TIME ? gBackup.BackupStartTime : gBackup.BackupEndTime;
    (void)Backup_SearchFile(c, OnDateOf(base));
  } else if ((c == BACKUP_ITEM_START_DATE || c == BACKUP_ITEM_END_DATE) && typed[0] && JudgeDate(typed, 0) > 0) {
    return Box(pso, kWarnX, kWarnY, kTextBadDate);
  } else if (c == BACKUP_ITEM_DEVICE && (answer & 0xFF) != WIDGET_LIST_LEFT) {
    gBackup.backupDevice = (uint8_t)((answer >> 8) & 1);
    std::printf("backupDevice = %d\n", gBackup.backupDevice);
    (void)Backup_diskupdate(0);
  } else if (c == BACKUP_ITEM_FORM && (answer & 0xFF) != WIDGET_LIST_LEFT) {
    gBackup.backupfileformat = (uint8_t)(((answer >> 8) & 1) + 1);
    std::printf("backupfileformat = %d\n", gBackup.backupfileformat);
    OSD_UpdateBackupField(BACKUP_ITEM_FORM, Language_Text(kTextFormExe + (gBackup.backupfileformat - 1)));
    (void)Backup_CalculateSize();
    (void)Backup_SizeText();
  } else if (c == BACKUP_ITEM_START) {
    (void)Backup_Stop();
  }
  RedrawAll(pso);
}

void WidgetAccepted(sp_setup_object *pso) {
  const int c = Cursor(pso);
  if (c == BACKUP_ITEM_FORMAT && gBackup.backupDevice == BACKUP_DEVICE_USB && gBackup.devicenum) {
    gBackup.UsbFormatting = 1;
    (void)OSD_ShowNoticeBox(Language_Text(kTextFormatting));
    Show();
    (void)Backup_FormatUsbDisk();
    return;
  }
  if (c == BACKUP_ITEM_START) (void)Backup_Stop();
  RedrawAll(pso);
}

void BackupEnded(sp_setup_object *pso) {
  const int result = gBackup.LastResult.load();
  (void)Backup_CapacityText();
  Setup_CloseAllWidgets();
  pso->sub_state = 0;
  RedrawAll(pso);
  if (Mode() == BACKUP_MODE_FILES && gBackup.backupDevice == BACKUP_DEVICE_USB) (void)OSD_ShowBackupBar(Backup_FilesPercent());
  Box(pso, kBoxX, kBoxY, result == BACKUP_RESULT_DONE ? kTextBackupFinished : kTextBackupFailed);
  if (result != BACKUP_RESULT_DONE) (void)Backup_diskupdate(0);
}

}  // namespace

void Setup_EnterBackup(sp_setup_object *pso, int, int) {
  const SearchBackupRequest &req = SearchBackup;
  const int mode = pso->enter_sfile_backup_flag ? BACKUP_MODE_RANGE : BACKUP_MODE_FILES;
  OSD_InitBackupField(pso);
  if (mode == BACKUP_MODE_FILES) {
    const char *names[SEARCH_LINES];
    const int n = req.count < SEARCH_LINES ? req.count : SEARCH_LINES;
    for (int i = 0; i < n; i++) names[i] = req.files[i];
    (void)giveBackupFiles2Backup((unsigned)n, names);
  }
  (void)Backup_Init(mode == BACKUP_MODE_RANGE ? req.start : 0, mode);
  Backup_SetPageHooks(&kHooks);
  Setup_ClearScreens();
  (void)OSD_TDE_CreateBackupSurface(mode);
  pso->cur_id = SETUP_BACKUP;
  pso->sub_state = 0;
  Cursor(pso) = BACKUP_ITEM_START;
  g_page_shown.store(1);
  RedrawAll(pso);
}

int Backup_PageProc(sp_setup_object *pso) {
  uint16_t answer = 0;
  if (pso->key_param == SETUP_KEY_NOTICE && pso->key == BACKUP_END) {
    BackupEnded(pso);
    return 1;
  }
  if (pso->key_param == SETUP_KEY_NOTICE && pso->key == LIVE_DISK_UPDATE) {
    // The sticks changed: the device, capacity and size fields follow at
    // once; under an open box (which keeps the keys) they show when it
    // closes and the page is drawn again.
    gBackup.UsbFormatting = 0;
    (void)Backup_diskupdate(0);
    gBackup.DiskNotices.fetch_add(1);
    std::printf("backup page: disk list refreshed\n");
    if (!pso->widget_open) RedrawAll(pso);
    return 1;
  }
  if (Setup_WidgetKeyProc(&answer, pso) == -1) return 1;
  uint16_t key = pso->key;
  const bool panel = pso->sub_state == 1;
  if (pso->key_param == SETUP_KEY_MOUSE) {
    if (gBackup.UsbFormatting) return 1;
    const int x = SetupMouseXY[0] = gp_state_thread->state_input.MouseX.load();
    const int y = SetupMouseXY[1] = gp_state_thread->state_input.MouseY.load();
    const int hit = panel ? OSD_HitTestBackupChannel(x, y) : OSD_HitTestBackup(x, y);
    switch (key) {
      case MOUSE_LEFT_KEY:
        if (hit < 0) return 1;
        (panel ? PanelCursor(pso) : Cursor(pso)) = (int16_t)hit;
        key = KEY_ENTER;
        break;
      case MOUSE_RIGHT_KEY:
        if (panel) ClosePanel(pso);
        else Leave(pso);
        return 1;
      case MOUSE_MOVE:
        if (hit < 0 || hit == pso->last_item) return 1;
        if (panel) {
          PanelCursor(pso) = (int16_t)hit;
          (void)OSD_DrawBackupChannel(&pso->last_item, hit);
          Show();
        } else {
          Cursor(pso) = (int16_t)hit;
          Redraw(pso);
        }
        return 1;
      default:
        return 1;
    }
  }
  if (panel && pso->key_param != SETUP_KEY_WIDGET) {
    PanelKey(pso, key);
    return 1;
  }
  if (pso->key_param == SETUP_KEY_WIDGET) {
    if (key == KEY_WIDGET_CLOSED) WidgetClosed(pso, answer);
    else if (key == KEY_WIDGET_OK) WidgetAccepted(pso);
    else if (key == KEY_WIDGET_REDRAW) Setup_RedrawPageAndWidgets(pso, Redraw);
    else if (key == KEY_WIDGET_DISMISS || key == KEY_WIDGET_OUTSIDE) RedrawAll(pso);
    return 1;
  }
  switch (key) {
    case KEY_PLAY: RedrawAll(pso); return 1;
    case KEY_ENTER: Enter(pso); return 1;
    case KEY_MENU: Leave(pso); return 1;
    default: break;
  }
  if (Setup_IsPreviousKey(key)) {
    Cursor(pso) = (int16_t)PreviousItem(Cursor(pso));
    Redraw(pso);
  } else if (Setup_IsNextKey(key)) {
    Cursor(pso) = (int16_t)NextItem(Cursor(pso));
    Redraw(pso);
  }
  return 1;
}
