// The times the recorder tells of its record files after the time zone or
// the clock changed, as a person meets them: the search list on the
// monitor (`vigil-board search`), the PC's list through the client library
// (`vigilcli --sdk files`, the PC in the recorder's zone), the recorded
// span of the system information page and of the status record at the
// network, and the plan of a time-range backup (`vigil-board backup`). Four
// channels record; the board clock is moved rather than waited for. Every
// file is named once, in start order, with a range that runs from its
// start to its last frame: a file cut short by a clock set forward ends
// where its frames end, one closed by the clock set back never before its
// start, and the file being recorded shows what it holds so far.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/record_file.h"
#include "common/sys_status_info.h"
#include "platform/console.h"
#include "platform/language.h"
#include "platform/timezone.h"
#include "tests/process/menu_console.h"
#include "tests/support/net_client.h"
#include "tests/support/osd_text.h"
#include "tests/support/param_files.h"
#include "tests/support/record_files.h"
#include "tests/support/recorder_pair.h"

namespace fs = std::filesystem;

namespace {

// 2024-03-15 22:36:50 UTC: 06:36:50 of the 16th in the factory zone (UTC+8),
// 23:36:50 of the 15th in UTC+1.
constexpr time_t kStart = 1710542210;
constexpr int kZonePlus1 = 14, kZonePlus8 = TIMEZONE_DEFAULT, kZonePlus9 = 27;
constexpr int kZoneUtc = 13, kZoneMinus0330 = 9, kZonePlus0330 = 17, kZonePlus0545 = 22;
constexpr int kStepMs = MenuConsole::kStepMs;
constexpr uint8_t kVga800x600 = 7;  // Display section VGAMode
// The recorded span's row on the system information page (800 x 600).
constexpr uint32_t kSysInfoValueX = 75 + 182, kSysInfoSpanY = 40 + 60 + 3 * 36;
constexpr int kChannels = 4;  // channels recorded

// A record file as its header tells it.
struct FileFacts {
  std::string board;  // "/hdda/..."
  FileHeader h;
};

// One line of a list: start and end as local text, the size, the path.
struct Line {
  std::string start, end, size, path;
};

// Local text of a time in a zone (fixed offsets): "YYYY-MM-DD HH:MM:SS".
std::string LocalText(time_t t, int zone) {
  const time_t local = t + TimeZone_Offset(zone);
  struct tm tm {};
  gmtime_r(&local, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}
std::string Hms(time_t t, int zone) { return LocalText(t, zone).substr(11); }

class RecordTimes : public RecorderPair {
 protected:
  void SetUp() override {
    RecorderPair::SetUp();
    port_block = true;  // the client library finds the daemon by its command port
    fs::create_directories(root.dir + "/home/param");
    // Channels 1-4 record all the time, the others never; the VGA monitor
    // at the menus' own 800 x 600.
    ASSERT_EQ(WriteFactoryParamFiles(root.dir,
                                     [](DVRSETUP &s) {
                                       for (int c = 0; c < RECORD_CHANNELS; c++)
                                         std::memset(s.Record.RecBasic[c].Schedule,
                                                     c < kChannels ? SCHEDULE_CONTINUOUS : SCHEDULE_NONE,
                                                     sizeof s.Record.RecBasic[c].Schedule);
                                       s.Display.VGAMode = kVga800x600;
                                     }),
              1);
    ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);  // the span's digits
  }
  static std::string Send(const std::string &line) { return MenuConsole::Send(line); }
  static void Key(const std::string &name, int times = 1) { MenuConsole::Key(name, times); }
  static long long Clock() { return std::atoll(Send("clock").c_str()); }
  void SetClock(time_t t) { Send("clock set " + std::to_string(t)); }

  // The record files on the disks, by start, as their headers tell them;
  // those the lists leave out (no frames: a header alone, or with an empty
  // block) are not among them.
  std::vector<FileFacts> Files() const {
    std::vector<FileFacts> v;
    for (const std::string &f : RecordFiles()) {
      FileFacts ff{BoardPath(f), {}};
      const std::string bytes = ReadFileBytes(f);
      if (bytes.size() < sizeof ff.h) continue;
      std::memcpy(&ff.h, bytes.data(), sizeof ff.h);
      const bool hollow = bytes.size() <= RECORD_HEADER_SIZE || bytes.size() == RECORD_HEADER_SIZE + IndexBlk_Size(0);
      if (!hollow) v.push_back(ff);
    }
    std::sort(v.begin(), v.end(), [](const FileFacts &a, const FileFacts &b) { return a.h.StartTime < b.h.StartTime; });
    return v;
  }
  FileHeader Header(const std::string &board) const {
    FileHeader h{};
    const std::string bytes = ReadFileBytes(root.Path(board));
    if (bytes.size() >= sizeof h) std::memcpy(&h, bytes.data(), sizeof h);
    return h;
  }
  // Waits for a record file not among `seen` that holds frames, and for the
  // board clock to pass its start by three seconds (a change then cuts a
  // file of more than its first seconds). Its board path.
  std::string NewFile(std::set<std::string> *seen) {
    std::string file;
    const bool found = WaitFor(
        [&] {
          for (const std::string &f : RecordFiles()) {
            std::error_code ec;
            if (!seen->count(f) && fs::file_size(f, ec) > (256u << 10) && !ec) file = f;
          }
          return !file.empty();
        },
        kStepMs);
    if (!found) return "";
    for (const std::string &f : RecordFiles()) seen->insert(f);
    FileHeader h{};
    const std::string bytes = ReadFileBytes(file);
    if (bytes.size() >= sizeof h) std::memcpy(&h, bytes.data(), sizeof h);
    if (!WaitFor([&] { return Clock() >= (long long)h.StartTime + 3; }, kStepMs)) return "";
    return BoardPath(file);
  }

  // ---- The search page ----
  // From live view: the play key opens the search page's form (after the
  // factory user's login while the menus are locked), its cursor on Exit.
  static void OpenSearchForm() {
    MenuConsole::Do("key play");
    if (MenuConsole::MenuValue("page") == 43) {  // locked: the login page, then live view again
      MenuConsole::Login("admin", kPairPassword);
      ASSERT_TRUE(MenuConsole::WaitMenu("visit 0\n")) << MenuConsole::Menu();
      MenuConsole::Do("key play");
    }
    ASSERT_TRUE(MenuConsole::WaitMenu("page 78 SETUP_SEARCH")) << MenuConsole::Menu();
  }
  // The search page's day list.
  static void OpenDays() {
    OpenSearchForm();
    Key("down", 2);  // the search button
    Key("enter");
    ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 1);
  }
  // The menu key until live view.
  static void BackToLive() {
    for (int i = 0; i < 5 && MenuConsole::Menu().find("visit 0\n") == std::string::npos; i++) Key("menu");
    ASSERT_TRUE(MenuConsole::WaitMenu("visit 0\n")) << MenuConsole::Menu();
  }
  // Lines of a kind ("date", "file") of the search page.
  static std::vector<std::string> SearchLines(const char *kind) {
    std::vector<std::string> v;
    std::istringstream in(Send("search"));
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(std::string(kind) + " ", 0) == 0) v.push_back(line);
    return v;
  }
  // "file 3 23:37:01-23:40:05[12MB] t /hdda/..." as a line.
  static Line FileLine(const std::string &text) {
    Line l;
    char range[64] = "", kinds[16] = "", path[80] = "";
    int index = 0;
    if (std::sscanf(text.c_str(), "file %d %63s %15s %79s", &index, range, kinds, path) == 4 && std::strlen(range) >= 17) {
      l.start = std::string(range, 8);
      l.end = std::string(range + 9, 8);
      l.size = range + 17;
      l.path = path;
    }
    return l;
  }
  // Every day of the search list with its file lines (dates as shown).
  std::vector<std::pair<std::string, std::vector<Line>>> SearchList() {
    std::vector<std::pair<std::string, std::vector<Line>>> days;
    OpenDays();
    const std::vector<std::string> dates = SearchLines("date");
    for (size_t i = 0; i < dates.size(); i++) {
      if (i > 0) Key("down");
      Key("enter");
      std::vector<Line> lines;
      for (const std::string &f : SearchLines("file")) lines.push_back(FileLine(f));
      days.emplace_back(dates[i].substr(dates[i].rfind(' ') + 1), lines);
    }
    BackToLive();
    return days;
  }
  // The plan of a time-range backup of the newest file of the last day, as
  // a person asks for it: the file, Enter, back up. The console's plan.
  std::string PlanOfNewestFile() {
    OpenDays();
    const size_t dates = SearchLines("date").size();
    if (dates > 1) Key("down", (int)dates - 1);
    Key("enter");
    const size_t files = SearchLines("file").size();
    EXPECT_GT(files, 0u) << Send("search");
    Key("right");
    if (files > 1) Key("down", (int)files - 1);
    Key("enter");
    EXPECT_NE(MenuConsole::Menu().find("widget 1"), std::string::npos) << "play or back up?";
    Key("right");  // back up
    Key("enter");
    EXPECT_TRUE(MenuConsole::WaitMenu("page 33 SETUP_BACKUP")) << MenuConsole::Menu();
    const std::string plan = Send("backup");
    Key("menu");
    EXPECT_TRUE(MenuConsole::WaitMenu("page 78 SETUP_SEARCH")) << MenuConsole::Menu();
    BackToLive();
    return plan;
  }
  static std::string PlanValue(const std::string &plan, const std::string &name) {
    const size_t at = plan.find("\n" + name + " ");
    if (at == std::string::npos) return "";
    const size_t end = plan.find('\n', at + 1);
    return plan.substr(at + name.size() + 2, end - at - name.size() - 2);
  }

  // ---- The PC ----
  // The record files of the window through the client library, the PC in
  // the zone given: "path  start - end  N MB" lines.
  std::vector<Line> PcList(time_t from, time_t to, int zone) {
    ChildProcess cli;
    const std::vector<std::string> args = {"--host", "127.0.0.1", "--port", std::to_string(port), "--user", kPairAdmin,
                                           "--sdk", "files", LocalText(from, zone), LocalText(to, zone)};
    EXPECT_TRUE(cli.Start("vigilcli", args, root.dir + "/vigilcli.out",
                          {std::string("VIGIL_PASSWORD=") + kPairPassword, std::string("TZ=") + TimeZone_Text(zone)}));
    EXPECT_TRUE(cli.Wait(30000));
    const std::string out = cli.Output();
    EXPECT_TRUE(WIFEXITED(cli.status) && WEXITSTATUS(cli.status) == 0) << out;
    std::vector<Line> v;
    std::istringstream in(out);
    std::string text;
    while (std::getline(in, text)) {
      char path[80] = "", d0[16] = "", t0[16] = "", d1[16] = "", t1[16] = "";
      int mb = 0;
      if (std::sscanf(text.c_str(), "%79s %15s %15s - %15s %15s %d MB", path, d0, t0, d1, t1, &mb) == 6)
        v.push_back({std::string(d0) + " " + t0, std::string(d1) + " " + t1, std::to_string(mb), path});
    }
    return v;
  }

  // ---- The recorded span ----
  // The status record's span at the network.
  std::pair<uint32_t, uint32_t> StatusSpan() {
    NetTestClient c;
    Login(c);
    SYS_STATUS_INFO status{};
    EXPECT_TRUE(c.Send(WANT_SYS_STATUS, nullptr, 0));
    EXPECT_EQ(c.Receive(), WANT_SYS_STATUS);
    EXPECT_EQ(NetMsg_Read(c.last, 16, &status, sizeof status), 1);
    const uint32_t start = status.StartTime, end = status.EndTime;
    return {start, end};
  }
  // The span text of the system information page (minutes).
  static std::string SpanText(uint32_t start, uint32_t end, int zone) {
    const std::string a = LocalText(start, zone), b = LocalText(end, zone);
    auto form = [](const std::string &t) { return t.substr(0, 4) + "/" + t.substr(5, 2) + "/" + t.substr(8, 2) + " " + t.substr(11, 5); };
    return form(a) + " - " + form(b);
  }
  // Whether the system information page (from the short-cut list) shows the
  // recorded span the status record gives; back in live view after. The
  // file being recorded moves the span's end on while the page opens: any
  // end between the status read before the page and the one after it is
  // the span at some moment between them.
  bool InfoPageShowsTheSpan(int zone, const std::string &picture) {
    const auto before = StatusSpan();
    MenuConsole::WaitPointer();
    Send("mouse click right");
    EXPECT_TRUE(MenuConsole::WaitMenu("page 0 SETUP_SHORTCUT")) << MenuConsole::Menu();
    Key("down", 10);
    Key("enter");
    EXPECT_TRUE(MenuConsole::WaitMenu("page 68 SETUP_SYSINFO")) << MenuConsole::Menu();
    const Picture pic = console_.Monitor(picture);
    const auto after = StatusSpan();
    std::vector<std::string> texts;
    for (uint32_t end = before.second; end < after.second; end += 60) texts.push_back(SpanText(before.first, end, zone));
    texts.push_back(SpanText(after.first, after.second, zone));
    bool shown = false;
    for (const std::string &t : texts) {
      const auto [white, inked] = TextShown(pic, t.c_str(), kSysInfoValueX, kSysInfoSpanY);
      shown = shown || (pic.width == 800 && inked > 300 && white == inked);
    }
    Key("enter");
    EXPECT_TRUE(MenuConsole::WaitMenu("visit 0\n")) << MenuConsole::Menu();
    return shown;
  }

  // ---- What every face must tell ----
  // The search list, the PC's list, the span (status record and information
  // page) and the plan of a range backup of the newest file, checked
  // against the files on the disks, in the recorder's zone `zone`; `open`
  // is the file being recorded.
  void CheckEveryFace(int zone, const std::string &open, const std::string &step) {
    SCOPED_TRACE(step);
    const std::vector<FileFacts> files = Files();
    ASSERT_FALSE(files.empty());
    std::map<std::string, const FileFacts *> by_path;
    for (const FileFacts &f : files) by_path[f.board] = &f;
    // A closed file ends where its header says (its last frame); the file
    // being recorded somewhere from its start to now.
    auto usable = [&](const FileFacts &f, const std::string &start, const std::string &end, bool dated) {
      auto text = [&](time_t t) { return dated ? LocalText(t, zone) : Hms(t, zone); };
      EXPECT_EQ(start, text(f.h.StartTime)) << f.board;
      if (f.board == open) {
        EXPECT_GE(end, start) << f.board << " being recorded";
        EXPECT_LE(end, text((time_t)Clock())) << f.board << " being recorded";
      } else {
        EXPECT_EQ(end, text(f.h.EndTime)) << f.board;
      }
    };

    // The search list: every file once, under the day of its local start,
    // in start order.
    std::map<std::string, int> listed;
    for (const auto &[date, lines] : SearchList()) {
      std::string before;
      for (const Line &l : lines) {
        listed[l.path]++;
        EXPECT_LE(before, l.start) << date << " " << l.path;
        before = l.start;
        const auto it = by_path.find(l.path);
        if (it == by_path.end()) {
          ADD_FAILURE() << l.path << " listed, not on the disks";
          continue;
        }
        const std::string day = LocalText(it->second->h.StartTime, zone).substr(0, 10);
        EXPECT_EQ(date, day.substr(0, 4) + "/" + day.substr(5, 2) + "/" + day.substr(8, 2)) << l.path;
        usable(*it->second, l.start, l.end, false);
      }
    }
    for (const FileFacts &f : files) EXPECT_EQ(listed[f.board], 1) << f.board << " on the search list";

    // The PC's list over a window around every file.
    const time_t from = files.front().h.StartTime - 86400, to = (time_t)Clock() + 86400;
    std::map<std::string, int> on_pc;
    std::string before;
    for (const Line &l : PcList(from, to, zone)) {
      on_pc[l.path]++;
      EXPECT_LE(before, l.start) << l.path;
      before = l.start;
      const auto it = by_path.find(l.path);
      if (it == by_path.end()) {
        ADD_FAILURE() << l.path << " on the PC's list, not on the disks";
        continue;
      }
      usable(*it->second, l.start, l.end, true);
    }
    for (const FileFacts &f : files) EXPECT_EQ(on_pc[f.board], 1) << f.board << " on the PC's list";

    // The span: the earliest start and the latest end, at the network and
    // on the information page.
    uint32_t latest = 0;
    for (const FileFacts &f : files) latest = std::max(latest, f.h.EndTime);
    // (after the clock was set back the latest end may lie ahead of it)
    const auto [first, last] = StatusSpan();
    EXPECT_EQ(first, files.front().h.StartTime);
    EXPECT_GE(last, latest);
    EXPECT_LE((long long)last, std::max((long long)latest, Clock()));
    EXPECT_TRUE(InfoPageShowsTheSpan(zone, "times_span_" + std::to_string(checks_++))) << SpanText(first, last, zone);

    // A range backup of the newest file: each file of the range once, in
    // start order, the newest among them.
    const std::string plan = PlanOfNewestFile();
    std::istringstream in(PlanValue(plan, "range_files"));
    std::vector<std::string> range;
    for (std::string p; in >> p;) range.push_back(p);
    ASSERT_FALSE(range.empty()) << plan;
    EXPECT_EQ(std::set<std::string>(range.begin(), range.end()).size(), range.size()) << plan;
    uint32_t previous = 0;
    for (const std::string &p : range) {
      const auto it = by_path.find(p);
      ASSERT_NE(it, by_path.end()) << p << "\n" << plan;
      EXPECT_GE(it->second->h.StartTime, previous) << plan;
      previous = it->second->h.StartTime;
    }
    EXPECT_EQ(range.back(), files.back().board) << plan;
  }

  // ---- A change of zone ----
  // The System section's time zone saved through the network, as the PC
  // saves it.
  void SaveZone(NetTestClient &c, int index) {
    SYSTEM_SETUP sys{};
    GetSection(c, SETUP_ID_SYSTEM, &sys, sizeof sys);
    sys.TimeZone = (uint16_t)index;
    SendSection(c, SETUP_ID_SYSTEM, &sys, sizeof sys);
  }
  // The system page's time zone (list row `index`), Apply, Exit, back to
  // live view; the menus unlocked first.
  void ZoneOnSystemPage(int index) {
    MenuConsole::WaitPointer();
    MenuConsole::LogIn("admin", kPairPassword);
    MenuConsole::OpenFromMainMenu(5, "page 16 SETUP_SYSTEM");
    Key("up", 8);  // the date format, from Exit
    Key("down");   // the time zone
    Key("enter");
    MenuConsole::ChooseListRow(index);
    ASSERT_TRUE(MenuConsole::WaitMenu("widget none")) << MenuConsole::Menu();
    Key("down", 5);  // Apply
    Key("enter");
    ASSERT_EQ(ReadParamRecord<SYSTEM_SETUP>(root.dir, "system.conf").TimeZone, index);
    Key("down", 2);  // Exit
    Key("enter");
    ASSERT_TRUE(MenuConsole::WaitMenu("page 1 SETUP_MAIN")) << MenuConsole::Menu();
    Key("menu");
    ASSERT_TRUE(MenuConsole::WaitMenu("visit 0\n")) << MenuConsole::Menu();
  }
  // Recording from kStart in UTC+8, the zone saved as UTC+3:30 through the
  // network; the file the save's restart opens (not among *seen), given its
  // first block a minute on. Its board path.
  std::string RecordIntoAHalfHourZone(std::set<std::string> *seen) {
    Start(kStart);
    if (HasFatalFailure() || NewFile(seen).empty()) return "";
    NetTestClient c;
    Login(c);
    SaveZone(c, kZonePlus0330);
    const std::string after = NewFile(seen);
    if (after.empty()) return "";
    SetClock((time_t)Clock() + 60);
    return WaitFor([&] { return Header(after).TotalIndex > 0; }, kStepMs) ? after : "";
  }
  // File A recorded from kStart in UTC+8 (06:36:50 of the 16th), the zone
  // changed to UTC+1 on the system page, file B recorded after it and given
  // its first block a minute on. A stays filed under the 16th, B under
  // 23:3x of the 15th, where A now began at 23:36:50. Board paths.
  void RecordAcrossAZoneChange(std::string *a, std::string *b) {
    Start(kStart);
    std::set<std::string> seen;
    *a = NewFile(&seen);
    ASSERT_FALSE(a->empty()) << vigil.Output();
    // A holds frames of three seconds after its start (a busy machine
    // writes them late).
    const uint32_t start = Header(*a).StartTime;
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::vector<RecordedFrame> frames = VideoFrames(root.Path(*a), false);
          return std::any_of(frames.begin(), frames.end(), [&](const RecordedFrame &f) { return f.time >= start + 3; });
        },
        kStepMs));
    ZoneOnSystemPage(kZonePlus1);
    if (HasFatalFailure()) return;
    *b = NewFile(&seen);
    ASSERT_FALSE(b->empty()) << vigil.Output();
    SetClock((time_t)Clock() + 60);
    ASSERT_TRUE(WaitFor([&] { return Header(*b).TotalIndex > 0; }, kStepMs));
  }

  // ---- Downloads ----
  // vigilcli's download (through the client library) of a file's range,
  // the times as vigilcli takes them, on a computer in zone `zone`: its
  // exit status, *said its output.
  int Download(const std::string &board, const std::string &out, const std::string &from, const std::string &to,
               int zone, std::string *said) {
    ChildProcess cli;
    const std::vector<std::string> args = {"--host",  "127.0.0.1", "--port", std::to_string(port), "--user",
                                           kPairAdmin, "download",  board,    out,  "--start", from, "--end", to};
    EXPECT_TRUE(cli.Start("vigilcli", args, root.dir + "/download.out",
                          {std::string("VIGIL_PASSWORD=") + kPairPassword, std::string("TZ=") + TimeZone_Text(zone)}));
    EXPECT_TRUE(cli.Wait(30000));
    *said = cli.Output();
    return WIFEXITED(cli.status) ? WEXITSTATUS(cli.status) : -1;
  }
  // recinfo's checks of a copy: its header tells exactly what it holds.
  static inline const std::vector<std::string> kCopyChecks = {"-q", "--minutes", "--copy"};
  // recinfo's checks (`flags`) of a file on a computer in zone `zone`: empty
  // when they held, else its output.
  static std::string Checked(const std::string &host, int zone,
                             const std::vector<std::string> &flags = {"-q", "--minutes"}) {
    return RecinfoFailures(host, flags, TimeZone_Text(zone));
  }

  // ---- What was played and copied ----
  // Channel and time stamp (ms) of each video frame of a record file.
  using FrameKeys = std::set<std::pair<uint32_t, uint32_t>>;
  FrameKeys FramesOf(const std::string &board, bool closed = true) const {
    FrameKeys keys;
    for (const RecordedFrame &f : VideoFrames(root.Path(board), closed)) keys.insert({f.channel, f.pts});
    return keys;
  }
  // Lines of the decoder's event log so far, and the frames it was fed
  // after line `from` (channel, time stamp in ms), in order.
  static size_t DecoderLines() {
    const std::string log = Send("events vdec");
    return (size_t)std::count(log.begin(), log.end(), '\n');
  }
  static std::vector<std::pair<uint32_t, uint32_t>> FedSince(size_t from) {
    std::vector<std::pair<uint32_t, uint32_t>> fed;
    std::istringstream in(Send("events vdec"));
    std::string line;
    for (size_t n = 0; std::getline(in, line); n++) {
      unsigned chn = 0;
      unsigned long long pts_us = 0;
      const size_t at = line.find(" chn ");
      if (n >= from && at != std::string::npos && std::sscanf(line.c_str() + at, " chn %u frame %*c pts %llu", &chn, &pts_us) == 2)
        fed.emplace_back(chn, (uint32_t)(pts_us / 1000));
    }
    return fed;
  }
  // Ends playback, unless its end did: the bar's stop holds it (on the
  // search page the key only redraws), then the menu key; the search page.
  static void StopPlayback() {
    Key("play");
    if (MenuConsole::MenuValue("page") == 81) Key("menu");
    ASSERT_TRUE(MenuConsole::WaitMenu("page 78 SETUP_SEARCH")) << MenuConsole::Menu();
  }
  // Digits of a local time as the keypad takes them: date "YYYYMMDD" (0)
  // or time "hhmmss" (1).
  static std::string Typed(time_t t, int zone, int part) {
    std::string text = LocalText(t, zone).substr(part == 0 ? 0 : 11, part == 0 ? 10 : 8);
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; }), text.end());
    return text;
  }

  MenuConsole console_{root.dir};
  int checks_ = 0;
};

