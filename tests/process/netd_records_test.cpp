// Record database, log and remote-play requests of the command port against
// a recorder that recorded across an hour: the dates and the day's files are
// exactly what the search database holds; log items come sixteen to a reply
// with their texts; messages that arrive during a long transfer are served,
// not lost; a recorded file is played remotely (header, index, frames by
// offset and in filtered forward play until PES_END) and its frames decode
// with ffprobe (when installed); paths outside the disks are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "common/record_db.h"
#include "common/record_file.h"
#include "platform/console.h"
#include "platform/timezone.h"
#include "tests/process/menu_console.h"
#include "tests/support/recorder_pair.h"

namespace {

// An hour boundary in every whole-hour time zone (2024-03-15 16:00:00 UTC).
constexpr time_t kHour = 1710518400;
// Days are the recorder's local days: its zone (the factory one) lists them.
const int32_t kRecorderZone = TimeZone_Offset(TIMEZONE_DEFAULT);

struct Frame {
  uint64_t offset;
  PesHeader head;
  std::string payload;
};

// Frames of a record file in file order that pick() keeps.
template <typename Pick>
std::vector<Frame> FramesOf(const std::string &path, Pick pick) {
  std::vector<Frame> out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  RecordReader r;
  if (fd < 0 || !RecordFile_OpenRaw(&r, fd)) {
    ADD_FAILURE() << path;
    if (fd >= 0) close(fd);
    return out;
  }
  uint64_t pos = RECORD_HEADER_SIZE, next = 0;
  PesHeader h;
  while (RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) == RECORD_ITEM_OK) {
    if (h.data_type != PES_DATA_INDEX && pick(h)) {
      Frame f{pos, h, std::string(h.len, '\0')};
      EXPECT_EQ(RecordFile_ReadAt(&r, pos + PES_HEADER_SIZE, f.payload.data(), h.len), 1);
      out.push_back(std::move(f));
    }
    pos = next;
  }
  close(fd);
  return out;
}

// The frame of a SEND_PES_PACKET message.
Frame FrameOf(const NetMsg &m) {
  const uint32_t length = NetMsg_ReadU32(m, offsetof(NET_PES_PACKET_HEAD, PESPacketLength));
  Frame f{};
  EXPECT_EQ(NetMsg_Read(m, offsetof(NET_PES_PACKET_HEAD, Pes), &f.head, sizeof f.head), 1);
  EXPECT_EQ(length, PES_HEADER_SIZE + f.head.len);
  f.payload.assign(f.head.len, '\0');
  EXPECT_EQ(NetMsg_Read(m, sizeof(NET_PES_PACKET_HEAD), f.payload.data(), f.head.len), 1);
  return f;
}

// Descriptors of process pid open on the file at path.
int OpenCount(pid_t pid, const std::string &path) {
  const std::string real = std::filesystem::canonical(path).string();
  int n = 0;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code ec2;
    if (std::filesystem::read_symlink(e.path(), ec2).string() == real) n++;
  }
  return n;
}

bool SameFrame(const Frame &a, const Frame &b) {
  return std::memcmp(&a.head, &b.head, sizeof a.head) == 0 && a.payload == b.payload;
}

