// Power cuts (kill -9) of vigil and vigilnet on one data root: the next
// start clears what the dead run left (the link's queues, the rings, a CD
// backup's work mount), vigilnet serves only on its configured ports and
// logs users in whichever program was cut and whichever starts first; a
// vigilnet whose recorder is gone or never answers ends with its status
// instead of serving. Firmware updates started from the maintenance tab
// and cut at a named point are cleared or completed by the next start, all
// or nothing, and the update's state and the system log say so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/dvrsetup.h"
#include "common/ipc.h"
#include "common/log_format.h"
#include "common/msg_queue.h"
#include "netd/net_main.h"
#include "platform/storage.h"
#include "recorder/playback/backup/backup.h"
#include "recorder/settings/setup_default.h"
#include "recorder/settings/setup_param.h"
#include "recorder/settings/service/update_state.h"
#include "recorder/osd/osd_pages.h"
#include "tests/support/net_client.h"
#include "tests/support/system_log.h"
#include "tests/support/tar_builder.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"
#include "tools/firmware_images.h"
#include "tools/menu_driver.h"

namespace {

constexpr const char *kAdmin = "admin";
constexpr const char *kFactoryPassword = "24681357";

class PowerCut : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    VigilOnTempRoot::SetUp();
    (void)OSD_SetPagePointers();  // the menu driver reads the page tables
  }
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
  ASSERT_TRUE(net.WaitOutput("waiting for it", kWaitContentMs)) << net.Output();
  ASSERT_TRUE(StartVigil());
  ExpectServingAndLogin("both cut, vigilnet first");

  // vigil alone cut and started again at once: the old daemon ends with its
  // status (it never serves beside a recorder it does not know), a new one serves.
  Cut(&vigil);
  ASSERT_TRUE(StartVigil());
  ASSERT_TRUE(net.Wait(kWaitContentMs)) << net.Output();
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
  ASSERT_TRUE(net.Wait(kWaitContentMs)) << net.Output();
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

// An update of the maintenance tab, cut at a named point of it: what the
// cut left, then what the next start made of it.
struct UpdateCut {
  const char *what;
  int kind;            // row of the update-kind list: 0 boot, 1 system, 2 application
  const char *point;   // the power-cut point and its pass
  int pass;
  bool completed;      // the start completes it (else nothing changed)
};

void PrintTo(const UpdateCut &c, std::ostream *os) { *os << c.what; }

class PowerCutUpdate : public PowerCut, public ::testing::WithParamInterface<UpdateCut> {};