// Recorded in UTC+8 from 06:36:50 of the 16th; the zone becomes UTC+1 on
// the system page (Apply), where that file began at 23:36:50 of the 15th;
// a minute later (the clock moved) the day's newest file is backed up as a
// time range. The range takes each file once, and its estimate counts each
// once; the system information page and the status record span from the
// first file's start to the latest end.
TEST_F(RecordTimes, AfterAZoneChangeARangeBackupTakesEachFileOnceAndTheSpanHoldsEveryFile) {
  std::string first, second;
  RecordAcrossAZoneChange(&first, &second);
  if (HasFatalFailure()) return;

  const std::vector<FileFacts> files = Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].board, first);
  EXPECT_EQ(files[1].board, second);
  const std::string plan = PlanOfNewestFile();
  EXPECT_EQ(PlanValue(plan, "record_file"), second) << plan;
  // The newest file, and the first when it ended in the second the newest
  // began: each once, in start order.
  std::istringstream in(PlanValue(plan, "range_files"));
  std::vector<std::string> range;
  for (std::string p; in >> p;) range.push_back(p);
  const std::vector<std::string> one{second}, both{first, second};
  EXPECT_TRUE(range == one || (range == both && files[0].h.EndTime >= files[1].h.StartTime)) << plan;
  // The estimate counts each file once: no more than they hold.
  uint64_t held_kib = 0;
  for (const std::string &p : range) held_kib += fs::file_size(root.Path(p)) / 1024 + 1;
  const uint64_t size_kib = std::stoull("0" + PlanValue(plan, "size_kib"));
  EXPECT_LE(size_kib, held_kib) << plan;

  // The span: the first file's start to the latest end.
  const auto [start, end] = StatusSpan();
  EXPECT_EQ(start, files[0].h.StartTime);
  EXPECT_GE(end, files[1].h.EndTime);
  EXPECT_LE((long long)end, Clock());
  EXPECT_TRUE(InfoPageShowsTheSpan(kZonePlus1, "times_zone_span")) << SpanText(start, end, kZonePlus1);
}

