// System set-up page (page 16) on the page engine: the base tab (date
// format, time zone, date, time, device number, key tone; save id 37), the
// advanced tab (language, video standard, auto lock; save id 38), the disk
// tab (disks chosen and formatted) and the maintenance tab (firmware
// update from a USB stick, log deletion, factory settings) under a tab
// strip. A typed date or time that passes its check sets the board clock
// at once, without a save; a refused one says why and changes nothing.
// Every tab shown reloads the working copy from the saved System section.
// The long operations run behind the button-less wait box; those that end
// in a restart ask the main loop for it. Entered by the menu thread only.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "common/dvrsetup.h"
#include "common/settings_table.h"
#include "common/sys_status_info.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "platform/clock.h"
#include "recorder/core/net_outbox.h"
#include "recorder/core/power_request.h"
#include "recorder/settings/setup_change.h"
#include "recorder/settings/setup_default.h"
#include "recorder/settings/setup_exchange.h"
#include "recorder/settings/service/setup_update.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/menus/judge_time.h"
#include "recorder/menus/osd_network.h"
#include "recorder/menus/osd_system.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_param.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

enum SysSub : int16_t { SYS_BASE = 0, SYS_ADVANCED, SYS_DISK, SYS_MAINTAIN, SYS_SUBS };
constexpr int16_t kBaseItem = 11, kAdvancedItem = 22, kDiskItem = 33, kMaintainItem = 44;  // tabs; rows follow
constexpr int16_t kSlotTab = SETUP_SYSTEM, kSlotBase = 64, kSlotAdvanced = 65, kSlotDisk = 66, kSlotMaintain = 67;
// The base tab's captions start where a form page's do: "Device number" fits before its box.
constexpr int16_t kBoxX = 210, kRowY = 84, kPitch = 36, kBaseCaptionX = PAGE_CAPTION_X, kAdvancedCaptionX = 62;
constexpr int16_t kCaptionDy = 5;
constexpr int16_t kRuleBottom = 470;
constexpr int kDateDigits = 10, kTimeDigits = 8, kDeviceDigits = 3;
constexpr int16_t kDiskRowY = 160, kDiskCheckX = 560, kDiskLabelX = 60, kDiskCapacityX = 150;
constexpr int16_t kMaintainRowY = 160, kMaintainFactoryY = 246, kMaintainLabelX = 30, kChoiceW = PAGE_BOX_WIDTH,
                kMaintainOkX = kBoxX + kChoiceW + 8;

constexpr uint16_t At(size_t sys_offset) { return (uint16_t)(offsetof(sp_setup_object, SysCopy) + sys_offset); }
constexpr PagePlace Box(int k, int16_t caption_x) {
  return PagePlace{kBoxX, (int16_t)(kRowY + kPitch * k), PAGE_BOX_WIDTH, PAGE_BOX_HEIGHT, caption_x,
                   (int16_t)(kRowY + kPitch * k + kCaptionDy)};
}

extern const PageSub kSubs[SYS_SUBS];
const PageDesc &Page();
MENU_ITEM &It(int item) { return system_setup_menu[item]; }

// ---- values -------------------------------------------------------------------

int DateEditType(int format) {
  return format == 0 ? EDIT_TYPE_DATE_YMD : format == 1 ? EDIT_TYPE_DATE_DMY : EDIT_TYPE_DATE_MDY;
}

// The board clock now, in local time (read from the clock itself: a time
// just set shows at once).
void ClockNow(struct tm *out) {
  const time_t now = Clock_WallNow();
  localtime_r(&now, out);
}