class NetdRecords : public RecorderPair {
 protected:
  void StartAcrossTheHour() { ASSERT_FALSE(StartWithAClosedFile(kHour, 1u << 20).empty()); }
  // Runs vigilcli against the daemon; exit status, its output in *out.
  int Cli(const std::vector<std::string> &args, std::string *out) {
    ChildProcess cli;
    std::vector<std::string> all = {"--host", "127.0.0.1", "--port", std::to_string(port), "--backup-port",
                                    std::to_string(PortOf("netbackup")), "--user", kPairAdmin};
    all.insert(all.end(), args.begin(), args.end());
    if (!cli.Start("vigilcli", all, root.dir + "/vigilcli.out", {std::string("VIGIL_PASSWORD=") + kPairPassword}))
      return -1;
    const bool ended = cli.Wait(kWaitContentMs);
    *out = cli.Output();
    return ended && WIFEXITED(cli.status) ? WEXITSTATUS(cli.status) : -1;
  }
  // Log requests carry one zero slot per item beyond the first.
  static std::vector<uint8_t> LogRequest(uint32_t first, uint32_t last) {
    const size_t slots = last > first ? last - first : 0;
    std::vector<uint8_t> p(NET_LOG_BASE_SIZE - NET_MSG_BARE_SIZE + NET_LOG_ITEM_SLOT * slots, 0);
    std::memcpy(p.data(), &first, 4);
    std::memcpy(p.data() + 4, &last, 4);
    return p;
  }
  // Items first..last of a log file as the common reader gives them.
  std::vector<LogItem> LogFileItems(const char *name, uint32_t first, uint32_t last) {
    std::vector<LogItem> items(last - first + 1);
    FILE *f = std::fopen(root.Path(std::string("/hdda/") + name).c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    setvbuf(f, nullptr, _IONBF, 0);
    LogHeader h;
    EXPECT_EQ(LogFile_ReadHeader(f, &h, nullptr), 1);
    const int n = LogFile_ReadItems(f, h.Count, first, LOG_KIND_SYSTEM, 0, items.data(), (int)items.size());
    std::fclose(f);
    items.resize(n > 0 ? (size_t)n : 0);
    return items;
  }
  uint32_t LogCount(NetTestClient &c, int32_t type) {
    EXPECT_TRUE(c.Send(type, nullptr, 0));
    EXPECT_EQ(c.Receive(), type);
    return NetMsg_ReadU32(c.last, NET_MSG_PAYLOAD_OFFSET);
  }
  // True when the next reply is the answer to a heart beat sent now, that
  // is, nothing else was answered before it.
  bool NothingBefore(NetTestClient &c) {
    return c.Send(HEART_BEAT, nullptr, 0) && c.Receive() == HEART_BEAT;
  }
};

TEST_F(NetdRecords, DatesAndDayFilesAreTheDatabasesOwn) {
  StartAcrossTheHour();
  NetTestClient c;
  Login(c);
  ASSERT_TRUE(c.Send(WANT_DB_DATE, nullptr, 0));
  ASSERT_EQ(c.Receive(), WANT_DB_DATE);
  const uint32_t n = NetMsg_ReadU32(c.last, 16);
  ASSERT_EQ(c.last.size, 24 + 4 * n);
  std::vector<uint32_t> dates(n);
  ASSERT_EQ(NetMsg_Read(c.last, 20, dates.data(), 4 * n), 1);

  FILE *db = std::fopen(root.Path("/hdda/main_search.db").c_str(), "rb");
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(DB_SetReadLock(db), 1);
  std::vector<uint32_t> want(NET_DB_MAX_ITEMS);
  want.resize((size_t)DB_GetDateListIn(db, kRecorderZone, want.data(), (int)want.size()));
  EXPECT_EQ(dates, want);
  EXPECT_GE(n, 1u);
  size_t files = 0;
  std::vector<MinuteItem> expect(NET_DB_MAX_ITEMS);
  std::map<uint32_t, std::vector<std::string>> names;  // by day
  for (uint32_t d : dates) {
    ASSERT_TRUE(c.Send(WANT_DB_DAY_FILE, &d, 4));
    ASSERT_EQ(c.Receive(), WANT_DB_DAY_FILE);
    EXPECT_EQ(NetMsg_ReadU32(c.last, 16), d);
    const uint32_t k = NetMsg_ReadU32(c.last, 20);
    ASSERT_EQ(c.last.size, 28 + 100 * k);
    const int got = DB_GetDayFileListIn(db, d, kRecorderZone, DB_LIST_ALL, expect.data(), (int)expect.size());
    ASSERT_EQ((int)k, got);
    ASSERT_EQ(std::memcmp(c.last.data + 24, expect.data(), 100 * k), 0) << "items as stored";
    files += k;
    for (uint32_t i = 0; i < k; i++) names[d].push_back(expect[i].FileName);
  }
  DB_Unlock(db);
  std::fclose(db);
  EXPECT_EQ(files, RecordFiles().size());
  // A day without recordings has no files.
  uint32_t empty = DB_MakeDateCode(2001, 1, 1);
  ASSERT_TRUE(c.Send(WANT_DB_DAY_FILE, &empty, 4));
  ASSERT_EQ(c.Receive(), WANT_DB_DAY_FILE);
  EXPECT_EQ(NetMsg_ReadU32(c.last, 20), 0u);

  // The command-line client, a second implementation of the protocol, lists the same.
  std::string out;
  ASSERT_EQ(Cli({"dates"}, &out), 0) << out;
  EXPECT_NE(out.find(std::to_string(n) + " days with recordings"), std::string::npos) << out;
  for (uint32_t d : dates) {
    char day[16];
    std::snprintf(day, sizeof day, "%04u-%02u-%02u", d >> 16, (d >> 8) & 0xFF, d & 0xFF);
    EXPECT_NE(out.find(day), std::string::npos) << out;
    std::string files_out;
    ASSERT_EQ(Cli({"files", day}, &files_out), 0) << files_out;
    for (const std::string &file : names[d]) EXPECT_NE(files_out.find(file + "  "), std::string::npos) << files_out;
    EXPECT_NE(files_out.find(std::to_string(names[d].size()) + " files on"), std::string::npos) << files_out;
  }
}

// The record lists after changes of time zone and of the clock, on the
// recorder's search page and over the network: every file once, in time
// order, under the day of its local start in the zone now in force; a file
// that holds no frames (a clock set twice at once may leave one) is not
// listed. The zone moves from UTC+8 to UTC+9 while a file is recorded
// across local midnight, then to UTC+7; then the clock is set twice.
TEST_F(NetdRecords, AfterZoneAndClockChangesEveryFileIsListedOnceInTimeOrderUnderTheDayOfItsLocalStart) {
  constexpr int kZonePlus7 = 25, kZonePlus9 = 27;
  const time_t start = kHour - 2400;  // 23:20 in UTC+8 on 2024-03-15
  Start(start);
  MenuConsole console(root.dir);  // the keyboard's and keypad's layouts for typing
  NetTestClient c;
  Login(c);
  // A record file's header (zeros when it cannot be read).
  auto header = [](const std::string &f) {
    FileHeader h{};
    const int fd = open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && pread(fd, &h, sizeof h, 0) != (ssize_t)sizeof h) h = FileHeader{};
    if (fd >= 0) close(fd);
    return h;
  };
  // Waits for a record file not there before (named with `part`) that holds
  // frames (its database entry is written before its first frame), and for
  // the board clock to pass its start by two seconds, so that what changes
  // next closes a file of more than its first second.
  std::set<std::string> seen;
  auto recorded = [&](const std::string &part) {
    std::string file;
    const bool found = WaitFor(
        [&] {
          for (const std::string &f : RecordFiles()) {
            std::error_code ec;
            if (!seen.count(f) && f.find(part) != std::string::npos &&
                std::filesystem::file_size(f, ec) > (256u << 10) && !ec)
              file = f;
          }
          return !file.empty();
        },
        kWaitContentMs);
    for (const std::string &f : RecordFiles()) seen.insert(f);
    const long long began = found ? (long long)header(file).StartTime : 0;
    return found && WaitFor([&] { return std::atoll(console.Send("clock").c_str()) >= began + 2; }, kWaitContentMs);
  };
  auto zone = [&](int index) {
    SYSTEM_SETUP sys{};
    GetSection(c, SETUP_ID_SYSTEM, &sys, sizeof sys);
    sys.TimeZone = (uint16_t)index;
    SendSection(c, SETUP_ID_SYSTEM, &sys, sizeof sys);
  };
  ASSERT_TRUE(recorded("_ps")) << vigil.Output();
  zone(kZonePlus9);
  ASSERT_TRUE(recorded("_ps")) << "a file in the new zone";
  zone(kZonePlus7);
  ASSERT_TRUE(recorded("_ps")) << "a file in the next zone";
  // The clock set twice in a row: 23:00 and 00:00 in UTC+7.
  for (const uint32_t t : {(uint32_t)kHour, (uint32_t)kHour + 3600}) SendSection(c, SETUP_ID_TIME, &t, 4);
  ASSERT_TRUE(WaitFor([&] { return std::atoll(console.Send("clock").c_str()) >= kHour + 3600; }, kWaitContentMs));
  ASSERT_TRUE(recorded("20240316_0000")) << "a file after the clock set";

