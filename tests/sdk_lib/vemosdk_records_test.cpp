// Log and record queries, configuration and downloads through the shared
// object only, against vigil and vigilnet on loopback: log windows over
// the recorder's system and event logs equal to what the log files hold
// (oldest or newest first as the window says, with the items' texts),
// the day's record files as the search database holds them by kind (and,
// from a computer in another time zone than the recorder's, the files of
// the computer's day whichever recorder day holds them), every
// configuration section read, changed and read back with the parameter
// file following, and a recorded file downloaded for two channels into a
// file the record-file checker accepts, progress reaching 100 only at its
// end; a daemon killed during a download leaves progress below 100 and an
// error; after a change of the recorder's zone, the file of a time and its
// remote play by time; reads and downloads of users without the right
// refused at once with the library's own error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/dvrsetup.h"
#include "common/dvrsetup_fields.h"
#include "common/log_format.h"
#include "common/record_db.h"
#include "common/record_file.h"
#include "platform/console.h"
#include "platform/timezone.h"
#include "platform/win32/host_window.h"
#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"
#include "tests/sdk/sdk_test_util.h"
#include "tests/support/record_files.h"
#include "tests/support/recorder_pair.h"

namespace {

// An hour boundary in every whole-hour time zone (2024-03-15 16:00:00 UTC).
constexpr time_t kHour = 1710518400;
constexpr int kLoginFailed = 3;  // vigilcli: no connection or login refused

std::string LocalText(time_t t) {
  char text[32];
  struct tm tm {};
  (void)localtime_r(&t, &tm);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

void Fields(time_t t, int f[6]) {
  struct tm tm {};
  (void)localtime_r(&t, &tm);
  const int v[6] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  std::memcpy(f, v, sizeof v);
}

class VemosdkRecords : public RecorderPair {
 protected:
  void SetUp() override {
    RecorderPair::SetUp();
    port_block = true;
    ASSERT_EQ(VEMO_Init(), TRUE);
  }
  void TearDown() override {
    if (login) (void)VEMO_Logout(login);
    VEMO_Cleanup();
    RecorderPair::TearDown();
  }
  void LibLogin() {
    login = VEMO_Login("127.0.0.1", port, kPairAdmin, kPairPassword);
    ASSERT_NE(login, nullptr) << VEMO_GetLastError();
  }
  // Every item of a log file, in order.
  std::vector<LogItem> LogItems(const char *name) {
    std::vector<LogItem> all;
    FILE *f = std::fopen(root.Path(std::string("/hdda/") + name).c_str(), "rbe");
    if (!f) return all;
    setvbuf(f, nullptr, _IONBF, 0);
    LogHeader h;
    if (LogFile_ReadHeader(f, &h, nullptr)) {
      std::vector<LogItem> chunk(LOG_ITEMS_PER_READ);
      for (uint32_t first = 1; first <= h.Count;) {
        const int n = LogFile_ReadItems(f, h.Count, first, std::string(name) == "SysLog.log" ? 1 : 0, 0,
                                        chunk.data(), (int)chunk.size());
        if (n <= 0) break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + n);
        first = all.back().Number + 1;
      }
    }
    std::fclose(f);
    return all;
  }
  // VEMO_QueryLog over (S, E) with room for capacity entries.
  std::vector<VEMO_LOG_ENTRY> Query(int kind, time_t S, time_t E, uint32_t capacity, BOOL *ok = nullptr) {
    std::vector<VEMO_LOG_ENTRY> e(capacity);
    VEMO_LOG_LIST list{0, capacity, 0, e.data()};
    int s[6], t[6];
    Fields(S, s);
    Fields(E, t);
    const BOOL r = VEMO_QueryLog(login, kind, s[0], s[1], s[2], s[3], s[4], s[5], t[0], t[1], t[2], t[3], t[4],
                                 t[5], &list);
    if (ok) *ok = r;
    e.resize(list.Count);
    return e;
  }
  int Cli(const std::vector<std::string> &args, std::string *out, const char *user = kPairAdmin,
          const char *password = kPairPassword) {
    ChildProcess cli;
    std::vector<std::string> all = {"--host", "127.0.0.1", "--port", std::to_string(port), "--user", user};
    all.insert(all.end(), args.begin(), args.end());
    if (!cli.Start("vigilcli", all, root.dir + "/vigilcli.out", {std::string("VIGIL_PASSWORD=") + password}))
      return -1;
    const bool ended = cli.Wait(kWaitContentMs);
    *out = cli.Output();
    return ended && WIFEXITED(cli.status) ? WEXITSTATUS(cli.status) : -1;
  }
  LoginHandle *login = nullptr;
};

// The text of a common-message item as the client gives it.
std::string CommonText(const LogItem &it) {
  const char *user = reinterpret_cast<const char *>(it.Buffer);
  const char *text = reinterpret_cast<const char *>(it.Buffer + LOG_TEXT_AT);
  return ("common message:  " + std::string(user, strnlen(user, LOG_TEXT_AT)) + "( " +
          std::string(text, strnlen(text, LOG_TEXT_MAX)) + " )")
      .substr(0, 63);
}

TEST_F(VemosdkRecords, LogWindowsHoldTheItemsOfTheRecordersLogs) {
  Start(kHour);
  NetTestClient c;
  Login(c);
  // Three batches of notes, ten each, on the recorder's clock.
  auto count = [&] {
    EXPECT_TRUE(c.Send(LOG_NUM, nullptr, 0));
    EXPECT_EQ(c.Receive(), LOG_NUM);
    return NetMsg_ReadU32(c.last, NET_MSG_PAYLOAD_OFFSET);
  };
  // The newest item's time in the log file.
  auto newest_time = [&] {
    const std::vector<LogItem> all = LogItems("SysLog.log");
    return all.empty() ? (time_t)0 : (time_t)all.back().Date;
  };
  auto notes = [&](const std::vector<std::string> &words) {
    const uint32_t before = count();
    for (const std::string &w : words) {
      char text[NET_SCREEN_TEXT_SIZE] = {};
      std::snprintf(text, sizeof text, "%s", w.c_str());
      EXPECT_TRUE(c.Send(COMMON_MSG, text, sizeof text));
    }
    EXPECT_TRUE(WaitFor([&] { return count() >= before + words.size(); }, kWaitContentMs));
  };
  // The first batch at the start time, the others 2000 and 3000 s on.
  for (int b = 1; b <= 3; b++) {
    if (b > 1) {
      const time_t at = kHour + 1000 * b;
      std::string reply;
      ASSERT_EQ(Console_Send("clock set " + std::to_string(at), reply), 1) << reply;
      // The recorder's log takes the new time within a moment.
      ASSERT_TRUE(WaitFor(
          [&] {
            notes({"clock " + std::to_string(b)});
            return newest_time() >= at;
          },
          kWaitContentMs));
    }
    std::vector<std::string> batch;
    for (int k = 1; k <= 10; k++) batch.push_back("note " + std::to_string(b) + "-" + std::to_string(k));
    notes(batch);
  }
  LibLogin();

  struct Case {
    const char *what;
    time_t S, E;
    uint32_t capacity;
  } cases[] = {
      {"inside the log: the second batch", kHour + 1500, kHour + 2500, 100},
      {"inside the log, capacity 4: the oldest four", kHour + 1500, kHour + 2500, 4},
      {"past the newest item, capacity 10: the newest ten", kHour + 500, kHour + 9000, 10},
      {"from before the first item, capacity 10: the oldest ten", kHour - 86400, kHour + 2500, 10},
      {"after the newest item", kHour + 9000, kHour + 9999, 10},
      {"before the first item", kHour - 86400, kHour - 3600, 10},
  };
  for (const Case &k : cases) {
    // The log as it stood during the query (the recorder may add items, a
    // login's for one, at any time: the query is taken again then).
    std::vector<VEMO_LOG_ENTRY> got;
    std::vector<LogItem> items;
    BOOL ok = FALSE;
    for (int tries = 0; tries < 5 && items.empty(); tries++) {
      const uint32_t n = count();
      got = Query(1, k.S, k.E, k.capacity, &ok);
      if (count() != n) continue;
      items = LogItems("SysLog.log");
      items.resize(std::min<size_t>(items.size(), n));
    }
    ASSERT_GE(items.size(), 30u) << k.what;
    const time_t F = items.front().Date, L = items.back().Date;
    std::vector<LogItem> want;
    for (const LogItem &it : items)
      if ((time_t)it.Date > k.S && (time_t)it.Date < k.E) want.push_back(it);
    const bool newest = F <= k.S && L < k.E;  // the walk from the newest item
    if (want.size() > k.capacity)
      want = newest ? std::vector<LogItem>(want.end() - k.capacity, want.end())
                    : std::vector<LogItem>(want.begin(), want.begin() + k.capacity);
    EXPECT_EQ(ok, TRUE) << k.what;
    EXPECT_EQ(VEMO_GetLastError(), VEMO_NOERROR) << k.what;
    ASSERT_EQ(got.size(), want.size()) << k.what;
    for (size_t i = 0; i < got.size(); i++) {
      int f[6];
      Fields(want[i].Date, f);
      EXPECT_EQ(got[i].Kind, 1);
      EXPECT_EQ(std::vector<int>({got[i].Year, got[i].Month, got[i].Day, got[i].Hour, got[i].Minute, got[i].Second}),
                std::vector<int>(f, f + 6))
          << k.what << " entry " << i;
      if (want[i].LogType == LOG_COMMON_MESSAGE) {
        EXPECT_EQ(std::string(got[i].Text), CommonText(want[i])) << k.what << " entry " << i;
      } else {
        EXPECT_GT(std::strlen(got[i].Text), 0u) << k.what;
        EXPECT_EQ(std::string(got[i].Text).find("(error)"), std::string::npos) << got[i].Text;
      }
    }
  }
  // The second batch's notes, oldest first, with their own words.
  std::vector<std::string> second;
  for (const VEMO_LOG_ENTRY &e : Query(1, kHour + 1500, kHour + 2500, 100))
    if (std::strstr(e.Text, "( note ")) second.push_back(e.Text);
  ASSERT_EQ(second.size(), 10u);
  EXPECT_EQ(second.front(), "common message:  admin( note 2-1 )");
  EXPECT_EQ(second.back(), "common message:  admin( note 2-10 )");

  // The same through vigilcli: the library's texts, and the protocol's
  // items with the client's texts in Chinese.
  std::string out;
  ASSERT_EQ(Cli({"--sdk", "log", "sys", LocalText(kHour + 1500), LocalText(kHour + 2500)}, &out), 0) << out;
  EXPECT_NE(out.find("  common message:  admin( note 2-1 )\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  common message:  admin( note 2-10 )\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("note 3-1 )"), std::string::npos) << out;
  ASSERT_EQ(Cli({"log", "sys", "1", "100", "--lang", "zh"}, &out), 0) << out;
  EXPECT_NE(out.find("通用消息:  admin( note 3-10 )"), std::string::npos) << out;

  // The event log: whatever its file holds in the window.
  const std::vector<LogItem> events = LogItems("EventLog.log");
  BOOL ok = FALSE;
  const std::vector<VEMO_LOG_ENTRY> ev = Query(2, kHour - 86400, kHour + 86400, 500, &ok);
  EXPECT_EQ(ok, TRUE);
  size_t inside = 0;
  for (const LogItem &it : events) inside += (time_t)it.Date > kHour - 86400 && (time_t)it.Date < kHour + 86400;
  EXPECT_EQ(ev.size(), std::min<size_t>(inside, 500));
  for (const VEMO_LOG_ENTRY &e : ev) EXPECT_EQ(e.Kind, 2);

  // Refusals of the export.
  EXPECT_EQ(Query(3, kHour, kHour + 1, 4, &ok).size(), 0u);
  EXPECT_EQ(ok, FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  EXPECT_EQ(VEMO_QueryLog(login, 1, 2024, 3, 15, 0, 0, 0, 2024, 3, 16, 0, 0, 0, nullptr), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
}

TEST_F(VemosdkRecords, EverySectionRoundTripsAndTheParameterFileFollows) {
  Start(kHour);
  LibLogin();
  // A harmless field of each section and two values it may take.
  struct Case {
    int id;
    const char *field;
    const char *a, *b;
  } cases[] = {
      {0, "Overwrite", "0", "1"},
      {1, "Camera[2].Brightness", "40", "60"},
      {2, "SensorAlarm[3].SensorName", "\"Door-A\"", "\"Door-B\""},
      {3, "IgnoreVideoLoss", "0", "1"},
      {4, "Dns1", "10.0.0.7", "10.0.0.8"},
      {5, "DateFormat", "0", "1"},
      {6, "User[2].RemoteAccess.Log", "0", "1"},
  };
  for (const Case &k : cases) {
    const uint32_t size = NetMsg_ConfigSectionSize(k.id);
    std::vector<uint8_t> now(size), want, back(size);
    ASSERT_EQ(QUVO_GetConfig(login, k.id, now.data(), (int)size, 0), TRUE) << k.id << " " << VEMO_GetLastError();
    const SetupField *field = nullptr;
    for (const SetupField &f : SetupFields_Of((uint32_t)k.id))
      if (f.name == k.field) field = &f;
    ASSERT_NE(field, nullptr) << k.field;
    for (const char *value : {k.a, k.b}) {
      want = now;
      std::string error;
      ASSERT_EQ(SetupFields_Apply((uint32_t)k.id, want.data(), want.size(), std::string(k.field) + " = " + value, &error),
                1)
          << k.field << ": " << error;
      if (want == now) continue;  // already this value: the other one changes it
      ASSERT_EQ(QUVO_SetConfig(login, k.id, want.data(), (int)size), TRUE) << k.field;
      ASSERT_EQ(QUVO_GetConfig(login, k.id, back.data(), (int)size, 0), TRUE);
      EXPECT_EQ(std::memcmp(back.data() + field->offset, want.data() + field->offset, field->size), 0) << k.field;
      const std::string file = root.Path(kSetupSection[k.id].file);
      EXPECT_TRUE(WaitFor(
          [&] {
            const std::string bytes = ReadFileBytes(file);
            return bytes.size() >= field->offset + field->size &&
                   std::memcmp(bytes.data() + field->offset, want.data() + field->offset, field->size) == 0;
          },
          kWaitContentMs))
          << k.field << " in " << file;
      break;
    }
  }
  // The same through vigilcli.
  std::string out;
  std::ofstream(root.dir + "/display.txt") << "IgnoreVideoLoss = 1\n";
  ASSERT_EQ(Cli({"--sdk", "set", "3", root.dir + "/display.txt"}, &out), 0) << out;
  ASSERT_EQ(Cli({"--sdk", "config", "3", "--decode"}, &out), 0) << out;
  EXPECT_NE(out.find("IgnoreVideoLoss = 1"), std::string::npos) << out;

  // The time: the recorder's clock moves by what was set.
  uint32_t t = 0;
  ASSERT_EQ(QUVO_GetConfig(login, 7, &t, 4, 0), TRUE);
  const uint32_t later = t + 500;
  ASSERT_EQ(QUVO_SetConfig(login, 7, &later, 4), TRUE);
  EXPECT_TRUE(WaitFor(
      [&] { return QUVO_GetConfig(login, 7, &t, 4, 0) == TRUE && t >= later && t < later + 20; }, kWaitContentMs))
      << t << " " << later;
  // Sections the recorder does not have and sizes that do not fit are
  // refused without a request.
  std::vector<uint8_t> buf(8000);
  for (int id : {8, -1, 0x55AA}) {
    EXPECT_EQ(QUVO_GetConfig(login, id, buf.data(), 436, 0), FALSE) << id;
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_CONFIG) << id;
  }
  EXPECT_EQ(QUVO_GetConfig(login, 4, buf.data(), 435, 0), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_CONFIG);
  EXPECT_EQ(QUVO_SetConfig(login, 8, buf.data(), 436), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_CONFIG);
}

// A section the recorder refuses (it changes nothing) is told so: FALSE
// with VEMO_ERR_SETUP_REFUSED, the section and its file as they were;
// vigilcli through the library names what was not taken and why.
TEST_F(VemosdkRecords, ASectionTheRecorderRefusesIsToldRefusedAndChangesNothing) {
  Start(kHour);
  LibLogin();
  struct Case {
    int id;
    const char *text;    // the lines applied to the section held
    const char *field;   // a field vigilcli names as not taken
    const char *reason;  // its refusal's line
  } cases[] = {
      {4, "DHCP = 0\nGateWay = 10.9.9.9\n", "GateWay", "GateWay: not another host of the address's subnet"},
      {6, "User[0].LocalAccess.SysSetup = 0\nUser[0].RemoteAccess.Setup = 0\n", "User[0].RemoteAccess.Setup",
       "ValidUser: nobody left who may change the settings"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    const uint32_t size = NetMsg_ConfigSectionSize(k.id);
    const std::string file = root.Path(kSetupSection[k.id].file);
    const std::string before = ReadFileBytes(file);
    std::vector<uint8_t> now(size), want, back(size);
    ASSERT_EQ(QUVO_GetConfig(login, k.id, now.data(), (int)size, 0), TRUE) << VEMO_GetLastError();
    want = now;
    std::string error;
    ASSERT_EQ(SetupFields_Apply((uint32_t)k.id, want.data(), want.size(), k.text, &error), 1) << error;
    ASSERT_NE(want, now);
    EXPECT_EQ(QUVO_SetConfig(login, k.id, want.data(), (int)size), FALSE);
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_SETUP_REFUSED);
    ASSERT_EQ(QUVO_GetConfig(login, k.id, back.data(), (int)size, 0), TRUE);
    EXPECT_EQ(back, now);
    EXPECT_EQ(ReadFileBytes(file), before);
    std::string out;
    std::ofstream(root.dir + "/refused.txt") << k.text;
    EXPECT_EQ(Cli({"--sdk", "set", std::to_string(k.id), root.dir + "/refused.txt"}, &out), 1) << out;
    EXPECT_NE(out.find("refused the section"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("not taken by the recorder: ") + k.field), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("refused: ") + k.reason), std::string::npos) << out;
    EXPECT_EQ(ReadFileBytes(file), before);
  }
  // A save it takes is told taken.
  std::string out;
  std::ofstream(root.dir + "/taken.txt") << "Dns1 = 10.0.0.9\n";
  EXPECT_EQ(Cli({"--sdk", "set", "4", root.dir + "/taken.txt"}, &out), 0) << out;
  EXPECT_NE(out.find("SetupID 4 sent and taken"), std::string::npos) << out;
}

// The default routes of the board's eth0 ("net": Destination Gateway Genmask Flags ...).
std::vector<std::string> DefaultRoutes() {
  std::string reply;
  EXPECT_EQ(Console_Send("net", reply), 1);
  std::vector<std::string> routes;
  std::istringstream in(reply);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string dst, gw, mask, flags;
    if (row >> dst >> gw >> mask >> flags && dst == "0.0.0.0" && flags.rfind('U', 0) == 0)
      routes.push_back(gw + " " + mask);
  }
  return routes;
}

// No gateway (0.0.0.0) is no default route at all (nor a host route to
// 0.0.0.0); a gateway set again is then the only default route, and each
// change leaves nothing of the gateway before it. Each save restarts the
// recorder's network once it is applied: the next save waits until the
// daemon has started its modules again (a login in between would be cut by
// the restart), and one whose login found the daemon still starting is sent
// again (the same values), never one that logged in.
TEST_F(VemosdkRecords, NoGatewayIsNoDefaultRouteAndEachGatewayReplacesTheOneBefore) {
  Start(kHour);
  using Routes = std::vector<std::string>;
  ASSERT_EQ(DefaultRoutes(), (Routes{"192.168.0.1 0.0.0.0"}));
  const struct {
    const char *text;
    Routes routes;
  } steps[] = {
      {"DHCP = 0\nGateWay = 0.0.0.0\n", {}},
      {"GateWay = 192.168.0.2\n", {"192.168.0.2 0.0.0.0"}},
      {"GateWay = 192.168.0.3\n", {"192.168.0.3 0.0.0.0"}},
  };
  // The daemon names its last module as it starts them, at its start and at each restart.
  auto starts = [&] {
    const std::string out = net.Output();
    int n = 0;
    for (size_t at = 0; (at = out.find("pthread_create: pthread_intercom", at)) != std::string::npos; at++) n++;
    return n;
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.text);
    std::string out;
    const int started = starts();
    std::ofstream(root.dir + "/gateway.txt") << step.text;
    int status = -1;
    ASSERT_TRUE(WaitFor([&] { return (status = Cli({"--sdk", "set", "4", root.dir + "/gateway.txt"}, &out)) != kLoginFailed; },
                        kWaitContentMs))
        << out;
    ASSERT_EQ(status, 0) << out;
    Routes routes;
    EXPECT_TRUE(WaitFor([&] { return (routes = DefaultRoutes()) == step.routes; }, kWaitContentMs))
        << ::testing::PrintToString(routes);
    EXPECT_TRUE(WaitFor([&] { return starts() > started; }, kWaitContentMs)) << net.Output();
  }
  // Nothing was ever routed through 0.0.0.0.
  std::string events;
  ASSERT_EQ(Console_Send("events net", events), 1);
  EXPECT_EQ(events.find("via 0.0.0.0"), std::string::npos) << events;
  EXPECT_NE(events.find("route add 0.0.0.0/0.0.0.0 via 192.168.0.3"), std::string::npos) << events;
}