// The recorder's clock in the working copy's date format.
void ShowClock(const sp_setup_object *pso) {
  struct tm now{};
  ClockNow(&now);
  const int y = now.tm_year + 1900, mo = now.tm_mon + 1, d = now.tm_mday;
  char *date = It(kBaseItem + 3).menu_value;
  switch (pso->SysCopy.DateFormat) {
    case 0: std::snprintf(date, MENU_TEXT_SIZE, "%04d/%02d/%02d", y, mo, d); break;
    case 1: std::snprintf(date, MENU_TEXT_SIZE, "%02d/%02d/%04d", d, mo, y); break;
    default: std::snprintf(date, MENU_TEXT_SIZE, "%02d/%02d/%04d", mo, d, y); break;
  }
  std::snprintf(It(kBaseItem + 4).menu_value, MENU_TEXT_SIZE, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
}

// The languages the recorder offers: the settings table's choices whose
// bit the text library sets, in the table's order.
int OfferedLanguages(const SettingChoice **out, int max) {
  int n = 0;
  for (int k = 0; k < kSettingLanguages.count && n < max; k++) {
    const SettingChoice *c = Settings_ListChoice(&kSettingLanguages, k);
    if (c->value >= 0 && c->value < 32 && ((Language_Bit_Value >> c->value) & 1u)) out[n++] = c;
  }
  return n;
}

// ---- disk and maintenance state of the visit ------------------------------------

constexpr int kDiskRows = 4;
int HDDSelectFlag[SYS_STATUS_DISKS];  // 1: internal disk i chosen for formatting
int g_log_kind = 0;                   // 0 the system log, 1 the event log
enum Pending : int { PENDING_NONE = 0, PENDING_FORMAT, PENDING_DELETE_LOG, PENDING_FACTORY, PENDING_UPDATE };
int g_pending = PENDING_NONE;         // what the open two-button box confirms
UpdatePlan g_update_plan;             // the update the box asks for (PENDING_UPDATE)
constexpr int kAskX = 160, kAskY = 145;  // the message boxes, relative to the menu area
constexpr int kNoticeMs = 2000;

int Disks() {
  const int n = gp_state_thread ? gp_state_thread->state_main.DevInfo.HddNum : 0;
  return n < kDiskRows ? n : kDiskRows;
}

// Disk rows: the capacity texts (labels of items 40-43) and the choices.
void FillDisks() {
  SYS_STATUS_INFO info{};
  (void)Setup_GetSysStatus(&info);
  for (int r = 0; r < kDiskRows; r++) {
    MENU_ITEM &cap = It(kDiskItem + 7 + r);
    std::memset(cap.menu_title, 0, sizeof cap.menu_title);
    if (r < Disks()) OSD_SysDiskText(info.Disk[r], cap.menu_title);
    std::memset(It(kDiskItem + 1 + r).menu_value, 0, MENU_TEXT_SIZE);
    It(kDiskItem + 1 + r).menu_value[0] = (char)(HDDSelectFlag[r] ? 1 : 0);
  }
}

void FillSub(sp_setup_object *pso, int s) {
  const PageSub &sub = kSubs[s];
  for (int k = 0; k < sub.count; k++) OSD_ShowRowValue(pso, system_setup_menu, sub.rows[k]);
  if (s == SYS_BASE) {
    ShowClock(pso);
  } else if (s == SYS_ADVANCED) {
    char text[MENU_TEXT_SIZE];
    std::snprintf(It(kAdvancedItem + 1).menu_value, MENU_TEXT_SIZE, "%s",
                  OSD_SettingText(&kSettingLanguages, pso->SysCopy.Language, text));
  } else if (s == SYS_DISK) {
    FillDisks();
  } else {
    std::snprintf(It(kMaintainItem + 3).menu_value, MENU_TEXT_SIZE, "%s", Language_Text(kTextSystemLog + g_log_kind));
  }
}

// ---- rows' own steps --------------------------------------------------------------

void Refuse(sp_setup_object *pso, int text) {
  Setup_PageShowSub(pso, Page(), pso->sub_state, pso->cur_loc[kSubs[pso->sub_state].slot]);
  Setup_ShowMessage(pso, kSubs[0].message_x, kSubs[0].message_y, Language_Text(text));
}

// The date's edit box takes the form of the date format, with the shown
// date, over the date's own box (the keypad under it), as every edit box.
void OpenDate(sp_setup_object *pso, int) {
  MENU_ITEM &m = It(kBaseItem + 3);
  WinWidget[EDIT_WIDGET].type = (uint8_t)DateEditType(pso->SysCopy.DateFormat);
  WinWidget[EDIT_WIDGET].max_len = kDateDigits;
  SetupWidgetXY[0] = m.left[MENU_RECT_VALUE];
  SetupWidgetXY[1] = m.top[MENU_RECT_VALUE];
  Setup_OpenWidget(pso, EDIT_WIDGET, SetupWidgetXY[0], SetupWidgetXY[1], KEYPAD_WIDGET, nullptr, m.menu_value);
}

// A date or time taken moves the board clock at once; what the clock does
// not take (a date it cannot keep) is refused as an invalid date and
// changes nothing.
bool TakeClock(sp_setup_object *pso) {
  if (Setup_SetDateTime(UserSetTime)) return true;
  std::printf("%s:%d:clock not set\n", __func__, __LINE__);
  Refuse(pso, kTextBadDate);
  return false;
}

// A date or time box left as it opened (nothing typed) sets nothing: the
// text it shows was the clock's when it opened, and taking it would move
// the clock back by as long as the box stood open.
bool Untouched(const char *text) { return !text || !text[0] || !WinWidget[EDIT_WIDGET].edited; }

bool AcceptDate(sp_setup_object *pso, int, const char *text) {
  if (Untouched(text)) return true;
  ClockNow(&UserSetTime);
  if (JudgeDate(text, pso->SysCopy.DateFormat) == 0) return TakeClock(pso);
  Refuse(pso, kTextBadDate);
  return false;
}

bool AcceptTime(sp_setup_object *pso, int, const char *text) {
  if (Untouched(text)) return true;
  ClockNow(&UserSetTime);
  if (JudgeTime(text) == 0) return TakeClock(pso);
  Refuse(pso, kTextBadTime);
  return false;
}

// The date and time rows show the clock as it now is.
void ShowSetClock(sp_setup_object *pso, int, int, const char *) { ShowClock(pso); }

// The device number's entry opens empty (the edit box would type over the
// old number); a closed or cancelled widget shows the values again.
void ClearDeviceId(sp_setup_object *, int) { It(kBaseItem + 6).menu_value[0] = 0; }
bool Refill(sp_setup_object *pso, uint16_t, uint16_t) {
  FillSub(pso, pso->sub_state);
  return false;
}

// The number comes within the row's range (one above it is refused first).
void StoreDeviceId(sp_setup_object *pso, int, int, const char *text) {
  if (!text || !text[0]) return;
  pso->SysCopy.DeviceID = (uint16_t)std::strtoul(text, nullptr, 10);
  FillSub(pso, SYS_BASE);
}

void StoreDateFormat(sp_setup_object *pso, int, int choice, const char *) {
  const SettingChoice *c = Settings_ListChoice(&kSettingDateFormats, choice);
  if (c) pso->SysCopy.DateFormat = (uint8_t)c->value;
  FillSub(pso, SYS_BASE);
}

void StoreLanguage(sp_setup_object *pso, int, int choice, const char *) {
  const SettingChoice *offered[OPTION_ROWS_MAX];
  const int n = OfferedLanguages(offered, OPTION_ROWS_MAX);
  if (n > 0) pso->SysCopy.Language = (uint8_t)offered[choice >= 0 && choice < n ? choice : 0]->value;
  FillSub(pso, SYS_ADVANCED);
}

int Languages(const sp_setup_object *, const char **rows, int max) {
  static char texts[OPTION_ROWS_MAX][MENU_TEXT_SIZE];
  const SettingChoice *offered[OPTION_ROWS_MAX];
  const int n = OfferedLanguages(offered, max < OPTION_ROWS_MAX ? max : OPTION_ROWS_MAX);
  for (int k = 0; k < n; k++) rows[k] = OSD_ChoiceText(kSettingLanguages, *offered[k], texts[k]);
  return n;
}

// ---- disk tab ---------------------------------------------------------------------

void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }

