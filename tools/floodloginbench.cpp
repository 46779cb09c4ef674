// floodloginbench: what a real user's logins on the command port get while
// wrong passwords for admin flood in from many loopback addresses, and how
// soon after a flood stops an address never seen gets in, against the same
// logins on the idle recorder in the same run. Starts vigil and vigilnet of
// its build directory on a temporary data root (servers on loopback).
// The user logs in from 127.0.2.1 on the idle recorder first. Then vigilnet
// is started anew (a freshly started daemon: it knows the addresses that
// logged in only from its file) and 256 addresses flood, each client
// hanging up as soon as its login is sent, while the user logs in from
// 127.0.2.1 and then from an address never seen. Then one flood after
// another (16, 64, 100, 256 and 1000 addresses unless given, from address
// ranges of their own), each flooding client awaiting its answer and
// connecting again at once, two connections an address, 256 at most, with
// the user's logins from 127.0.2.1. Each login is timed from its LOGIN to
// its answer and its session closed before the next; a login closed or
// reset without an answer is counted apart. After each flood: the time
// from its stop to the first LOGIN_OK of an address never seen, trying
// again 100 ms after a refusal.
//   floodloginbench [--logins N] [--addresses A,B,...]
// Bounded: at most 100 logins a phase (default 30), 1000 addresses a flood,
// 60 s a phase, 150 s the fresh daemon's flood, 120 s to the first
// LOGIN_OK after a flood; loopback only; the root and both programs go
// away at the end.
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
constexpr int kAfterMs = 120000;    // longest wait for the first LOGIN_OK after a flood
constexpr int kRetryMs = 100;       // a refused login after a flood is tried again after this
constexpr int kFreshAddresses = 256;  // the flood on the freshly started daemon
constexpr int kFreshFloodSeconds = 150;  // its bound: it ends with its two phases
constexpr const char *kUserAddress = "127.0.2.1";
constexpr const char *kNewUserAddress = "127.0.3.1";  // never logs in before the fresh daemon's flood

struct Phase {
  std::vector<double> ms;  // LOGIN_OK times, sorted
  int refused = 0;         // LOGIN_REFUSED (or LOGIN_FULL)
  int unanswered = 0;      // closed or reset without an answer, or no answer in time
};

double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One login from src timed to its answer (awaited up to wait_ms); the
// session is closed and its end awaited. The answer's type, or a negative
// result.
int TimedLogin(uint16_t port, const char *src, double *ms, int wait_ms = OWN_CLIENT_REPLY_MS) {
  OwnClient c;
  if (!c.Connect(port, src)) return -100;
  const auto t0 = std::chrono::steady_clock::now();
  const int answer = c.Login(OWN_RECORDER_USER, OWN_RECORDER_PASSWORD, wait_ms);
  *ms = MsSince(t0);
  if (answer != LOGIN_OK) return answer;
  (void)c.Send(CLIENT_TCP_CLOSE, &c.access_code, sizeof c.access_code);
  while (c.Receive(kCloseMs) >= 0) {
  }
  return answer;
}

// From a flood's stop: the time to the first LOGIN_OK of src (an address
// never seen), each login awaited up to what is left, a refused one tried
// again after kRetryMs. -1 none within kAfterMs.
double FirstOkAfter(uint16_t port, const char *src) {
  const auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    const double sent = MsSince(t0);
    if (sent >= kAfterMs) return -1;
    double ms = 0;
    if (TimedLogin(port, src, &ms, (int)(kAfterMs - sent)) == LOGIN_OK) return sent + ms;  // its answer, not its close
    Clock_SleepMs(kRetryMs);
  }
}

Phase Logins(uint16_t port, int n, const char *src = kUserAddress) {
  Phase p;
  const int64_t end = Clock_MonoMs() + kPhaseMs;
  for (int k = 0; k < n && Clock_MonoMs() < end; k++) {
    double ms = 0;
    const int answer = TimedLogin(port, src, &ms);
    if (answer == LOGIN_OK) p.ms.push_back(ms);
    else if (answer == LOGIN_REFUSED || answer == LOGIN_FULL) p.refused++;
    else p.unanswered++;
  }
  std::sort(p.ms.begin(), p.ms.end());
  return p;
}