TEST_F(VemosdkRecords, DayFilesByKindAndATwoChannelDownloadThatEndsOnlyAtItsEnd) {
  const std::string closed = StartWithAClosedFile(kHour, 1u << 20);
  ASSERT_FALSE(closed.empty());
  LibLogin();

  // The files of the window (the hour each side of kHour) as the search
  // database holds them: the recorder files each under the day of its start
  // in its own zone, so the window's files lie on the recorder days of its
  // two ends.
  std::vector<MinuteItem> db;
  {
    FILE *f = std::fopen(root.Path("/hdda/main_search.db").c_str(), "rbe");
    ASSERT_NE(f, nullptr);
    const int zone = TimeZone_Offset(TIMEZONE_DEFAULT);
    for (time_t end : {kHour - 3600, kHour + 3600}) {
      const time_t there = end + zone;
      struct tm tm {};
      (void)gmtime_r(&there, &tm);
      const uint32_t date = (uint32_t)(tm.tm_year + 1900) << 16 | (uint32_t)(tm.tm_mon + 1) << 8 | (uint32_t)tm.tm_mday;
      std::vector<MinuteItem> day(1000);
      const int n = DB_GetDayFileListIn(f, date, zone, DB_LIST_ALL, day.data(), (int)day.size());
      for (int i = 0; i < n; i++) {
        const bool listed = std::any_of(db.begin(), db.end(), [&](const MinuteItem &m) {
          return std::strcmp(m.FileName, day[i].FileName) == 0;
        });
        if (!listed && (time_t)day[i].StartTime <= kHour + 3600 && (time_t)day[i].EndTime >= kHour - 3600)
          db.push_back(day[i]);
      }
    }
    std::fclose(f);
  }
  ASSERT_GE(db.size(), 2u) << "the file closed at the hour and the one after it";
  int from[6], to[6];
  Fields(kHour - 3600, from);
  Fields(kHour + 3600, to);
  for (int kind : {0, 1, 2, 3, 4}) {
    std::vector<VEMO_FILE_ENTRY> e(100);
    VEMO_FILE_LIST list{0, 100, 0, e.data()};
    ASSERT_EQ(VEMO_QueryRecordFile(login, from[0], from[1], from[2], from[3], from[4], from[5], to[0], to[1], to[2],
                                   to[3], to[4], to[5], kind, &list),
              TRUE)
        << kind;
    std::vector<std::string> want, got;
    for (const MinuteItem &m : db) {
      const bool keeps = kind == 1   ? m.ManualMask != 0
                         : kind == 2 ? m.TimedMask != 0
                         : kind == 3 ? (m.MotionMask | m.SensorMask) != 0
                         : kind == 4 ? m.TimedEventMask != 0
                                     : true;
      if (keeps) want.push_back(m.FileName);
    }
    for (uint32_t i = 0; i < list.Count; i++) got.push_back(e[i].Path);
    EXPECT_EQ(got, want) << "kind " << kind;
    if (kind == 0) {
      EXPECT_NE(std::find(got.begin(), got.end(), BoardPath(closed)), got.end());
    }
  }

  // Arguments the exports refuse before asking anything.
  VEMO_FILE_LIST no_items{0, 5, 0, nullptr};
  EXPECT_EQ(VEMO_QueryRecordFile(login, from[0], from[1], from[2], from[3], from[4], from[5], to[0], to[1], to[2],
                                 to[3], to[4], to[5], 0, &no_items),
            FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  EXPECT_EQ(VEMO_QueryRecordFile(login, from[0], from[1], from[2], from[3], from[4], from[5], to[0], to[1], to[2],
                                 to[3], to[4], to[5], 0, nullptr),
            FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  const std::string nowhere = root.dir + "/refused.h264", board = BoardPath(closed);
  for (const auto &[remote, local, mask] : std::vector<std::tuple<const char *, const char *, int>>{
           {nullptr, nowhere.c_str(), 3}, {board.c_str(), nullptr, 3}, {"/hdda/x.h264", nowhere.c_str(), 0}}) {
    EXPECT_EQ(VEMO_DumpOpen(login, remote, local, mask, 0, 0), FALSE);
    EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  }
  EXPECT_EQ(VEMO_DumpProgress(login), -1);

  // Channels 1 and 2 of the closed file.
  const std::string local = root.dir + "/download.h264";
  ASSERT_EQ(VEMO_DumpOpen(login, BoardPath(closed).c_str(), local.c_str(), 0x3, (int)kHour - 60, (int)kHour + 60),
            TRUE)
      << VEMO_GetLastError();
  int last = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        const int p = VEMO_DumpProgress(login);
        EXPECT_GE(p, last) << "progress never goes back";
        last = p;
        return p == 100;
      },
      kWaitContentMs));
  EXPECT_EQ(VEMO_GetLastError(), VEMO_NOERROR);
  std::string out;
  ChildProcess info;
  ASSERT_TRUE(info.Start("recinfo", {"-q", local}, root.dir + "/recinfo.out"));
  ASSERT_TRUE(info.Wait(kWaitContentMs));
  EXPECT_TRUE(WIFEXITED(info.status) && WEXITSTATUS(info.status) == 0) << info.Output();
  const auto selected = [](const PesHeader &h) {
    return h.data_type == PES_DATA_AUDIO || (h.data_type == PES_DATA_VIDEO && h.channel_id < 2);
  };
  const std::vector<std::string> sent = SdkTest_FramesOf(closed, selected), got = SdkTest_FramesOf(local);
  EXPECT_GT(sent.size(), 10u);
  EXPECT_TRUE(got == sent) << got.size() << " frames, the recorder's file has " << sent.size();
  std::set<uint32_t> video;
  for (const std::string &f : got) {
    PesHeader h;
    std::memcpy(&h, f.data(), sizeof h);
    if (h.data_type == PES_DATA_VIDEO) video.insert(h.channel_id);
  }
  EXPECT_EQ(video, (std::set<uint32_t>{0, 1})) << "only the two channels asked";
  VEMO_DumpClose(login);
  EXPECT_EQ(VEMO_DumpProgress(login), -1);
  // The same through vigilcli.
  const std::string cli_local = root.dir + "/cli.h264";
  ASSERT_EQ(Cli({"download", BoardPath(closed), cli_local, "--channels", "1,2", "--end", std::to_string(kHour + 60)},
                &out),
            0)
      << out;
  EXPECT_NE(out.find("download: 100%"), std::string::npos) << out;
  EXPECT_TRUE(SdkTest_FramesOf(cli_local) == sent);
  ASSERT_EQ(Cli({"--sdk", "files", LocalText(kHour - 3600), LocalText(kHour + 3600)}, &out), 0) << out;
  EXPECT_NE(out.find(BoardPath(closed) + "  "), std::string::npos) << out;

  // A range of the file that holds no frame (it ends before the file's
  // first frame): finished, nothing recorded in it, no local file; vigilcli
  // says so and fails.
  FileHeader hd{};
  const std::string bytes = ReadFileBytes(closed);
  ASSERT_GE(bytes.size(), sizeof hd);
  std::memcpy(&hd, bytes.data(), sizeof hd);
  const std::string none = root.dir + "/none.h264";
  ASSERT_EQ(VEMO_DumpOpen(login, BoardPath(closed).c_str(), none.c_str(), 0x3, (int)hd.StartTime - 120,
                          (int)hd.StartTime - 1),
            TRUE)
      << VEMO_GetLastError();
  ASSERT_TRUE(WaitFor([&] { return VEMO_DumpProgress(login) == 100; }, kWaitContentMs));
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NOTHING_RECORDED);
  VEMO_DumpClose(login);
  EXPECT_FALSE(std::filesystem::exists(none)) << "no file of a header alone";
  EXPECT_NE(Cli({"download", BoardPath(closed), none, "--start", std::to_string(hd.StartTime - 120), "--end",
                 std::to_string(hd.StartTime - 1)},
                &out),
            0)
      << out;
  EXPECT_NE(out.find("nothing was recorded in that range"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(none));

  // A second download that the daemon cannot serve (the file is locked for
  // writing), then the daemon is killed: never 100, an error instead.
  const int fd = open(closed.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = RECORD_HEADER_SIZE;  // the header stays readable for the opening
  ASSERT_EQ(fcntl(fd, F_SETLK, &lk), 0);
  const std::string broken = root.dir + "/broken.h264";
  ASSERT_EQ(VEMO_DumpOpen(login, BoardPath(closed).c_str(), broken.c_str(), 0xFFFF, (int)kHour - 60, (int)kHour + 60),
            TRUE)
      << VEMO_GetLastError();
  EXPECT_EQ(VEMO_DumpProgress(login), 0);
  net.Signal(SIGKILL);
  ASSERT_TRUE(net.Wait(kWaitContentMs));
  net.pid = -1;
  ASSERT_TRUE(WaitFor([&] { return VEMO_DumpProgress(login) >= 0 && VEMO_GetLastError() == VEMO_ERR_NETWORK; }, kWaitContentMs));
  EXPECT_LT(VEMO_DumpProgress(login), 100);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NETWORK);
  VEMO_DumpClose(login);
  close(fd);
}

