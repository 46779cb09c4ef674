// sp_setup_object: the menu thread's working record for one visit to the
// menus (current key, widget state, current page, cursor per page, working
// copies of the sections being edited), and the records of those working
// copies. Allocated zeroed when pthread_setup starts and freed when it ends;
// every page handler and page function receives it. Byte positions are
// pinned: pages address the copies by position. Only the menu thread reads
// or writes it (other threads report through mailbox PTHREAD_SETUP).
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/dvrsetup.h"
#include "recorder/playback/search_list.h"

constexpr int SETUP_PAGE_IDS = 89;    // page ids 0-88, cur_loc entries
constexpr int SETUP_LAST_NONE = 5000; // last_item: nothing drawn, the next draw is full

// Page ids (index into func_id and cur_loc).
enum SetupPageId : int {
  SETUP_SHORTCUT = 0,
  SETUP_MAIN = 1,
  SETUP_RECORD = 2,
  SETUP_CAMERA = 6,
  SETUP_COLOR = 7,
  SETUP_EVENT = 8,
  SETUP_NETWORK = 9,
  SETUP_SYSTEM = 16,
  SETUP_EMPTY17 = 17,   // no page makes it current
  SETUP_EMPTY18 = 18,
  SETUP_USER = 20,
  SETUP_LOG_QUERY = 27,
  SETUP_DISPLAY = 32,
  SETUP_BACKUP = 33,
  SETUP_INTERCOM = 42,
  SETUP_LOGIN = 43,
  SETUP_SYSINFO = 68,
  SETUP_SEARCH = 78,
  SETUP_PTZ = 80,
  SETUP_PLAYBACK = 81,
  SETUP_NOTICE = 85,
};

// cur_loc entries of the widgets and of the words kept among the cursors.
enum SetupCursorSlot : int {
  SETUP_LOG_SYSTEM = 28,         // log page: system form field
  SETUP_LOG_EVENT = 29,          // event form field
  SETUP_LOG_SYSTEM_RESULT = 30,  // system result code
  SETUP_LOG_EVENT_RESULT = 31,   // event result code
  SETUP_SEARCH_LIST = 79,        // record search list index 0-52 (the form's cursor is SETUP_SEARCH)
  SETUP_PLAY_CHANNEL = 82,       // playback channel panel 0-15 (the bar's cursor is SETUP_PLAYBACK)
  SETUP_PLAY_GROUP4 = 83,        // four-window groups 0-3
  SETUP_PLAY_GROUP9 = 84,        // nine-window groups 0-1
  SETUP_MSG_BOX = 69,        // two-button box: 0 OK, 1 Cancel
  SETUP_MSG_BOX_OK = 70,     // one-button box (always 0)
  SETUP_KEYPAD = 71,         // keypad key 0-11
  SETUP_KEYBOARD = 72,       // keyboard key 0-42
  SETUP_EDIT = 73,           // edit-box cell clicked
  SETUP_CHANNEL_LIST = 76,   // channel list cell
  SETUP_OPTION_LIST = 77,    // option list row 0-3
  SETUP_PAGE_LAST = 86,      // last-highlight word of the record and network pages
  SETUP_REQ_OUTPUT = 87,     // output requested on the display page
  SETUP_WIDGET_AUX = 88,     // edit box: its input widget (4, 6); lists: row or cell hovered last
};

// key_param values.
enum SetupKeyParam : uint16_t {
  SETUP_KEY_PANEL = 0,   // front panel or remote
  SETUP_KEY_MOUSE = 1,   // mouse event
  SETUP_KEY_WIDGET = 2,  // synthetic key made from a widget's answer
  SETUP_KEY_NOTICE = 3,  // a thread's notice: the key is its m_signal
};

// ---- Working copies --------------------------------------------------------

// One alarm input as the alarm page edits it (56 bytes).
struct SensorMenuParam {
  uint8_t CopyMark;             // 0  1 while the record came from a copy of another
  char SensorText[16];          // 1  the input's stored text, carried unchanged
  uint8_t SensorType;           // 17 0 / 1
  uint8_t SensorSpare;          // 18 section byte 29, carried
  uint8_t RecordChannel[17];    // 19 1 = record channel k+1; [16] all channels
  uint32_t ContinueTime;        // 36 hold-time option
  uint8_t MainChannel;          // 40 0 none, n channel n
  uint8_t SpotChannel;          // 41
  uint8_t PtzChannel;           // 42
  uint8_t PtzPresetBefore;      // 43
  uint8_t PtzPresetAfter;       // 44
  uint8_t AlarmOut[4];          // 45 1 = switch output k+1
  uint8_t Beep;                 // 49
  uint8_t reserved50[2];        // 50
  uint8_t Email;                // 52
  uint8_t reserved53[3];        // 53
};
static_assert(sizeof(SensorMenuParam) == 56);
static_assert(offsetof(SensorMenuParam, RecordChannel) == 19);
static_assert(offsetof(SensorMenuParam, ContinueTime) == 36);
static_assert(offsetof(SensorMenuParam, AlarmOut) == 45);
static_assert(offsetof(SensorMenuParam, Email) == 52);

