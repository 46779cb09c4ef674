// Power cuts (kill -9) of vigil and vigilnet on one data root: the next
// start clears what the dead run left (the link's queues, the rings, a CD
// backup's work mount), vigilnet serves only on its configured ports and
// logs users in whichever program was cut and whichever starts first; a
// vigilnet whose recorder is gone or never answers ends with its status
// instead of serving.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/ipc.h"
#include "common/msg_queue.h"
#include "netd/net_main.h"
#include "platform/storage.h"
#include "recorder/playback/backup/backup.h"
#include "tests/support/net_client.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr const char *kAdmin = "admin";
constexpr const char *kFactoryPassword = "24681357";

class PowerCut : public VigilOnTempRoot {
 protected:
  void TearDown() override {
    StopChild(&net, 15000);
    VigilOnTempRoot::TearDown();
  }
  void StartNet() {
    ASSERT_TRUE(net.Start("vigilnet", {"--root", root.dir, "--port-base", std::to_string(base)},
                          root.dir + "/vigilnet.out"));
  }
  void Cut(ChildProcess *p) {
    p->Signal(SIGKILL);
    ASSERT_TRUE(p->Wait(10000));
  }
  // vigilnet serves on the four ports of its block and admin logs in.
  void ExpectServingAndLogin(const char *when) {
    ASSERT_TRUE(net.WaitOutput("vigilnet: serving", 60000)) << when << "\n" << net.Output();
    EXPECT_EQ(Vigilnet_Port(net, "netsys"), base) << when << "\n" << net.Output();
    EXPECT_EQ(Vigilnet_Port(net, "netview"), base - 2) << when;
    EXPECT_EQ(Vigilnet_Port(net, "netbackup"), base - 1) << when;
    EXPECT_EQ(Vigilnet_Port(net, "intercom"), base + 1) << when;
    NetTestClient c;
    ASSERT_TRUE(c.Connect((uint16_t)base)) << when;
    EXPECT_EQ(c.Login(kAdmin, kFactoryPassword), LOGIN_OK) << when << "\n" << net.Output() << vigil.Output();
  }
  ChildProcess net;
  int base = 0;
};

TEST_F(PowerCut, NetworkServesOnItsOwnPortsAndLogsInAfterEveryKindOfCut) {
  ASSERT_TRUE(StartVigil());
  const std::string why = Vigilnet_StartOnPortBlock(&net, root.dir);
  ASSERT_TRUE(why.empty()) << why;
  base = Vigilnet_Port(net, "netsys");
  ExpectServingAndLogin("first start");

  // Both cut; vigilnet is started again first, as a board's start script may.
  Cut(&vigil);
  Cut(&net);
  StartNet();
  ASSERT_TRUE(net.WaitOutput("waiting for it", 10000)) << net.Output();
  ASSERT_TRUE(StartVigil());
  ExpectServingAndLogin("both cut, vigilnet first");

  // vigil alone cut and started again at once: the old daemon ends with its
  // status (it never serves beside a recorder it does not know), a new one serves.
  Cut(&vigil);
  ASSERT_TRUE(StartVigil());
  ASSERT_TRUE(net.Wait(15000)) << net.Output();
  EXPECT_TRUE(WIFEXITED(net.status) && WEXITSTATUS(net.status) == NET_EXIT_RECORDER_GONE) << net.Output();
  EXPECT_NE(net.Output().find("vigil no longer runs"), std::string::npos) << net.Output();
  StartNet();
  ExpectServingAndLogin("vigil cut");

  // vigilnet alone cut and started again beside the running recorder.
  Cut(&net);
  StartNet();
  ExpectServingAndLogin("vigilnet cut");
}