  // What the lists should hold, from the files' own headers: the days of
  // their starts in UTC+7, each day's files by start; a file of its header
  // alone, or its header and an empty block, is left out.
  const int32_t plus7 = TimeZone_Offset(kZonePlus7);
  std::map<uint32_t, std::vector<std::pair<uint32_t, std::string>>> want;
  for (const std::string &f : RecordFiles()) {
    const FileHeader h = header(f);
    ASSERT_EQ(h.FileType, RECORD_FILE_TYPE) << f;
    const uintmax_t bytes = std::filesystem::file_size(f);
    if (bytes <= RECORD_HEADER_SIZE || bytes == RECORD_HEADER_SIZE + IndexBlk_Size(0)) continue;
    const uint32_t began = h.StartTime;
    want[DB_LocalDayOf(began, plus7)].emplace_back(began, BoardPath(f));
  }
  std::vector<uint32_t> want_dates;
  for (auto &[day, files] : want) {
    want_dates.push_back(day);
    std::sort(files.begin(), files.end());
  }
  ASSERT_EQ(want_dates, (std::vector<uint32_t>{DB_MakeDateCode(2024, 3, 15), DB_MakeDateCode(2024, 3, 16)}));
  auto names = [](const std::vector<std::pair<uint32_t, std::string>> &files) {
    std::vector<std::string> v;
    for (const auto &f : files) v.push_back(f.second);
    return v;
  };

  // Over the network.
  ASSERT_TRUE(c.Send(WANT_DB_DATE, nullptr, 0));
  ASSERT_EQ(c.Receive(), WANT_DB_DATE);
  const uint32_t n = NetMsg_ReadU32(c.last, 16);
  std::vector<uint32_t> dates(n);
  ASSERT_EQ(NetMsg_Read(c.last, 20, dates.data(), 4 * n), 1);
  EXPECT_EQ(dates, want_dates);
  for (uint32_t d : want_dates) {
    ASSERT_TRUE(c.Send(WANT_DB_DAY_FILE, &d, 4));
    ASSERT_EQ(c.Receive(), WANT_DB_DAY_FILE);
    const uint32_t k = NetMsg_ReadU32(c.last, 20);
    std::vector<MinuteItem> items(k);
    ASSERT_EQ(NetMsg_Read(c.last, 24, items.data(), sizeof(MinuteItem) * k), 1);
    std::vector<std::string> got;
    for (const MinuteItem &e : items) got.push_back(std::string(e.FileName, strnlen(e.FileName, DB_NAME_LEN)));
    EXPECT_EQ(got, names(want[d])) << "day " << std::hex << d;
  }