void Notice(int text, int ms) {
  (void)OSD_ShowNoticeBox(Language_Text(text));
  Show();
  Clock_SleepMs(ms);
}

void AskText(sp_setup_object *pso, int pending, const char *text) {
  g_pending = pending;
  Setup_CloseAllWidgets();
  SetupWidgetXY[0] = kAskX;
  SetupWidgetXY[1] = kAskY;
  Setup_OpenWidget(pso, MSGBOX_WIDGET, kAskX, kAskY, 0, nullptr, text);
  Show();
}

void Ask(sp_setup_object *pso, int pending, int text) { AskText(pso, pending, Language_Text(text)); }

void ClearChoices() {
  for (int &f : HDDSelectFlag) f = 0;
  g_pending = PENDING_NONE;
}

// A disk row turned: its choice follows its check box (an absent disk
// cannot be chosen).
void ChooseDisk(sp_setup_object *pso, int k) {
  if (k < 0 || k >= Disks()) return;
  HDDSelectFlag[k] = HDDSelectFlag[k] ? 0 : 1;
  FillSub(pso, SYS_DISK);
}

bool SkipAbsentDisk(const sp_setup_object *, int k) { return k < kDiskRows && k >= Disks(); }

void AskFormat(sp_setup_object *pso, int) {
  SYS_STATUS_INFO info{};
  (void)Setup_GetSysStatus(&info);
  bool present = false;
  for (int r = 0; r < Disks(); r++) present = present || (HDDSelectFlag[r] && info.Disk[r].Status != DS_NODISK);
  if (!present) {
    ClearChoices();
    Setup_PageShowSub(pso, Page(), SYS_DISK, pso->cur_loc[kSlotDisk]);
    Setup_ShowMessage(pso, kAskX, kAskY, Language_Text(kTextNoDisk));
    return;
  }
  Ask(pso, PENDING_FORMAT, kTextAskFormat);
}