// The recorder at its factory zone (GMT+08:00), this computer at UTC: the
// files it records between 00:00 and 08:00 of its day lie on the
// computer's day before, and a search of that day finds them, through the
// library and through vigilcli; a computer at GMT+08:00 finds them on the
// recorder's own day.
// Users without a right are refused at once with the library's own error:
// "player" (playback, no live channel, no setup or log right) reads no
// section and no log, lists the files, and its download is refused for
// want of the live right with no file left; "guest" (no remote right)
// cannot list the files either. vigilcli through the library says so,
// naming the right that is missing.
TEST_F(VemosdkRecords, ReadsAndDownloadsWithoutTheRightAreRefusedAtOnceWithNoRight) {
  const std::string closed = StartWithAClosedFile(kHour, 1u << 20);
  ASSERT_FALSE(closed.empty());
  LibLogin();
  USER_RECORD users[SETUP_USER_COUNT];
  ASSERT_EQ(QUVO_GetConfig(login, SETUP_ID_USER, users, sizeof users, 0), TRUE) << VEMO_GetLastError();
  const struct {
    int at;
    const char *name, *password;
    uint32_t playback;
  } added[] = {{2, "player", "4444", 0xFFFF}, {3, "guest", "5555", 0}};
  for (const auto &a : added) {
    users[a.at] = USER_RECORD{};
    users[a.at].ValidUser = 1;
    std::memcpy(users[a.at].UserName, a.name, std::strlen(a.name));
    std::memcpy(users[a.at].Password, a.password, std::strlen(a.password));
    users[a.at].RemoteAccess.Playback = a.playback;
  }
  ASSERT_EQ(QUVO_SetConfig(login, SETUP_ID_USER, users, sizeof users), TRUE) << VEMO_GetLastError();
  (void)VEMO_Logout(login);
  login = VEMO_Login("127.0.0.1", port, "player", "4444");
  ASSERT_NE(login, nullptr) << VEMO_GetLastError();

  uint8_t display[12];
  std::memset(display, 0xEE, sizeof display);
  EXPECT_EQ(QUVO_GetConfig(login, SETUP_ID_DISPLAY, display, sizeof display, 0), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NO_RIGHT);
  EXPECT_EQ(display[0], 0xEE) << "nothing read";
  EXPECT_EQ(QUVO_SetConfig(login, SETUP_ID_DISPLAY, display, sizeof display), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NO_RIGHT);
  BOOL ok = TRUE;
  EXPECT_TRUE(Query(1, kHour - 3600, kHour + 3600, 10, &ok).empty());
  EXPECT_EQ(ok, FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NO_RIGHT);
  std::vector<VEMO_FILE_ENTRY> files(10);
  VEMO_FILE_LIST list{0, 10, 0, files.data()};
  int s[6], t[6];
  Fields(kHour - 3600, s);
  Fields(kHour + 3600, t);
  EXPECT_EQ(VEMO_QueryRecordFile(login, s[0], s[1], s[2], s[3], s[4], s[5], t[0], t[1], t[2], t[3], t[4], t[5], 0,
                                 &list),
            TRUE)
      << VEMO_GetLastError();
  EXPECT_GT(list.Count, 0u);

  // The download of channels the user may not watch: refused at the start,
  // no file.
  const std::string local = root.dir + "/refused.h264";
  ASSERT_EQ(VEMO_DumpOpen(login, BoardPath(closed).c_str(), local.c_str(), 0x3, (int)kHour - 60, (int)kHour + 60),
            TRUE)
      << VEMO_GetLastError();
  ASSERT_TRUE(WaitFor([&] { return VEMO_DumpProgress(login) >= 0 && VEMO_GetLastError() != VEMO_NOERROR; },
                      kWaitContentMs));
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NO_LIVE_RIGHT) << "the live right is named, not playback";
  EXPECT_LT(VEMO_DumpProgress(login), 100);
  VEMO_DumpClose(login);
  EXPECT_FALSE(std::filesystem::exists(local)) << "a refused download leaves no file";

  // The same through vigilcli.
  std::string out;
  EXPECT_EQ(Cli({"--sdk", "config", "3"}, &out, "player", "4444"), 1) << out;
  EXPECT_NE(out.find("this user has no right to the remote setup (error 23)"), std::string::npos) << out;
  EXPECT_EQ(Cli({"--sdk", "log", "sys", LocalText(kHour - 3600), LocalText(kHour + 3600)}, &out, "player", "4444"), 1)
      << out;
  EXPECT_NE(out.find("this user has no right to the logs (error 23)"), std::string::npos) << out;
  EXPECT_EQ(Cli({"download", BoardPath(closed), local, "--channels", "1,2"}, &out, "player", "4444"), 1) << out;
  EXPECT_NE(out.find("download: no file written"), std::string::npos) << out;
  EXPECT_NE(out.find("this user has no live right to the channels asked (error 24)"), std::string::npos) << out;
  EXPECT_EQ(out.find("playback"), std::string::npos) << "the user has the playback right: " << out;
  EXPECT_FALSE(std::filesystem::exists(local));

  // Without the playback right the file list is refused too.
  (void)VEMO_Logout(login);
  login = VEMO_Login("127.0.0.1", port, "guest", "5555");
  ASSERT_NE(login, nullptr) << VEMO_GetLastError();
  list.Count = 0;
  EXPECT_EQ(VEMO_QueryRecordFile(login, s[0], s[1], s[2], s[3], s[4], s[5], t[0], t[1], t[2], t[3], t[4], t[5], 0,
                                 &list),
            FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NO_RIGHT);
  EXPECT_EQ(Cli({"--sdk", "files", LocalText(kHour - 3600), LocalText(kHour + 3600)}, &out, "guest", "5555"), 1)
      << out;
  EXPECT_NE(out.find("this user has no right to remote playback (error 23)"), std::string::npos) << out;
}

