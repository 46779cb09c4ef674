// powercutloop: power cuts of a recording recorder, again and again. On a
// data root (made when missing: two disks of 8 GiB, a USB stick in the back
// port) vigil and vigilnet of the build directory run with the servers on
// loopback. Each cycle starts one of: recording alone, a download
// (vigilcli fetch of the day's first record file), a USB backup or a CD
// backup of that file, an application update, a boot-loader update or the
// factory settings (from the board console through the menus, as a person
// starts them), and kills both programs with SIGKILL at a random moment of
// it; then starts them again (in a random order) and checks:
//   - vigilnet serves on its configured ports and a user logs in over the
//     network;
//   - every record file there was just before the cut is still there;
//   - every entry of the search database (main_search.db) there was just
//     before the cut is still there;
//   - no CD work mount (/hdbackup) is left;
//   - every copy on the stick under a record file's name is that file whole
//     (a copy cut short lies under its temporary name);
//   - an update is all or nothing: the programs all of the old version or
//     all of the new, the boot loader's region the old image or the new one
//     whole, no stage left, and the update's state idle again (the cycle's
//     line shows how the state says the update ended);
//   - the factory settings are all or nothing: the sections changed before
//     the cycle all still changed, or all back at their factory bytes.
// After the last cycle one CD backup runs to its end and must succeed.
// Prints one line per cycle (with how long after vigil was up vigilnet
// served, whichever started first), ending in the cycle's verdict
// ("cycle ok" / "cycle FAILED", apart from the last check's word), and a
// summary; the randomness is seeded.
//   powercutloop --root DIR [--cycles N] [--seed S] [--keep]
// Exit status 0 when every check held, 1 otherwise. Bounded: at most 200
// cycles, every wait bounded; loopback only; both programs are stopped at
// the end, and the root is removed unless --keep or it existed before.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>


#include "common/cli_args.h"
#include "common/net_transport.h"
#include "common/record_db.h"
#include "netd/net_file.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "tools/firmware_images.h"
#include "tools/menu_driver.h"
#include "tools/own_recorder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxCycles = 200;
constexpr int kStartMs = 60000;       // a program's start on a busy machine
constexpr int kBackupMs = 120000;     // a backup's end on a busy machine
constexpr int kCutAfterMinMs = 200;   // the cut comes this long after the action started ...
constexpr int kCutAfterMaxMs = 3000;  // ... at most this long
constexpr int kAnswerMs = 30000;      // a connection's or a login's answer on a busy machine
constexpr int kUpdatePauseMs = 2000;  // an update's pause before it stages
constexpr int kMaxDbItems = 1000;
constexpr uintmax_t kFirstFileBytes = 2u << 20;  // the first record file, before it is closed

enum Action { ACT_DOWNLOAD, ACT_USB, ACT_CD, ACT_RECORD, ACT_UPDATE_APP, ACT_UPDATE_BOOT, ACT_FACTORY, ACT_COUNT };
constexpr const char *kActionName[ACT_COUNT] = {"download",   "usb backup",  "cd backup",       "recording",
                                                "app update", "boot update", "factory settings"};
constexpr int kAppPrograms = 12;           // files of an application update
constexpr size_t kBootImageBytes = 0x80000;  // a boot loader filling its region: 512 chunks

struct Loop {
  std::string root, bin;
  int base = 0;  // command port; view base-2, download base-1, talk base+1
  OwnChild vigil, net, cli;
  int run = 0;   // program starts, for the output files' names
  std::string factory[SETUP_SECTION_COUNT];  // the sections' factory bytes (a new root's files)
  std::string boot;                          // the boot loader the flash holds (empty: never written)
  int app_version = 0;                       // version of the programs in /home/app
};

std::string LogPath(Loop &l, const char *prog) {
  return l.root + "/powercut/" + prog + "." + std::to_string(l.run) + ".out";
}

bool StartVigil(Loop &l) {
  return l.vigil.Start(l.bin + "/vigil", {"--root", l.root}, LogPath(l, "vigil")) &&
         l.vigil.WaitOutput("Main init OK", kStartMs);
}
bool StartNet(Loop &l) {
  return l.net.Start(l.bin + "/vigilnet", {"--root", l.root, "--port-base", std::to_string(l.base)},
                     LogPath(l, "vigilnet"));
}

