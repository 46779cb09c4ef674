// CD writer of the host board: the drive's state in DIR/board/cdrom.state
// (disc present, blank, capacity, injected burn failure), its disc as
// DIR/board/cdrom/disc.iso, the simulated mkisofs (a real ISO 9660 image
// through libarchive) and cdrecord, and the console command "cd". The
// programs run on the command layer's threads; the console thread and
// the programs share the state under one mutex. Never follows a link out
// of the directory it images except to regular files under the root.
#include "platform/cdrom.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/boardconf.h"
#include "platform/command.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/root.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultCapacityMb = 700;
constexpr int kNoDisc = 200;       // tool word after -minfo: no usable disc
constexpr int kDone = 100;
constexpr size_t kChunk = 1 << 20;
constexpr int kBurnStepMs = 2;     // a burn takes a moment per chunk, so progress shows
constexpr int kHoldLookMs = 20;    // a held burn looks at the drive's state this often

std::mutex g_mutex;  // guards the state file

struct DriveState {
  bool disc = true;        // a disc is in the drive
  bool blank = true;       // nothing burnt on it yet
  long long capacity_mb = kDefaultCapacityMb;
  long long fail_at = -1;  // the burn stops at this percentage, -1 never
  long long ms_per_percent = 0;  // a slow drive: each percent of a burn takes this long
  long long hold_at = -1;  // a burn reaching this percentage waits there until the hold moves, -1 never
};

std::string StatePath() { return Root_Path("/board/cdrom.state"); }
std::string DiscPath() { return Root_Path("/board/cdrom/disc.iso"); }

DriveState Load() {
  DriveState s;
  KeyValues kv;
  if (!BoardConf_ReadFile(StatePath(), kv)) return s;
  auto num = [&](const char *k, long long def) {
    auto it = kv.find(k);
    return it == kv.end() ? def : std::atoll(it->second.c_str());
  };
  s.disc = num("disc", 1) != 0;
  s.blank = num("blank", 1) != 0;
  s.capacity_mb = num("capacity_mb", kDefaultCapacityMb);
  s.fail_at = num("fail_at", -1);
  s.ms_per_percent = num("ms_per_percent", 0);
  s.hold_at = num("hold_at", -1);
  return s;
}

int Save(const DriveState &s) {
  std::error_code ec;
  fs::create_directories(Root_Path("/board/cdrom"), ec);
  KeyValues kv{{"disc", s.disc ? "1" : "0"},
               {"blank", s.blank ? "1" : "0"},
               {"capacity_mb", std::to_string(s.capacity_mb)},
               {"fail_at", std::to_string(s.fail_at)},
               {"ms_per_percent", std::to_string(s.ms_per_percent)},
               {"hold_at", std::to_string(s.hold_at)}};
  return BoardConf_WriteFile(StatePath(), kv);
}

// The tool word of segment id (argument 1), attached for the program's run.
struct ToolWord {
  explicit ToolWord(const std::string &id_text) {
    char *end = nullptr;
    const long id = std::strtol(id_text.c_str(), &end, 10);
    if (end && *end == 0 && id >= 0) {
      void *at = shmat((int)id, nullptr, 0);
      if (at != (void *)-1) word = static_cast<std::atomic<int32_t> *>(at);
    }
  }
  ~ToolWord() {
    if (word) shmdt(word);
  }
  ToolWord(const ToolWord &) = delete;
  ToolWord &operator=(const ToolWord &) = delete;
  void Set(int v) {
    if (word) word->store(v);
  }
  std::atomic<int32_t> *word = nullptr;
};

// Value after a flag ("-o IMAGE"), "" when missing.
std::string After(const CmdArgs &a, const char *flag) {
  for (size_t i = 2; i + 1 < a.size(); i++)
    if (a[i] == flag) return a[i + 1];
  return "";
}

// Board path: absolute, no "..".
bool BoardPathOk(const std::string &p) {
  return !p.empty() && p[0] == '/' && p.find("..") == std::string::npos;
}

// The files an image holds: regular files (links followed) directly in dir
// whose real path lies under the root.
std::vector<fs::path> ImageFiles(const std::string &dir, uint64_t *total) {
  std::vector<fs::path> out;
  *total = 0;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(Root_Dir(), ec);
  for (const auto &e : fs::directory_iterator(Root_Path(dir), ec)) {
    const fs::path real = fs::canonical(e.path(), ec);
    if (ec) continue;
    const std::string r = real.string(), base = root.string() + "/";
    if (r.compare(0, base.size(), base) != 0 || !fs::is_regular_file(real, ec)) {
      Event_Write("cdrom", "mkisofs: %s left out (not a file under the root)", e.path().filename().c_str());
      continue;
    }
    *total += fs::file_size(real, ec);
    out.push_back(e.path());
  }
  return out;
}

