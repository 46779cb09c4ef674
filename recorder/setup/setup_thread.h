// Menu controller thread pthread_setup and what its page handlers share:
// the page table func_id built from the page modules, the thread globals,
// the one menu mutex (recorder/core/menu_mutex.h), and the visit's status
// for the board console and the page harness. A page is a module: a handler (one call per key) and, for
// the pages a visit can start on, an entry that draws it first. Adding a
// page is adding its module and its row in kSetupPageModules.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/sys_status_info.h"
#include "recorder/core/menu_mutex.h"
#include "recorder/settings/setup_object.h"

// Handler of a page: one key of pso; result 1 = go on (anything else ends
// the visit without restoring the live view).
using SetupHandler = int (*)(sp_setup_object *pso);
// Entry of a page a visit starts on: prepares pso, draws the page and shows
// it; (x, y) is the start position (the mouse, or (160, 160)).
using SetupEnter = void (*)(sp_setup_object *pso, int x, int y);

struct PageDesc;

struct SetupPageModule {
  int id;                // page id, index of func_id
  const char *name;      // "SETUP_MAIN" ...
  SetupHandler handler;  // null: the page engine with the description below, or no module yet
  SetupEnter enter;      // null: the description's entry, or none (reached from another page)
  const PageDesc *page = nullptr;  // a page described by rows (recorder/setup/setup_page.h)
};

// One entry of func_id.
struct SetupPageSlot {
  SetupHandler func_ptr;
};

// The page modules of this build, one row per page id of func_id.
extern const SetupPageModule kSetupPageModules[];
extern const int kSetupPageModuleCount;
// The page table of the running visit (built when the thread starts).
extern SetupPageSlot func_id[SETUP_PAGE_IDS];

// Thread globals (menu thread; the harness and the console read them under
// SetupMenuMutex).
extern int SetupOsdFd;            // OSD layer descriptor taken at the start of a visit
extern int SetupMouseXY[2];       // mouse position copied by a handler at a mouse key
extern int SetupWidgetXY[2];      // where a handler opens a pop-up
extern int ShortCutShown;         // 1 while the short-cut list is on screen
extern int NoActionHanded;        // KEY_NOACTION handed once since the last other key
extern uint32_t SetupNoticeValue; // m_value of the thread's notice being handled (SETUP_KEY_NOTICE)
extern SYS_STATUS_INFO SetupSysStatus;  // snapshot shown by the system information page


constexpr int SETUP_NO_RIGHT_MS = 2000;   // the no-right notice stays this long
constexpr int SETUP_START_XY = 160;       // start position without a mouse position
constexpr int SETUP_REFUSAL_XY = 200;     // a page's refusal box, from the menu origin (x and y)

void *pthread_setup(void *);

// Handlers the controller itself provides.
int Setup_NoticeBox(sp_setup_object *pso);       // page 85: any accepting key ends the visit
int Setup_PageNotBuilt(sp_setup_object *pso);    // a page without a module: notice, then live view
int Setup_NoPage(sp_setup_object *pso);          // an id without a page: logs the key, does nothing
int Setup_EmptyPage17(sp_setup_object *pso);
int Setup_EmptyPage18(sp_setup_object *pso);
// The start-up notices: texts (ids) the first visit of the start shows one
// after the other on page 85 (an unformatted disk, a backup a power cut
// left unfinished). Added by the start before the menu thread runs; at most
// SETUP_START_NOTICES_MAX.
constexpr int SETUP_START_NOTICES_MAX = 4;
void Setup_AddStartNotice(int text);
int Setup_StartNoticeCount();
// Entry of page 85 at start-up: the first start-up notice (the
// unformatted-disk notice when none was added).
void Setup_EnterDiskNotice(sp_setup_object *pso, int x, int y);
// Opens the not-built notice over a cleared screen and makes page 85 current.
void Setup_EnterNotBuilt(sp_setup_object *pso, int page_id);
// The same notice with another text (a page that cannot open); live view
// comes back when it is acknowledged.
void Setup_EnterNotice(sp_setup_object *pso, const char *text);
// The module of a page id in the table the visit was built from; null when none.
const SetupPageModule *Setup_FindModule(int id);
// Enters a page through its module: its entry, or its description's.
void Setup_EnterModule(sp_setup_object *pso, const SetupPageModule &m, int x, int y);
// Enters page id through its module's entry. A page without one shows the
// not-built notice, whose acknowledgement returns to the main menu when
// back is SETUP_MAIN, else to live view.
void Setup_EnterPage(sp_setup_object *pso, int id, int back);
// The screens cleared: pages 0, 1, 2 of the OSD layer (CurOnShow ends at 2).
void Setup_ClearScreens();
// The common way back to live view: page 0, widgets closed, the short-cut
// list's pictures rebuilt for the next right click, exit_to_live.
void Setup_LeaveToLive(sp_setup_object *pso);

// Local right of the logged-in user (0 none): 'S' search, 'L' log, 'P' PTZ,
// 'C' system set-up, 'R' manual recording, 'B' backup. A CurUserID outside
// the user table has no rights.
int Setup_UserHasRight(char right);
// A right refused on a page: the one-button box with the no-right text over
// the page; the page takes its closing as a widget key.
void Setup_RefuseOnPage(sp_setup_object *pso, char right);
// The notice of a refused right (kTextNoRight) alone
// on cleared OSD pages, shown through the OSD layer fd. The caller keeps it
// Setup_NoRightMs() and then gives the screen back.
void Setup_ShowNoRight(int fd);
// How long the no-right notice stays (SETUP_NO_RIGHT_MS unless set). A
// notice being held ends when the time set since has passed: a harness
// holds it until it has looked at it, then lets it go with 0.
int Setup_NoRightMs();
void Setup_SetNoRightMs(int ms);
// Holds the no-right notice of a visit for Setup_NoRightMs(), or until an
// orderly stop.
void Setup_HoldNoRight();

// Where a visit of the menu thread is, from its start to live view back.
enum SetupVisitPhase {
  VISIT_NONE = 0,      // no visit (or its thread is about to leave its body)
  VISIT_STARTING = 1,  // the thread runs, its first page is not drawn yet
  VISIT_READY = 2,     // the first page is drawn: keys are taken and handled
  VISIT_LEAVING = 3,   // a key (or a stop) ended the visit: live view is coming back
};

// Status of the menus for the board console and the page harness.
struct SetupStatus {
  int visiting;        // 1 while a visit runs
  int visits;          // visits started since the program started
  uint32_t keys;       // keys handed to page handlers in all visits
  int cur_id, cursor, last_item, sub_state, widget_open, widget_index;
  int item;            // the cursor of the sub-page shown (a described page), else cursor
  int list_row;        // the row (or cell) lit in the open option or channel list, -1 none
};
SetupStatus Setup_GetStatus();
// The SetupVisitPhase of the visit running (without the menu mutex: a
// handler that takes long does not hold up who asks). Any thread.
int Setup_VisitPhase();
// 1 when no visit is starting or leaving: no menu thread (threads as
// Thread_SetupRunning), or one whose first page is drawn (a refused right's
// notice, held for its time, is drawn too) and that takes keys.
int Setup_VisitSettled(int threads, int phase);
// The page table a visit is built from; a harness installs its own (a copy
// of kSetupPageModules with a sample page) before starting a visit. Null
// restores the built-in table.
void Setup_InstallPageModules(const SetupPageModule *modules, int count);
// The table a visit builds func_id from (the installed one or the built-in).
const SetupPageModule *Setup_ActiveModules(int *count);
// Board console command "menu" (registered by start-up).
void Setup_RegisterConsole();