double Median(const std::vector<double> &v) { return v.empty() ? 0 : v[v.size() / 2]; }
double Max(const std::vector<double> &v) { return v.empty() ? 0 : v.back(); }

// One phase's row; after_ms < 0: no LOGIN_OK after the flood within the bound.
void Print(const char *what, const Phase &p, double base, int flood_answered, int flood_unanswered,
           double after_ms) {
  std::printf("%-28s %4zu %8d %11d %12.2f %10.2f %8.2f x %10d %12d", what, p.ms.size(), p.refused, p.unanswered,
              Median(p.ms), Max(p.ms), base > 0 ? Median(p.ms) / base : 0.0, flood_answered, flood_unanswered);
  if (after_ms >= 0)
    std::printf(" %14.0f %10.0f x\n", after_ms, base > 0 ? after_ms / base : 0.0);
  else
    std::printf(" %14s %12s\n", after_ms == -1 ? "> 120000" : "-", "-");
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
  // The freshly started daemon: the user's address known only from the
  // file; a never-seen address shares the flood's standing.
  if (!rec.RestartNet(port)) {
    std::fprintf(stderr, "floodloginbench: vigilnet did not start again (%s)\n", rec.net.out.c_str());
    return 1;
  }
  Clock_SleepMs(kSettleMs);
  Phase fresh_known, fresh_new;
  int fresh_answered = 0, fresh_unanswered = 0;
  {
    OwnFlood flood((uint16_t)port, OwnFlood_Addresses(9, 0, kFreshAddresses), "wrong",
                   FloodShape{2, OwnFlood::kMaxPerAddress, false, kFreshFloodSeconds});
    Clock_SleepMs(kFloodStartMs);
    fresh_known = Logins((uint16_t)port, n);
    fresh_new = Logins((uint16_t)port, n, kNewUserAddress);
    flood.Stop();
    fresh_answered = flood.Answered();
    fresh_unanswered = flood.Unanswered();
  }
  const double fresh_after = FirstOkAfter((uint16_t)port, "127.0.3.2");
  std::printf("floodloginbench: %d logins a phase, wrong passwords for %s flooding from the addresses given; "
              "on the freshly started daemon from %d addresses hanging up at once, else awaiting their answers\n",
              n, OWN_RECORDER_USER, kFreshAddresses);
  std::printf("%-28s %4s %8s %11s %12s %10s %10s %10s %12s %14s %12s\n", "logins", "ok", "refused", "unanswered",
              "median (ms)", "max (ms)", "vs idle", "flood ans.", "flood unans.", "new ok after", "vs idle");
  const double base = Median(idle.ms);
  Print("idle (baseline)", idle, base, 0, 0, -2);
  Print("fresh daemon, known address", fresh_known, base, fresh_answered, fresh_unanswered, -2);
  Print("fresh daemon, new address", fresh_new, base, fresh_answered, fresh_unanswered, fresh_after);
  int range = 10;  // each flood from addresses of its own: 127.range.0.1 on
  for (int addresses : floods) {
    Phase busy;
    int answered = 0, unanswered = 0;
    {
      OwnFlood flood((uint16_t)port, OwnFlood_Addresses(range++, 0, addresses), "wrong",
                     FloodShape{2, OwnFlood::kMaxPerAddress, true});
      Clock_SleepMs(kFloodStartMs);
      busy = Logins((uint16_t)port, n);
      flood.Stop();
      answered = flood.Answered();
      unanswered = flood.Unanswered();
    }
    const std::string fresh_src = "127.0.4." + std::to_string(range);  // never seen
    const double after = FirstOkAfter((uint16_t)port, fresh_src.c_str());
    const std::string what = "flood of " + std::to_string(addresses) + " addresses";
    Print(what.c_str(), busy, base, answered, unanswered, after);
  }
  std::printf("vs idle: the median LOGIN_OK time against the idle baseline; flood ans./unans.: the flooding "
              "clients answered, and closed or reset without an answer (the fresh daemon's two rows share one "
              "flood); new ok after: from the flood's stop to the first LOGIN_OK of an address never seen (ms; "
              "> 120000: none)\n");
  return 0;
}
