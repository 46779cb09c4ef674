// Power requests and the record stop (recorder/core/power_request.h).
#include "recorder/core/power_request.h"

#include <atomic>
#include <cstring>

#include "common/pthread_signal.h"
#include "base/vlog.h"
#include "platform/clock.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"

namespace {

// Two exchanges between threads run through atomics: Main_StopRecording polls until the record
// thread drops its flag or the deadline passes, and a power command waits in a single slot until
// the main loop takes it.
constexpr int kRecordStopPollMs = 10;  // record file close checks
// The pending power command: 0 none, 1 poweroff, 2 reset.
std::atomic<int> g_power_request{0};

}  // namespace

int Main_StopRecording(int timeout_ms) {
  StateThread *st = gp_state_thread;
  const int64_t end = Clock_MonoMs() + timeout_ms;
  while (st->state_record.RecordRequest.load() == 1) {
    // Set again on every pass and before the deadline check, so even a timeout of 0 asks once.
    st->state_sysmanage.RecordStopRequest.store(1);
    if (Clock_MonoMs() >= end) {
      V_FAIL("record file not closed within %d ms; going on without it\n", timeout_ms);
      return 0;
    }
    Clock_SleepMs(kRecordStopPollMs);
  }
  return 1;
}

const char *Main_TakePowerRequest() {
  // Reading and clearing in one step keeps a command from being taken twice.
  const int code = g_power_request.exchange(0);
  return code == 1 ? "poweroff" : code == 2 ? "reset" : nullptr;
}

int Main_RequestPower(const char *command) {
  int code = std::strcmp(command, "poweroff") == 0 ? 1 : std::strcmp(command, "reset") == 0 ? 2 : 0;
  if (code == 0) return 0;
  int expected = 0;
  // The first command wins: a "reset" during a pending "poweroff" returns 1 but is dropped.
  if (!g_power_request.compare_exchange_strong(expected, code)) return 1;  // one is pending
  PTHREAD_SIGNAL wake{};
  wake.start_id = PTHREAD_MAIN;
  (void)pthread_send_signal_nowait(&wake, PTHREAD_MAIN, 0);
  return 1;
}
