// floodloginbench: what a real user's logins on the command port get while
// wrong passwords for admin flood in from many loopback addresses, against
// the same logins on the idle recorder in the same run. Starts vigil and
// vigilnet of its build directory on a temporary data root (servers on
// loopback). The user logs in from 127.0.2.1 first on the idle recorder,
// then during one flood after another (16, 64, 100, 256 and 1000 addresses
// unless given, from address ranges of their own), each flooding client
// awaiting its answer and connecting again at once, two connections an
// address, 256 at most. Each login is timed from its LOGIN to its answer
// and its session closed before the next; a login closed or reset without
// an answer is counted apart.
//   floodloginbench [--logins N] [--addresses A,B,...]
// Bounded: at most 100 logins a phase (default 30), 1000 addresses a flood,
// 60 s a phase; loopback only; the root and both programs go away at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "common/net_msg_body.h"
#include "platform/clock.h"
#include "tools/own_client.h"
#include "tools/own_flood.h"
#include "tools/own_recorder.h"

namespace {

constexpr int kMaxLogins = 100;
constexpr int kMaxAddresses = 1000;
constexpr int kPhaseMs = 60000;     // longest phase
constexpr int kCloseMs = 10000;     // a closed session's connection ends within this
constexpr int kSettleMs = 3000;     // the recorder at rest before the idle logins
constexpr int kFloodStartMs = 2000;  // each flood under way this long before the user's logins
constexpr const char *kUserAddress = "127.0.2.1";

struct Phase {
  std::vector<double> ms;  // LOGIN_OK times, sorted
  int refused = 0;         // LOGIN_REFUSED (or LOGIN_FULL)
  int unanswered = 0;      // closed or reset without an answer, or no answer in time
};

// One login from the user's address timed to its answer; the session is
// closed and its end awaited. The answer's type, or a negative result.
int TimedLogin(uint16_t port, double *ms) {
  OwnClient c;
  if (!c.Connect(port, kUserAddress)) return -100;
  const auto t0 = std::chrono::steady_clock::now();
  const int answer = c.Login(OWN_RECORDER_USER, OWN_RECORDER_PASSWORD);
  *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (answer != LOGIN_OK) return answer;
  (void)c.Send(CLIENT_TCP_CLOSE, &c.access_code, sizeof c.access_code);
  while (c.Receive(kCloseMs) >= 0) {
  }
  return answer;
}

Phase Logins(uint16_t port, int n) {
  Phase p;
  const int64_t end = Clock_MonoMs() + kPhaseMs;
  for (int k = 0; k < n && Clock_MonoMs() < end; k++) {
    double ms = 0;
    const int answer = TimedLogin(port, &ms);
    if (answer == LOGIN_OK) p.ms.push_back(ms);
    else if (answer == LOGIN_REFUSED || answer == LOGIN_FULL) p.refused++;
    else p.unanswered++;
  }
  std::sort(p.ms.begin(), p.ms.end());
  return p;
}

double Median(const std::vector<double> &v) { return v.empty() ? 0 : v[v.size() / 2]; }
double Max(const std::vector<double> &v) { return v.empty() ? 0 : v.back(); }

void Print(const char *what, const Phase &p, double base, int flood_answered, int flood_unanswered) {
  std::printf("%-22s %6zu %8d %11d %12.2f %10.2f %8.2f x %10d %12d\n", what, p.ms.size(), p.refused, p.unanswered,
              Median(p.ms), Max(p.ms), base > 0 ? Median(p.ms) / base : 0.0, flood_answered, flood_unanswered);
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--logins", 1}, {"--addresses", 1}};
  static constexpr CliDesc kCli = Cli_Spec(
      "usage: floodloginbench [--logins N] [--addresses A,B,...]\n"
      "  --logins N          logins timed in each phase, 1-100 (30)\n"
      "  --addresses A,B,... flooding addresses of each flood, 1-1000 (16,64,100,256,1000)\n",
      kOptions, 0, 0);
  Cli_Check(argc, argv, kCli);
  int n = 30;
  std::vector<int> floods = {16, 64, 100, 256, 1000};
  for (int i = 1; i < argc; i++) {
    if (const char *v = Cli_Value(argc, argv, &i, "--logins")) {
      n = std::atoi(v);
    } else if (const char *a = Cli_Value(argc, argv, &i, "--addresses")) {
      floods.clear();
      for (const char *p = a; *p;) {
        char *next = nullptr;
        const long w = std::strtol(p, &next, 10);
        if (next == p || w < 1 || w > kMaxAddresses) return Cli_Usage(kCli);
        floods.push_back((int)w);
        p = *next == ',' ? next + 1 : next;
        if (*next && *next != ',') return Cli_Usage(kCli);
      }
      if (floods.empty()) return Cli_Usage(kCli);
    } else {
      return Cli_Usage(kCli);
    }
  }
  if (n < 1 || n > kMaxLogins) return Cli_Usage(kCli);

  OwnRecorder rec;
  const int port = rec.Start("floodloginbench");
  if (!port) return 1;
  Clock_SleepMs(kSettleMs);
  const Phase idle = Logins((uint16_t)port, n);
  std::printf("floodloginbench: %d logins a phase from %s, wrong passwords for %s flooding from the addresses "
              "given, each awaiting its answer\n",
              n, kUserAddress, OWN_RECORDER_USER);
  std::printf("%-22s %6s %8s %11s %12s %10s %10s %10s %12s\n", "logins", "ok", "refused", "unanswered",
              "median (ms)", "max (ms)", "vs idle", "flood ans.", "flood unans.");
  const double base = Median(idle.ms);
  Print("idle (baseline)", idle, base, 0, 0);
  int range = 10;  // each flood from addresses of its own: 127.range.0.1 on
  for (int addresses : floods) {
    OwnFlood flood((uint16_t)port, OwnFlood_Addresses(range++, 0, addresses), "wrong",
                   FloodShape{2, OwnFlood::kMaxPerAddress, true});
    Clock_SleepMs(kFloodStartMs);
    const Phase busy = Logins((uint16_t)port, n);
    flood.Stop();
    const std::string what = "flood of " + std::to_string(addresses) + " addresses";
    Print(what.c_str(), busy, base, flood.Answered(), flood.Unanswered());
  }
  std::printf("vs idle: the median LOGIN_OK time against the idle baseline; flood ans./unans.: the flooding "
              "clients answered, and closed or reset without an answer\n");
  return 0;
}