void Cut(OwnChild &c) {
  if (c.pid <= 0) return;
  kill(c.pid, SIGKILL);
  // A sanitizer build's large mappings may take a busy machine a while to
  // tear down; the next start needs the root the dead process held.
  (void)c.Wait(kStartMs);
  c.pid = -1;
}

// The port a module's last "listening on" line names, 0 none.
int PortOf(const OwnChild &net, const std::string &module) {
  const std::string out = net.Output();
  const std::string key = "vigilnet: " + module + " listening on 127.0.0.1:";
  const size_t at = out.rfind(key);
  return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + key.size());
}

// The answer to a login of the factory user on the command port (its
// message type), or a negative code when none came.
int LoginAnswer(int port) {
  const int fd = Net_Connect("127.0.0.1", (uint16_t)port, kAnswerMs);
  if (fd < 0) return -1;
  int type = -2;
  NET_MSG_HEAD head{};
  NetWait w = NetWait_FirstMessage(nullptr);
  if (OwnRecorder_SendLogin(fd, OWN_RECORDER_USER, OWN_RECORDER_PASSWORD) && Net_WaitReadable(fd, kAnswerMs) > 0 &&
      Net_RecvExact(fd, &head, sizeof head, &w) == (long)sizeof head)
    type = head.Type;
  close(fd);
  return type;
}

// Record files of both disks (board paths), by name.
std::set<std::string> RecordFiles(const Loop &l) {
  std::set<std::string> out;
  for (const char *disk : {"/hdda", "/hddb"}) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(l.root + disk, ec)) {
      const std::string name = e.path().filename().string();
      if (DB_IsRecordFileName(name.c_str())) out.insert(std::string(disk) + "/" + name);
    }
  }
  return out;
}

// File names of the entries of the main search database, read under its
// shared lock as vigilnet reads it. False when the lock was not had within
// about a second (*out stays empty).
bool DbEntries(const Loop &l, std::set<std::string> *out_set) {
  std::set<std::string> &out = *out_set;
  out.clear();
  FILE *f = std::fopen((l.root + "/hdda/main_search.db").c_str(), "rb");
  if (!f) return true;  // no database yet: no entries
  static uint32_t dates[kMaxDbItems];
  static MinuteItem items[kMaxDbItems];
  const bool locked = NetFile_ReadLock(fileno(f), 0, 0, NET_FILE_LOCK_TRIES) == 1;
  if (locked) {
    const int days = DB_GetDateList(f, dates, kMaxDbItems);
    for (int d = 0; d < days; d++) {
      const int n = DB_GetDayFileList(f, dates[d], DB_LIST_ALL, items, kMaxDbItems);
      for (int i = 0; i < n; i++) {
        const std::string name(items[i].FileName, strnlen(items[i].FileName, DB_NAME_LEN));
        if (DB_IsRecordFilePath(name.c_str())) out.insert(name);
      }
    }
    NetFile_Unlock(fileno(f), 0, 0);
  }
  std::fclose(f);
  return locked;
}

std::vector<std::string> Missing(const std::set<std::string> &before, const std::set<std::string> &after) {
  std::vector<std::string> out;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(out));
  return out;
}

std::string Console(const std::string &line) {
  std::string reply;
  return MenuDriver::Send(line, &reply) ? reply : "";
}

// The value of a "name value" line of a console report, "" none.
std::string ReportValue(const std::string &report, const std::string &name) {
  const std::string text = "\n" + report;
  const size_t at = text.find("\n" + name + " ");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

// True when the storage's mount table shows the CD work mount.
bool WorkMountLeft(const Loop &l) {
  std::ifstream m(l.root + "/proc/mounts");
  const std::string text((std::istreambuf_iterator<char>(m)), std::istreambuf_iterator<char>());
  return text.find("/hdbackup") != std::string::npos;
}

std::string FileBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A copy on the stick under a record file's name that is not that file
// whole (a copy being written lies under its temporary name): its name, ""
// none.
std::string CutCopyOnStick(const Loop &l) {
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(l.root + "/board/disks/usb-back1/part1", ec)) {
    const std::string name = e.path().filename().string();
    if (!DB_IsRecordFileName(name.c_str())) continue;
    for (const char *disk : {"/hdda/", "/hddb/"}) {
      const std::string src = l.root + disk + name;
      if (fs::exists(src) && FileBytes(src) != FileBytes(e.path().string())) return name;
    }
  }
  return "";
}