  // On the recorder's search page: the days, and each day's files.
  MenuConsole::OpenSearchPage();
  MenuConsole::Key("down", 2);  // the search button
  MenuConsole::Key("enter");
  auto lines = [&](const char *kind) {
    std::vector<std::string> v;
    std::istringstream in(MenuConsole::Send("search"));
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(std::string(kind) + " ", 0) == 0) v.push_back(line.substr(line.rfind(' ') + 1));
    return v;
  };
  ASSERT_EQ(lines("date"), (std::vector<std::string>{"2024/03/15", "2024/03/16"}));
  for (size_t i = 0; i < want_dates.size(); i++) {
    if (i > 0) MenuConsole::Key("down");
    MenuConsole::Key("enter");
    EXPECT_EQ(lines("file"), names(want[want_dates[i]])) << MenuConsole::Send("search");
  }
}

TEST_F(NetdRecords, LogItemsComeSixteenToAReplyWithTheirTexts) {
  Start(kHour);
  NetTestClient c;
  Login(c);
  const uint32_t before = LogCount(c, LOG_NUM);
  for (int k = 1; k <= 20; k++) {
    char text[NET_SCREEN_TEXT_SIZE] = {};
    std::snprintf(text, sizeof text, "note %d", k);
    ASSERT_TRUE(c.Send(COMMON_MSG, text, sizeof text));
  }
  ASSERT_TRUE(WaitFor([&] { return LogCount(c, LOG_NUM) >= before + 20; }, kWaitContentMs));
  const uint32_t count = LogCount(c, LOG_NUM);
  const uint32_t first = count - 19;
  std::vector<uint8_t> req = LogRequest(first, count);
  ASSERT_TRUE(c.Send(WANT_LOG_FILE, req.data(), (uint32_t)req.size()));
  const std::vector<LogItem> stored = LogFileItems("SysLog.log", first, count);
  ASSERT_EQ(stored.size(), 20u);
  struct Part {
    uint32_t from, to;
  } parts[] = {{first, first + 15}, {first + 16, count}};
  int texts = 0;
  for (const Part &p : parts) {
    ASSERT_EQ(c.Receive(), WANT_LOG_FILE);
    EXPECT_EQ(NetMsg_ReadU32(c.last, 16), p.from);
    EXPECT_EQ(NetMsg_ReadU32(c.last, 20), p.to);
    const uint32_t n = p.to - p.from + 1;
    ASSERT_EQ(c.last.size, 28 + NET_LOG_ITEM_SLOT * n);
    for (uint32_t i = 0; i < n; i++) {
      LogItem got;
      ASSERT_EQ(NetMsg_Read(c.last, 24 + i * NET_LOG_ITEM_SLOT, &got, sizeof got), 1);
      const LogItem &want = stored[p.from - first + i];
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "item " << p.from + i;
      if (got.LogType == LOG_COMMON_MESSAGE) {
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.Buffer), 5), std::string("admin", 5));
        texts += std::strncmp(reinterpret_cast<const char *>(got.Buffer + LOG_TEXT_AT), "note ", 5) == 0;
      }
    }
  }
  EXPECT_EQ(texts, 20);
  EXPECT_TRUE(NothingBefore(c)) << "two replies only";

  struct Edge {
    const char *what;
    uint32_t first, last;
    uint32_t reply_first, reply_last;  // 0, 0: no reply
  } edges[] = {
      {"start 0 is item 1", 0, 3, 1, 3},
      {"start beyond the log", count + 1, count + 3, 0, 0},
      {"end beyond the log", count - 2, count + 30, count - 2, count},
  };
  for (const Edge &e : edges) {
    req = LogRequest(e.first, e.last);
    ASSERT_TRUE(c.Send(WANT_LOG_FILE, req.data(), (uint32_t)req.size())) << e.what;
    if (e.reply_last) {
      ASSERT_EQ(c.Receive(), WANT_LOG_FILE) << e.what;
      EXPECT_EQ(NetMsg_ReadU32(c.last, 16), e.reply_first) << e.what;
      EXPECT_EQ(NetMsg_ReadU32(c.last, 20), e.reply_last) << e.what;
    }
    EXPECT_TRUE(NothingBefore(c)) << e.what;
  }
  // The end is compared unsigned: an end before the start, 0xFFFFFFFF
  // among them, asks for every item from the start on. Such a request
  // cannot carry a zero slot per item: its own 28 bytes are enough, and the
  // bytes of a longer one are ignored.
  struct ToTheEnd {
    const char *what;
    uint32_t first, last, total_size;
  } const to_the_end[] = {
      {"end before the start, layout only", 5, 4, NET_LOG_REQUEST_SIZE},
      {"end before the start, one slot of zeros", 5, 4, NET_LOG_BASE_SIZE},
      {"to the end", 1, 0xFFFFFFFFu, NET_LOG_REQUEST_SIZE + 8},
  };
  for (const ToTheEnd &e : to_the_end) {
    std::vector<uint8_t> raw(e.total_size, 0);
    const uint32_t words[] = {e.total_size, (uint32_t)c.slot, WANT_LOG_FILE, e.first, e.last};
    std::memcpy(raw.data(), "ZAMP", 4);
    std::memcpy(raw.data() + 4, words, sizeof words);
    std::memcpy(raw.data() + raw.size() - 4, "zamp", 4);
    ASSERT_TRUE(c.SendRaw(raw.data(), raw.size())) << e.what;
    // Replies follow each other up to the log's end (which may have grown
    // meanwhile: then more come before the heart beat's answer).
    uint32_t next = e.first;
    auto take_reply = [&] {
      EXPECT_EQ(NetMsg_ReadU32(c.last, 16), next) << e.what;
      const uint32_t to = NetMsg_ReadU32(c.last, 20);
      EXPECT_GE(to, next) << e.what;
      EXPECT_LE(to - next + 1, NET_LOG_ITEMS_PER_REPLY) << e.what;
      next = to + 1;
    };
    while (next <= count) {
      ASSERT_EQ(c.Receive(), WANT_LOG_FILE) << e.what << " from " << next;
      take_reply();
    }
    ASSERT_TRUE(c.Send(HEART_BEAT, nullptr, 0));
    int type = 0;
    while ((type = c.Receive()) == WANT_LOG_FILE) take_reply();
    EXPECT_EQ(type, HEART_BEAT) << e.what;
    EXPECT_GT(next, count) << e.what << ": every item up to the end";
  }
  // The event log's count is its header's.
  FILE *f = std::fopen(root.Path("/hdda/EventLog.log").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  LogHeader h;
  ASSERT_EQ(LogFile_ReadHeader(f, &h, nullptr), 1);
  std::fclose(f);
  EXPECT_EQ(LogCount(c, EVENT_NUM), h.Count);

  std::string out;
  ASSERT_EQ(Cli({"log", "sys", std::to_string(first), std::to_string(count)}, &out), 0) << out;
  EXPECT_NE(out.find("text \"note 1\""), std::string::npos) << out;
  EXPECT_NE(out.find("text \"note 20\""), std::string::npos) << out;
  EXPECT_NE(out.find("20 items shown"), std::string::npos) << out;
}