// After the zone moved west, A (recorded before the change, filed under
// the 16th) is picked on the search list and backed up to a stick as a
// time range: the plan is A's whole span; a start time typed in A, as A
// reads in UTC+1 now, keeps A (no file is filed at that local time); the
// copy holds A's frames of that minute on, and recinfo accepts it.
TEST_F(RecordTimes, AfterAZoneChangeTheFilePickedOnTheListIsBackedUpFromATimeTypedInIt) {
  std::string a, b;
  RecordAcrossAZoneChange(&a, &b);
  if (HasFatalFailure()) return;
  const FileHeader ha = Header(a);
  ASSERT_GT(ha.EndTime, ha.StartTime + 2) << a;
  Send("usb insert back1 512");
  ASSERT_TRUE(MenuConsole::WaitMounted({"/usba"}, kStepMs)) << Send("usb list");
  // One day in UTC+1, the 15th: A, then B.
  OpenDays();
  ASSERT_EQ(SearchLines("date").size(), 1u) << Send("search");
  Key("enter");
  const std::vector<std::string> files = SearchLines("file");
  ASSERT_EQ(files.size(), 2u) << Send("search");
  ASSERT_EQ(FileLine(files[0]).path, a) << Send("search");
  Key("right");
  Key("enter");
  ASSERT_NE(MenuConsole::Menu().find("widget 1"), std::string::npos) << "play or back up?";
  Key("right");  // back up
  Key("enter");
  ASSERT_TRUE(MenuConsole::WaitMenu("page 33 SETUP_BACKUP")) << MenuConsole::Menu();
  std::string plan = Send("backup");
  EXPECT_EQ(PlanValue(plan, "record_file"), a) << plan;
  EXPECT_EQ(PlanValue(plan, "range"), std::to_string(ha.StartTime) + " " + std::to_string(ha.EndTime)) << plan;

  // The start time two seconds into A (the range starts at its minute).
  const time_t typed = (time_t)ha.StartTime + 2;
  Key("up", 6);  // from Start
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 3);
  Key("enter");
  MenuConsole::TypeOnKeypad(Typed(typed, kZonePlus1, 1));
  plan = Send("backup");
  EXPECT_EQ(PlanValue(plan, "record_file"), a) << plan;
  EXPECT_EQ(PlanValue(plan, "range"), std::to_string(typed - typed % 60) + " " + std::to_string(ha.EndTime)) << plan;
  Key("down", 6);
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), 14) << "Start";
  Key("enter");
  ASSERT_TRUE(WaitFor([&] { plan = Send("backup"); return PlanValue(plan, "running") == "0"; }, kStepMs)) << plan;
  ASSERT_EQ(PlanValue(plan, "result"), "1") << plan;
  const std::string copy =
      root.dir + "/board/disks/usb-back1/part1/" + fs::path(PlanValue(plan, "file")).filename().string();
  ASSERT_TRUE(fs::exists(copy)) << plan;
  ChildProcess info;
  ASSERT_TRUE(info.Start("recinfo", {copy}, root.dir + "/recinfo.out"));
  ASSERT_TRUE(info.Wait(30000));
  EXPECT_TRUE(WIFEXITED(info.status) && WEXITSTATUS(info.status) == 0) << info.Output();
  // A's frames (its first ones may be coded in the second before its
  // start), and others only of A's span (B may share A's last second).
  const FrameKeys of_a = FramesOf(a);
  const std::vector<RecordedFrame> held = VideoFrames(copy);
  ASSERT_FALSE(held.empty()) << copy;
  size_t from_a = 0, outside = 0;
  std::string times;
  for (const RecordedFrame &f : held) {
    const bool own = of_a.count({f.channel, f.pts}) != 0;
    from_a += own;
    if (own || (f.time >= ha.StartTime && f.time <= ha.EndTime)) continue;
    outside++;
    times += " " + std::to_string(f.channel) + "@" + std::to_string(f.time);
  }
  EXPECT_EQ(outside, 0u) << "of " << held.size() << " frames, not A's and outside its span " << ha.StartTime << "-"
                         << ha.EndTime << ":" << times << "\n" << plan;
  EXPECT_GT(from_a, held.size() / 2) << from_a << " of " << held.size() << " frames are A's";
}