TEST_F(VemosdkRecords, AComputerInAnotherZoneFindsTheFilesOfTheRecordersEarlyHours) {
  ScopedTimeZone utc("UTC");
  constexpr time_t k2am = 1773511200;  // 2026-03-15 02:00 at GMT+08:00, 2026-03-14 18:00 UTC
  const std::string closed = StartWithAClosedFile(k2am, 1u << 20);
  ASSERT_FALSE(closed.empty());
  ASSERT_NE(closed.find("/20260315_0159"), std::string::npos) << closed << ": named in the recorder's zone";
  LibLogin();
  auto query = [&](int day) {
    std::vector<VEMO_FILE_ENTRY> e(100);
    VEMO_FILE_LIST list{0, 100, 0, e.data()};
    EXPECT_EQ(VEMO_QueryRecordFile(login, 2026, 3, day, 0, 0, 0, 2026, 3, day, 23, 59, 59, 0, &list), TRUE);
    e.resize(list.Count);
    return e;
  };
  const std::vector<VEMO_FILE_ENTRY> day = query(14);
  std::vector<std::string> paths;
  for (const VEMO_FILE_ENTRY &e : day) paths.push_back(e.Path);
  const auto at = std::find(paths.begin(), paths.end(), BoardPath(closed));
  ASSERT_NE(at, paths.end()) << paths.size() << " files";
  int start[6];
  std::memcpy(start, reinterpret_cast<const uint8_t *>(&day[at - paths.begin()]) + offsetof(VEMO_FILE_ENTRY, Start),
              sizeof start);
  EXPECT_EQ(std::vector<int>(start, start + 5), (std::vector<int>{2026, 3, 14, 17, 59})) << "this computer's time";
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size()) << "each file once";
  for (const VEMO_FILE_ENTRY &e : query(15)) EXPECT_NE(std::string(e.Path), BoardPath(closed));

  std::string out;
  ASSERT_EQ(Cli({"--sdk", "files", "2026-03-14 00:00:00", "2026-03-14 23:59:59"}, &out), 0) << out;
  EXPECT_NE(out.find(BoardPath(closed) + "  2026-03-14 17:59"), std::string::npos) << out;
  ScopedTimeZone plus8("<+08>-8");
  ASSERT_EQ(Cli({"--sdk", "files", "2026-03-15 00:00:00", "2026-03-15 23:59:59"}, &out), 0) << out;
  EXPECT_NE(out.find(BoardPath(closed) + "  2026-03-15 01:59"), std::string::npos) << out;
}

