// Thread launchers: one function per thread, a handle table by thread number
// (kept for diagnosis), the stop-and-wait of the playback decoder, the naming of
// each thread after its body, the count of permanent threads inside their
// bodies behind Thread_WaitStopped and that of the menu threads. Called by
// start-up, the main loop and the menus; never joins a thread and never
// blocks a launcher on a thread.
#include "recorder/core/pthread_create.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/pthread_signal.h"
#include "recorder/core/state_thread.h"

namespace {
// How a launcher starts its thread.
struct LaunchPlan {
  int num;                    // handle table index (the thread number)
  const char *name;           // thread name (at most 15 characters)
  void *(*body)(void *);      // thread body
  bool permanent;             // counted for Thread_WaitStopped
  std::atomic<int> *inside;   // on-demand threads counted from launch to the body's end, or null
};

constexpr int MAIN_INIT_POLL_MS = 100;  // pause between MainInitOK checks

// The video-loss poller has no thread number; its handle goes after the rest.
constexpr int HANDLE_GPIO = PTHREAD_NUM;
constexpr int HANDLE_SLOTS = PTHREAD_NUM + 1;

std::mutex g_handle_mutex;                // guards the handle table
pthread_t g_handle[HANDLE_SLOTS];         // last handle per thread number
bool g_handle_set[HANDLE_SLOTS];

std::mutex g_run_mutex;                   // guards g_running and pairs with the conditions
std::condition_variable g_run_cond;       // g_running dropped
std::condition_variable g_stop_cond;      // stop requested
int g_running = 0;                        // permanent threads inside their bodies
std::atomic<bool> g_stop{false};
std::condition_variable g_started_cond;   // a start flag was reported (with g_run_mutex)
uint64_t g_start_reports = 0;             // start flags reported, guarded by g_run_mutex
// Threads that sleep on something other than g_stop_cond and how to wake
// them; filled by Thread_OnStop, called by Thread_RequestStop.
constexpr int kStopWakers = 4;
std::atomic<void (*)()> g_stop_wakers[kStopWakers];

std::mutex g_dec_mutex;                   // guards g_dec_inside
std::condition_variable g_dec_cond;       // the decoder left its body
bool g_dec_inside = false;                // a decoder thread is inside its body
std::atomic<bool> g_dec_stop{false};      // a stop of the decoder is asked
std::atomic<uint16_t> g_dec_run{0};       // decoder runs started

std::atomic<bool> g_intercom_inside{false};  // a talk relay is inside its body
std::atomic<int> g_setup_inside{0};          // menu threads launched and not yet out of their body

void IntercomOut(void *) { g_intercom_inside.store(false); }

void DecOut(void *) {
  std::lock_guard<std::mutex> lk(g_dec_mutex);
  g_dec_inside = false;
  g_dec_cond.notify_all();
}

void CountOut(void *) {
  std::lock_guard<std::mutex> lk(g_run_mutex);
  g_running--;
  g_run_cond.notify_all();
}

void InsideOut(void *inside) { static_cast<std::atomic<int> *>(inside)->fetch_sub(1); }

// Runs the body with `out` called however it ends (return, exit, cancel).
void *RunBody(const LaunchPlan *plan, void (*out)(void *), void *arg = nullptr) {
  void *ret = nullptr;
  pthread_cleanup_push(out, arg);
  ret = plan->body(nullptr);
  pthread_cleanup_pop(1);
  return ret;
}

// Start routine of every launched thread: names it, runs the body and, for a
// permanent thread, counts it out however the body ends (return, exit, cancel).
void *Thread_Start(void *arg) {
  const LaunchPlan *plan = static_cast<const LaunchPlan *>(arg);
  pthread_setname_np(pthread_self(), plan->name);
  if (plan->num == PTHREAD_DEC) return RunBody(plan, DecOut);
  if (plan->num == PTHREAD_INTERCOMDEC) return RunBody(plan, IntercomOut);
  if (plan->inside) return RunBody(plan, InsideOut, plan->inside);
  if (!plan->permanent) return plan->body(nullptr);
  return RunBody(plan, CountOut);
}

int Thread_Launch(const LaunchPlan &plan) {
  if (plan.permanent) {
    std::lock_guard<std::mutex> lk(g_run_mutex);
    g_running++;  // counted before the thread exists so a waiter cannot miss it
  }
  if (plan.inside) plan.inside->fetch_add(1);  // the same for an on-demand thread
  pthread_t h;
  if (pthread_create(&h, nullptr, Thread_Start, const_cast<LaunchPlan *>(&plan)) != 0) {
    if (plan.permanent) CountOut(nullptr);
    if (plan.inside) InsideOut(plan.inside);
    return 0;
  }
  std::lock_guard<std::mutex> lk(g_handle_mutex);
  g_handle[plan.num] = h;
  g_handle_set[plan.num] = true;
  return 1;
}

constexpr LaunchPlan INPUT_PLAN{PTHREAD_INPUT, "input", pthread_input, true, nullptr};
constexpr LaunchPlan MANAGER_PLAN{PTHREAD_MANAGER, "manager", pthread_manager, true, nullptr};
constexpr LaunchPlan GPIO_PLAN{HANDLE_GPIO, "gpio", pthread_gpio, true, nullptr};
constexpr LaunchPlan DISKM_PLAN{PTHREAD_DISKM, "diskm", pthread_diskm, true, nullptr};
constexpr LaunchPlan ENC_PLAN{PTHREAD_ENC, "enc", pthread_enc, true, nullptr};
constexpr LaunchPlan QUEUE_PLAN{PTHREAD_QUEUE, "queue", pthread_queue, true, nullptr};
constexpr LaunchPlan RECORD_PLAN{PTHREAD_RECORD, "record", pthread_record, true, nullptr};
constexpr LaunchPlan MOBILEMSG_PLAN{PTHREAD_MOBILEMSG, "mobilemsg", pthread_mobilemsg, true, nullptr};
constexpr LaunchPlan SETUP_PLAN{PTHREAD_SETUP, "setup", pthread_setup, false, &g_setup_inside};
constexpr LaunchPlan DEC_PLAN{PTHREAD_DEC, "dec", pthread_dec, false, nullptr};
constexpr LaunchPlan NOACTION_PLAN{PTHREAD_NOACTION, "JustNoAction", pthreadJustNoAction, false, nullptr};
constexpr LaunchPlan INTERCOM_PLAN{PTHREAD_INTERCOMDEC, "intercomDec", pthread_intercomDec, false, nullptr};
}  // namespace