// The chosen disks formatted behind the wait box; success ends in the
// restart of the unit, a failure has started again what was stopped for it
// and says so.
void Format(sp_setup_object *pso) {
  (void)OSD_ShowNoticeBox(Language_Text(kTextFormatting));
  Show();
  int disks[SYS_STATUS_DISKS];
  for (int i = 0; i < SYS_STATUS_DISKS; i++) disks[i] = HDDSelectFlag[i];
  const int ok = Setup_Format(FORMAT_DISKS, disks);
  ClearChoices();
  Setup_PageShowSub(pso, Page(), SYS_DISK, pso->cur_loc[kSlotDisk]);
  if (!ok) Setup_ShowMessage(pso, kAskX, kAskY, Language_Text(kTextNoDisk));
}

// ---- maintenance tab --------------------------------------------------------------

void StoreLogKind(sp_setup_object *pso, int, int choice, const char *) {
  if (choice == 0 || choice == 1) g_log_kind = choice;
  FillSub(pso, SYS_MAINTAIN);
}

// The update found on the sticks is checked first; a refused one says why,
// otherwise the box names what it will replace and asks.
void AskUpdate(sp_setup_object *pso, int) {
  DiskState sticks[DISKM_USB_SLOTS]{};
  if (Diskm_GetUsbDiskInfo(sticks) == 0) {
    Setup_ShowMessage(pso, kAskX, kAskY, Language_Text(kTextNoUsbDisk));
    return;
  }
  if (!Setup_PlanUpdate(pso->SysCopy.UpgradeChoice, &g_update_plan)) {
    Setup_ShowMessage(pso, kAskX, kAskY, Setup_UpdateRefusal(g_update_plan).c_str());
    return;
  }
  const std::string ask = std::string(Language_Text(kTextUpdateReplace)) + " " + Setup_UpdateParts(g_update_plan) + "?";
  AskText(pso, PENDING_UPDATE, ask.c_str());
}

// The update the user said yes to, behind the wait box; a system update
// that succeeded ends in the restart that starts the new system.
void Update(sp_setup_object *pso) {
  const int type = g_update_plan.type;
  (void)OSD_ShowNoticeBox(Language_Text(kTextUpdating));
  Show();
  const int ok = Setup_RunUpdate(g_update_plan);
  const int cursor = pso->cur_loc[kSlotMaintain];
  Setup_PageShowSub(pso, Page(), SYS_MAINTAIN, cursor);
  if (ok && type == UPDATE_SYSTEM) {
    Notice(kTextRestart, kNoticeMs);
    OSD_FB_ClearAllPages();
    (void)Main_RequestPower("reset");
    return;
  }
  Setup_ShowMessage(pso, kAskX, kAskY, Language_Text(ok ? kTextUpdateDone : kTextUpdateFailed));
}

void AskDeleteLog(sp_setup_object *pso, int) { Ask(pso, PENDING_DELETE_LOG, kTextAskDeleteLog); }
void AskFactory(sp_setup_object *pso, int) { Ask(pso, PENDING_FACTORY, kTextAskFactoryReset); }