// The PC in the recorder's zone plays a moment of the recording by time
// after that zone moved west (UTC+8 to UTC+1) between two files: A,
// recorded before the change, stays filed under 06:36 of the 16th, B under
// 23:3x of the 15th. The files of the moment two seconds into A (23:36:5x
// of the 15th now) are A alone, with its recorded range; A opened and
// sought to that moment plays there.
TEST_F(VemosdkRecords, AfterAZoneChangeAMomentOfTheOlderFilePlaysRemotelyByTime) {
  constexpr time_t kStart = 1710542210;  // 22:36:50 UTC
  constexpr int kZonePlus1 = 14;
  Start(kStart);
  auto header = [](const std::string &path) {
    FileHeader h{};
    const std::string bytes = ReadFileBytes(path);
    if (bytes.size() >= sizeof h) std::memcpy(&h, bytes.data(), sizeof h);
    return h;
  };
  // Whether a file holds a frame of `seconds` after its start.
  auto holds = [&](const std::string &path, uint32_t seconds) {
    const uint32_t start = header(path).StartTime;
    const std::vector<RecordedFrame> frames = VideoFrames(path, false);
    return std::any_of(frames.begin(), frames.end(), [&](const RecordedFrame &f) { return f.time >= start + seconds; });
  };
  ASSERT_TRUE(WaitFor([&] { return RecordFiles().size() == 1; }, kWaitContentMs));
  const std::string a = RecordFiles()[0];
  ASSERT_TRUE(WaitFor([&] { return holds(a, 3); }, kWaitContentMs));
  NetTestClient c;
  Login(c);
  SYSTEM_SETUP sys{};
  GetSection(c, SETUP_ID_SYSTEM, &sys, sizeof sys);
  sys.TimeZone = kZonePlus1;
  SendSection(c, SETUP_ID_SYSTEM, &sys, sizeof sys);
  ASSERT_TRUE(WaitFor([&] { return RecordFiles().size() == 2 && holds(RecordFiles()[1], 0); }, kWaitContentMs));
  const FileHeader ha = header(a);
  ASSERT_GE(ha.EndTime, ha.StartTime + 3) << a;
  const time_t moment = (time_t)ha.StartTime + 2;

  // This process in the recorder's zone, as the PC is.
  ScopedTimeZone zone(TimeZone_Text(kZonePlus1));
  LibLogin();
  int f[6];
  Fields(moment, f);
  std::vector<VEMO_FILE_ENTRY> e(8);
  VEMO_FILE_LIST list{0, 8, 0, e.data()};
  ASSERT_EQ(VEMO_QueryRecordFile(login, f[0], f[1], f[2], f[3], f[4], f[5], f[0], f[1], f[2], f[3], f[4], f[5], 0, &list),
            TRUE)
      << VEMO_GetLastError();
  ASSERT_EQ(list.Count, 1u);
  EXPECT_EQ(std::string(e[0].Path), BoardPath(a));
  // Its recorded range as local times of the zone.
  int listed[2][6], from[6], to[6];
  std::memcpy(listed[0], e[0].Start, sizeof listed[0]);
  std::memcpy(listed[1], e[0].End, sizeof listed[1]);
  Fields(ha.StartTime, from);
  Fields(ha.EndTime, to);
  EXPECT_TRUE(std::equal(from, from + 6, listed[0]) && std::equal(to, to + 6, listed[1]))
      << listed[0][3] << ":" << listed[0][4] << ":" << listed[0][5] << "-" << listed[1][3] << ":" << listed[1][4]
      << ":" << listed[1][5];

  // Opened, its first picture, paused, sought to the moment: shown there.
  std::vector<HWND> windows;
  for (int i = 0; i < 16; i++) windows.push_back(HostWindow_Create(352, 288));
  PlayHandle *play = nullptr;
  ASSERT_EQ(VEMO_OpenRemotePlay(login, e[0].Path, windows.data(), 16, &play), TRUE) << VEMO_GetLastError();
  EXPECT_EQ(VEMO_SetRemotePlayChannel(play, 0x1), TRUE);
  EXPECT_EQ(VEMO_RemotePlayControl(play, 3), TRUE);
  EXPECT_TRUE(WaitFor([&] { return HostWindow_ChangeCount(windows[0]) >= 1; }, kWaitContentMs));
  EXPECT_EQ(VEMO_RemotePlayControl(play, 7), TRUE);
  struct tm start_tm {};
  start_tm.tm_year = listed[0][0] - 1900, start_tm.tm_mon = listed[0][1] - 1, start_tm.tm_mday = listed[0][2];
  start_tm.tm_hour = listed[0][3], start_tm.tm_min = listed[0][4], start_tm.tm_sec = listed[0][5];
  start_tm.tm_isdst = -1;
  EXPECT_EQ(VEMO_SeekRemotePlay(play, 1, (int)(moment - mktime(&start_tm)), 0), TRUE);
  time_t shown = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        int t[6] = {};
        if (VEMO_GetRemotePlayTime(play, t) != TRUE) return false;
        struct tm tm {};
        tm.tm_year = t[0] - 1900, tm.tm_mon = t[1] - 1, tm.tm_mday = t[2];
        tm.tm_hour = t[3], tm.tm_min = t[4], tm.tm_sec = t[5], tm.tm_isdst = -1;
        shown = mktime(&tm);
        return shown >= moment - 1 && shown <= moment + 1;
      },
      kWaitContentMs))
      << "shown " << LocalText(shown) << ", the moment " << LocalText(moment);
  EXPECT_EQ(VEMO_CloseRemotePlay(play), TRUE);
  for (HWND w : windows) HostWindow_Destroy(w);
}

}  // namespace