// After the zone moved west (A recorded before the change is filed under
// the 16th, B after it under the 15th): B picked on the list and rewound
// past its first picture goes on into A, the file recorded before it; the
// date and time typed on the search form that fall in A (two seconds into
// it, as A reads in UTC+1) play A.
TEST_F(RecordTimes, AfterAZoneChangeRewindGoesBackIntoTheOlderFileAndATimeTypedInItPlaysIt) {
  std::string a, b;
  RecordAcrossAZoneChange(&a, &b);
  if (HasFatalFailure()) return;
  const FileHeader ha = Header(a);
  const FrameKeys of_a = FramesOf(a);
  ASSERT_FALSE(of_a.empty());
  // Frames of A that B does not hold as well (the writer going on after the
  // change may take the last frames of A into B again).
  FrameKeys only_a = of_a;
  for (const auto &f : FramesOf(b, false)) only_a.erase(f);
  ASSERT_FALSE(only_a.empty());
  auto any_of_a = [&](size_t from) {
    for (const auto &f : FedSince(from))
      if (only_a.count(f)) return true;
    return false;
  };

  // B from the list, played, then rewound: on into A's last pictures.
  OpenDays();
  Key("enter");  // the one day
  Key("right");
  Key("down");   // B
  const std::vector<std::string> files = SearchLines("file");
  ASSERT_EQ(files.size(), 2u) << Send("search");
  ASSERT_EQ(FileLine(files[1]).path, b) << Send("search");
  Key("enter");
  ASSERT_NE(MenuConsole::Menu().find("widget 1"), std::string::npos) << "play or back up?";
  size_t before = DecoderLines();
  Key("enter");  // play
  ASSERT_TRUE(MenuConsole::WaitMenu("page 81 SETUP_PLAYBACK")) << MenuConsole::Menu();
  ASSERT_TRUE(WaitFor([&] { return !FedSince(before).empty(); }, kStepMs)) << MenuConsole::Menu();
  EXPECT_FALSE(any_of_a(before)) << "B plays";
  before = DecoderLines();
  Key("rew");
  EXPECT_TRUE(WaitFor([&] { return any_of_a(before); }, kStepMs))
      << FedSince(before).size() << " frames after the rewind, none of A's\n" << MenuConsole::Menu();
  StopPlayback();
  for (int i = 0; i < 2 && MenuConsole::MenuValue("sub_state") != 0; i++) Key("menu");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 0) << "the form";

  // The date and time two seconds into A: A plays (at its end playback
  // goes on into B), each channel from A's frames.
  const time_t typed = (time_t)ha.StartTime + 2;
  constexpr int kDateBox = 4;
  for (int i = 0; i < 6 && MenuConsole::MenuValue("cursor") != kDateBox; i++) Key("down");
  ASSERT_EQ(MenuConsole::MenuValue("cursor"), kDateBox);
  Key("enter");
  MenuConsole::TypeOnKeypad(Typed(typed, kZonePlus1, 0));
  Key("down");  // the time box
  Key("enter");
  MenuConsole::TypeOnKeypad(Typed(typed, kZonePlus1, 1));
  Key("down");  // play
  before = DecoderLines();
  Key("enter");
  ASSERT_TRUE(MenuConsole::WaitMenu("page 81 SETUP_PLAYBACK")) << MenuConsole::Menu() << LastBytes(vigil.Output());
  ASSERT_TRUE(WaitFor([&] { return !FedSince(before).empty(); }, kStepMs)) << MenuConsole::Menu();
  std::set<uint32_t> channels;
  for (const auto &f : FedSince(before)) {
    if (!channels.insert(f.first).second) continue;
    EXPECT_TRUE(of_a.count(f)) << "channel " << f.first << " pts " << f.second << " is not A's";
  }
  StopPlayback();
}