constexpr int MENU_MOTION_ROWS = 18;
constexpr int MENU_MOTION_COLUMNS = 22;

// One channel's motion detection as the alarm page edits it (448 bytes).
struct MotionMenuParam {
  uint8_t CopyMark;             // 0
  uint8_t reserved1[3];         // 1
  int32_t AreaState;            // 4  area editor state
  int32_t AreaWidth;            // 8  22 x MotionCellWidth + 1
  int32_t AreaHeight;           // 12 MotionAreaRows x MotionCellHeight + 1
  uint8_t Sensitivity;          // 16 0 off, 1-9
  uint8_t Area[MENU_MOTION_ROWS][MENU_MOTION_COLUMNS];  // 17 1 = detect, row-major
  uint8_t RecordChannel[17];    // 413
  uint8_t reserved430[2];       // 430
  uint32_t ContinueTime;        // 432
  uint8_t MainChannel;          // 436
  uint8_t SpotChannel;          // 437
  uint8_t AlarmOut[4];          // 438
  uint8_t Beep;                 // 442
  uint8_t reserved443;          // 443
  uint8_t Email;                // 444
  uint8_t reserved445[3];       // 445
};
static_assert(sizeof(MotionMenuParam) == 448);
static_assert(offsetof(MotionMenuParam, Sensitivity) == 16);
static_assert(offsetof(MotionMenuParam, Area) == 17);
static_assert(offsetof(MotionMenuParam, RecordChannel) == 413);
static_assert(offsetof(MotionMenuParam, ContinueTime) == 432);
static_assert(offsetof(MotionMenuParam, AlarmOut) == 438);
static_assert(offsetof(MotionMenuParam, Email) == 444);

// Disk error, video loss, video cover, password error (12 bytes).
struct AlarmMenuParam {
  uint32_t ContinueTime;        // 0
  uint8_t AlarmOut[4];          // 4
  uint8_t Beep;                 // 8
  uint8_t Email;                // 9
  uint8_t reserved[2];          // 10
};
static_assert(sizeof(AlarmMenuParam) == 12);

enum AlarmMenuIndex : int { ALARM_MENU_DISK = 0, ALARM_MENU_VIDEOLOSS = 1, ALARM_MENU_COVER = 2, ALARM_MENU_PASSWORD = 3 };

// The alarm page's copy of the Event section (8616 bytes).
struct EventMenuParam {
  SensorMenuParam Sensor[17];   // 0    inputs 1-16, [16] all inputs
  MotionMenuParam Motion[17];   // 952  channels 1-16, [16] all channels
  AlarmMenuParam Alarm[4];      // 8568 AlarmMenuIndex
};
static_assert(sizeof(EventMenuParam) == 8616);
static_assert(offsetof(EventMenuParam, Motion) == 952);
static_assert(offsetof(EventMenuParam, Alarm) == 8568);

// One channel as the camera and colour pages edit it (48 bytes).
struct CameraMenuParam {
  uint8_t ChannelNo;            // 0  channel shown (text 134 + ChannelNo)
  char Name[26];                // 1  title, NUL-terminated, at most 16 characters kept
  uint8_t PtzProtocol;          // 27 0-11
  uint32_t BaudRate;            // 28 bit/s
  uint8_t reserved32[2];        // 32
  uint8_t PtzAddress;           // 34
  uint8_t reserved35;           // 35
  uint16_t Brightness;          // 36 stored brightness + 128
  uint16_t Contrast;            // 38
  uint16_t Saturation;          // 40
  uint16_t Hue;                 // 42 stored hue + 128
  uint8_t CopyTo;               // 44 copy target; 16 and above all channels
  uint8_t reserved45[3];        // 45
};
static_assert(sizeof(CameraMenuParam) == 48);
static_assert(offsetof(CameraMenuParam, BaudRate) == 28);
static_assert(offsetof(CameraMenuParam, PtzAddress) == 34);
static_assert(offsetof(CameraMenuParam, Brightness) == 36);
static_assert(offsetof(CameraMenuParam, Hue) == 42);
static_assert(offsetof(CameraMenuParam, CopyTo) == 44);

