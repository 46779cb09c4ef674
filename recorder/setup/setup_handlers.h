// Page handlers of the menu controller and their entries: one module per
// page (recorder/setup/setup_<page>.cpp), its row in kSetupPageModules. A
// handler takes one key of the visit's setup object and returns 1; an
// entry prepares the object, draws its page and shows it (x, y: where the
// visit started; most pages ignore it). Entered by the menu thread only.
#pragma once

struct sp_setup_object;

// Log query (page 27): the log key in live view, or the main menu.
int Setup_LogQuery(sp_setup_object *pso);
void Setup_EnterLogQuery(sp_setup_object *pso, int x, int y);

// Record search (page 78): the play key in live view, the short-cut list.
int Setup_RecordSearch(sp_setup_object *pso);
void Setup_EnterRecordSearch(sp_setup_object *pso, int x, int y);

// Playback control bar (page 81), current while a recording plays.
int PlayBack(sp_setup_object *pso);
// Starts playing the file in state_dec (PlayFile, SearchStartTime) from
// the search page: the playback layout, the bar with "x1", the decoder
// thread and, when watch is set, the idle watcher; origin is the search
// screen to come back to (SETUP_SEARCH form, SETUP_SEARCH_LIST list).
// When the decoder cannot be started everything is undone: the live
// layout and the search state come back and a message says so. 1 playing,
// 0 not.
int Setup_StartPlayback(sp_setup_object *pso, int origin, bool watch);