int Mkisofs(const CmdArgs &a, CmdProc *self) {
  ToolWord tw(a.size() > 1 ? a[1] : "");
  const std::string out = After(a, "-o"), label = After(a, "-V"), dir = a.empty() ? "" : a.back();
  if (a.size() < 4 || !BoardPathOk(out) || !BoardPathOk(dir)) {
    Event_Write("cdrom", "mkisofs: usage: SHMID ... -V LABEL -o IMAGE -f DIR");
    return 2;
  }
  tw.Set(0);
  uint64_t total = 0, done = 0;
  const std::vector<fs::path> files = ImageFiles(dir, &total);
  struct archive *ar = archive_write_new();
  int ok = ar && archive_write_set_format_iso9660(ar) == ARCHIVE_OK &&
           archive_write_set_options(ar, "joliet,rockridge") == ARCHIVE_OK &&
           (label.empty() || archive_write_set_format_option(ar, "iso9660", "volume-id", label.c_str()) == ARCHIVE_OK) &&
           archive_write_open_filename(ar, Root_Path(out).c_str()) == ARCHIVE_OK;
  std::vector<char> buf(kChunk);
  for (size_t i = 0; ok && i < files.size(); i++) {
    FILE *f = std::fopen(files[i].c_str(), "rb");
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0) {
      if (f) std::fclose(f);
      ok = 0;
      break;
    }
    struct archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, files[i].filename().c_str());
    archive_entry_set_size(e, st.st_size);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0444);
    archive_entry_set_mtime(e, st.st_mtime, 0);
    ok = archive_write_header(ar, e) == ARCHIVE_OK;
    archive_entry_free(e);
    size_t n;
    while (ok && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
      if (archive_write_data(ar, buf.data(), n) != (la_ssize_t)n) ok = 0;
      done += n;
      tw.Set(total ? (int)(done * 99 / total) : 99);
      if (Cmd_ProcWait(self, 0)) ok = 0;
    }
    std::fclose(f);
  }
  if (ar && archive_write_close(ar) != ARCHIVE_OK) ok = 0;
  if (ar) archive_write_free(ar);
  Event_Write("cdrom", "mkisofs: %zu files, %llu bytes -> %s: %s", files.size(), (unsigned long long)total, out.c_str(),
              ok ? "made" : "failed");
  if (!ok) {
    std::error_code ec;
    fs::remove(Root_Path(out), ec);
    return 1;
  }
  tw.Set(kDone);
  return 0;
}

// -minfo: the capacity of a blank disc, else 200.
int CdrecordInfo(const CmdArgs &a) {
  ToolWord tw(a.size() > 1 ? a[1] : "");
  DriveState s;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    s = Load();
  }
  const int word = s.disc && s.blank ? (int)s.capacity_mb : kNoDisc;
  tw.Set(word);
  Event_Write("cdrom", "cdrecord -minfo: %d", word);
  return a.size() > 2 && a[2] == "-minfo" ? 0 : 2;
}

// True while the drive's hold keeps a burn that reached percent.
bool HeldAt(int percent) {
  std::lock_guard<std::mutex> lk(g_mutex);
  const long long hold = Load().hold_at;
  return hold >= 0 && percent >= hold;
}

