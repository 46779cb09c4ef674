// Page handlers of the menu controller and their entries: one module per
// page (recorder/setup/setup_<page>.cpp), its row in kSetupPageModules. A
// handler takes one key of the visit's setup object and returns 1; an
// entry prepares the object, draws its page and shows it (x, y: where the
// visit started; most pages ignore it). A page described by rows exports
// its description instead (recorder/setup/setup_page.h): the page engine
// is its handler and entry. Entered by the menu thread only.
#pragma once
#include <string>

struct sp_setup_object;
struct PageDesc;

// Log query (page 27): the log key in live view, or the main menu.
extern const PageDesc kLogQueryPage;
void Setup_EnterLogQuery(sp_setup_object *pso, int x, int y);

// Record search (page 78): the play key in live view, the short-cut list.
extern const PageDesc kRecordSearchPage;
void Setup_EnterRecordSearch(sp_setup_object *pso, int x, int y);
// Back from the backup page to the search page's result list.
void Setup_ReturnToSearchList(sp_setup_object *pso);

// Record backup (page 33): entered from the search page with its request
// (SearchBackup, enter_sfile_backup_flag).
extern const PageDesc kBackupPage;
int Backup_PageProc(sp_setup_object *pso);
void Setup_EnterBackup(sp_setup_object *pso, int x, int y);

// Playback control bar (page 81), current while a recording plays.
extern const PageDesc kPlaybackPage;
int PlayBack(sp_setup_object *pso);
// Starts playing the file in state_dec (PlayFile, SearchStartTime) from
// the search page: the playback layout, the bar with "x1", the decoder
// thread and, when watch is set, the idle watcher; origin is the search
// screen to come back to (SETUP_SEARCH form, SETUP_SEARCH_LIST list).
// When the decoder cannot be started everything is undone: the live
// layout and the search state come back and a message says so. 1 playing,
// 0 not.
int Setup_StartPlayback(sp_setup_object *pso, int origin, bool watch);
// Back from playback: the live inputs on both outputs at the live frame
// rate, in the live layout (the second output's copied from the first).
// Called with the main state off playback, so the live overlay waits for
// the end of the visit.
void Setup_LivePicturesBack();

// Short-cut list (page 0): right click or menu key in live view.
extern const PageDesc kShortCutPage;
void Setup_EnterShortCut(sp_setup_object *pso, int x, int y);

// Main menu (page 1), opened from the short-cut list; the setup pages come
// back to it with Setup_ReturnToMainMenu (its cursor kept).
extern const PageDesc kMainMenuPage;
void Setup_EnterMainMenu(sp_setup_object *pso, int x, int y);
void Setup_ReturnToMainMenu(sp_setup_object *pso);

// Login (page 43): a visit in MAIN_LOGIN, or a locked short-cut entry.
extern const PageDesc kLoginPage;

// Intercom (page 42), from the short-cut list.
extern const PageDesc kIntercomPage;
int Setup_Intercom(sp_setup_object *pso);

// System information (page 68): MAIN_SYSINFO or the short-cut list.
extern const PageDesc kSysInfoPage;
void Setup_EnterSysInfo(sp_setup_object *pso, int x, int y);

// Display set-up (page 32), from the main menu.
extern const PageDesc kDisplayPage;

// Alarm set-up (page 8), from the main menu: its entry builds the page's
// working copy (a copy that cannot be had ends the visit with a notice);
// the handler keeps the main state of the motion area grid; the report
// adds the page's lines to the board console's "menu".
extern const PageDesc kEventPage;
void Setup_EnterEvent(sp_setup_object *pso, int x, int y);
int Setup_Event(sp_setup_object *pso);
std::string Setup_EventReport(const sp_setup_object *pso);

// Network set-up (page 9) with its tabs and sub-pages, from the main menu.
extern const PageDesc kNetworkPage;

// System set-up (page 16) with its tabs, from the main menu.
extern const PageDesc kSystemPage;

// User management (page 20) and its rights sub-pages, from the main menu.
extern const PageDesc kUserPage;
