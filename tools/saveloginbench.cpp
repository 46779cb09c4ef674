// saveloginbench: how long a login on the command port takes while the
// recorder applies a burst of Record saves that change a quality (each with
// its settle pause), against the same logins on the idle recorder in the
// same run. Starts vigil and vigilnet of its build directory on a
// temporary data root (servers on loopback); one session saves the Record
// section again and again (channel 1's quality flipped, a save every 100 ms
// so the recorder always has one to apply), while logins are timed from the
// LOGIN sent to LOGIN_OK received, one after the other.
//   saveloginbench [--logins N]
// Bounded: at most 100 logins a phase (default 30) and 60 s a phase;
// loopback only; the root and both programs go away at the end.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/cli_args.h"
#include "common/dvr_config.h"
#include "common/dvrsetup.h"
#include "common/net_msg_body.h"
#include "common/net_msg_codec.h"
#include "common/net_transport.h"
#include "platform/clock.h"
#include "tools/own_client.h"
#include "tools/own_recorder.h"

namespace {

constexpr int kMaxLogins = 100;
constexpr int kPhaseMs = 60000;     // longest phase
constexpr int kCloseMs = 10000;     // a closed session's connection ends within this
constexpr int kSettleMs = 3000;     // the recorder at rest before the idle logins
constexpr long kMinSaves = 30;      // saves the busy phase lasts at least
constexpr int kSaveGapMs = 100;     // one save of the burst every

// One login timed from its LOGIN to its answer, ms; -1 when it was no
// LOGIN_OK. The session is closed and its end awaited before the next.
double TimedLogin(uint16_t port) {
  OwnClient c;
  if (!c.Connect(port)) return -1;
  const auto t0 = std::chrono::steady_clock::now();
  const int answer = c.Login(OWN_RECORDER_USER, OWN_RECORDER_PASSWORD);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (answer != LOGIN_OK) return -1;
  (void)c.Send(CLIENT_TCP_CLOSE, &c.access_code, sizeof c.access_code);
  while (c.Receive(kCloseMs) >= 0) {
  }
  return ms;
}

// Timed logins one after the other, n of them and as long as more() holds,
// until the phase is over.
template <typename More>
std::vector<double> Logins(uint16_t port, int n, int *failed, More more) {
  std::vector<double> ms;
  const int64_t end = Clock_MonoMs() + kPhaseMs;
  while (((int)ms.size() < n || more()) && Clock_MonoMs() < end) {
    const double t = TimedLogin(port);
    if (t < 0) (*failed)++;
    else ms.push_back(t);
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

double Median(const std::vector<double> &v) { return v.empty() ? 0 : v[v.size() / 2]; }
double Max(const std::vector<double> &v) { return v.empty() ? 0 : v.back(); }

// A session that saves the Record section until stop, one save every
// kSaveGapMs whether the last was applied or not (a burst keeps the
// recorder's saves queued): channel 1's quality flipped each time. Saves
// the daemon refused for want of room come back as NO_RIGHT.
void SaveBurst(uint16_t port, const std::atomic<int> &stop, std::atomic<long> *saves, std::atomic<long> *refused,
               std::atomic<int> *ready) {
  OwnClient c;
  const int32_t id = SETUP_ID_RECORD;
  DVR_CONFIG cfg{};
  const uint32_t size = DvrConfig_SectionSize(SETUP_ID_RECORD);
  if (!c.Connect(port) || c.Login(OWN_RECORDER_USER, OWN_RECORDER_PASSWORD) != LOGIN_OK || !c.Send(WANT_SYS_CONFIG, &id, sizeof id) ||
      !c.Await(WANT_SYS_CONFIG) || NetMsg_Read(c.last, NET_MSG_PAYLOAD_OFFSET, &cfg, 4 + size) != 1) {
    ready->store(-1);
    return;
  }
  ready->store(1);
  RECORD_SETUP rec;
  std::memcpy(&rec, cfg.Data, sizeof rec);
  const uint8_t first = rec.RecBasic[0].Quality;
  std::vector<uint8_t> payload(NET_SETUP_CHANGED_SIZE - NET_MSG_HEAD_SIZE - END_CODE_SIZE, 0);
  while (!stop.load()) {
    rec.RecBasic[0].Quality = rec.RecBasic[0].Quality == first ? (uint8_t)(first == 1 ? 2 : 1) : first;
    std::memcpy(cfg.Data, &rec, sizeof rec);
    std::memcpy(payload.data(), &cfg, 4 + size);
    if (!c.Send(SETUP_CHANGED, payload.data(), (uint32_t)payload.size())) return;
    (*saves)++;
    // Answers that came meanwhile: refusals counted, the rest dropped.
    const int64_t next = Clock_MonoMs() + kSaveGapMs;
    for (int64_t left = kSaveGapMs; left > 0; left = next - Clock_MonoMs()) {
      if (Net_WaitReadable(c.fd, (int)left) <= 0) continue;
      const int t = c.Receive();
      if (t < 0) return;
      if (t == NO_RIGHT) (*refused)++;
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--logins", 1}};
  static constexpr CliDesc kCli = Cli_Spec(
      "usage: saveloginbench [--logins N]\n"
      "  --logins N   logins timed in each phase, 1-100 (30)\n",
      kOptions, 0, 0);
  Cli_Check(argc, argv, kCli);
  int n = 30;
  for (int i = 1; i < argc; i++) {
    if (const char *v = Cli_Value(argc, argv, &i, "--logins")) n = std::atoi(v);
    else return Cli_Usage(kCli);
  }
  if (n < 1 || n > kMaxLogins) return Cli_Usage(kCli);

  OwnRecorder rec;
  const int port = rec.Start("saveloginbench");
  if (!port) return 1;
  Clock_SleepMs(kSettleMs);
  int idle_failed = 0, busy_failed = 0;
  const std::vector<double> idle = Logins((uint16_t)port, n, &idle_failed, [] { return false; });

  std::atomic<int> stop{0}, ready{0};
  std::atomic<long> saves{0}, refused{0};
  std::thread saver(SaveBurst, (uint16_t)port, std::cref(stop), &saves, &refused, &ready);
  while (ready.load() == 0) Clock_SleepMs(10);
  const long saves_before = saves.load();
  // As many logins again, and on until a few saves went through meanwhile.
  const std::vector<double> busy =
      ready.load() == 1 ? Logins((uint16_t)port, n, &busy_failed, [&] { return saves.load() - saves_before < kMinSaves; })
                        : std::vector<double>{};
  const long saves_during = saves.load() - saves_before;
  stop.store(1);
  saver.join();
  if (ready.load() != 1) {
    std::fprintf(stderr, "saveloginbench: the saving session could not start\n");
    return 1;
  }

  std::printf("saveloginbench: %d logins a phase; %ld Record saves sent (quality changed) during the busy phase, "
              "%ld refused for want of room\n",
              n, saves_during, refused.load());
  std::printf("%-26s %8s %12s %10s %8s\n", "logins", "answered", "median (ms)", "max (ms)", "failed");
  std::printf("%-26s %8zu %12.2f %10.2f %8d\n", "idle (baseline)", idle.size(), Median(idle), Max(idle), idle_failed);
  std::printf("%-26s %8zu %12.2f %10.2f %8d\n", "during a burst of saves", busy.size(), Median(busy), Max(busy),
              busy_failed);
  const double base = Median(idle);
  std::printf("median during saves: %.2f x the idle baseline\n", base > 0 ? Median(busy) / base : 0.0);
  return 0;
}
