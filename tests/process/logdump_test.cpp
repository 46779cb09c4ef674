// logdump over a log written by the recorder's writer, and over a damaged
// copy of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/dvrsetup.h"
#include "platform/root.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"
#include "tests/support/test_support.h"

TEST(Logdump, PrintsHeaderAndItemsAndFlagsDamage) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  ASSERT_EQ(State_Allocate(), 1);
  gp_state_thread->state_main.DevInfo.HddNum = 1;
  gp_state_thread->state_main.VersionWord = STATE_VERSION_WORD;
  gp_state_thread->state_input.Time = 86400;  // 1970-01-02 00:00:00 UTC
  DiskState d{};
  d.Status = DS_ENOUGH;
  ASSERT_EQ(State_WriteDisk(0, d), 1);
  mkdir(root.Path("/hdda").c_str(), 0755);
  ASSERT_EQ(Log_InitLogfile(), 1);
  LogItem start{};
  start.Level = LOG_LEVEL_INFO;
  start.LogType = LOG_SYSTEM_START;
  uint32_t v = STATE_VERSION_WORD;
  std::memcpy(start.Buffer, &v, 4);
  ASSERT_EQ(Log_LogPrint(&start), 1);
  LogItem msg{};
  msg.Level = LOG_LEVEL_INFO;
  msg.LogType = LOG_COMMON_MESSAGE;
  std::memcpy(msg.Buffer, "admin\0\0\0hello", 14);
  ASSERT_EQ(Log_LogPrint(&msg), 1);
  Log_CloseLogfile();

  std::string log = root.Path("/hdda/SysLog.log");
  ChildProcess p;
  ASSERT_TRUE(p.Start("logdump", {log}, root.dir + "/dump.out"));
  ASSERT_TRUE(p.Wait(10000));
  EXPECT_EQ(WEXITSTATUS(p.status), 0);
  std::string out = p.Output();
  EXPECT_NE(out.find("HdrSize 296 IndexSize 0x1400000 Count 3"), std::string::npos) << out;
  EXPECT_NE(out.find("#1 1970-01-02 00:00:00 UTC level 1 type 20 size 16 prev 0 payload 01"),
            std::string::npos) << out;
  EXPECT_NE(out.find("#2 1970-01-02 00:00:00 UTC level 1 type 21 size 19 prev 16 payload 09 00 02 15"),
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
  ASSERT_TRUE(q.Wait(10000));
  EXPECT_EQ(WEXITSTATUS(q.status), 3);
  EXPECT_NE(q.Output().find("#2 1970-01-02 00:00:00 UTC level 1 type 93 size 15 prev 16 payload (damaged)"),
            std::string::npos) << q.Output();
}