TEST_P(PowerCutUpdate, TheNextStartClearsOrCompletesItAndSaysItWasInterrupted) {
  const UpdateCut &c = GetParam();
  namespace fs = std::filesystem;
  ASSERT_TRUE(StartVigil());
  std::string reply;
  ASSERT_EQ(Console_Send("usb insert front 64", reply), 1) << reply;
  ASSERT_TRUE(WaitStickListed("/usbc/", kStartLimitMs));
  // A boot loader of 128 chunks; three programs of a new version over the old ones.
  const std::string boot = Fw_BootLoader(0x20000, 5);
  std::ofstream(root.Path("/usbc/master_boot.img"), std::ios::binary) << boot;
  fs::create_directories(root.Path("/home/app"));
  const char *programs[] = {"alpha", "beta", "gamma"};
  for (const char *p : programs) std::ofstream(root.Path(std::string("/home/app/") + p)) << "v1";
  std::vector<TarMember> members;
  for (const char *p : programs) members.push_back(TarFile(p, "v2", 0755));
  std::ofstream(root.Path("/usbc/mobile.bin"), std::ios::binary) << TarGz(members);
  const std::string flash_before = ReadFileBytes(root.Path("/board/flash/mtd0.img"));

  ASSERT_TRUE(MenuDriver::OpenMaintenanceTab(kFactoryPassword)) << MenuDriver::Menu();
  ASSERT_TRUE(MenuDriver::AskUpdate(c.kind)) << MenuDriver::Menu();
  ASSERT_NE(MenuDriver::Menu().find("message "), std::string::npos) << MenuDriver::Menu();
  ASSERT_EQ(Console_Send(std::string("powercut ") + c.point + " " + std::to_string(c.pass), reply), 1) << reply;
  (void)Console_Send("key enter", reply);  // yes: the update runs until the power goes
  ASSERT_TRUE(vigil.Wait(kStartLimitMs)) << vigil.Output();
  ASSERT_TRUE(WIFSIGNALED(vigil.status) && WTERMSIG(vigil.status) == SIGKILL) << vigil.Output();
  UpdateRecord cut{};
  ASSERT_EQ(UpdateState_Read(&cut), 1);
  EXPECT_EQ(cut.Phase, c.completed ? UPDATE_PHASE_WRITING : UPDATE_PHASE_STAGING);
  EXPECT_TRUE(fs::exists(root.Path(UPDATE_STAGE_DIR))) << "the cut left its stage";
  if (c.kind == 2) {  // the program directory holds both versions now
    int v2 = 0;
    for (const char *p : programs) v2 += ReadFileBytes(root.Path(std::string("/home/app/") + p)) == "v2";
    EXPECT_EQ(v2, c.pass - 1);
  } else if (c.completed) {
    EXPECT_FALSE(ReadFileBytes(root.Path("/board/flash/mtd0.img")).substr(0, boot.size()) == boot) << "half written";
  }

  ASSERT_TRUE(StartVigil());
  EXPECT_FALSE(fs::exists(root.Path(UPDATE_STAGE_DIR)));
  const std::string flash = ReadFileBytes(root.Path("/board/flash/mtd0.img"));
  if (c.kind == 2) {
    for (const char *p : programs)
      EXPECT_EQ(ReadFileBytes(root.Path(std::string("/home/app/") + p)), c.completed ? "v2" : "v1") << p;
  } else {
    // Unchanged: as before, or still erased where the board's flash was made only now.
    const std::string unchanged = flash_before.empty() ? std::string(boot.size(), '\xFF') : flash_before.substr(0, boot.size());
    EXPECT_TRUE(flash.substr(0, boot.size()) == (c.completed ? boot : unchanged));
  }
  ASSERT_EQ(Console_Send("update", reply), 1);
  const std::string kind = c.kind == 2 ? "app" : "boot";
  EXPECT_NE(reply.find("idle, last: " + kind + " interrupted by a power cut " +
                       (c.completed ? "while writing: completed at start" : "before writing: nothing changed")),
            std::string::npos)
      << reply;
  const uint16_t type = c.kind == 2 ? LOG_UPGRADE_APP : LOG_UPGRADE_BIOS;
  std::vector<int> results;
  SystemLogForEach(root.dir + "/hdda/SysLog.log", [&](const LogItem &it) {
    if (it.LogType == type) results.push_back(it.Buffer[0]);
  });
  EXPECT_EQ(results, std::vector<int>{c.completed ? 1 : 0});
  const std::vector<std::string> notes = SystemLogMessages(root.dir + "/hdda/SysLog.log");
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back(), kind + " update cut short by a power cut " +
                              (c.completed ? "while writing: completed at start" : "before writing: nothing changed"));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, PowerCutUpdate,
    ::testing::Values(UpdateCut{"BootStaged", 0, "update.staged", 1, false},
                      UpdateCut{"BootHalfWritten", 0, "update.flash", 40, true},
                      UpdateCut{"AppStaged", 2, "update.staged", 1, false},
                      UpdateCut{"AppHalfMoved", 2, "archive.move", 2, true}),
    [](const ::testing::TestParamInfo<UpdateCut> &i) { return std::string(i.param.what); });