// The chosen log deleted and made again; the network modules stopped for it
// start again in either case (a failed deletion has done so itself, and
// the page says it failed in a box that stays until acknowledged).
void DeleteLog(sp_setup_object *pso) {
  (void)OSD_ShowNoticeBox(Language_Text(kTextPleaseWait));
  Show();
  const int ok = Setup_Format(g_log_kind == 0 ? FORMAT_SYSLOG : FORMAT_EVENTLOG, nullptr);
  if (ok) {
    if (Queue_StartNet() != 1) std::printf("%s:%d:network modules not started\n", __func__, __LINE__);
    Notice(kTextChanged, kNoticeMs);
  }
  Setup_PageShowSub(pso, Page(), SYS_MAINTAIN, pso->cur_loc[kSlotMaintain]);
  if (!ok) Setup_ShowMessage(pso, kAskX, kAskY, Language_Text(kTextLogDeleteFailed));
}

// Every section's factory file (the System section at user level, all or
// nothing across a power cut), the files read again, then the restart of
// the unit.
void Factory(sp_setup_object *pso) {
  (void)OSD_ShowNoticeBox(Language_Text(kTextPleaseWait));
  Show();
  if (Setup_FactoryReset() != 0) {
    Setup_PageShowSub(pso, Page(), SYS_MAINTAIN, pso->cur_loc[kSlotMaintain]);
    Setup_ShowMessage(pso, kAskX, kAskY, Language_Text(kTextOperationFailed));
    return;
  }
  (void)Setup_LoadAllParamFiles();
  Notice(kTextRestart, kNoticeMs);
  OSD_FB_ClearAllPages();
  (void)Main_RequestPower("reset");
}

// The two-button box: OK runs what it asked; a cancel forgets it.
bool Confirmed(sp_setup_object *pso, uint16_t key, uint16_t answer) {
  (void)Refill(pso, key, answer);
  const int pending = g_pending;
  if (pending == PENDING_NONE) return false;
  if (key == KEY_WIDGET_CLOSED || key == KEY_WIDGET_DISMISS || key == KEY_WIDGET_OUTSIDE) {
    ClearChoices();
    return false;
  }
  if (key != KEY_WIDGET_OK) return false;
  g_pending = PENDING_NONE;
  if (pending == PENDING_FORMAT) Format(pso);
  else if (pending == PENDING_UPDATE) Update(pso);
  else if (pending == PENDING_DELETE_LOG) DeleteLog(pso);
  else Factory(pso);
  return true;
}

// Apply: saved, then the page composed again (a new language's words).
void Apply(sp_setup_object *pso, int k) {
  Page_Apply(pso, k);
  if (!pso->widget_open) Setup_PageShowSub(pso, Page(), pso->sub_state, k);  // not over a failure's box
}

int TabHit(int x, int y) { return OSD_HitTestTabStrip(x, y, SYS_SUBS); }

// A tab shown: the sub-page composed with the strip (the sub-pages share
// the picture memory); another tab than the one shown takes the working
// copy again from the saved section (a redraw of the same tab, after a
// refused entry, keeps what was edited).
void Compose(sp_setup_object *pso, int s) {
  if (pso->cur_loc[kSlotTab] != s) {
    (void)Init_Para_Menu(pso, PARA_SYSTEM);
    // The update kind starts at the application each time the tab is shown
    // anew, and keeps the user's choice while it stays (a refused update,
    // a redraw).
    if (s == SYS_MAINTAIN) pso->SysCopy.UpgradeChoice = UPDATE_APP;
  }
  const PageSub &sub = kSubs[s];
  FillSub(pso, s);
  if (OSD_CreateDescribedPage(system_setup_menu, *sub.look, sub.rows, sub.count) != 0) return;
  // Rows of disks the board does not have show nothing (no caption, no box).
  for (int r = Disks(); s == SYS_DISK && r < kDiskRows; r++) {
    MENU_ITEM &row = It(kDiskItem + 1 + r);
    row.menu_title[0] = 0;
    row.image[MENU_IMAGE_NORMAL].u32Width = 0;
    row.image[MENU_IMAGE_FOCUS].u32Width = 0;
  }
  constexpr int16_t kTabItems[SYS_SUBS] = {kBaseItem, kAdvancedItem, kDiskItem, kMaintainItem};
  (void)OSD_ComposeTabStrip(system_setup_menu, 0, kTabItems, SYS_SUBS, s);
  if (s == SYS_DISK) (void)OSD_ComposeDiskHeadings(system_setup_menu, 0, kDiskItem + 1);
  pso->cur_loc[kSlotTab] = (int16_t)s;
}

