// The key path's own account for the board console: the counts of the
// board's devices, of the input thread, of the main loop's and the menu
// thread's mailboxes and the phase of a visit, read stage after stage, and
// the judgement that everything given to the devices has been handled.
// Entered by the console thread only; never changes what it reads.
#include "recorder/program/input_path.h"

#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "platform/frontpanel.h"
#include "recorder/alarm/manager_show.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"
#include "recorder/program/input_keys.h"
#include "recorder/program/main_live.h"
#include "recorder/setup/setup_thread.h"

namespace {

const char *PhaseName(int phase) {
  switch (phase) {
    case VISIT_NONE: return "none";
    case VISIT_STARTING: return "starting";
    case VISIT_READY: return "ready";
    case VISIT_LEAVING: return "leaving";
    default: return "?";
  }
}

int CmdInput(const std::vector<std::string> &w, std::string &out) {
  if (w.size() != 1) {
    out = "usage: input";
    return 0;
  }
  // The console answers from the program's first step: before the run-time
  // state exists (a start, or the start after a reset) no key path is up.
  if (gp_state_thread == nullptr) {
    out = "starting 1\nsettled 0\n";
    return 1;
  }
  out = InputPath_Report(InputPath_Read());
  return 1;
}

}  // namespace

InputPathCounts InputPath_Read() {
  InputPathCounts c{};
  // What the devices were given, before what was done with it: a record
  // counted handled was counted sent before.
  c.sent = InputDev_GetSent();
  c.panel_known = FrontPanel_KeysSent(&c.panel_keys_sent);
  c.handled = Input_GetCounts();
  c.mouse_button_down = Input_MouseButtonDown();
  c.pending_clicks = Input_PendingClicks();
  c.move_owed = Input_MoveOwed() || Main_MoveOwed();
  // The input thread posts (or its mailbox keeps) a key before it counts
  // the record handled, the main loop forwards to the menus (or starts a
  // visit) before it is done. The owed moves are read before the counts
  // (a kept message is posted before it stops counting as kept).
  c.main = pthread_signal_counts(PTHREAD_MAIN);
  c.setup = pthread_signal_counts(PTHREAD_SETUP);
  c.forward_looks = Main_ForwardLooks();
  c.visit_threads = Thread_SetupRunning();
  c.visit_phase = Setup_VisitPhase();
  // After the visit: one that ended has redrawn the grid and given the
  // live view back before its phase says so.
  c.marks_owed = Manager_LiveMarksOwed() ? 1 : 0;
  return c;
}

int InputPath_Settled(const InputPathCounts &c) {
  const InputCounts &h = c.handled;
  const bool mouse = h.mouse_handled + h.mouse_lost == c.sent.mouse_packets && !c.mouse_button_down &&
                     c.pending_clicks == 0 && !c.move_owed;
  const bool ir = h.ir_handled + h.ir_lost == c.sent.ir_records;
  // An outside panel that did not answer cannot have keys on their way
  // that this process could wait for.
  const bool panel = !c.panel_known || h.panel_keys == c.panel_keys_sent;
  const bool mailboxes = c.main.done == c.main.posted && c.setup.done == c.setup.posted && c.main.kept == 0 &&
                         c.setup.kept == 0;
  return mouse && ir && panel && mailboxes && Setup_VisitSettled(c.visit_threads, c.visit_phase) && !c.marks_owed;
}

std::string InputPath_Report(const InputPathCounts &c) {
  using ull = unsigned long long;
  const InputCounts &h = c.handled;
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "mouse_sent %llu\nmouse_handled %llu\nmouse_lost %llu\nmouse_button %s\nclicks %d\nmove_owed %d\n"
                "ir_sent %llu\nir_handled %llu\nir_lost %llu\n"
                "panel_keys_sent %s\npanel_keys_handled %llu\n"
                "main_posted %llu\nmain_kept %u\nmain_dropped %llu\nmain_done %llu\n"
                "setup_posted %llu\nsetup_kept %u\nsetup_dropped %llu\nsetup_done %llu\nforward_looks %llu\n"
                "visit_threads %d\nvisit_phase %s\nlive_marks_owed %d\nsettled %d\n",
                (ull)c.sent.mouse_packets, (ull)h.mouse_handled, (ull)h.mouse_lost,
                c.mouse_button_down ? "down" : "up", c.pending_clicks, c.move_owed, (ull)c.sent.ir_records, (ull)h.ir_handled,
                (ull)h.ir_lost, c.panel_known ? std::to_string(c.panel_keys_sent).c_str() : "-", (ull)h.panel_keys,
                (ull)c.main.posted, c.main.kept, (ull)c.main.dropped, (ull)c.main.done, (ull)c.setup.posted,
                c.setup.kept, (ull)c.setup.dropped, (ull)c.setup.done, (ull)c.forward_looks, c.visit_threads, PhaseName(c.visit_phase),
                c.marks_owed, InputPath_Settled(c));
  return buf;
}

void InputPath_RegisterConsole() {
  Console_Register("input",
                   "the key path: records sent into the mouse, the remote and the panel and handled by the "
                   "input thread, the main loop's and the menus' mailboxes, the visit; settled 1 once all is handled",
                   CmdInput);
}