TEST_F(NetdRecords, MessagesWaitingDuringALogTransferAreServedNotLost) {
  Start(kHour);
  NetTestClient c;
  Login(c);
  ASSERT_TRUE(WaitFor([&] { return LogCount(c, LOG_NUM) >= 3; }, kWaitContentMs));
  const uint32_t count = LogCount(c, LOG_NUM);
  // One write: a 3-reply transfer, a heart beat, a count and a second transfer.
  std::vector<uint8_t> all;
  auto add = [&](int32_t type, const void *payload, uint32_t len) {
    std::vector<uint8_t> m(NET_MSG_BARE_SIZE + len);
    ASSERT_EQ(NetMsg_Build(m.data(), (uint32_t)m.size(), NET_DIR_TO_RECORDER, type, c.slot, payload, len), m.size());
    all.insert(all.end(), m.begin(), m.end());
  };
  // Enough items for three replies: each screen message is logged.
  for (int k = 0; k < 40; k++) {
    char text[NET_SCREEN_TEXT_SIZE] = "filler";
    ASSERT_TRUE(c.Send(COMMON_MSG, text, sizeof text));
  }
  ASSERT_TRUE(WaitFor([&] { return LogCount(c, LOG_NUM) >= count + 40; }, kWaitContentMs));
  std::vector<uint8_t> long_req = LogRequest(1, 40), short_req = LogRequest(1, 2);
  add(WANT_LOG_FILE, long_req.data(), (uint32_t)long_req.size());
  add(HEART_BEAT, nullptr, 0);
  add(WANT_LOG_FILE, short_req.data(), (uint32_t)short_req.size());
  add(LOG_NUM, nullptr, 0);
  ASSERT_TRUE(c.SendRaw(all.data(), all.size()));
  // The heart beat is answered between two chunks; the second transfer and
  // the count behind it, in their order, once the first transfer is over.
  std::vector<std::pair<int, uint32_t>> seen;  // type, first item
  for (int k = 0; k < 6; k++) {
    int t = c.Receive();
    ASSERT_GT(t, 0) << k;
    seen.emplace_back(t, t == WANT_LOG_FILE ? NetMsg_ReadU32(c.last, 16) : 0);
  }
  const std::vector<std::pair<int, uint32_t>> expect = {
      {WANT_LOG_FILE, 1}, {HEART_BEAT, 0}, {WANT_LOG_FILE, 17}, {WANT_LOG_FILE, 33}, {WANT_LOG_FILE, 1}, {LOG_NUM, 0}};
  EXPECT_EQ(seen, expect);
  EXPECT_TRUE(NothingBefore(c));
}

