// Record backup page handler (page 33): entered from the search page with
// a time range (one file's start) or a list of files; the cursor ring of
// the mode, the start and end times typed on the keypad, the channel panel
// (sub-state 1), the device list (each stick by port and size, and the CD
// for a file list) and the file form list (time range), the USB format
// question naming the stick and the box of its result, the box telling
// that the target became another stick, starting and stopping a backup
// and the box of its end, and the way back to the search list. The
// workers draw their progress through the hooks installed here, under
// SetupMenuMutex, only while this page is shown. The main view and the panel are sub-pages of
// the page engine, drawn by their own functions. Entered by the menu
// thread only.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "base/key_code.h"
#include "common/pthread_signal.h"
#include "platform/clock.h"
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
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kBoxX = 160, kBoxY = 145, kWarnX = 200, kWarnY = 200;
constexpr int kListX = 210, kListRowY = 18, kListY = 96;
constexpr int kEditY = 37, kEditPitch = 39;
constexpr int kTimeMax = 8;
constexpr int kPanelSlot = SETUP_BACKUP + 1;

std::atomic<int> g_page_shown{0};  // the page is current: the workers may draw
int g_format_slot = -1;            // slot of the stick the open format question names; -1 no question open
char g_stick_rows[DISKM_USB_SLOTS][MENU_TEXT_SIZE];  // the device list's stick rows as last offered
int g_row_slots[DISKM_USB_SLOTS];  // their slots
int g_stick_row_count = 0;         // stick rows offered (0: the plain "USB disk" row)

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
void BoxText(sp_setup_object *pso, int x, int y, const char *text) {
  Setup_CloseAllWidgets();
  g_format_slot = -1;  // any box ends the question
  SetupWidgetXY[0] = x;
  SetupWidgetXY[1] = y;
  Setup_OpenWidget(pso, MSGBOX_OK_WIDGET, x, y, 0, nullptr, text);
  Show();
}
void Box(sp_setup_object *pso, int x, int y, int text) { BoxText(pso, x, y, Language_Text(text)); }

// The target stick's name ("USB disk back 1 1024MB").
std::string TargetName() {
  char name[MENU_TEXT_SIZE];
  Backup_StickName(gBackup.usbarray[gBackup.currentusb], name, sizeof name);
  return name;
}
int TargetSlot() { return gBackup.devicenum ? Diskm_UsbSlotOf(gBackup.usbarray[gBackup.currentusb]) : -1; }