// One user as the user pages edit it (52 bytes).
struct UserMenuEntry {
  int32_t ValidUser;            // 0  1 = slot in use
  char UserName[8];             // 4  not terminated when 8 characters long
  char Password[8];             // 12
  uint8_t LocalSysSetup;        // 20 LocalAccess.SysSetup
  uint8_t LocalSearch;          // 21 LocalAccess.Search (low byte of the u32 right)
  uint8_t LocalRecord;          // 22
  uint8_t LocalLog;             // 23
  uint8_t LocalPTZ;             // 24
  uint8_t LocalBackup;          // 25
  uint8_t RemoteSetup;          // 26 RemoteAccess.Setup
  uint8_t RemotePlayback;       // 27 RemoteAccess.Playback (low byte)
  uint8_t RemoteLog;            // 28
  uint8_t RemotePTZ;            // 29
  uint8_t RemoteSysInfo;        // 30
  uint8_t reserved31;           // 31
  uint32_t RemoteLiveChannel;   // 32 RemoteAccess.Channel
  uint8_t MobileAccess;         // 36 RemoteAccess.Mobile
  uint8_t reserved37[15];       // 37 the user pages' own use
};
static_assert(sizeof(UserMenuEntry) == 52);
static_assert(offsetof(UserMenuEntry, LocalSysSetup) == 20);
static_assert(offsetof(UserMenuEntry, RemoteLiveChannel) == 32);
static_assert(offsetof(UserMenuEntry, MobileAccess) == 36);

// The System section as the system page edits it (72 bytes).
struct SysMenuParam {
  uint8_t DateFormat;           // 0  0 Y/M/D, 1 D/M/Y, 2 M/D/Y
  uint8_t reserved1;            // 1
  uint16_t TimeZone;            // 2  time-zone index (System TimeZone)
  char DateText[26];            // 4  date last typed on the base tab
  char TimeText[26];            // 30 time last typed
  uint8_t DstMode;              // 56 DaylightSaving, carried
  uint8_t reserved57;           // 57
  uint16_t DeviceID;            // 58 0-255 (the high byte cleared on entry)
  uint8_t KeyTone;              // 60
  uint8_t PasswdSwitch;         // 61
  uint8_t reserved62[2];        // 62
  uint8_t Language;             // 64
  uint8_t VideoStandard;        // 65
  uint8_t AutoLock;             // 66
  uint8_t reserved67;           // 67
  uint8_t UpgradeChoice;        // 68 maintenance tab
  uint8_t reserved69[3];        // 69
};
static_assert(sizeof(SysMenuParam) == 72);
static_assert(offsetof(SysMenuParam, TimeZone) == 2);
static_assert(offsetof(SysMenuParam, DateText) == 4);
static_assert(offsetof(SysMenuParam, TimeText) == 30);
static_assert(offsetof(SysMenuParam, DstMode) == 56);
static_assert(offsetof(SysMenuParam, DeviceID) == 58);
static_assert(offsetof(SysMenuParam, KeyTone) == 60);
static_assert(offsetof(SysMenuParam, Language) == 64);
static_assert(offsetof(SysMenuParam, AutoLock) == 66);
static_assert(offsetof(SysMenuParam, UpgradeChoice) == 68);