TEST_F(NetdRecords, RemotePlayGivesHeaderIndexAndFramesThatDecode) {
  StartAcrossTheHour();
  const std::string host = RecordFiles()[0];
  const std::string board = BoardPath(host);
  NetTestClient c;
  Login(c);
  NET_FILE_NAME_MSG name{};
  Net_TextToWire(name.Path, sizeof name.Path, board.c_str());
  ASSERT_TRUE(c.Send(PLAY_FILE_NAME, name.Path, sizeof name.Path));
  ASSERT_EQ(c.Receive(), PLAY_FILE_OPENED) << net.Output();
  EXPECT_EQ(std::memcmp(c.last.data + 16, name.Path, sizeof name.Path), 0) << "path echoed";
  // The same file twice keeps one descriptor.
  EXPECT_EQ(OpenCount(net.pid, host), 1);
  ASSERT_TRUE(c.Send(PLAY_FILE_NAME, name.Path, sizeof name.Path));
  ASSERT_EQ(c.Receive(), PLAY_FILE_OPENED);
  EXPECT_EQ(OpenCount(net.pid, host), 1);

  const std::string bytes = ReadFileBytes(host);
  ASSERT_TRUE(c.Send(WANT_PLAY_FILE_INFO, nullptr, 0));
  ASSERT_EQ(c.Receive(), WANT_PLAY_FILE_INFO);
  ASSERT_EQ(c.last.size, 1448u);
  EXPECT_EQ(std::memcmp(c.last.data + 16, bytes.data(), RECORD_HEADER_SIZE), 0);
  FileHeader fh;
  std::memcpy(&fh, bytes.data(), sizeof fh);
  ASSERT_GT(fh.TotalIndex, 0u);

  // The whole index, in chunks that say where they belong.
  ASSERT_TRUE(c.Send(SEND_FILE_INDEX, nullptr, 0));
  std::vector<IndexItem> index(fh.TotalIndex);
  uint32_t got = 0;
  while (got < fh.TotalIndex) {
    ASSERT_EQ(c.Receive(), SEND_FILE_INDEX);
    const uint32_t a = NetMsg_ReadU32(c.last, 16), b = NetMsg_ReadU32(c.last, 20);
    ASSERT_TRUE(a >= 1 && b >= a && b <= fh.TotalIndex);
    ASSERT_EQ(NetMsg_Read(c.last, 24, &index[a - 1], (b - a + 1) * sizeof(IndexItem)), 1);
    got += b - a + 1;
  }
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  RecordReader r;
  ASSERT_EQ(RecordFile_OpenReader(&r, fd), 1) << r.error;
  std::vector<IndexItem> want(fh.TotalIndex);
  uint32_t count = 0;
  ASSERT_EQ(RecordFile_LoadIndex(&r, want.data(), (uint32_t)want.size(), &count), 1) << r.error;
  close(fd);
  EXPECT_EQ(std::memcmp(index.data(), want.data(), want.size() * sizeof(IndexItem)), 0);
  NET_WORD2_MSG pos{};
  int32_t ask[2] = {PLAY_STATUS_POSITION, 0};
  ASSERT_TRUE(c.Send(PLAY_STATUS_CHANGE, ask, sizeof ask));
  ASSERT_EQ(c.Receive(), PLAY_POSITION);
  ASSERT_EQ(NetMsg_Get(c.last, &pos), 1);
  EXPECT_EQ(pos.Word0, 0);
  EXPECT_EQ(pos.Word1, (int32_t)RECORD_HEADER_SIZE);

  // Frames by offset: those of the index entries; an index block head is not a frame.
  std::vector<Frame> all = FramesOf(host, [](const PesHeader &) { return true; });
  std::map<uint64_t, const Frame *> at;
  for (const Frame &f : all) at[f.offset] = &f;
  for (size_t k : {(size_t)0, want.size() / 2, want.size() - 1}) {
    const uint64_t off = IndexItem_Offset(want[k]);
    const uint32_t words[2] = {(uint32_t)(off >> 32), (uint32_t)off};
    ASSERT_TRUE(c.Send(SEND_PES_PACKET, words, sizeof words));
    ASSERT_EQ(c.Receive(), SEND_PES_PACKET);
    ASSERT_TRUE(at.count(off));
    EXPECT_TRUE(SameFrame(FrameOf(c.last), *at[off])) << "entry " << k;
  }
  uint64_t head_at = 0;
  {
    int f2 = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    RecordReader rr;
    ASSERT_EQ(RecordFile_OpenReader(&rr, f2), 1);
    RecordBlockInfo bi;
    ASSERT_EQ(RecordFile_ReadBlockAt(&rr, fh.EffectiveOffset, &bi), 1);
    head_at = bi.start;
    close(f2);
  }
  const uint32_t head_words[2] = {(uint32_t)(head_at >> 32), (uint32_t)head_at};
  ASSERT_TRUE(c.Send(SEND_PES_PACKET, head_words, sizeof head_words));
  EXPECT_TRUE(NothingBefore(c)) << "an index block is not a frame";

  // Filtered forward play of channel 3 with audio input 1, until PES_END.
  const int32_t steps[][2] = {{VIDEO_CHANGE, 1 << 3}, {AUDIO_CHANGE, 1}, {PLAY_STATUS_REWIND, 0},
                              {PLAY_STATUS_FILTERED, 0}};
  for (const auto &st : steps) ASSERT_TRUE(c.Send(PLAY_STATUS_CHANGE, st, sizeof st));
  const std::vector<Frame> chosen = FramesOf(host, [](const PesHeader &h) {
    return (h.data_type == PES_DATA_VIDEO && h.channel_id == 3) || (h.data_type == PES_DATA_AUDIO && h.channel_id == 0);
  });
  ASSERT_GT(chosen.size(), 10u) << host << " of " << all.size() << " frames";
  std::string h264;
  size_t k = 0, video = 0;
  bool started = false;
  for (;; k++) {
    const uint32_t ignored[2] = {0, 0};
    ASSERT_TRUE(c.Send(SEND_PES_PACKET, ignored, sizeof ignored));
    int t = c.Receive();
    if (t == PES_END) break;
    ASSERT_EQ(t, SEND_PES_PACKET) << k;
    ASSERT_LT(k, chosen.size());
    Frame f = FrameOf(c.last);
    ASSERT_TRUE(SameFrame(f, chosen[k])) << "frame " << k;
    if (f.head.data_type != PES_DATA_VIDEO) continue;
    started = started || f.head.frame_type == I_PICTURE;  // a decoder starts at an I-frame
    if (!started) continue;
    h264 += f.payload;
    video++;
  }
  EXPECT_EQ(k, chosen.size());
  // With no video channel chosen nothing is answered.
  const int32_t none[2] = {VIDEO_CHANGE, 0};
  ASSERT_TRUE(c.Send(PLAY_STATUS_CHANGE, none, sizeof none));
  const uint32_t zero[2] = {0, 0};
  ASSERT_TRUE(c.Send(SEND_PES_PACKET, zero, sizeof zero));
  EXPECT_TRUE(NothingBefore(c));

  if (!HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe not installed: decoding not checked";
  const std::string es = root.dir + "/ch3.h264", probe = root.dir + "/probe.out";
  {
    std::ofstream o(es, std::ios::binary);
    o << h264;
  }
  ASSERT_EQ(RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,nb_read_frames", "-of", "csv=p=0", es},
                       probe),
            0)
      << ReadFileBytes(probe);
  const std::string out = ReadFileBytes(probe);
  EXPECT_EQ(out.substr(0, out.find_first_of("\r\n")), "h264," + std::to_string(video));
}