// The target became another stick since the user last saw it named: a box
// says which one it is now (nothing is started or formatted on it first).
bool TellTargetChange(sp_setup_object *pso) {
  if (!Backup_TakeTargetChange()) return false;
  std::printf("backup page: the target is now %s\n", gBackup.usbarray[gBackup.currentusb].MountPath);
  BoxText(pso, kBoxX, kBoxY, (std::string(Language_Text(kTextTargetNow)) + " " + TargetName()).c_str());
  return true;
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

bool RangeMode(const sp_setup_object *) { return Mode() == BACKUP_MODE_RANGE; }
bool FilesMode(const sp_setup_object *) { return Mode() == BACKUP_MODE_FILES; }
bool RangeWithDisk(const sp_setup_object *pso) { return RangeMode(pso) && Backup_InternalDiskPresent(); }
// A file list chooses between the sticks and the CD; a time range between sticks.
bool DeviceChoice(const sp_setup_object *pso) {
  return FilesMode(pso) || (gBackup.backupDevice == BACKUP_DEVICE_USB && gBackup.devicenum > 1);
}

// The ring: the fields of the mode, format, start and exit (a file list
// has only the device of its fields).
bool NotInRing(const sp_setup_object *, int c) {
  if (c == 0) return true;
  if (c >= BACKUP_ITEM_CAPACITY && c < BACKUP_ITEM_FORMAT) return true;
  return Mode() != BACKUP_MODE_RANGE && c > BACKUP_ITEM_DEVICE && c < BACKUP_ITEM_FORMAT;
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
  if (gBackup.backupDevice == BACKUP_DEVICE_USB && TellTargetChange(pso)) return;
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

// ---- the channel panel's rows ---------------------------------------------------

void MarkChannel(sp_setup_object *pso, int k) {
  int *marks = gBackup.ChannelMarks;
  marks[k] = !marks[k];
  if (!marks[k]) marks[RECORD_CHANNELS] = 0;
  int all = 1;
  for (int c = 0; c < VideoInNum(); c++) all &= marks[c] != 0;
  if (all) {
    marks[RECORD_CHANNELS] = 1;
    std::snprintf(pbackup_menu[BACKUP_ITEM_ALL].menu_value, MENU_TEXT_SIZE, "1");
  }
  (void)OSD_UpdateBackupChannelSelect(pso, marks[k]);
  Show();
}

void MarkAll(sp_setup_object *pso, int) {
  int *marks = gBackup.ChannelMarks;
  marks[RECORD_CHANNELS] = !marks[RECORD_CHANNELS];
  for (int c = 0; c < RECORD_CHANNELS; c++) marks[c] = marks[RECORD_CHANNELS];
  (void)OSD_UpdateBackupChannelSelect(pso, marks[RECORD_CHANNELS]);
  Show();
}

void TakeChannels(sp_setup_object *pso, int) {
  const int *marks = gBackup.ChannelMarks;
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
  ClosePanel(pso);
}

void ClosePanelAct(sp_setup_object *pso, int) { ClosePanel(pso); }

// Channels the board does not have are passed over.
bool AbsentChannel(const sp_setup_object *, int c) { return c < BACKUP_PANEL_ALL && c >= VideoInNum(); }

// ---- the main view's rows -------------------------------------------------------

// The lists open under their row, the keypad under the time's row.
void Place(sp_setup_object *, int c, int *x, int *y) {
  const bool time = c == BACKUP_ITEM_START_TIME || c == BACKUP_ITEM_END_TIME;
  *x = MenuStartX + kListX;
  *y = MenuStartY + (time ? kEditPitch * c + kEditY : kListRowY * c + kListY);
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

// A typed time is a time of day inside the record file's span.
bool AcceptTime(sp_setup_object *pso, int c, const char *typed) {
  if (!typed[0]) return true;
  if (JudgeTime(typed) > 0) {
    Box(pso, kWarnX, kWarnY, kTextBadTime);
    return false;
  }
  const int typed_s = UserSetTime.tm_hour * 3600 + UserSetTime.tm_min * 60 + UserSetTime.tm_sec;
  if (Mode() == BACKUP_MODE_RANGE && ((c == BACKUP_ITEM_START_TIME && typed_s < SecondsOfDay(gBackup.RangeFirstTime)) ||
                                      (c == BACKUP_ITEM_END_TIME && typed_s > SecondsOfDay(gBackup.FileEndTime)))) {
    Box(pso, kWarnX, kWarnY, kTextOutsideRecordFile);
    return false;
  }
  return true;
}

void StoreTime(sp_setup_object *, int c, int, const char *typed) {
  if (!typed[0]) return;
  const time_t base = c == BACKUP_ITEM_START_TIME ? gBackup.BackupStartTime : gBackup.BackupEndTime;
  (void)Backup_SearchFile(c, OnDateOf(base));
}

// The device list: each listed stick by its name (or the plain USB row
// with none), then the CD for a file list.
int DeviceRows(const sp_setup_object *, const char **rows, int max) {
  DiskState sticks[DISKM_USB_SLOTS]{};
  g_stick_row_count = Diskm_GetUsbDiskInfo(sticks);
  for (int i = 0; i < g_stick_row_count; i++) {
    Backup_StickName(sticks[i], g_stick_rows[i], sizeof g_stick_rows[i]);
    g_row_slots[i] = Diskm_UsbSlotOf(sticks[i]);
  }
  int k = 0;
  for (int i = 0; i < g_stick_row_count && k < max; i++) rows[k++] = g_stick_rows[i];
  if (g_stick_row_count == 0 && k < max) rows[k++] = Language_Text(kTextDeviceUsb);
  if (Mode() == BACKUP_MODE_FILES && k < max) rows[k++] = Language_Text(kTextDeviceCd);
  return k;
}

void StoreDevice(sp_setup_object *, int, int choice, const char *) {
  const int sticks = g_stick_row_count ? g_stick_row_count : 1;
  if (choice >= sticks) {
    gBackup.backupDevice = BACKUP_DEVICE_CD;
    (void)Backup_diskupdate(0);
  } else if (g_stick_row_count) {
    // Chosen by the user (named in the field): no change to tell, unless
    // that stick went meanwhile.
    if (Backup_ChooseStick(g_row_slots[choice])) (void)Backup_TakeTargetChange();
  } else {
    gBackup.backupDevice = BACKUP_DEVICE_USB;
    (void)Backup_diskupdate(0);
  }
  std::printf("backupDevice = %d target %s\n", gBackup.backupDevice, gBackup.usbarray[gBackup.currentusb].MountPath);
}

void StoreForm(sp_setup_object *, int, int choice, const char *) {
  gBackup.backupfileformat = (uint8_t)((choice & 1) + 1);
  std::printf("backupfileformat = %d\n", gBackup.backupfileformat);
  OSD_UpdateBackupField(BACKUP_ITEM_FORM, Language_Text(kTextFormExe + (gBackup.backupfileformat - 1)));
  (void)Backup_CalculateSize();
  (void)Backup_SizeText();
}

void ChannelsAct(sp_setup_object *pso, int) {
  if (Mode() == BACKUP_MODE_RANGE) OpenPanel(pso);
}

// The question names the stick it would erase: its port and size.
void AskFormat(sp_setup_object *pso, int) {
  std::printf("we will format u-disk\n");
  (void)Backup_diskupdate(0);
  if (!gBackup.devicenum || gBackup.backupDevice != BACKUP_DEVICE_USB) return Box(pso, kBoxX, kBoxY, kTextNoUsbDisk);
  if (TellTargetChange(pso)) return;
  Setup_CloseAllWidgets();
  g_format_slot = TargetSlot();
  const std::string ask = std::string(Language_Text(kTextAskFormatStick)) + " " + TargetName() + "?";
  Setup_OpenWidget(pso, MSGBOX_WIDGET, kBoxX, kBoxY, 0, nullptr, ask.c_str());
  Show();
}

// The question answered yes: the stick it named is formatted behind the
// wait notice, unless it is no longer the target (then the page says which
// stick is). The disk manager's notice ends the wait with the result.
void Format(sp_setup_object *pso) {
  const int slot = g_format_slot;
  g_format_slot = -1;
  (void)Backup_diskupdate(0);
  if (TellTargetChange(pso)) return;
  if (!gBackup.devicenum || TargetSlot() != slot) return Box(pso, kBoxX, kBoxY, kTextNoUsbDisk);
  gBackup.UsbFormatting = 1;
  (void)OSD_ShowNoticeBox(Language_Text(kTextFormatting));
  Show();
  if (!Backup_FormatUsbDisk()) {
    gBackup.UsbFormatting = 0;
    RedrawAll(pso);
    Box(pso, kBoxX, kBoxY, kTextFormatFailed);
  }
}

void StartAct(sp_setup_object *pso, int) { StartBackup(pso); }
void LeaveAct(sp_setup_object *pso, int) { Leave(pso); }

// The boxes of the page: the running backup's box answered stops it, the
// format question confirmed formats the stick, a dismissed box redraws.
bool MainWidget(sp_setup_object *pso, uint16_t key, uint16_t) {
  const int c = Cursor(pso);
  switch (key) {
    case KEY_WIDGET_CLOSED:
      g_format_slot = -1;  // the question answered no (or another widget closed)
      if (c != BACKUP_ITEM_START) return false;
      (void)Backup_Stop();
      RedrawAll(pso);
      return true;
    case KEY_WIDGET_OK:
      if (c == BACKUP_ITEM_FORMAT && g_format_slot >= 0) {
        Format(pso);
        return true;
      }
      if (c == BACKUP_ITEM_START) (void)Backup_Stop();
      RedrawAll(pso);
      return true;
    case KEY_WIDGET_DISMISS:
      g_format_slot = -1;
      RedrawAll(pso);
      return true;
    default:
      return false;
  }
}

bool MainKey(sp_setup_object *pso, uint16_t key) {
  if (key != KEY_PLAY) return false;
  RedrawAll(pso);
  return true;
}

// While a stick is formatted the mouse does nothing.
bool Formatting(sp_setup_object *, uint16_t &, int, int) { return gBackup.UsbFormatting != 0; }

int DrawMain(int *last, int c) { return OSD_DrawBackup(last, c, Mode()); }

constexpr PageOptions kDevices{.rows = DeviceRows};
constexpr PageOptions kForms{.first_text = kTextFormExe, .count = 2};

constexpr PageRow kMainRows[BACKUP_ITEM_EXIT + 1] = {
    {},
    {.kind = ROW_OPTION, .item = BACKUP_ITEM_DEVICE, .options = &kDevices, .store = StoreDevice, .offered = DeviceChoice},
    {},
    {.kind = ROW_NUMBER, .item = BACKUP_ITEM_START_TIME, .edit_type = EDIT_TYPE_TIME, .max_len = kTimeMax,
     .store = StoreTime, .accept = AcceptTime, .offered = RangeWithDisk},
    {},
    {.kind = ROW_NUMBER, .item = BACKUP_ITEM_END_TIME, .edit_type = EDIT_TYPE_TIME, .max_len = kTimeMax,
     .store = StoreTime, .accept = AcceptTime, .offered = RangeWithDisk},
    {.kind = ROW_BUTTON, .item = BACKUP_ITEM_CHANNELS, .act = ChannelsAct},
    {.kind = ROW_OPTION, .item = BACKUP_ITEM_FORM, .options = &kForms, .store = StoreForm, .offered = RangeMode},
    {},
    {},
    {},
    {},
    {},
    {.kind = ROW_BUTTON, .item = BACKUP_ITEM_FORMAT, .act = AskFormat},
    {.kind = ROW_BUTTON, .item = BACKUP_ITEM_START, .act = StartAct},
    {.kind = ROW_BUTTON, .item = BACKUP_ITEM_EXIT, .act = LeaveAct},
};

constexpr std::array<PageRow, BACKUP_PANEL_POSITIONS> kPanelRows = [] {
  auto r = Page_RowsOf<BACKUP_PANEL_POSITIONS>(ROW_LIST, MarkChannel);
  r[BACKUP_PANEL_ALL].act = MarkAll;
  r[BACKUP_PANEL_OK] = {.kind = ROW_BUTTON, .act = TakeChannels};
  r[BACKUP_PANEL_EXIT] = {.kind = ROW_BUTTON, .act = ClosePanelAct};
  return r;
}();

constexpr PageSub kSubs[] = {
    {.rows = kMainRows, .count = std::size(kMainRows), .slot = SETUP_BACKUP, .entry = BACKUP_ITEM_START,
     .flags = SUB_HOVER_DIRECT, .skip = NotInRing, .draw = DrawMain, .hit = OSD_HitTestBackup, .place = Place,
     .key = MainKey, .mouse = Formatting, .widget = MainWidget, .back = Leave},
    {.rows = kPanelRows.data(), .count = BACKUP_PANEL_POSITIONS, .slot = kPanelSlot, .entry = BACKUP_PANEL_EXIT,
     .flags = SUB_HOVER_DIRECT, .skip = AbsentChannel, .draw = OSD_DrawBackupChannel,
     .hit = OSD_HitTestBackupChannel, .mouse = Formatting, .back = ClosePanel},
};

void BackupEnded(sp_setup_object *pso) {
  // The worker reports its end as its last step: the stick list is the
  // page's to refresh.
  const int result = gBackup.LastResult.load();
  (void)Backup_CapacityText();
  Setup_CloseAllWidgets();
  pso->sub_state = 0;
  RedrawAll(pso);
  if (Mode() == BACKUP_MODE_FILES && gBackup.backupDevice == BACKUP_DEVICE_USB) (void)OSD_ShowBackupBar(Backup_BarShown());
  Box(pso, kBoxX, kBoxY, result == BACKUP_RESULT_DONE ? kTextBackupFinished : kTextBackupFailed);
  if (result != BACKUP_RESULT_DONE) (void)Backup_diskupdate(0);
}

}  // namespace

constinit const PageDesc kBackupPage{.id = SETUP_BACKUP, .table = &pbackup_menu, .subs = kSubs,
                                     .sub_count = std::size(kSubs), .leave = Leave};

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
  (void)Backup_Init(mode == BACKUP_MODE_RANGE ? req.start : 0, mode, mode == BACKUP_MODE_RANGE ? req.file : nullptr);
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
  if (pso->key_param == SETUP_KEY_NOTICE && pso->key == BACKUP_END) {
    BackupEnded(pso);
    return 1;
  }
  if (pso->key_param == SETUP_KEY_NOTICE && pso->key == LIVE_DISK_UPDATE) {
    // The sticks changed: the device, capacity and size fields follow at
    // once; under an open box (which keeps the keys) they show when it
    // closes and the page is drawn again. A format asked for ends only
    // with its own notice, in the box of its result; a target that became
    // another stick is told.
    const uint32_t kind = Diskm_NoticeKind(SetupNoticeValue);
    const bool format_end = kind == DISKM_NOTICE_FORMATTED || kind == DISKM_NOTICE_FORMAT_FAILED;
    (void)Backup_diskupdate(0);
    gBackup.DiskNotices.fetch_add(1);
    std::printf("backup page: disk list refreshed (notice %u)\n", (unsigned)SetupNoticeValue);
    if (format_end && gBackup.UsbFormatting) {
      gBackup.UsbFormatting = 0;
      RedrawAll(pso);
      Box(pso, kBoxX, kBoxY, kind == DISKM_NOTICE_FORMATTED ? kTextFormatDone : kTextFormatFailed);
      return 1;
    }
    if (gBackup.UsbFormatting || pso->widget_open) return 1;
    RedrawAll(pso);
    (void)TellTargetChange(pso);
    return 1;
  }
  return Setup_PageKey(pso, kBackupPage);
}