// ---- the description ---------------------------------------------------------------

constexpr PageOptions kDateFormats{.setting = &kSettingDateFormats};
constexpr PageOptions kZones{.setting = &kSettingTimeZones};
constexpr PageOptions kOffOn{.setting = &kSettingOffOn};
constexpr PageOptions kLanguages{.rows = Languages};
constexpr PageOptions kStandards{.setting = &kSettingStandards};
constexpr PageOptions kAutoLocks{.setting = &kSettingAutoLock};

constexpr PageRow Button(int item, int j, PageAct act) {
  return PageRow{.kind = ROW_BUTTON, .item = (int16_t)item, .place = PAGE_FormButton(j, 3), .act = act};
}

constexpr PageRow kBaseRows[] = {
    {.kind = ROW_OPTION, .item = kBaseItem + 1, .place = Box(0, kBaseCaptionX),
     .field = {At(offsetof(SysMenuParam, DateFormat)), FIELD_U8}, .options = &kDateFormats, .store = StoreDateFormat},
    {.kind = ROW_OPTION, .item = kBaseItem + 2, .place = Box(1, kBaseCaptionX),
     .field = {At(offsetof(SysMenuParam, TimeZone)), FIELD_U16}, .options = &kZones},
    {.kind = ROW_LIST, .item = kBaseItem + 3, .place = Box(2, kBaseCaptionX), .act = OpenDate, .store = ShowSetClock,
     .accept = AcceptDate},
    {.kind = ROW_NUMBER, .item = kBaseItem + 4, .place = Box(3, kBaseCaptionX), .edit_type = EDIT_TYPE_TIME,
     .max_len = kTimeDigits, .store = ShowSetClock, .accept = AcceptTime},
    {.kind = ROW_NUMBER, .item = kBaseItem + 6, .place = Box(4, kBaseCaptionX),
     .field = {At(offsetof(SysMenuParam, DeviceID)), FIELD_U16}, .max_len = kDeviceDigits, .act = ClearDeviceId,
     .store = StoreDeviceId, .high = SETTING_DEVICE_ID_MAX},
    {.kind = ROW_OPTION, .item = kBaseItem + 7, .place = Box(5, kBaseCaptionX),
     .field = {At(offsetof(SysMenuParam, KeyTone)), FIELD_U8}, .options = &kOffOn},
    Button(kBaseItem + 8, 0, Apply),
    Button(kBaseItem + 9, 1, Page_Ok),
    Button(kBaseItem + 10, 2, Page_Exit),
};

constexpr PageRow kAdvancedRows[] = {
    {.kind = ROW_OPTION, .item = kAdvancedItem + 1, .place = Box(0, kAdvancedCaptionX), .options = &kLanguages,
     .store = StoreLanguage},
    {.kind = ROW_OPTION, .item = kAdvancedItem + 2, .place = Box(1, kAdvancedCaptionX),
     .field = {At(offsetof(SysMenuParam, VideoStandard)), FIELD_U8}, .options = &kStandards},
    {.kind = ROW_OPTION, .item = kAdvancedItem + 3, .place = Box(2, kAdvancedCaptionX),
     .field = {At(offsetof(SysMenuParam, AutoLock)), FIELD_U8}, .options = &kAutoLocks},
    Button(kAdvancedItem + 4, 0, Apply),
    Button(kAdvancedItem + 5, 1, Page_Ok),
    Button(kAdvancedItem + 6, 2, Page_Exit),
};

constexpr PageRow DiskRow(int r) {
  return PageRow{.kind = ROW_CHECK, .item = (int16_t)(kDiskItem + 1 + r),
                 .place = {kDiskCheckX, (int16_t)(kDiskRowY + kPitch * r), 0, 0, kDiskLabelX,
                           (int16_t)(kDiskRowY + kPitch * r)},
                 .act = ChooseDisk};
}
constexpr PageRow CapacityRow(int r) {
  return PageRow{.kind = ROW_LABEL, .item = (int16_t)(kDiskItem + 7 + r),
                 .place = {0, 0, 0, 0, kDiskCapacityX, (int16_t)(kDiskRowY + kPitch * r)}};
}
constexpr PageRow kDiskTabRows[] = {
    DiskRow(0), DiskRow(1), DiskRow(2), DiskRow(3),
    Button(kDiskItem + 5, 1, AskFormat),
    Button(kDiskItem + 6, 2, Page_Exit),
    CapacityRow(0), CapacityRow(1), CapacityRow(2), CapacityRow(3),
};

