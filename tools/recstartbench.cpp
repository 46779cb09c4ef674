// recstartbench: how soon every channel is in a new record file. Each new
// file asks the encoder of every channel for an I-frame, so a channel need
// not wait for its next regular I-frame, up to a group of pictures (a
// second) away. Starts vigil (and vigilnet) of its build directory on a
// temporary data root with the factory settings (every channel recorded),
// then, round after round, moves the board clock on by an hour, which
// begins a new file, and waits until every channel is in it; the moves fall
// at points spread over a group of pictures. The rounds take turns with
// the encoder answering the requests and leaving them unanswered (board
// console "encoder idr ignore": the baseline, a recorder that never asked),
// in the same run. Per new file: the time from the clock move to the latest
// channel's first frame (the frames' time stamps are the board clock's);
// its median and worst over the rounds, and the ratio of the medians
// against the baseline.
//   recstartbench [--rounds N]
// Bounded: at most 20 rounds a side (default 6), 30 s a round; the root and
// both programs go away at the end.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/cli_args.h"
#include "common/record_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/root.h"
#include "tools/own_recorder.h"

namespace {

constexpr int kMaxRounds = 20;
constexpr int kDefaultRounds = 6;
constexpr int kRoundMs = 30000;        // longest wait for every channel in a new file
constexpr int kPollMs = 200;
constexpr uint32_t kChannels = 16;
constexpr time_t kBoardStart = 1767225600;  // 2026-01-01 00:00:00 UTC, a whole hour
constexpr time_t kHour = 3600;
constexpr time_t kIntoHour = 10;       // the clock moves to this second of a later hour
constexpr int kGopMs = 1000;           // a group of pictures of the factory settings (25 at 25 a second)
constexpr int kPausePrime = 379;       // steps the pause before a move through the group, round by round

// The video frames of a record file (a file being written: those so far),
// each channel's first: its time stamp (ms of the board clock, 32 bits).
// Empty unless every channel is in the file.
std::map<uint32_t, uint32_t> FirstStamps(const std::string &path) {
  std::map<uint32_t, uint32_t> first;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return first;
  RecordReader r;
  if (RecordFile_OpenReader(&r, fd)) {
    uint64_t pos = RECORD_HEADER_SIZE, next = 0;
    PesHeader h{};
    while (first.size() < kChannels && RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) == RECORD_ITEM_OK) {
      if (h.data_type == PES_DATA_VIDEO && h.channel_id < kChannels) first.emplace((uint32_t)h.channel_id, (uint32_t)h.pts);
      pos = next;
    }
  }
  close(fd);
  if (first.size() < kChannels) first.clear();
  return first;
}

int64_t HostWallMs() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

std::set<std::string> RecordFiles(const std::string &root) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(root + "/hdda", ec))
    if (e.path().extension() == ".h264") out.insert(e.path().string());
  return out;
}

time_t BoardNow() {
  std::string reply;
  return Console_Send("clock", reply) == 1 ? (time_t)std::atoll(reply.c_str()) : 0;
}

// One round: after a pause of pause_ms (the moves fall at different points
// of the channels' groups of pictures), the clock an hour on (a new file),
// then until every channel is in the new file. The time from the move to
// the latest channel's first frame in it, ms; -1 when no whole new file came.
int64_t Round(const std::string &root, int pause_ms) {
  Clock_SleepMs(pause_ms);
  const std::set<std::string> had = RecordFiles(root);
  const time_t now = BoardNow();
  if (now == 0) return -1;
  std::string reply;
  const time_t later = (now / kHour + 1) * kHour + kIntoHour;
  if (Console_Send("clock set " + std::to_string((long long)later), reply) != 1) return -1;
  // The board clock is the host's plus the offset the set stored: the move
  // came at the latest as the answer did.
  const int64_t answered = HostWallMs();
  long long offset = 0;
  if (!(std::ifstream(root + "/board/clock_offset") >> offset)) return -1;
  const uint32_t moved = (uint32_t)(answered + offset * 1000);
  const int64_t end = Clock_MonoMs() + kRoundMs;
  std::string file;
  while (Clock_MonoMs() < end) {
    Clock_SleepMs(kPollMs);
    for (const std::string &f : RecordFiles(root))
      if (!had.count(f) && f > file) file = f;
    if (file.empty()) continue;
    const std::map<uint32_t, uint32_t> first = FirstStamps(file);
    if (first.empty()) continue;
    int64_t latest = 0;
    for (const auto &[channel, pts] : first) latest = std::max(latest, (int64_t)(int32_t)(pts - moved));
    return latest;
  }
  return -1;
}

struct Side {
  const char *name;
  std::vector<int64_t> ms;
};

int64_t Median(std::vector<int64_t> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Print(const Side &s) {
  std::printf("  %-28s latest channel %5lld ms after the move (median), %5lld ms worst, of %zu files\n", s.name,
              (long long)Median(s.ms), s.ms.empty() ? 0LL : (long long)*std::max_element(s.ms.begin(), s.ms.end()),
              s.ms.size());
}

}  // namespace

int main(int argc, char **argv) {
  static const CliOption kOptions[] = {{"--rounds", 1}};
  static const std::string usage = "usage: recstartbench [--rounds 1-" + std::to_string(kMaxRounds) + "]\n";
  const CliDesc cli = Cli_Spec(usage.c_str(), kOptions, 0, 0);
  Cli_Check(argc, argv, cli);
  int rounds = kDefaultRounds;
  for (int i = 1; i < argc; i++) {
    const char *v = Cli_Value(argc, argv, &i, "--rounds");
    if (!v) return Cli_Usage(cli);
    rounds = std::atoi(v);
  }
  if (rounds < 1 || rounds > kMaxRounds) return Cli_Usage(cli);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  OwnRecorder rec;
  if (!rec.Start("recstartbench", kBoardStart) || !Root_InitAt(rec.root)) return 2;
  std::printf("recstartbench: recorder on %s; %d new files a side, the sides in turn\n", rec.root.c_str(), rounds);
  // The first file, begun at the start, holds every channel first.
  const int64_t end = Clock_MonoMs() + OWN_RECORDER_START_MS;
  while (Clock_MonoMs() < end) {
    const std::set<std::string> files = RecordFiles(rec.root);
    if (!files.empty() && !FirstStamps(*files.rbegin()).empty()) break;
    Clock_SleepMs(kPollMs);
  }
  Side asked{"I-frame asked and answered", {}}, baseline{"left unanswered (baseline)", {}};
  std::string reply;
  int missed = 0;
  for (int k = 0; k < 2 * rounds; k++) {
    Side &side = k % 2 ? baseline : asked;
    if (Console_Send(k % 2 ? "encoder idr ignore" : "encoder idr answer", reply) != 1) return 2;
    const int64_t ms = Round(rec.root, (k / 2 * kPausePrime) % kGopMs);
    if (ms < 0) missed++;
    else side.ms.push_back(ms);
  }
  (void)Console_Send("encoder idr answer", reply);
  Print(asked);
  Print(baseline);
  if (!asked.ms.empty() && Median(baseline.ms) > 0)
    std::printf("  ratio of the medians, asked / baseline: %.2f\n", (double)Median(asked.ms) / Median(baseline.ms));
  if (missed) std::printf("  %d rounds without a whole new file within %d s\n", missed, kRoundMs / 1000);
  return missed ? 3 : 0;
}
