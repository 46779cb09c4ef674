// logdump over a log written by the recorder's writer, and over a damaged
// copy of it; times in the recorder's time zone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "platform/root.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"
#include "tests/support/test_support.h"

namespace {

// Writes a system log of two items at 1970-01-02 00:00:00 UTC under root
// with the recorder's writer; its host path.
std::string WriteTwoItemLog(const TempRoot &root) {
  EXPECT_EQ(Root_InitAt(root.dir), 1);
  EXPECT_EQ(State_Allocate(), 1);
  gp_state_thread->state_main.DevInfo.HddNum = 1;
  gp_state_thread->state_main.VersionWord = STATE_VERSION_WORD;
  gp_state_thread->state_input.Time = 86400;  // 1970-01-02 00:00:00 UTC
  DiskState d{};
  d.Status = DS_ENOUGH;
  EXPECT_EQ(State_WriteDisk(0, d), 1);
  mkdir(root.Path("/hdda").c_str(), 0755);
  EXPECT_EQ(Log_InitLogfile(), 1);
  LogItem start{};
  start.Level = LOG_LEVEL_INFO;
  start.LogType = LOG_SYSTEM_START;
  uint32_t v = STATE_VERSION_WORD;
  std::memcpy(start.Buffer, &v, 4);
  EXPECT_EQ(Log_LogPrint(&start), 1);
  LogItem msg{};
  msg.Level = LOG_LEVEL_INFO;
  msg.LogType = LOG_COMMON_MESSAGE;
  std::memcpy(msg.Buffer, "admin\0\0\0hello", 14);
  EXPECT_EQ(Log_LogPrint(&msg), 1);
  Log_CloseLogfile();
  return root.Path("/hdda/SysLog.log");
}

// Runs logdump with args; its exit status, output in *out.
int Logdump(const TempRoot &root, const std::vector<std::string> &args, std::string *out) {
  ChildProcess p;
  if (!p.Start("logdump", args, root.dir + "/dump.out")) return -1;
  const bool ended = p.Wait(kWaitContentMs);
  *out = p.Output();
  return ended && WIFEXITED(p.status) ? WEXITSTATUS(p.status) : -1;
}

// A System section file under root whose time-zone index is zone.
void WriteSystemZone(const TempRoot &root, uint16_t zone) {
  SYSTEM_SETUP sys{};
  sys.TimeZone = zone;
  std::filesystem::create_directories(root.Path("/home/param"));
  std::ofstream f(root.Path(kSetupSection[SETUP_ID_SYSTEM].file), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(&sys), sizeof sys);
}

}  // namespace