// The stick's mount point on the board ("/usba"), "" none.
std::string StickDir() {
  const std::string list = Console("usb list");
  const size_t at = list.find("mounts=/usb");
  return at == std::string::npos ? "" : list.substr(at + 7, 5);
}

// Program i of the application update.
std::string ProgramPath(const Loop &l, int i) { return l.root + "/home/app/prog" + std::to_string(i); }

// The version all programs have, -1 when they differ (a half update).
int ProgramVersion(const Loop &l) {
  int version = -2;
  for (int i = 0; i < kAppPrograms; i++) {
    const std::string text = FileBytes(ProgramPath(l, i));
    const int v = text.rfind("version ", 0) == 0 ? std::atoi(text.c_str() + 8) : 0;
    if (version != -2 && v != version) return -1;
    version = v;
  }
  return version;
}

// A gzip-compressed tar of the programs of one version, built in memory.
std::string AppArchive(int version) {
  std::vector<FwArchiveFile> files;
  for (int i = 0; i < kAppPrograms; i++)
    files.push_back({"prog" + std::to_string(i), "version " + std::to_string(version), 0755});
  return Fw_TarGz(files);
}

// Changes two sections through the network as a configuration tool would
// (the display's spot interval, the unit's device number). True when both
// were taken.
bool ChangeSettings(Loop &l, int cycle) {
  const struct {
    int id;
    std::string text;
  } changes[] = {{SETUP_ID_DISPLAY, "SpotInterval = " + std::to_string(1 + cycle % 9) + "\n"},
                 {SETUP_ID_SYSTEM, "DeviceID = " + std::to_string(100 + cycle % 100) + "\n"}};
  for (const auto &c : changes) {
    const std::string file = l.root + "/powercut/set.txt";
    std::ofstream(file) << c.text;
    OwnChild set;
    if (!set.Start(l.bin + "/vigilcli",
                   {"--host", "127.0.0.1", "--port", std::to_string(l.base), "--user", OWN_RECORDER_USER,
                    "--password", OWN_RECORDER_PASSWORD, "set", std::to_string(c.id), file},
                   LogPath(l, "vigilcli-set")) ||
        set.Wait(kStartMs) != 0)
      return false;
  }
  return true;
}

// Sections whose file now holds its factory bytes.
std::vector<int> FactorySections(const Loop &l) {
  std::vector<int> ids;
  for (int id = 0; id < SETUP_SECTION_COUNT; id++)
    if (FileBytes(l.root + kSetupSection[id].file) == l.factory[id]) ids.push_back(id);
  return ids;
}

// Starts an update of the kind's list row (0 boot, 2 application) or the
// factory settings from the maintenance tab, as a person does. True once
// its box was answered with OK.
bool StartMaintenance(Loop &l, Action act, int cycle) {
  const std::string stick = StickDir();
  if (stick.empty()) return false;
  if (act == ACT_UPDATE_APP) {
    std::ofstream(l.root + stick + "/mobile.bin", std::ios::binary | std::ios::trunc) << AppArchive(cycle);
  } else if (act == ACT_UPDATE_BOOT) {
    std::ofstream(l.root + stick + "/master_boot.img", std::ios::binary | std::ios::trunc)
        << Fw_BootLoader(kBootImageBytes, (uint32_t)cycle);
  }
  // Only this kind's file on the stick.
  std::error_code ec;
  fs::remove(l.root + stick + (act == ACT_UPDATE_APP ? "/master_boot.img" : "/mobile.bin"), ec);
  if (!MenuDriver::OpenMaintenanceTab(OWN_RECORDER_PASSWORD)) return false;
  const bool asked = act == ACT_FACTORY ? MenuDriver::AskFactory() : MenuDriver::AskUpdate(act == ACT_UPDATE_APP ? 2 : 0);
  if (!asked || MenuDriver::Menu().find("message ") == std::string::npos) return false;
  // Its OK, sent from a thread of its own: the console answers a key once
  // the menus took it, and the work runs behind the wait box before that.
  std::thread([] {
    std::string reply;
    (void)MenuDriver::Send("key enter", &reply);
  }).detach();
  return true;
}