// The clock set forward from 10:00 past the hour cuts the first file short,
// then set back from 13:00 into the hour before closes the second; the
// third is being recorded. On the search list and the PC's list the first
// runs to its last frame (not to 11:00), the second from 13:00 to its last
// frame (not to 12:50), and the third from its start to what it holds so
// far, with its size, before its first block.
TEST_F(RecordTimes, FilesCutByClockSetsAndTheFileBeingRecordedListTheirRecordedTimes) {
  // 10:00:00 in UTC+8.
  const time_t ten = 1710468000;
  Start(ten);
  std::set<std::string> seen;
  const std::string cut = NewFile(&seen);
  ASSERT_FALSE(cut.empty()) << vigil.Output();
  SetClock(ten + 3 * 3600);  // 13:00:00
  const std::string closed = NewFile(&seen);
  ASSERT_FALSE(closed.empty()) << vigil.Output();
  SetClock(ten + 3 * 3600 - 600);  // 12:50:00
  const std::string open = NewFile(&seen);
  ASSERT_FALSE(open.empty()) << vigil.Output();
  // The open file holds more than a megabyte; its entry says so once the
  // writer rewrote it (every few seconds).
  ASSERT_TRUE(WaitFor([&] { return fs::file_size(root.Path(open)) > (3u << 19); }, kStepMs));

  std::vector<FileFacts> files = Files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].board, cut);
  EXPECT_EQ(files[1].board, open);
  EXPECT_EQ(files[2].board, closed);
  const int zone = kZonePlus8;
  std::vector<Line> shown;
  EXPECT_TRUE(WaitFor(
      [&] {
        shown.clear();
        for (const auto &[date, lines] : SearchList()) shown.insert(shown.end(), lines.begin(), lines.end());
        return shown.size() == 3 && shown[1].end > shown[1].start && shown[1].size != "[<1MB]";
      },
      kStepMs))
      << Send("search");
  ASSERT_EQ(shown.size(), 3u);
  const std::vector<Line> pc = PcList(ten - 86400, ten + 86400, zone);
  ASSERT_EQ(pc.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    const FileHeader &h = files[i].h;
    SCOPED_TRACE(files[i].board);
    EXPECT_EQ(shown[i].path, files[i].board);
    EXPECT_EQ(pc[i].path, files[i].board);
    EXPECT_EQ(shown[i].start, Hms(h.StartTime, zone));
    EXPECT_EQ(pc[i].start, LocalText(h.StartTime, zone));
    if (i == 1) continue;  // being recorded: below
    EXPECT_EQ(shown[i].end, Hms(h.EndTime, zone));
    EXPECT_EQ(pc[i].end, LocalText(h.EndTime, zone));
  }
  // The cut file ends with its frames, seconds after 10:00, not at 11:00.
  EXPECT_LT(files[0].h.EndTime, (uint32_t)ten + 60);
  EXPECT_GT(files[0].h.EndTime, files[0].h.StartTime);
  // The closed one from 13:00:00 to its last frame.
  EXPECT_EQ(shown[2].start.substr(0, 7), "13:00:0");
  EXPECT_GT(shown[2].end, shown[2].start);
  // The open one from 12:50:00 to what it holds so far.
  EXPECT_EQ(shown[1].start.substr(0, 7), "12:50:0");
  EXPECT_GT(shown[1].end, shown[1].start);
  EXPECT_NE(shown[1].size, "[<1MB]");
  EXPECT_GT(pc[1].end, pc[1].start);
  EXPECT_GT(std::stoi(pc[1].size), 0);
}