int CdrecordBurn(const CmdArgs &a, CmdProc *self) {
  ToolWord tw(a.size() > 1 ? a[1] : "");
  const std::string image = a.empty() ? "" : a.back();
  tw.Set(0);
  if (!BoardPathOk(image)) return 2;
  DriveState s;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    s = Load();
  }
  std::error_code ec;
  const uint64_t size = fs::file_size(Root_Path(image), ec);
  if (!s.disc || !s.blank || ec || size > (uint64_t)s.capacity_mb << 20) {
    Event_Write("cdrom", "cdrecord: %s", !s.disc ? "no disc" : !s.blank ? "the disc is not blank"
                                            : ec ? "no image" : "the image does not fit the disc");
    return 1;
  }
  FILE *in = std::fopen(Root_Path(image).c_str(), "rb");
  fs::create_directories(Root_Path("/board/cdrom"), ec);
  FILE *out = std::fopen(DiscPath().c_str(), "wb");
  int ok = in && out;
  // A percent at a time on a slow drive, else a chunk at a time.
  const size_t chunk = s.ms_per_percent > 0 ? (size_t)(size / 100 + 1) : kChunk;
  std::vector<char> buf(chunk);
  uint64_t done = 0;
  int percent = 0;
  while (ok) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), in);
    if (n == 0) break;
    if (std::fwrite(buf.data(), 1, n, out) != n) ok = 0;
    done += n;
    percent = (int)(done * 99 / (size ? size : 1));
    if (s.fail_at >= 0 && percent >= s.fail_at) {
      percent = (int)s.fail_at;
      ok = 0;
    }
    tw.Set(percent);
    bool stopped = Cmd_ProcWait(self, s.ms_per_percent > 0 ? s.ms_per_percent : kBurnStepMs);
    // A held burn stays at its percentage until the hold moves past it.
    while (ok && !stopped && HeldAt(percent)) stopped = Cmd_ProcWait(self, kHoldLookMs);
    if (stopped) {
      Event_Write("cdrom", "cdrecord: stopped at %d %%", percent);
      ok = 0;
    }
  }
  if (in) std::fclose(in);
  if (out && std::fclose(out) != 0) ok = 0;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    DriveState now = Load();
    now.blank = false;  // a failed burn spoils the disc as well
    (void)Save(now);
  }
  Event_Write("cdrom", "cdrecord: %llu bytes of %s: %s at %d %%", (unsigned long long)done, image.c_str(),
              ok ? "burnt" : "failed", ok ? kDone : percent);
  if (!ok) return 1;
  tw.Set(kDone);
  return 0;
}

int CdrecordDaemon(const CmdArgs &a, CmdProc *self) {
  if (a.size() > 2 && a[2] == "-minfo") return CdrecordInfo(a);
  return CdrecordBurn(a, self);
}

int CmdCd(const std::vector<std::string> &w, std::string &out) {
  std::lock_guard<std::mutex> lk(g_mutex);
  DriveState s = Load();
  const std::string sub = w.size() > 1 ? w[1] : "";
  if (sub == "insert") {
    s.disc = true;
    s.blank = true;
    if (w.size() > 2) s.capacity_mb = std::atoll(w[2].c_str());
    std::error_code ec;
    fs::remove(DiscPath(), ec);
  } else if (sub == "eject") {
    s.disc = false;
  } else if (sub == "speed" && w.size() > 2) {
    s.ms_per_percent = std::atoll(w[2].c_str());
  } else if (sub == "fail" && w.size() > 2) {
    s.fail_at = w[2] == "off" ? -1 : std::atoll(w[2].c_str());
  } else if (sub == "hold" && w.size() > 2) {
    s.hold_at = w[2] == "off" ? -1 : std::atoll(w[2].c_str());
  } else if (!sub.empty()) {
    out = "usage: cd [insert [MB] | eject | fail <percent>|off | hold <percent>|off | speed <ms-per-percent>]";
    return 0;
  }
  if (s.capacity_mb < 1 || s.capacity_mb > (1 << 20) || s.ms_per_percent < 0 || s.ms_per_percent > 60000) {
    out = "capacity 1 MB to 1 TB, speed 0 to 60000 ms per percent";
    return 0;
  }
  if (!sub.empty() && !Save(s)) {
    out = "the drive state cannot be stored";
    return 0;
  }
  char line[240];
  std::snprintf(line, sizeof line,
                "disc %d\nblank %d\ncapacity_mb %lld\nfail_at %lld\nhold_at %lld\nms_per_percent %lld\nimage %s\n",
                s.disc, s.blank, s.capacity_mb, s.fail_at, s.hold_at, s.ms_per_percent, "/board/cdrom/disc.iso");
  out = line;
  return 1;
}

}  // namespace

int Cdrom_Init() {
  int ok = Cmd_RegisterSim("cdrecord", CdrecordInfo);
  ok &= Cmd_RegisterDaemon("cdrecord", CdrecordDaemon);
  ok &= Cmd_RegisterDaemon("mkisofs", Mkisofs);
  ok &= Console_Register("cd", "[insert [MB] | eject | fail <percent>|off | hold <percent>|off | speed <ms>]  (CD writer)",
                         CmdCd);
  return ok;
}