// After the restart: what an interrupted maintenance action left is whole.
// Empty when every check held, else what did not.
std::string CheckMaintenance(Loop &l, Action act, int cycle, const std::vector<int> &changed, std::string *outcome) {
  if (act == ACT_FACTORY) {
    const std::vector<int> now = FactorySections(l);
    int back = 0;
    for (int id : changed) back += std::count(now.begin(), now.end(), id) > 0 ? 1 : 0;
    if (back != 0 && back != (int)changed.size())
      return std::to_string(back) + " of " + std::to_string(changed.size()) + " changed sections reset";
    if (fs::exists(l.root + "/home/param/factory.reset")) return "the factory reset's mark is left";
    *outcome = back ? "settings reset" : "settings as before";
    return "";
  }
  if (fs::exists(l.root + "/.update/stage")) return "the update's stage is left";
  const std::string state = Console("update");
  if (state.find("idle") != 0) return "update state: " + state;
  *outcome = state.substr(0, std::min(state.find(" at "), state.find('\n')));
  if (act == ACT_UPDATE_APP) {
    const int v = ProgramVersion(l);
    if (v != l.app_version && v != cycle) return "programs of two versions";
    l.app_version = v;
  } else {
    const std::string flash = FileBytes(l.root + "/board/flash/mtd0.img").substr(0, kBootImageBytes);
    const std::string image = Fw_BootLoader(kBootImageBytes, (uint32_t)cycle);
    const std::string old = l.boot.empty() ? std::string(kBootImageBytes, '\xFF') : l.boot;
    if (flash != image && flash != old) return "a half-written boot loader";
    l.boot = flash;
  }
  return "";
}

// A day of more than a page of files opens on its last page, whose file is
// the one being recorded: the previous-page button (date row -> select
// boxes -> backup -> previous) until the first page shows, then the cursor
// back on the first date row (previous -> backup -> interval -> last file
// row -> date row).
bool FirstFilePage() {
  const auto page = [] {
    const std::string files = ReportValue(Console("search"), "files");
    const size_t at = files.find(" page ");
    return at == std::string::npos ? -1 : std::atoi(files.c_str() + at + 6);
  };
  int p = page();
  if (p == 0) return true;
  if (p < 0 || !MenuDriver::Key("left") || !MenuDriver::Key("up") || !MenuDriver::Key("down")) return false;
  for (int tries = 0; (p = page()) > 0 && tries < 8; tries++)
    if (!MenuDriver::Key("enter")) return false;
  return p == 0 && MenuDriver::Key("up", 3) && MenuDriver::Key("left");
}

// Opens the backup page for the day's first record file and starts the
// backup to the stick or a CD. True when the backup was started.
bool StartBackup(bool cd) {
  if (cd && (Console("cd insert 700").empty() || Console("cd speed 40").empty())) return false;
  if (!MenuDriver::OpenSearchPage()) return false;
  // The search button, the day.
  if (!MenuDriver::Key("down", 2) || !MenuDriver::Key("enter") || !MenuDriver::Key("enter")) return false;
  if (!FirstFilePage()) return false;
  // The first file's box, the backup button.
  if (!MenuDriver::Key("right", 2) || !MenuDriver::Key("enter") || !MenuDriver::Key("up") ||
      !MenuDriver::Key("enter") || !MenuDriver::WaitMenu("page 33 SETUP_BACKUP"))
    return false;
  if (cd && !(MenuDriver::Key("up", 2) && MenuDriver::Key("enter") && MenuDriver::Key("down") &&
              MenuDriver::Key("enter") && MenuDriver::Key("down", 2)))
    return false;
  return MenuDriver::Key("enter");
}