int pthread_create_input() { return Thread_Launch(INPUT_PLAN); }
int pthread_create_manager() { return Thread_Launch(MANAGER_PLAN); }
int pthread_create_gpio() { return Thread_Launch(GPIO_PLAN); }
int pthread_create_diskm() { return Thread_Launch(DISKM_PLAN); }
int pthread_create_enc() { return Thread_Launch(ENC_PLAN); }
int pthread_create_queue() { return Thread_Launch(QUEUE_PLAN); }
int pthread_create_record() { return Thread_Launch(RECORD_PLAN); }
int pthread_create_mobilemsg() { return Thread_Launch(MOBILEMSG_PLAN); }
int pthread_create_setup() { return Thread_Launch(SETUP_PLAN); }
int Thread_SetupRunning() { return g_setup_inside.load(); }
int pthread_create_dec() {
  {
    // One decoder at a time: a playback started again at once (a busy
    // machine) finds the one before still on its way out.
    std::unique_lock<std::mutex> lk(g_dec_mutex);
    if (!g_dec_cond.wait_for(lk, std::chrono::milliseconds(DEC_START_WAIT_MS), [] { return !g_dec_inside; })) return 0;
    g_dec_inside = true;
  }
  g_dec_stop.store(false);
  g_dec_run.fetch_add(1);
  if (!Thread_Launch(DEC_PLAN)) {
    DecOut(nullptr);
    return 0;
  }
  return 1;
}
int pthread_create_just_no_action() { return Thread_Launch(NOACTION_PLAN); }
int pthread_create_intercomDec() {
  bool idle = false;
  if (!g_intercom_inside.compare_exchange_strong(idle, true)) return 0;  // one relay at a time
  if (!Thread_Launch(INTERCOM_PLAN)) {
    IntercomOut(nullptr);
    return 0;
  }
  return 1;
}