TEST(Logdump, PrintsHeaderAndItemsAndFlagsDamage) {
  TempRoot root;
  const std::string log = WriteTwoItemLog(root);
  ASSERT_FALSE(HasFailure());
  ChildProcess p;
  ASSERT_TRUE(p.Start("logdump", {log}, root.dir + "/dump.out"));
  ASSERT_TRUE(p.Wait(kWaitContentMs));
  EXPECT_EQ(WEXITSTATUS(p.status), 0);
  std::string out = p.Output();
  EXPECT_NE(out.find("HdrSize 296 IndexSize 0x1400000 Count 3"), std::string::npos) << out;
  EXPECT_NE(out.find("times in UTC: no recorder settings found"), std::string::npos) << out;
  EXPECT_NE(out.find("#1 1970-01-02 00:00:00 +0000 level 1 type 20 size 16 prev 0 payload 01"),
            std::string::npos) << out;
  EXPECT_NE(out.find("#2 1970-01-02 00:00:00 +0000 level 1 type 21 size 19 prev 16 payload 09 00 02 15"),
            std::string::npos) << out;
  EXPECT_NE(out.find("text \"hello\""), std::string::npos) << out;

  // Item 2's size made impossible: shown as damaged, exit status 3.
  FILE *f = fopen(log.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  uint16_t bad = 7;
  ASSERT_EQ(fseek(f, static_cast<long>(LOG_FIRST_ITEM_OFFSET + 16 + 6), SEEK_SET), 0);
  ASSERT_EQ(fwrite(&bad, 2, 1, f), 1u);
  fclose(f);
  ChildProcess q;
  ASSERT_TRUE(q.Start("logdump", {log}, root.dir + "/dump2.out"));
  ASSERT_TRUE(q.Wait(kWaitContentMs));
  EXPECT_EQ(WEXITSTATUS(q.status), 3);
  EXPECT_NE(q.Output().find("#2 1970-01-02 00:00:00 +0000 level 1 type 93 size 15 prev 16 payload (damaged)"),
            std::string::npos) << q.Output();
}

// Times come in the recorder's own zone: that of --root, else of the data
// root holding the file, else of $VIGIL_ROOT; UTC without any.
TEST(Logdump, ShowsTimesInTheRecordersTimeZone) {
  TempRoot root, other;
  const std::string log = WriteTwoItemLog(root);
  ASSERT_FALSE(HasFailure());
  WriteSystemZone(root, 26);   // GMT-08:00: UTC+8
  WriteSystemZone(other, 0);   // GMT+12:00: UTC-12
  const std::string copy = other.dir + "/SysLog.copy";  // a log outside any root's disks
  std::filesystem::copy_file(log, copy);
  struct Case {
    std::vector<std::string> args;
    const char *zone_line, *item;
  } cases[] = {
      {{log}, "times in the recorder's time zone GMT-08:00", "#1 1970-01-02 08:00:00 +0800 level 1"},
      {{"--root", other.dir, log}, "times in the recorder's time zone GMT+12:00",
       "#1 1970-01-01 12:00:00 -1200 level 1"},
      {{copy}, "times in the recorder's time zone GMT+12:00", "#2 1970-01-01 12:00:00 -1200 level 1"},
      {{"/nonexistent-dir/SysLog.log"}, "", ""},
  };
  for (const Case &c : cases) {
    std::string out;
    const int rc = Logdump(root, c.args, &out);
    if (!*c.zone_line) {
      EXPECT_EQ(rc, 1) << out;  // no such file
      continue;
    }
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find(c.zone_line), std::string::npos) << out;
    EXPECT_NE(out.find(c.item), std::string::npos) << out;
  }
  // A file under no data root: UTC, unless $VIGIL_ROOT names one.
  TempRoot bare;
  const std::string lone = bare.dir + "/SysLog.log";
  std::filesystem::copy_file(log, lone);
  std::string out;
  ASSERT_EQ(Logdump(bare, {lone}, &out), 0) << out;
  EXPECT_NE(out.find("#1 1970-01-02 00:00:00 +0000"), std::string::npos) << out;
  ChildProcess p;
  ASSERT_TRUE(p.Start("logdump", {lone}, bare.dir + "/env.out", {"VIGIL_ROOT=" + root.dir}));
  ASSERT_TRUE(p.Wait(kWaitContentMs));
  EXPECT_NE(p.Output().find("#1 1970-01-02 08:00:00 +0800"), std::string::npos) << p.Output();
}

TEST(Logdump, PrintsEachItemsTextInEnglishOrChinese) {
  TempRoot root;
  const std::string log = WriteTwoItemLog(root);
  ASSERT_FALSE(HasFailure());
  std::string out;
  ASSERT_EQ(Logdump(root, {"--lang", "en", log}, &out), 0) << out;
  EXPECT_NE(out.find("payload 01 text \"Log format: OK\""), std::string::npos) << out;
  EXPECT_NE(out.find("payload 09 00 02 15 text \"System 2.0.9 start\""), std::string::npos) << out;
  EXPECT_NE(out.find("text \"common message\""), std::string::npos) << out;
  ASSERT_EQ(Logdump(root, {"--lang=zh", log}, &out), 0) << out;
  EXPECT_NE(out.find("text \"\xE7\xB3\xBB\xE7\xBB\x9F 2.0.9 \xE5\x90\xAF\xE5\x8A\xA8\""), std::string::npos)
      << "System 2.0.9 start in Chinese, UTF-8:\n" << out;
  EXPECT_EQ(Logdump(root, {"--lang", "fr", log}, &out), 2) << out;
}