TEST_F(PowerCut, VigilnetWithoutAnAnswerFromItsRecorderEndsWithStatusTwoAndServesNothing) {
  // A recorder that holds the root and its queues but never answers.
  const int lock = Recorder_LockRoot();
  ASSERT_GE(lock, 0);
  ASSERT_GE(MsgQueue_Get(QUEUE_KEY_DVR, 1), 0);
  ASSERT_GE(MsgQueue_Get(QUEUE_KEY_NET, 1), 0);
  ASSERT_TRUE(net.Start("vigilnet", {"--root", root.dir, "--port-base", "0", "--setup-wait", "2"},
                        root.dir + "/vigilnet.out"));
  ASSERT_TRUE(net.Wait(20000)) << net.Output();
  EXPECT_TRUE(WIFEXITED(net.status) && WEXITSTATUS(net.status) == NET_EXIT_NO_SETUP) << net.Output();
  EXPECT_NE(net.Output().find("no configuration from vigil within 2 s"), std::string::npos) << net.Output();
  EXPECT_EQ(net.Output().find("listening on"), std::string::npos) << net.Output();
  (void)MsgQueue_Remove(QUEUE_KEY_DVR);
  (void)MsgQueue_Remove(QUEUE_KEY_NET);
  (void)MsgQueue_Remove(QUEUE_KEY_NETSYS);
  close(lock);
}

// The mount points of the board's storage now, as vigil left them.
std::vector<std::string> Mounts() {
  std::vector<std::string> out;
  for (const StorageDeviceInfo &d : Storage_ListDevices()) out.insert(out.end(), d.mounts.begin(), d.mounts.end());
  return out;
}

TEST_F(PowerCut, AStartClearsTheWorkMountAndLinksOfACdBackupCutShort) {
  // What a cut during a burn leaves: the image partition of disk 0 on the
  // work mount, an image on it and a link in the link directory.
  ASSERT_EQ(Storage_Init(), 1);
  namespace fs = std::filesystem;
  fs::create_directories(root.Path(BACKUP_CD_MOUNT));
  ASSERT_EQ(Storage_Mount("/dev/sda3", BACKUP_CD_MOUNT, "ext3", 0, nullptr), 0);
  std::ofstream(root.Path(BACKUP_CD_IMAGE)) << "half an image";
  fs::create_directories(root.Path(BACKUP_CD_LINKS));
  fs::create_symlink("/hdda/20240316_005950_ps.h264", root.Path(std::string(BACKUP_CD_LINKS) + "/x.h264"));
  const std::vector<std::string> before = Mounts();
  ASSERT_EQ(std::count(before.begin(), before.end(), std::string(BACKUP_CD_MOUNT)), 1);

  ASSERT_TRUE(StartVigil());
  EXPECT_NE(vigil.Output().find("cut CD backup"), std::string::npos) << vigil.Output();
  const std::string proc_mounts = ReadFileBytes(root.Path("/proc/mounts"));  // vigil's, not this process's copy
  EXPECT_NE(proc_mounts.find(" /hdda"), std::string::npos) << proc_mounts;
  EXPECT_EQ(proc_mounts.find(BACKUP_CD_MOUNT), std::string::npos) << proc_mounts;
  EXPECT_TRUE(fs::is_empty(root.Path(BACKUP_CD_LINKS)));
  // The half image went before the partition was let go.
  EXPECT_FALSE(fs::exists(root.dir + "/board/disks/disk0/part3/tmp.iso"));
}

// The power-cut loop of the tools, three cycles: cuts during a download, a
// USB backup and a CD backup (the kinds follow each other from seed 0).
TEST(PowerCutLoop, CutsDuringADownloadAUsbAndACdBackupLoseNothingAndTheNextCdBackupWorks) {
  TempRoot root;
  ChildProcess loop;
  ASSERT_TRUE(loop.Start("powercutloop", {"--root", root.dir + "/loop", "--cycles", "3", "--seed", "0"},
                         root.dir + "/powercutloop.out"));
  ASSERT_TRUE(loop.Wait(300000)) << loop.Output();
  const std::string out = loop.Output();
  EXPECT_TRUE(WIFEXITED(loop.status) && WEXITSTATUS(loop.status) == 0) << out;
  for (const char *kind : {"into download (started)", "into usb backup (started)", "into cd backup (started)"})
    EXPECT_NE(out.find(kind), std::string::npos) << kind << "\n" << out;
  EXPECT_NE(out.find("next CD backup after the cuts: ok"), std::string::npos) << out;
  EXPECT_NE(out.find("every check held"), std::string::npos) << out;
}

}  // namespace