// Waits for the running backup's end: its result (1 done), -1 none in time.
int BackupResult() {
  std::string report;
  if (!MenuDriver::Poll([&] { return ReportValue(report = Console("backup"), "running") == "0"; }, kBackupMs))
    return -1;
  return std::atoi(ReportValue(report, "result").c_str());
}

// The last lines of a program's output file, for a failure's report.
std::string TailOf(const std::string &path) {
  const std::string all = FileBytes(path);
  constexpr size_t kTailBytes = 1500;
  return all.size() > kTailBytes ? all.substr(all.size() - kTailBytes) : all;
}

// A first file that is closed: record, stop in order, start again. Empty
// when done, else what failed (with the end of the program's output).
std::string Prepare(Loop &l) {
  fs::create_directories(l.root + "/board");
  fs::create_directories(l.root + "/powercut");
  if (!fs::exists(l.root + "/board/board.conf"))
    std::ofstream(l.root + "/board/board.conf") << "disk0_size_mb=8192\ndisk1_size_mb=8192\n";
  const auto vigil_failed = [&](const char *what) {
    return std::string(what) + "; its output ends:\n" + TailOf(LogPath(l, "vigil"));
  };
  if (!StartVigil(l)) return vigil_failed("the first start did not reach its main loop");
  // A few seconds of recording, so that a download of it takes a moment.
  const auto recorded = [&] {
    const std::set<std::string> f = RecordFiles(l);
    std::error_code ec;
    return !f.empty() && fs::file_size(l.root + *f.begin(), ec) >= kFirstFileBytes && !ec;
  };
  if (!MenuDriver::Poll(recorded, kStartMs)) return vigil_failed("the first record file did not grow");
  l.vigil.Stop();
  l.run++;
  if (!StartVigil(l)) return vigil_failed("the second start did not reach its main loop");
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) l.factory[id] = FileBytes(l.root + kSetupSection[id].file);
  fs::create_directories(l.root + "/home/app");
  for (int i = 0; i < kAppPrograms; i++) std::ofstream(ProgramPath(l, i)) << "version 0";
  if (Console("usb insert back1 512").empty()) return vigil_failed("the board console did not take the stick");
  if (!MenuDriver::Poll([] { return Console("usb list").find("/usb") != std::string::npos; }, kStartMs))
    return vigil_failed("the stick was not mounted");
  return "";
}

// A free block of four loopback ports for vigilnet, which every restart
// binds again.
int FreeBlock(unsigned seed) {
  for (int attempt = 0; attempt < 64; attempt++)
    if (const int base = Loopback_PortBlock((unsigned)getpid() + seed * 17u, attempt)) return base;
  return 0;
}

// Both programs after a cut, in the order given; the network checked.
// Empty when it serves as it should, else what went wrong.
std::string Restart(Loop &l, bool net_first, int64_t *serve_ms) {
  l.run++;
  if (net_first && !StartNet(l)) return "vigilnet not started";
  if (!StartVigil(l)) return "vigil did not start (" + LogPath(l, "vigil") + ")";
  const int64_t up = Clock_MonoMs();
  if (!net_first && !StartNet(l)) return "vigilnet not started";
  if (!l.net.WaitOutput("vigilnet: serving", kStartMs))
    return "vigilnet does not serve; its output ends:\n" + TailOf(LogPath(l, "vigilnet")) + "\nvigil's output ends:\n" +
           TailOf(LogPath(l, "vigil"));
  *serve_ms = Clock_MonoMs() - up;
  const int want[4] = {l.base - 2, l.base, l.base - 1, l.base + 1};
  const char *modules[4] = {"netview", "netsys", "netbackup", "intercom"};
  for (int i = 0; i < 4; i++)
    if (PortOf(l.net, modules[i]) != want[i])
      return std::string(modules[i]) + " on port " + std::to_string(PortOf(l.net, modules[i])) + ", not " +
             std::to_string(want[i]);
  const int answer = LoginAnswer(l.base);
  if (answer != LOGIN_OK) return "login answered " + std::to_string(answer);
  return "";
}