// The clock set back a week, to 00:00:05 of that day, while recording:
// the file it opens begins with frames coded before the set, which count at
// its start, so its index entries lie inside its span, in order. A download
// of it by its start and end as the PC lists them (vigilcli through the
// client library) holds its frames, and its header tells them (its end
// the last frame's, the file still being recorded); one of a range of it that holds no
// frame says that nothing was recorded there, fails and leaves no file.
TEST_F(RecordTimes, AFileOpenedByTheClockSetBackAWeekHoldsItsFramesInItsSpanAndDownloadsWhole) {
  Start(kStart);
  std::set<std::string> seen;
  ASSERT_FALSE(NewFile(&seen).empty()) << vigil.Output();
  const int zone = kZonePlus8;
  const time_t local = kStart + TimeZone_Offset(zone);
  const time_t back = local - local % 86400 - TimeZone_Offset(zone) - 7 * 86400 + 5;
  SetClock(back);
  const std::string opened = NewFile(&seen);
  ASSERT_FALSE(opened.empty()) << vigil.Output();
  EXPECT_EQ(opened.substr(6, 13), LocalText(back, zone).substr(0, 4) + LocalText(back, zone).substr(5, 2) +
                                      LocalText(back, zone).substr(8, 2) + "_0000")
      << "opened at the clock set back";
  // A minute on: its first block.
  SetClock((time_t)Clock() + 60);
  ASSERT_TRUE(WaitFor([&] { return Header(opened).TotalIndex > 0; }, kStepMs));

  // Its entries: inside its span, in time order.
  {
    const int fd = open(root.Path(opened).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    RecordReader r;
    ASSERT_EQ(RecordFile_OpenReader(&r, fd), 1) << r.error;
    std::vector<IndexItem> items(r.header.TotalIndex + 1);
    uint32_t n = 0;
    EXPECT_EQ(RecordFile_LoadIndex(&r, items.data(), (uint32_t)items.size(), &n), 1) << r.error;
    close(fd);
    ASSERT_GT(n, 0u);
    for (uint32_t i = 0; i < n; i++) {
      EXPECT_GE(items[i].time, i ? items[i - 1].time : r.header.StartTime) << "entry " << i;
      EXPECT_LE(items[i].time, r.header.EndTime) << "entry " << i;
    }
  }

  // Downloaded by its listed start and end: its frames.
  std::vector<Line> pc = PcList(back - 3600, back + 3600, zone);
  const auto line = std::find_if(pc.begin(), pc.end(), [&](const Line &l) { return l.path == opened; });
  ASSERT_NE(line, pc.end()) << opened;
  auto download = [&](const std::string &out, const std::string &from, const std::string &to, std::string *said) {
    return Download(opened, out, from, to, zone, said);
  };
  const std::string whole = root.dir + "/whole.h264";
  std::string said;
  ASSERT_EQ(download(whole, line->start, line->end, &said), 0) << said;
  const std::vector<RecordedFrame> frames = VideoFrames(whole);
  EXPECT_GT(frames.size(), (size_t)kChannels) << said;
  // Its header tells what it holds: the channels and the span of its
  // frames, the file still being recorded.
  EXPECT_EQ(Checked(whole, zone, {"-q", "--copy"}), "");

  // A range before its first frame: nothing recorded there, no file.
  const std::string none = root.dir + "/none.h264";
  EXPECT_NE(download(none, LocalText(back - 120, zone), LocalText(back - 60, zone), &said), 0) << said;
  EXPECT_NE(said.find("nothing was recorded in that range"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(none));
}

// A half-hour zone (UTC+3:30) saved while recording: the file open at the
// save, the file the save's restart opens and the next one's minute marks
// follow their frames, each in the zone of its name; recinfo accepts every
// file, on a computer in the recorder's first zone as in any other.
TEST_F(RecordTimes, AfterAHalfHourZoneIsSavedWhileRecordingRecinfoAcceptsEveryFile) {
  std::set<std::string> seen;
  ASSERT_FALSE(RecordIntoAHalfHourZone(&seen).empty()) << vigil.Output();
  for (const FileFacts &f : Files()) {
    for (const int computer : {kZonePlus8, kZonePlus0330})
      EXPECT_EQ(Checked(root.Path(f.board), computer), "") << f.board << " on a computer in " << TimeZone_Text(computer);
  }
}

// The recorder's zone becomes the half-hour UTC+3:30 while it records; the
// file recorded after the change, over two clock minutes, is downloaded
// through the client library by computers in other zones (whole and half
// hours, either side of UTC). By its listed range, each copy passes recinfo
// (-q and --minutes) on the computer that made it, and a copy named like
// the file on a computer in any zone; a range from its second minute holds
// the frames from that minute on; a range after its end says nothing was
// recorded there, fails and leaves no file.
TEST_F(RecordTimes, AfterAHalfHourZoneChangeDownloadsHoldTheirRangeAndPassTheCheckerWhereTheyWereMade) {
  std::set<std::string> seen;
  const std::string file = RecordIntoAHalfHourZone(&seen);
  ASSERT_FALSE(file.empty()) << vigil.Output();
  // Frames of the minute its first block closed at, then its block.
  const uint32_t next_minute = Header(file).EndTime - Header(file).EndTime % 60;
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::vector<RecordedFrame> frames = VideoFrames(root.Path(file), false);
        return std::count_if(frames.begin(), frames.end(), [&](const RecordedFrame &f) { return f.time >= next_minute + 2; }) > 0;
      },
      kStepMs));
  SetClock((time_t)Clock() + 60);  // the second minute's block
  // An I-frame after the clock moved on: the range from the second minute
  // holds a picture that plays even when the frames the first minute got
  // before the move were only P-frames of an earlier picture.
  uint32_t key_time = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const RecordedFrame &f : VideoFrames(root.Path(file), false))
          if (!key_time && f.type == I_PICTURE && f.time >= next_minute + 60) key_time = f.time;
        return key_time > 0;
      },
      kStepMs));
  const FileHeader h = Header(file);
  ASSERT_GT(h.StartTime, 0u);
  const std::string name = fs::path(file).filename().string();
  // The list tells of that frame once the writer rewrote the file's entry
  // (every few seconds).
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const Line &l : PcList(h.StartTime - 3600, h.StartTime + 3600, kZonePlus8))
          if (l.path == file) return l.end >= LocalText(key_time, kZonePlus8);
        return false;
      },
      kStepMs));

  for (const int pc : {kZoneUtc, kZonePlus8, kZoneMinus0330, kZonePlus0545}) {
    SCOPED_TRACE(std::string("a computer in ") + TimeZone_Text(pc));
    std::vector<Line> listed = PcList(h.StartTime - 3600, h.StartTime + 3600, pc);
    const auto line = std::find_if(listed.begin(), listed.end(), [&](const Line &l) { return l.path == file; });
    ASSERT_NE(line, listed.end()) << file;
    std::string said;
    const std::string whole = root.dir + "/whole.h264";
    ASSERT_EQ(Download(file, whole, line->start, line->end, pc, &said), 0) << said;
    EXPECT_EQ(Checked(whole, pc, kCopyChecks), "");
    fs::create_directories(root.dir + "/named");
    const std::string named = root.dir + "/named/" + name;
    ASSERT_EQ(Download(file, named, line->start, line->end, pc, &said), 0) << said;
    EXPECT_EQ(Checked(named, kZonePlus9, kCopyChecks), "") << "named like the file, checked in another zone";

    // From the second minute on (the start typed in its middle).
    const std::string part = root.dir + "/part.h264";
    ASSERT_EQ(Download(file, part, std::to_string(next_minute + 30), line->end, pc, &said), 0) << said;
    EXPECT_EQ(Checked(part, pc, kCopyChecks), "");
    const std::vector<RecordedFrame> frames = VideoFrames(part);
    ASSERT_FALSE(frames.empty());
    for (const RecordedFrame &f : frames) ASSERT_GE(f.time, next_minute) << "a frame before the range's minute";

    // After its end (ten minutes on from the clock: the file is still
    // being recorded): nothing recorded there, no file.
    const std::string none = root.dir + "/none.h264";
    const long long later = Clock() + 600;
    EXPECT_NE(Download(file, none, std::to_string(later), std::to_string(later + 60), pc, &said), 0) << said;
    EXPECT_NE(said.find("nothing was recorded in that range"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(none));
  }
}

