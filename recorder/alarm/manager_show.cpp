// Live-view duties of the alarm manager: the automatic channel sequence of
// display 0 (the main output), stepped at the interval the Display section
// names. Runs in the alarm manager thread; the main loop keeps it apart from
// its own layout changes through MainState (only MAIN_IDLE steps).
#include "recorder/alarm/manager_show.h"

#include "common/dvrsetup.h"
#include "platform/language.h"
#include "recorder/core/main_live.h"
#include "recorder/core/state_thread.h"

std::atomic<time_t> MainRoundStart{-1};

namespace {
constexpr uint32_t kIntervalChoices = sizeof Setup_main_Change / sizeof Setup_main_Change[0];
}  // namespace

int Manager_MainRound() {
  StateThread *st = gp_state_thread;
  if (st->state_main.MainState.load() != MAIN_IDLE) return 0;
  if (st->state_sysmanage.MainSeqOn.load() != 1) {
    MainRoundStart.store(-1);
    return 1;
  }
  const time_t now = st->state_input.Time.load();
  uint32_t idx = gp_setup_param ? gp_setup_param->Display.MainInterval : 0;
  if (idx >= kIntervalChoices) idx = 0;  // a damaged index takes the shortest interval
  const uint32_t interval = Setup_main_Change[idx];
  if (MainRoundStart.load() == -1) {
    MainRoundStart.store(now);
    return 1;
  }
  if ((uint64_t)(now - MainRoundStart.load()) > interval) {
    MainRoundStart.store(-1);
    uint32_t idle = MAIN_IDLE;
    if (!st->state_main.MainState.compare_exchange_strong(idle, MAIN_STEP)) return 0;  // a key came first
    Main_StepChannel(1);
    // Back to live view unless a key moved the main state meanwhile.
    uint32_t step = MAIN_STEP;
    st->state_main.MainState.compare_exchange_strong(step, MAIN_IDLE);
  }
  return 1;
}