std::string Join(const std::vector<std::string> &v) {
  std::string out;
  for (const std::string &s : v) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  static constexpr CliOption kOptions[] = {{"--root", 1}, {"--cycles", 1}, {"--seed", 1}, {"--keep", 0}};
  static constexpr CliDesc kCli = Cli_Spec(
      "usage: powercutloop --root DIR [--cycles N] [--seed S] [--keep]\n"
      "  --root DIR    data root of the recorder (made when missing)\n"
      "  --cycles N    power cuts, 1-200 (20)\n"
      "  --seed S      seed of the cut moments and program order (1)\n"
      "  --keep        keep a root this tool made\n",
      kOptions, 0, 0);
  Cli_Check(argc, argv, kCli);
  Loop l;
  int cycles = 20;
  unsigned seed = 1;
  bool keep = false;
  for (int i = 1; i < argc; i++) {
    if (const char *r = Cli_Value(argc, argv, &i, "--root")) l.root = r;
    else if (const char *c = Cli_Value(argc, argv, &i, "--cycles")) cycles = std::atoi(c);
    else if (const char *s = Cli_Value(argc, argv, &i, "--seed")) seed = (unsigned)std::strtoul(s, nullptr, 10);
    else if (std::strcmp(argv[i], "--keep") == 0) keep = true;
    else return Cli_Usage(kCli);
  }
  if (l.root.empty() || cycles < 1 || cycles > kMaxCycles) return Cli_Usage(kCli);
  const bool made_root = !fs::exists(l.root);
  fs::create_directories(l.root);
  l.root = fs::canonical(l.root).string();
  l.bin = fs::canonical("/proc/self/exe").parent_path().string();
  if (!Root_InitAt(l.root)) {
    std::fprintf(stderr, "powercutloop: cannot use %s as data root\n", l.root.c_str());
    return 1;
  }
  (void)OSD_SetPagePointers();
  std::mt19937 rng(seed);
  l.base = FreeBlock(seed);
  int failed = 0;
  std::string why = l.base ? Prepare(l) : "no free block of ports";
  if (why.empty() && (!StartNet(l) || !l.net.WaitOutput("vigilnet: serving", kStartMs)))
    why = "vigilnet does not serve; its output ends:\n" + TailOf(LogPath(l, "vigilnet"));
  if (!why.empty()) {
    std::printf("powercutloop: the recorder did not start on %s (see %s/powercut): %s\n", l.root.c_str(),
                l.root.c_str(), why.c_str());
    failed = 1;
    cycles = 0;
  }
  std::printf("powercutloop: root %s, command port %d, seed %u\n", l.root.c_str(), l.base, seed);
  int db_lost_cycles = 0;
  for (int c = 1; c <= cycles; c++) {
    const Action act = (Action)((c - 1 + (int)seed) % ACT_COUNT);
    // An update waits a pause before its first step and takes well under a
    // second: its cuts come around its work.
    const bool update = act == ACT_UPDATE_APP || act == ACT_UPDATE_BOOT;
    const int cut_ms = update ? std::uniform_int_distribution<int>(kUpdatePauseMs - 100, kUpdatePauseMs + 600)(rng)
                              : std::uniform_int_distribution<int>(kCutAfterMinMs, kCutAfterMaxMs)(rng);
    const bool net_first = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    std::string started = "started";
    const std::set<std::string> files0 = RecordFiles(l);
    const std::string first = files0.empty() ? "" : *files0.begin();
    if (act == ACT_DOWNLOAD) {
      if (first.empty() ||
          !l.cli.Start(l.bin + "/vigilcli",
                       {"--host", "127.0.0.1", "--port", std::to_string(l.base), "--user", OWN_RECORDER_USER,
                        "--password", OWN_RECORDER_PASSWORD, "fetch", first, l.root + "/powercut/fetched.h264"},
                       LogPath(l, "vigilcli")))
        started = "not started";
    } else if (act == ACT_USB || act == ACT_CD) {
      if (!StartBackup(act == ACT_CD)) started = "not started: " + MenuDriver::Menu().substr(0, 60);
    } else if (act == ACT_FACTORY && !ChangeSettings(l, c)) {
      started = "settings not changed";
    }
    std::vector<int> changed;  // sections the factory settings will put back
    for (int id = 0; id < SETUP_SECTION_COUNT && act == ACT_FACTORY; id++)
      if (FileBytes(l.root + kSetupSection[id].file) != l.factory[id]) changed.push_back(id);
    if ((act == ACT_UPDATE_APP || act == ACT_UPDATE_BOOT || act == ACT_FACTORY) && started == "started" &&
        !StartMaintenance(l, act, c))
      started = "not started: " + MenuDriver::Menu().substr(0, 60);
    Clock_SleepMs(cut_ms);
    // What was there just before the cut must be there after it.
    const std::set<std::string> files = RecordFiles(l);
    std::set<std::string> entries;
    const bool db_read = DbEntries(l, &entries);
    Cut(l.vigil);
    Cut(l.net);
    Cut(l.cli);
    int64_t serve_ms = -1;  // from vigil up to vigilnet serving (a figure, not a check)
    const std::string network = Restart(l, net_first, &serve_ms);
    const std::vector<std::string> lost_files = Missing(files, RecordFiles(l));
    std::set<std::string> entries_after;
    const bool db_after = MenuDriver::Poll([&] { return DbEntries(l, &entries_after); }, kStartMs);
    std::vector<std::string> lost_entries = Missing(entries, entries_after);
    if (!db_after) lost_entries = {"(the database stays locked)"};
    const bool mount_left = WorkMountLeft(l);
    const std::string cut_copy = CutCopyOnStick(l);
    std::string outcome;
    const std::string whole =
        act >= ACT_UPDATE_APP && network.empty() ? CheckMaintenance(l, act, c, changed, &outcome) : "";
    const bool ok = network.empty() && lost_files.empty() && lost_entries.empty() && !mount_left &&
                    cut_copy.empty() && started == "started" && whole.empty();
    failed += ok ? 0 : 1;
    db_lost_cycles += lost_entries.empty() ? 0 : 1;
    std::printf("cycle %d/%d: cut %d ms into %s (%s); restart %s first: network %s, serving %lld ms after vigil was up; files %zu/%zu kept%s%s; "
                "db entries %zu/%zu kept%s%s%s; /hdbackup %s; stick copies %s%s%s%s; cycle %s\n",
                c, cycles, cut_ms, kActionName[act], started.c_str(), net_first ? "vigilnet" : "vigil",
                network.empty() ? "ok (ports and login)" : network.c_str(), (long long)serve_ms, files.size() - lost_files.size(),
                files.size(), lost_files.empty() ? "" : ", lost: ", Join(lost_files).c_str(),
                entries.size() - std::min(entries.size(), lost_entries.size()), entries.size(),
                lost_entries.empty() ? "" : ", lost: ", Join(lost_entries).c_str(),
                db_read ? "" : " (not readable just before the cut)", mount_left ? "left mounted" : "clear",
                cut_copy.empty() ? "whole" : "CUT SHORT: ", cut_copy.c_str(),
                act >= ACT_UPDATE_APP ? (whole.empty() ? "; all or nothing: " : "; NOT WHOLE: ") : "",
                whole.empty() ? outcome.c_str() : whole.c_str(),
                ok ? "ok" : "FAILED");
    std::fflush(stdout);
    if (!network.empty()) break;  // without the programs no later cycle means anything
  }
  if (cycles > 0 && failed == 0) {
    const bool started = StartBackup(true);
    const int result = started ? BackupResult() : -1;
    std::printf("next CD backup after the cuts: %s\n",
                result == 1 ? "ok" : started ? ("failed: " + ReportValue(Console("backup"), "error")).c_str()
                                             : "not started");
    failed += result == 1 ? 0 : 1;
  }
  std::printf("powercutloop: %d cycles, %s; database entries lost in %d of them\n", cycles,
              failed ? "some checks FAILED" : "every check held", db_lost_cycles);
  l.cli.Stop();
  l.net.Stop();
  l.vigil.Stop();
  if (made_root && !keep) {
    std::error_code ec;
    fs::remove_all(l.root, ec);
  }
  return failed ? 1 : 0;
}