constexpr PageOptions kUpdateKinds{.first_text = kTextUpdateBoot, .count = 3};
constexpr PageOptions kLogKinds{.first_text = kTextSystemLog, .count = 2};
constexpr PageRow kMaintainRows[] = {
    {.kind = ROW_OPTION, .item = kMaintainItem + 1, .place = {kBoxX, kMaintainRowY, kChoiceW, PAGE_BOX_HEIGHT,
                                                             kMaintainLabelX, kMaintainRowY + kCaptionDy},
     .field = {At(offsetof(SysMenuParam, UpgradeChoice)), FIELD_U8}, .options = &kUpdateKinds},
    {.kind = ROW_BUTTON, .item = kMaintainItem + 2, .place = {kMaintainOkX, kMaintainRowY}, .act = AskUpdate},
    {.kind = ROW_OPTION, .item = kMaintainItem + 3, .place = {kBoxX, kMaintainRowY + kPitch, kChoiceW,
                                                             PAGE_BOX_HEIGHT, kMaintainLabelX,
                                                             kMaintainRowY + kPitch + kCaptionDy},
     .options = &kLogKinds, .store = StoreLogKind},
    {.kind = ROW_BUTTON, .item = kMaintainItem + 4, .place = {kMaintainOkX, kMaintainRowY + kPitch}, .act = AskDeleteLog},
    {.kind = ROW_BUTTON, .item = kMaintainItem + 5, .place = {kBoxX, kMaintainFactoryY}, .act = AskFactory},
    Button(kMaintainItem + 6, 2, Page_Exit),
    {.kind = ROW_LABEL, .item = kMaintainItem + 7, .place = {0, 0, 0, 0, kMaintainLabelX, kMaintainFactoryY + kCaptionDy}},
};

constexpr PageLook kLook{.rules = {PAGE_RULE_TOP_Y, kRuleBottom}, .background = OSD_IMG_PAGE_BG,
                         .button = OSD_IMG_BUTTON108, .button_focus = OSD_IMG_BUTTON108_FOCUS,
                         .box = OSD_IMG_EDIT_BOX, .rule = OSD_IMG_SEPARATOR};
constexpr PageTabs kTabs{.first = SYS_BASE, .count = SYS_SUBS, .hit = TabHit};

constexpr PageSub kSubs[SYS_SUBS] = {
    {.rows = kBaseRows, .count = std::size(kBaseRows), .slot = kSlotBase, .entry = std::size(kBaseRows) - 1,
     .save_id = SAVE_SYSTEM_BASE, .flags = SUB_CLEAR_ON_CLOSE, .look = &kLook, .tabs = &kTabs, .widget = Refill},
    {.rows = kAdvancedRows, .count = std::size(kAdvancedRows), .slot = kSlotAdvanced,
     .entry = std::size(kAdvancedRows) - 1, .save_id = SAVE_SYSTEM_ADVANCED, .flags = SUB_CLEAR_ON_CLOSE,
     .look = &kLook, .tabs = &kTabs, .widget = Refill},
    {.rows = kDiskTabRows, .count = std::size(kDiskTabRows), .slot = kSlotDisk, .entry = 5, .flags = SUB_CLEAR_ON_CLOSE,
     .look = &kLook, .tabs = &kTabs, .skip = SkipAbsentDisk, .widget = Confirmed},
    {.rows = kMaintainRows, .count = std::size(kMaintainRows), .slot = kSlotMaintain, .entry = 5,
     .flags = SUB_CLEAR_ON_CLOSE, .look = &kLook, .tabs = &kTabs, .widget = Confirmed},
};

const PageDesc &Page() { return kSystemPage; }

}  // namespace

constinit const PageDesc kSystemPage{.id = SETUP_SYSTEM, .table = &system_setup_menu, .subs = kSubs,
                                     .sub_count = std::size(kSubs), .para_id = PARA_SYSTEM, .compose = Compose};
