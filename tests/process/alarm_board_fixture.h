// The recorder on a root of its own for the alarm tests: the board clock
// at kStart when vigil starts, recording only with an alarm, alarm mails to
// kReceiver, the Event section as a test edits it; what the tests judge by:
// the alarm manager's and the panel's console views, the board event log,
// the outbox (read by Python's email package), the event log as logdump
// prints it, monitor pictures and the record files' headers.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "common/record_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/root.h"
#include "platform/timezone.h"
#include "tests/process/menu_console.h"
#include "tests/support/monitor_picture.h"
#include "tests/support/osd_text.h"
#include "tests/support/param_files.h"
#include "tests/support/record_files.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace fs = std::filesystem;

// 2024-03-15 16:20:05 UTC: minute 20 in every whole-hour time zone, far from
// the hour's end.
inline constexpr time_t kStart = 1710519605;
inline constexpr int kWaitMs = 15000;
inline constexpr char kReceiver[] = "alarm@example.com";

class AlarmBoard : public VigilOnTempRoot {
 protected:
  // Board clock at kStart when vigil starts; the settings as edited.
  template <typename Edit>
  void Prepare(Edit edit, const std::string &board_conf = "") {
    fs::create_directories(root.dir + "/board");
    std::ofstream(root.dir + "/board/clock_offset") << (long long)kStart - (long long)time(nullptr) << "\n";
    if (!board_conf.empty()) std::ofstream(root.dir + "/board/board.conf") << board_conf;
    ASSERT_EQ(WriteFactoryParamFiles(root.dir, [&](DVRSETUP &s) {
                // Recording only with an alarm: every hour "alarm only" keeps
                // the file open with no channel in it.
                for (REC_BASIC &b : s.Record.RecBasic) std::memset(b.Schedule, SCHEDULE_ALARM_ONLY, sizeof b.Schedule);
                NET_SETUP &n = s.Net;
                n.EmailSwitch = 1;
                std::strcpy(n.EmailReceiver, kReceiver);
                std::strcpy(n.EmailSender, "dvr@example.com");
                std::strcpy(n.SmtpServer, "smtp.example.com");
                n.SmtpPort = 25;
                const uint8_t ip[4] = {192, 168, 1, 50};
                std::memcpy(&n.IpAddr, ip, 4);
                edit(s);
              }),
              1);
  }
  int Console(const std::string &line, std::string *reply = nullptr) {
    std::string r;
    const int ok = Console_Send(line, r);
    if (reply) *reply = r;
    return ok;
  }
  // "key value" lines of a console reply.
  std::map<std::string, std::string> Fields(const std::string &command, char sep) {
    std::string reply;
    std::map<std::string, std::string> m;
    if (!Console(command, &reply)) return m;
    std::istringstream in(reply);
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find(sep);
      if (at != std::string::npos) m[line.substr(0, at)] = line.substr(at + 1);
    }
    return m;
  }
  ::testing::AssertionResult WaitField(const std::string &command, char sep, const std::string &key,
                                       const std::string &value, int ms = kWaitMs) {
    if (WaitFor([&] { return Fields(command, sep)[key] == value; }, ms)) return ::testing::AssertionSuccess();
    std::string reply;
    Console(command, &reply);
    return ::testing::AssertionFailure() << command << ": " << key << " is not " << value << ":\n" << reply;
  }
  ::testing::AssertionResult WaitAlarm(const std::string &key, const std::string &value, int ms = kWaitMs) {
    return WaitField("alarm", ' ', key, value, ms);
  }
  ::testing::AssertionResult WaitPanel(const std::string &key, const std::string &value, int ms = kWaitMs) {
    return WaitField("panel", '=', key, value, ms);
  }
  // Lines of one module of the board event log that contain text.
  int Count(const char *module, const std::string &text) {
    int n = 0;
    for (const std::string &l : Event_ReadLines(module)) n += l.find(text) != std::string::npos;
    return n;
  }
  // The outbox as Python's email package reads it.
  std::string Outbox() {
    const std::string out = root.dir + "/outbox_check.out";
    const int rc = RunProgram({TestPython3(), TestSourceDir() + "/tests/support/outbox_check.py",
                               root.dir + "/board/outbox"},
                              out);
    std::string text = ReadFileBytes(out);
    EXPECT_EQ(rc, 0) << text;
    return text;
  }
  size_t Mails() {
    size_t n = 0;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(root.dir + "/board/outbox", ec)) n += e.path().extension() == ".eml";
    return n;
  }
  // The event log items as logdump prints them.
  std::string EventLog() {
    const std::string out = root.dir + "/logdump.out";
    RunProgram({TestBinDir() + "/logdump", "--root", root.dir, root.dir + "/hdda/EventLog.log"}, out);
    return ReadFileBytes(out);
  }
  Picture Monitor(const std::string &name) {
    Picture pic;
    std::string reply;
    EXPECT_EQ(Console("monitor 0 " + name, &reply), 1) << reply;
    EXPECT_TRUE(ReadPng(root.dir + "/board/" + name, &pic)) << name;
    if (const char *dir = std::getenv("VIGIL_MONITOR_DIR")) {
      std::error_code ec;  // kept for a person to look at; a failed copy fails nothing
      fs::copy_file(root.dir + "/board/" + name, std::string(dir) + "/alarm_" + name,
                    fs::copy_options::overwrite_existing, ec);
    }
    return pic;
  }
  // The monitor's picture once `shows` holds for it (the picture follows the
  // alarm state a moment later, on a busy machine seconds later), or the
  // last one taken.
  template <typename Shows>
  Picture MonitorShowing(const std::string &name, Shows shows) {
    return TakeUntil([&] { return Monitor(name); }, shows, kWaitMs);
  }
  std::vector<Rgb> Cameras() {
    std::string reply;
    EXPECT_EQ(Console("camera", &reply), 1) << reply;
    return CameraColours(reply);
  }
  // Record file headers on a disk, in name order.
  std::vector<FileHeader> Headers(const char *disk) {
    std::vector<FileHeader> out;
    for (const std::string &n : FilesOn(disk)) {
      const std::string b = ReadFileBytes(n);
      FileHeader h{};
      if (b.size() >= sizeof h) std::memcpy(&h, b.data(), sizeof h);
      out.push_back(h);
    }
    return out;
  }
  void StopVigil() {
    StopChild(&vigil, 15000);
    vigil.pid = -1;
  }
  // Bytes of the record files on a disk.
  uintmax_t Recorded(const char *disk) {
    std::error_code ec;
    uintmax_t bytes = 0;
    for (const auto &e : fs::directory_iterator(root.dir + disk, ec))
      if (e.path().extension() == ".h264") bytes += fs::file_size(e.path(), ec);
    return bytes;
  }
  // Host paths of the record files on a disk, in name (start) order.
  std::vector<std::string> FilesOn(const char *disk) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(root.dir + disk, ec))
      if (e.path().extension() == ".h264") names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};
