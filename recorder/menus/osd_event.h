// Alarm set-up page (page id 8, table pevent_set_menu): five tabs (alarm
// inputs, motion, disk error, password error, video) and their check-list,
// link and e-mail sub-pages. Here: the page's working copy of the Event
// settings (pEventMenuParam) and its way into the setup object's copy, the
// value texts and check states written into the items, the pictures of the
// tabs and sub-pages composed from the rows the controller describes
// (recorder/setup/setup_event.cpp), their drawing and hit tests. The motion
// area grid is osd_motion_area.h. Entered by the menu thread only; the
// console thread reads the report under SetupMenuMutex.
#pragma once
#include <cstdint>
#include <string>

#include "recorder/menus/osd_page.h"
#include "recorder/settings/setup_object.h"

// Sub-states of the page (the setup object's sub_state); each has its own
// cursor slot of cur_loc and, but for the grid, a sub-page of 21 items.
enum EventSubState : int {
  EVENT_SENSOR = 0,          // alarm input tab
  EVENT_MOTION = 1,          // motion tab
  EVENT_DISK = 2,            // disk-error tab
  EVENT_PASSWORD = 3,        // password-error tab
  EVENT_VIDEO = 4,           // video loss and video cover tab
  EVENT_SENSOR_RECORD = 5,   // record channels of the input shown
  EVENT_MOTION_RECORD = 6,
  EVENT_SENSOR_OUT = 7,      // alarm outputs of the input shown
  EVENT_MOTION_OUT = 8,
  EVENT_SENSOR_PTZ = 9,      // linked PTZ camera and presets
  EVENT_SENSOR_POPUP = 10,   // main and spot monitor channels
  EVENT_MOTION_POPUP = 11,
  EVENT_DISK_OUT = 12,
  EVENT_PASSWORD_OUT = 13,
  EVENT_VIDEOLOSS_OUT = 14,
  EVENT_AREA = 15,           // the full-screen motion area grid
  EVENT_SENSOR_EMAIL = 16,
  EVENT_MOTION_EMAIL = 17,
  EVENT_COVER_OUT = 18,
  EVENT_SUB_STATES = 19,
};
constexpr int EVENT_TABS = 5;
constexpr int EVENT_ALL = 16;           // the all-inputs / all-channels record and copy target
constexpr int EVENT_CHANNELS = 16;      // record-channel check boxes before "all"
constexpr int EVENT_OUTPUTS = 4;        // alarm-output check boxes
// The item holding a sub-page's pictures and origin: item 0 of a tab (its
// label), the last item of the others (their item 0 is a row).
constexpr int EVENT_BASE_ITEM = 20;
constexpr int OSD_EventBaseItem(int subpage) { return subpage <= 5 ? 0 : EVENT_BASE_ITEM; }

// Where the page's rows stand (pixels from the page's origin).
constexpr int EVENT_ROW_Y = 84, EVENT_ROW_PITCH = 36, EVENT_CAPTION_X = 30, EVENT_GROUP_X = 62;
constexpr int EVENT_SIDE_X = 536, EVENT_SIDE_Y = 372;
constexpr int EVENT_CHECK_X = 102, EVENT_CHECK_PITCH = 30, EVENT_CHECK_Y = 202, EVENT_LABEL_DY = 36;
constexpr int EVENT_BODY_TOP = 84, EVENT_BODY_BOTTOM = 68;  // rows of a sub-page's body clear

// The page's working copy: built when the page opens, freed when it is
// left; null while the page is closed.
extern EventMenuParam *pEventMenuParam;
// The allocator of the working copy (a test makes it fail).
extern void *(*OSD_EventAllocate)(size_t bytes);

// Item i of sub-page s of the table; the sub-page of a sub-state (-1: the grid).
MENU_ITEM &OSD_EventItem(int subpage, int i);
int OSD_EventSubPage(int sub_state);

// Builds the working copy from the setup object's event copy (Init_Para_Menu
// filled it) and every value text. 0, -1 when the copy cannot be allocated
// (nothing else done).
[[nodiscard]] int OSD_InitEventSetupField(sp_setup_object *pso);
void OSD_ClearEventSetupField();
// The input and motion channel shown (0-16) and their copy targets.
int OSD_EventShown(int sub_state);
int OSD_EventCopyTarget(int sub_state);
void OSD_SetEventShown(int sub_state, int record);
void OSD_SetEventCopyTarget(int sub_state, int record);

// Every value text and check state of the page from the working copy.
void OSD_FillEventSetupFields(sp_setup_object *pso);
// The texts the values are shown with.
void OSD_EventRecordText(const uint8_t flags[17], char *out, size_t size);
void OSD_EventOutputText(const uint8_t flags[4], char *out, size_t size);

// The copy button: the record shown over the copy target (every other
// record for "all"), in the working copy and in the setup object's copy.
void OSD_CopyEventSetupRecord(sp_setup_object *pso, int sub_state);
// A full draw of a tab first takes back what its sub-pages left unsaved
// (for an input or channel only while its record is not a copy).
void OSD_RereadEventSetupTab(sp_setup_object *pso, int sub_state);

// The rows of one sub-state as the controller describes them.
struct EventSubRows {
  const PageRow *rows;
  int count;
  const PageLook *look;
};
// Loads the pictures, lays every sub-page out from its rows and composes the
// five tab frames and the sub-page bodies. 0, -1.
int OSD_TDE_CreateEventSetupSurface(const EventSubRows *subs, int count);
// Draws sub-state `sub` as the highlight-move protocol asks (*last 5000: whole).
int OSD_DrawEventSetupSub(const EventSubRows &rows, int sub, int *last, int cursor);
// The tab under a point (0-4) or -1.
int OSD_HitTestEventSetupTab(int x, int y);

// The page's lines of the board console's "menu" report.
std::string OSD_EventSetupReport(const sp_setup_object *pso);