TEST_F(NetdRecords, ClientPathsOpenOnlyRecordFilesOnTheDisks) {
  Start(kHour);
  ASSERT_TRUE(WaitFor([&] { return !RecordFiles().empty(); }, kWaitContentMs));
  const std::string record = RecordFiles()[0];
  // A copy of a record file outside the disks, and a link to it on a disk.
  std::filesystem::copy_file(record, root.Path("/home/outside.h264"));
  std::filesystem::create_symlink(root.Path("/home/outside.h264"), root.Path("/hdda/20240316_010000_ps.h264"));
  std::filesystem::create_directory(root.Path("/hdda/20240316_020000_ps.h264"));
  NetTestClient c;
  Login(c);
  std::string unterminated = "/hdda/";
  unterminated.append(NET_PATH_SIZE - unterminated.size(), 'a');
  const std::string cases[] = {
      "/home/param/net.conf",          "/hdda/../home/param/user.conf", "/hdda/main_search.db",
      "/hdda/SysLog.log",              "/hdda/20240316_010000_ps.h264", "/hdda/20240316_020000_ps.h264",
      "/home/outside.h264",            "hdda/" + BoardPath(record).substr(6), "",
      "/usba/20240315_160000_ps.h264", unterminated,
  };
  for (const std::string &path : cases) {
    char field[NET_PATH_SIZE] = {};
    std::memcpy(field, path.data(), path.size() < sizeof field ? path.size() : sizeof field);
    ASSERT_TRUE(c.Send(PLAY_FILE_NAME, field, sizeof field)) << path;
    ASSERT_EQ(c.Receive(), FILE_OPEN_FAILED) << path;
    EXPECT_EQ(std::memcmp(c.last.data + 16, field, sizeof field), 0) << path;
    // No file is open afterwards: neither frames nor the header are served.
    ASSERT_TRUE(c.Send(WANT_PLAY_FILE_INFO, nullptr, 0));
    const uint32_t zero[2] = {0, 0};
    ASSERT_TRUE(c.Send(SEND_PES_PACKET, zero, sizeof zero));
    EXPECT_TRUE(NothingBefore(c)) << path;
  }
  // The recorder's own file opens, by its board path.
  char field[NET_PATH_SIZE] = {};
  Net_TextToWire(field, sizeof field, BoardPath(record).c_str());
  ASSERT_TRUE(c.Send(PLAY_FILE_NAME, field, sizeof field));
  EXPECT_EQ(c.Receive(), PLAY_FILE_OPENED);
  EXPECT_EQ(net.Output().find(kPairPassword), std::string::npos);
}

