// The key path's own account, for the board console ("input") and those who
// drive the recorder through it: what the board's devices were given (mouse
// packets, remote records, panel keys), what the input thread handled of
// them, what the main loop's and the menu thread's mailboxes were posted
// and are done with, and where a visit to the menus is. Entered by the
// console thread only; reads counters that the threads of the path keep.
#pragma once
#include <cstdint>
#include <string>

#include "platform/inputdev.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/program/pthread_input.h"

// One reading of the path, taken stage after stage from the devices to the
// menus, so that a later stage is read after the stage that feeds it.
struct InputPathCounts {
  InputDevSent sent;         // mouse packets and remote records given to the devices
  int panel_known;           // 0: the outside panel did not say what it sent
  uint64_t panel_keys_sent;  // panel key messages
  InputCounts handled;       // what the input thread did with them
  int mouse_button_down;     // a press not yet released
  int pending_clicks;        // clicks that may still become a double click
  int move_owed;             // a move kept by a full mailbox of the key path, not yet taken
  MailboxCounts main;        // the main loop's mailbox
  MailboxCounts setup;       // the menu thread's mailbox
  uint64_t forward_looks;    // Main_ForwardLooks
  int visit_threads;         // menu threads launched and not yet gone
  int visit_phase;           // SetupVisitPhase
  int marks_owed;            // the live view lacks its clock or alarm letters (Manager_LiveMarksOwed)
};
InputPathCounts InputPath_Read();
// 1 when everything the devices were given has been handled to its end: each
// record read and translated, no button held or click that may still pair,
// every message posted to the main loop and the menus done with (drawing
// included), none kept behind a full mailbox, no visit starting or
// leaving, and the live view whole (the clock and the alarm letters that
// a new layout or the end of a visit took away drawn again). Moves merged into a newer kept move count as handled once that
// one is.
int InputPath_Settled(const InputPathCounts &c);
// The reading as "name value" lines, the last one "settled 0|1".
std::string InputPath_Report(const InputPathCounts &c);
// Registers the console command "input".
void InputPath_RegisterConsole();