int Thread_IntercomRunning() { return g_intercom_inside.load() ? 1 : 0; }

// No asynchronous cancellation: a thread killed in the middle of a decoder
// call or a file read would leave its channels, file and buffers behind.
// The decoder sees the request at its next frame or pass and ends itself.
int pthread_cancel_dec() {
  g_dec_stop.store(true);
  if (gp_state_thread) gp_state_thread->state_dec.DecExit.store(1);
  std::unique_lock<std::mutex> lk(g_dec_mutex);
  bool gone = g_dec_cond.wait_for(lk, std::chrono::milliseconds(DEC_STOP_WAIT_MS),
                                  [] { return !g_dec_inside; });
  return gone ? 1 : 0;
}

int Thread_DecStopWanted() { return g_dec_stop.load() ? 1 : 0; }
uint16_t Thread_DecRun() { return g_dec_run.load(); }

int Thread_DecRunning() {
  std::lock_guard<std::mutex> lk(g_dec_mutex);
  return g_dec_inside ? 1 : 0;
}

void Thread_RequestStop() {
  {
    std::lock_guard<std::mutex> lk(g_run_mutex);
    g_stop.store(true);
    g_stop_cond.notify_all();
    g_started_cond.notify_all();
  }
  for (auto &w : g_stop_wakers)
    if (auto fn = w.load()) fn();
}

int Thread_OnStop(void (*wake)()) {
  for (auto &w : g_stop_wakers) {
    void (*none)() = nullptr;
    if (w.load() == wake || w.compare_exchange_strong(none, wake)) return 1;
  }
  return 0;
}

int Thread_StopRequested() { return g_stop.load() ? 1 : 0; }

int Thread_WaitStop(int ms) {
  std::unique_lock<std::mutex> lk(g_run_mutex);
  g_stop_cond.wait_for(lk, std::chrono::milliseconds(ms), [] { return g_stop.load(); });
  return g_stop.load() ? 1 : 0;
}

int Thread_WaitStopped(int timeout_ms) {
  std::unique_lock<std::mutex> lk(g_run_mutex);
  bool done = g_run_cond.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                                  [] { return g_running == 0; });
  return done ? 1 : 0;
}

int Thread_RunningCount() {
  std::lock_guard<std::mutex> lk(g_run_mutex);
  return g_running;
}

int Thread_ResetStop() {
  std::lock_guard<std::mutex> lk(g_run_mutex);
  if (g_running != 0) return 0;
  g_stop.store(false);
  return 1;
}

void Thread_ReportStarted(std::atomic<uint8_t> &init_ok) {
  std::lock_guard<std::mutex> lk(g_run_mutex);
  init_ok.store(1);
  g_start_reports++;
  g_started_cond.notify_all();
}

uint64_t Thread_StartReports() {
  std::lock_guard<std::mutex> lk(g_run_mutex);
  return g_start_reports;
}

int Thread_WaitStartReport(uint64_t seen, int ms) {
  std::unique_lock<std::mutex> lk(g_run_mutex);
  g_started_cond.wait_for(lk, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                          [seen] { return g_start_reports != seen || g_stop.load(); });
  return g_start_reports != seen ? 1 : 0;
}

int Thread_WaitMainInit() {
  while (gp_state_thread->state_main.MainInitOK.load() != 1) {
    if (Thread_WaitStop(MAIN_INIT_POLL_MS)) return 0;
  }
  return 1;
}