// A record file whose one index block holds 40000 entries (more than one
// reply carries), written by the test.
void WriteBigIndexFile(const std::string &path, uint32_t entries) {
  const uint64_t block = IndexBlk_Size(entries);
  std::string bytes(RECORD_HEADER_SIZE + block, '\0');
  FileHeader h{};
  h.FileType = RECORD_FILE_TYPE;
  h.TotalIndex = entries;
  h.EffectiveOffset = RECORD_HEADER_SIZE + block;
  std::memcpy(bytes.data(), &h, sizeof h);
  IndexHead head{};
  head.StartMagicalword = INDEX_START_MAGIC;
  head.data_type = PES_DATA_INDEX;
  head.len = (uint32_t)(block - sizeof head);
  std::memcpy(bytes.data() + RECORD_HEADER_SIZE, &head, sizeof head);
  for (uint32_t k = 0; k < entries; k++) {
    IndexItem e = IndexItem_Make(k, 0, RECORD_HEADER_SIZE);  // the entry's number in its time
    std::memcpy(bytes.data() + RECORD_HEADER_SIZE + sizeof head + 10ull * k, &e, sizeof e);
  }
  IndexTail tail{};
  tail.IndexCount = entries;
  tail.BlockSpan = (uint32_t)block;
  tail.EndMagicalword = INDEX_END_MAGIC;
  std::memcpy(bytes.data() + bytes.size() - sizeof tail, &tail, sizeof tail);
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(NetdRecords, IndexOfFortyThousandEntriesComesNewestChunkFirstAndDamageStopsIt) {
  Start(kHour);
  const std::string big = root.Path("/hddb/20240316_030000_ps.h264");
  WriteBigIndexFile(big, 40000);
  NetTestClient c;
  Login(c);
  char field[NET_PATH_SIZE] = {};
  Net_TextToWire(field, sizeof field, "/hddb/20240316_030000_ps.h264");
  ASSERT_TRUE(c.Send(PLAY_FILE_NAME, field, sizeof field));
  ASSERT_EQ(c.Receive(), PLAY_FILE_OPENED);
  // The index request and a play status in one write: the status is
  // answered between the two chunks, with the first frame's position.
  std::vector<uint8_t> both(2 * NET_MSG_BARE_SIZE + 8);
  const int32_t position[2] = {PLAY_STATUS_POSITION, 0};
  ASSERT_EQ(NetMsg_Build(both.data(), NET_MSG_BARE_SIZE, NET_DIR_TO_RECORDER, SEND_FILE_INDEX, c.slot, nullptr, 0),
            NET_MSG_BARE_SIZE);
  ASSERT_EQ(NetMsg_Build(both.data() + NET_MSG_BARE_SIZE, NET_MSG_BARE_SIZE + 8, NET_DIR_TO_RECORDER,
                         PLAY_STATUS_CHANGE, c.slot, position, sizeof position),
            NET_MSG_BARE_SIZE + 8);
  ASSERT_TRUE(c.SendRaw(both.data(), both.size()));
  const uint32_t chunks[][2] = {{9281, 40000}, {1, 9280}};
  for (const auto &ch : chunks) {
    if (ch[0] == 1) {
      ASSERT_EQ(c.Receive(), PLAY_POSITION);
      EXPECT_EQ(NetMsg_ReadU32(c.last, 16), 0u);
      EXPECT_EQ(NetMsg_ReadU32(c.last, 20), RECORD_HEADER_SIZE);
    }
    ASSERT_EQ(c.Receive(), SEND_FILE_INDEX);
    EXPECT_EQ(NetMsg_ReadU32(c.last, 16), ch[0]);
    EXPECT_EQ(NetMsg_ReadU32(c.last, 20), ch[1]);
    IndexItem first;
    ASSERT_EQ(NetMsg_Read(c.last, 24, &first, sizeof first), 1);
    EXPECT_EQ(first.time, ch[0] - 1) << "entry numbering";
  }
  EXPECT_TRUE(NothingBefore(c));

  // Damage: a zero span, a block reaching before the header, a count above
  // what the header counts, a wrong magic: the walk stops without a reply.
  const uint32_t size = (uint32_t)IndexBlk_Size(40000);
  struct Damage {
    const char *what;
    uint32_t span, total, magic;
  } damage[] = {
      {"zero span", 0, 40000, INDEX_END_MAGIC},
      {"block reaching before the header", 0xFFFFFF00u, 40000, INDEX_END_MAGIC},
      {"count above the header's", size, 39999, INDEX_END_MAGIC},
      {"wrong end magic", size, 40000, INDEX_START_MAGIC},
  };
  for (const Damage &d : damage) {
    WriteBigIndexFile(big, 40000);
    std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
    const uint64_t tail_at = RECORD_HEADER_SIZE + size - sizeof(IndexTail);
    f.seekp((std::streamoff)(tail_at + offsetof(IndexTail, BlockSpan)));
    f.write(reinterpret_cast<const char *>(&d.span), 4);
    f.seekp((std::streamoff)(tail_at + offsetof(IndexTail, EndMagicalword)));
    f.write(reinterpret_cast<const char *>(&d.magic), 4);
    f.seekp(offsetof(FileHeader, TotalIndex));
    f.write(reinterpret_cast<const char *>(&d.total), 4);
    f.close();
    ASSERT_TRUE(c.Send(PLAY_FILE_NAME, field, sizeof field));
    ASSERT_EQ(c.Receive(), PLAY_FILE_OPENED) << d.what;
    ASSERT_TRUE(c.Send(SEND_FILE_INDEX, nullptr, 0));
    EXPECT_TRUE(NothingBefore(c)) << d.what;
  }
  EXPECT_NE(net.Output().find("Bad end magic!"), std::string::npos);
}

}  // namespace