// A factory reset of the maintenance tab cut after its third section: the
// settings are half reset, and the next start completes the reset before it
// reads them, and says so in the system log.
TEST_F(PowerCut, AFactoryResetCutHalfWayIsCompletedByTheNextStartAndTheLogSaysSo) {
  namespace fs = std::filesystem;
  // A new root's files are its factory settings; then a change in five sections.
  ASSERT_TRUE(StartVigil());
  StopChild(&vigil);
  std::string factory[SETUP_SECTION_COUNT];
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) factory[id] = ReadFileBytes(root.Path(kSetupSection[id].file));
  auto change = [&](int id, auto edit) {
    std::string bytes = factory[id];
    ASSERT_EQ(bytes.size(), kSetupSection[id].size);
    edit(bytes.data());
    ASSERT_EQ(Setup_WriteParamFile(bytes.data(), id), 0);
  };
  change(SETUP_ID_RECORD, [](char *b) { b[offsetof(RECORD_SETUP, Overwrite)] ^= 1; });
  change(SETUP_ID_CAMERA, [](char *b) { b[offsetof(CAMERA_SETUP, PTZAddress)] = 7; });
  change(SETUP_ID_DISPLAY, [](char *b) { b[offsetof(DISPLAY_SETUP, SpotInterval)] = 3; });
  change(SETUP_ID_NET, [](char *b) { b[offsetof(NET_SETUP, UPnP)] ^= 1; });
  change(SETUP_ID_SYSTEM, [](char *b) { b[offsetof(SYSTEM_SETUP, DeviceID)] = 77; });
  const auto reset = [&] {
    std::vector<int> ids;
    for (int id = 0; id < SETUP_SECTION_COUNT; id++)
      if (ReadFileBytes(root.Path(kSetupSection[id].file)) == factory[id]) ids.push_back(id);
    return ids;
  };
  ASSERT_EQ(reset(), (std::vector<int>{SETUP_ID_EVENT, SETUP_ID_USER}));

  ASSERT_TRUE(StartVigil());
  ASSERT_TRUE(MenuDriver::OpenMaintenanceTab(kFactoryPassword)) << MenuDriver::Menu();
  ASSERT_TRUE(MenuDriver::AskFactory()) << MenuDriver::Menu();
  std::string reply;
  ASSERT_EQ(Console_Send("powercut factory.section 3", reply), 1) << reply;
  (void)Console_Send("key enter", reply);  // yes: the reset runs until the power goes
  ASSERT_TRUE(vigil.Wait(kStartLimitMs)) << vigil.Output();
  ASSERT_TRUE(WIFSIGNALED(vigil.status) && WTERMSIG(vigil.status) == SIGKILL) << vigil.Output();
  EXPECT_EQ(reset(), (std::vector<int>{SETUP_ID_RECORD, SETUP_ID_CAMERA, SETUP_ID_EVENT, SETUP_ID_USER}))
      << "the cut left the settings half reset";
  EXPECT_TRUE(fs::exists(root.Path(FACTORY_RESET_MARK)));

  ASSERT_TRUE(StartVigil());
  EXPECT_EQ(reset().size(), (size_t)SETUP_SECTION_COUNT) << "every section reset";
  EXPECT_FALSE(fs::exists(root.Path(FACTORY_RESET_MARK)));
  const std::vector<std::string> notes = SystemLogMessages(root.dir + "/hdda/SysLog.log");
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back(), "Factory settings cut short by a power cut: completed at start");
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

// Three more cycles of the loop (seed 4): cuts around an application update,
// a boot-loader update and the factory settings, each started through the
// menus; each is all or nothing after the restart.
TEST(PowerCutLoop, CutsAroundUpdatesAndTheFactorySettingsLeaveEachAllOrNothing) {
  TempRoot root;
  ChildProcess loop;
  ASSERT_TRUE(loop.Start("powercutloop", {"--root", root.dir + "/loop", "--cycles", "3", "--seed", "4"},
                         root.dir + "/powercutloop.out"));
  ASSERT_TRUE(loop.Wait(300000)) << loop.Output();
  const std::string out = loop.Output();
  EXPECT_TRUE(WIFEXITED(loop.status) && WEXITSTATUS(loop.status) == 0) << out;
  for (const char *kind : {"into app update (started)", "into boot update (started)", "into factory settings (started)"})
    EXPECT_NE(out.find(kind), std::string::npos) << kind << "\n" << out;
  size_t whole = 0;
  for (size_t at = out.find("; all or nothing: "); at != std::string::npos; at = out.find("; all or nothing: ", at + 1))
    whole++;
  EXPECT_EQ(whole, 3u) << out;
  EXPECT_NE(out.find("every check held"), std::string::npos) << out;
}

}  // namespace