// The clock and zone changes a recorder meets, one after the other, each
// followed by the check of every face: the zone moved west (UTC+8 to
// UTC+1), the clock set forward over an hour, the clock set back within
// the hour into the hour before, the zone moved east (UTC+1 to UTC+9).
TEST_F(RecordTimes, EveryFaceNamesEveryFileOnceWithItsRecordedRangeThroughClockAndZoneChanges) {
  Start(kStart);
  // Each save on a session of its own: one kept silent through the steps
  // would outlast its idle time on a busy machine.
  auto zone = [&](int index) {
    NetTestClient c;
    Login(c);
    SaveZone(c, index);
    // Answered after the save was handled.
    ASSERT_TRUE(c.Send(HEART_BEAT, nullptr, 0));
    ASSERT_EQ(c.Receive(), HEART_BEAT);
  };
  auto hour_start = [&] { const time_t t = (time_t)Clock(); return t - t % 3600; };
  struct Step {
    const char *what;
    int zone_after;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"zone west", kZonePlus1, [&] { zone(kZonePlus1); }},
      {"clock forward over an hour", kZonePlus1, [&] { SetClock(hour_start() + 2 * 3600); }},
      {"clock back within the hour", kZonePlus1, [&] { SetClock(hour_start() - 600); }},
      {"zone east", kZonePlus9, [&] { zone(kZonePlus9); }},
  };
  std::set<std::string> seen;
  ASSERT_FALSE(NewFile(&seen).empty()) << vigil.Output();
  for (const Step &s : steps) {
    s.act();
    const std::string open = NewFile(&seen);
    ASSERT_FALSE(open.empty()) << s.what << "\n" << vigil.Output();
    // A minute on (within the hour): the new file's first block, which a
    // range backup of it needs.
    SetClock((time_t)Clock() + 60);
    ASSERT_TRUE(WaitFor([&] { return Header(open).TotalIndex > 0; }, kStepMs)) << s.what;
    CheckEveryFace(s.zone_after, open, s.what);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(Files().size(), 5u);
}

}  // namespace