// ---- The setup object (14476 bytes) ---------------------------------------
struct sp_setup_object {
  uint16_t key;                 // 0     key being handled (KEY_CODE or a widget key)
  uint16_t key_param;           // 2     SetupKeyParam
  uint16_t widget_open;         // 4     1 while a pop-up widget owns the keys
  uint16_t widget_index;        // 6     WinWidget index of that widget
  int32_t last_item;            // 8     item highlighted last; SETUP_LAST_NONE
  int32_t cur_id;               // 12    current page id
  int16_t cur_loc[SETUP_PAGE_IDS];  // 16  cursor per page id, widget slots above
  int16_t prev_sub_state;       // 194   sub-state to go back to
  int16_t sub_state;            // 196   sub-page of the current page
  uint16_t sub_page;            // 198   tab of the record page, sub-page of the network page
  uint8_t reserved200[2];       // 200
  uint8_t plan_type;            // 202   record type painted by the schedule tab
  uint8_t check_state;          // 203   check box of the network e-mail and DDNS sub-pages
  uint16_t cur_ch;              // 204   channel being edited; VideoInNum = all
  uint16_t copy_ch;             // 206   copy target of the record page
  uint8_t reserved208[10];      // 208
  uint16_t log_page_step;       // 218   page step of the log results, 0 at opening
  uint8_t reserved220[76];      // 220
  RECORD_SETUP RecordCopy;      // 296   Record section working copy
  EventMenuParam EventCopy;     // 3428  alarm page copy
  DISPLAY_SETUP DisplayCopy;    // 12044 Display section working copy
  UserMenuEntry UserCopy[SETUP_USER_COUNT];          // 12056
  CameraMenuParam CameraCopy[SETUP_CHANNEL_ENTRIES]; // 12836
  SysMenuParam SysCopy;         // 13652
  SearchCondition SearchCopy;   // 13724
  uint8_t reserved13832[136];   // 13832
  NET_SETUP NetCopy;            // 13968 Net section working copy
  uint8_t reserved14404[6];     // 14404
  uint8_t exit_to_live;         // 14410 a handler ends the visit, live view redrawn
  uint8_t exit_after_playback;  // 14411 the search handler ends the visit, playback undone
  uint8_t search_origin;        // 14412 screen the playback bar returns to (78, 79)
  uint8_t enter_sfile_backup_flag;  // 14413 backup of one file of the search list
  uint8_t reserved14414[13];    // 14414
  uint8_t disp_changed;         // 14427 the display page's copy differs
  uint8_t reserved14428[24];    // 14428
  int32_t frame_limit;          // 14452 Setup_FrameLimit of the record page
  uint8_t AreaCustom[17];       // 14456 per motion record: 1 custom area
  uint8_t reserved14473;        // 14473
  uint8_t net_dirty;            // 14474 error bits of the network base tab
  uint8_t reserved14475;        // 14475
};
static_assert(sizeof(sp_setup_object) == 14476);
static_assert(offsetof(sp_setup_object, key_param) == 2);
static_assert(offsetof(sp_setup_object, widget_open) == 4);
static_assert(offsetof(sp_setup_object, widget_index) == 6);
static_assert(offsetof(sp_setup_object, last_item) == 8);
static_assert(offsetof(sp_setup_object, cur_id) == 12);
static_assert(offsetof(sp_setup_object, cur_loc) == 16);
static_assert(offsetof(sp_setup_object, prev_sub_state) == 194);
static_assert(offsetof(sp_setup_object, sub_state) == 196);
static_assert(offsetof(sp_setup_object, sub_page) == 198);
static_assert(offsetof(sp_setup_object, plan_type) == 202);
static_assert(offsetof(sp_setup_object, check_state) == 203);
static_assert(offsetof(sp_setup_object, cur_ch) == 204);
static_assert(offsetof(sp_setup_object, copy_ch) == 206);
static_assert(offsetof(sp_setup_object, log_page_step) == 218);
static_assert(offsetof(sp_setup_object, RecordCopy) == 296);
static_assert(offsetof(sp_setup_object, EventCopy) == 3428);
static_assert(offsetof(sp_setup_object, DisplayCopy) == 12044);
static_assert(offsetof(sp_setup_object, UserCopy) == 12056);
static_assert(offsetof(sp_setup_object, CameraCopy) == 12836);
static_assert(offsetof(sp_setup_object, SysCopy) == 13652);
static_assert(offsetof(sp_setup_object, SearchCopy) == 13724);
static_assert(offsetof(sp_setup_object, NetCopy) == 13968);
static_assert(offsetof(sp_setup_object, exit_to_live) == 14410);
static_assert(offsetof(sp_setup_object, exit_after_playback) == 14411);
static_assert(offsetof(sp_setup_object, search_origin) == 14412);
static_assert(offsetof(sp_setup_object, enter_sfile_backup_flag) == 14413);
static_assert(offsetof(sp_setup_object, disp_changed) == 14427);
static_assert(offsetof(sp_setup_object, frame_limit) == 14452);
static_assert(offsetof(sp_setup_object, AreaCustom) == 14456);
static_assert(offsetof(sp_setup_object, net_dirty) == 14474);
static_assert(std::is_trivially_copyable_v<sp_setup_object> && std::is_standard_layout_v<sp_setup_object>);

// The object of the running visit; null while no menu thread runs. Written
// only by pthread_setup (allocation and release).
extern sp_setup_object *gp_setup_object;
