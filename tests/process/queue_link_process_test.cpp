// The vigil program and a stand-in network daemon on one data root: the test
// process speaks the daemon's side of the queue link to a running recorder
// and sees sections, changes written to the parameter files, the status
// snapshot and the start command addressed to the announced daemon thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>

#include "common/dvr_config.h"
#include "common/sys_status_info.h"
#include "platform/root.h"
#include "tests/support/fake_daemon.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {
}  // namespace

TEST(VigilQueueLink, DaemonReadsAndChangesSectionsOfARunningRecorder) {
  TempRoot root;
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  ChildProcess vigil;
  ASSERT_TRUE(vigil.Start("vigil", {"--root", root.dir}, root.dir + "/vigil.out"));
  ASSERT_TRUE(vigil.WaitOutput("Main init OK", kStartLimitMs)) << vigil.Output();
  FakeDaemon daemon;
  ASSERT_TRUE(daemon.Open(root)) << vigil.Output();

  static MSG_QUEUE r;
  uint32_t id = SETUP_ID_DISPLAY;
  ASSERT_EQ(daemon.Ask(NET_WANT_SETUP, &id, 4, &r), 8 + 16) << vigil.Output();
  std::string vga = ReadFileBytes(root.Path("/home/param/vga.conf"));
  ASSERT_EQ(vga.size(), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.Data + 4), 12), vga);

  static DVR_CONFIG cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.SetupID = SETUP_ID_DISPLAY;
  std::memcpy(cfg.Data, r.Data + 4, 12);
  cfg.Data[0] = 11;  // MainInterval
  uint32_t taken = NET_SAVE_REFUSED;
  ASSERT_TRUE(daemon.Save(&cfg, sizeof cfg, &taken));
  EXPECT_EQ(taken, NET_SAVE_TAKEN);
  vga = ReadFileBytes(root.Path("/home/param/vga.conf"));
  ASSERT_EQ(vga.size(), 12u);
  EXPECT_EQ(vga[0], 11);

  ASSERT_EQ(daemon.Ask(NET_WANT_SYS_STATUS, nullptr, 0, &r), 8 + 2424);
  SYS_STATUS_INFO s;
  std::memcpy(&s, r.Data, sizeof s);
  EXPECT_EQ(s.SysVersion, SYS_STATUS_VERSION);
  EXPECT_EQ(s.Dev.VideoInNum, 16);
  EXPECT_STREQ(s.Dev.DevModel, "6390");

  ASSERT_TRUE(daemon.Send(4242, DVR_CMD_NET_START, nullptr, 0));
  ASSERT_TRUE(daemon.Barrier());
  daemon.Close();

  vigil.Signal(SIGTERM);
  ASSERT_TRUE(vigil.Wait(kWaitContentMs)) << vigil.Output();
  EXPECT_TRUE(WIFEXITED(vigil.status) && WEXITSTATUS(vigil.status) == 0) << vigil.Output();
  std::string out = vigil.Output();
  EXPECT_NE(out.find("pthread_queue: NET_CHANGE_CONFIG"), std::string::npos);
}
