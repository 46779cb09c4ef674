// Disk manager on the simulated board: the attach check sets statuses, the
// error-state file and error events for two disks; sticks appear in and
// vanish from the USB list; lowering a disk's capacity makes the manager
// delete the oldest recordings until enough space is free, never the file
// being recorded; formats fail on a non-zero or signalled script, a stick
// format's notice says how it ended and a pulled stick's slot is never
// formatted; host
// numbers and partition names are parsed exactly.
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <type_traits>

#include "tests/support/test_support.h"
#include "common/dvrsetup.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "tests/recorder/disk_fixture.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

std::string ErrorStateBytes(const TempRoot &root) {
  return ReadFileBytes(root.Path("/home/disk_error_state"));
}

int CountLines(const char *category, const std::string &text) {
  int n = 0;
  for (const auto &l : Event_ReadLines(category))
    if (l.find(text) != std::string::npos) n++;
  return n;
}

using DiskmTest = DiskTest;

TEST(DiskmParse, HostNumbersAndPartitionNamesAreExact) {
  struct HostRow {
    const char *path;
    int ok;
    int host;
  } hosts[] = {
      {"scsi/host0/bus0/target0/lun0/disc", 1, 0},
      {"scsi/host1/bus0/target0/lun0/disc", 1, 1},
      {"scsi/host12/bus0/target0/lun0/disc", 1, 12},
      {"scsi/host1", 1, 1},
      {"scsi/host/bus0", 0, 0},
      {"scsi/hostx/bus0", 0, 0},
      {"scsi/host1x/bus0", 0, 0},
      {"scsi/host99999999999/bus0", 0, 0},
      {"discs/disc0/part1", 0, 0},
      {"", 0, 0},
  };
  for (const auto &r : hosts) {
    int host = -7;
    EXPECT_EQ(Diskm_ParseScsiHost(r.path, &host), r.ok) << r.path;
    if (r.ok) {
      EXPECT_EQ(host, r.host) << r.path;
    }
  }
  struct PartRow {
    const char *kname;
    const char *part;
    int match;
  } parts[] = {
      {"sda1", "sda1", 1}, {"sda10", "sda1", 0}, {"sda1", "sda10", 0},
      {"sdb1", "sda1", 0}, {"sda", "sda1", 0},   {"sda1", "", 0},
  };
  for (const auto &r : parts)
    EXPECT_EQ(Diskm_IsPartition(r.kname, r.part), r.match) << r.kname << " " << r.part;
}

TEST_F(DiskmTest, AttachCheckWithTwoDisksSetsStatusesAndErrorState) {
  DiskState a{}, b{};
  ASSERT_EQ(State_ReadDisk(0, &a), 1);
  ASSERT_EQ(State_ReadDisk(1, &b), 1);
  EXPECT_EQ(a.Status, (uint32_t)DS_LOWSPACE);  // 2 GiB disks: low on space
  EXPECT_EQ(b.Status, (uint32_t)DS_LOWSPACE);
  EXPECT_EQ(a.Type, 1u);
  EXPECT_STREQ(a.MountPath, "/hdda/");
  EXPECT_STREQ(b.MountPath, "/hddb/");
  EXPECT_STREQ(a.DevicePath, "/dev/sda");
  EXPECT_EQ(a.TotalSize, 2048u);
  EXPECT_EQ(gp_state_thread->state_diskm.UsableDiskNum.load(), 2);
  EXPECT_EQ(ErrorStateBytes(root), std::string(8, '\0'));
  EXPECT_GE(CountLines("diskm", "disk light on"), 1);

  // Disk 1 loses its file system; disk 0 carries the keep-failed byte.
  std::string why;
  ASSERT_EQ(Storage_Umount("/hdda/"), 0);
  ASSERT_EQ(Storage_Umount("/hddb/"), 0);
  ASSERT_EQ(Storage_SetError("disk1", "unformatted", why), 1) << why;
  std::string bytes(8, '\0');
  bytes[0] = 3;
  {
    FILE *f = std::fopen(root.Path("/home/disk_error_state").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, 8, f);
    std::fclose(f);
  }
  ASSERT_EQ(Diskm_CheckDiskAttached(), 1);
  EXPECT_EQ(State_DiskStatus(0), (uint32_t)DS_ERROR);
  EXPECT_EQ(State_DiskStatus(1), (uint32_t)DS_UNFORMAT);
  EXPECT_EQ(gp_state_thread->state_diskm.UnformatFlag[1].load(), 1);
  std::string after = ErrorStateBytes(root);
  ASSERT_EQ(after.size(), 8u);
  EXPECT_EQ((uint8_t)after[0], 3);    // kept until a format
  EXPECT_EQ((uint8_t)after[1], 255);  // failed at this check
  EXPECT_EQ(gp_state_thread->state_diskm.ErrorState[1], 255);
  // Events: disk 1 mount EINVAL (code 2) -> 1<<3|2; disk 0 code 7 -> 0<<3|7.
  EXPECT_EQ(CountLines("log", "event type=6 level=4 len=1 first=10"), 1);
  EXPECT_EQ(CountLines("log", "event type=6 level=4 len=1 first=7"), 1);
  EXPECT_GE(CountLines("diskm", "disk light on"), 1);

  // Disk 1 pulled: no disk, byte back to 0.
  ASSERT_EQ(Storage_RemoveDisk(1, why), 1) << why;
  ASSERT_EQ(Diskm_CheckDiskAttached(), 1);
  EXPECT_EQ(State_DiskStatus(1), (uint32_t)DS_NODISK);
  EXPECT_EQ((uint8_t)ErrorStateBytes(root)[1], 0);
}

TEST_F(DiskmTest, StickHostTenIsNotTakenForInternalDiskOne) {
  std::string why;
  ASSERT_EQ(Storage_Umount("/hddb/"), 0);
  ASSERT_EQ(Storage_RemoveDisk(1, why), 1) << why;
  for (int i = 0; i < 9; i++) {
    ASSERT_EQ(Storage_InsertUsb("back2", 16 * kMiB, "", "vfat", why), 1) << why;
    if (i < 8) {
      ASSERT_EQ(Storage_PullUsb("back2", why), 1) << why;
    }
  }
  ASSERT_NE(ReadFileBytes(root.Path("/proc/partitions")).find("scsi/host10/"), std::string::npos);
  ASSERT_EQ(Diskm_CheckDiskAttached(), 1);
  EXPECT_EQ(State_DiskStatus(1), (uint32_t)DS_NODISK);
  EXPECT_EQ(gp_state_thread->state_diskm.UnformatFlag[1].load(), 0);
  EXPECT_EQ(State_DiskStatus(0), (uint32_t)DS_LOWSPACE);
}

TEST_F(DiskmTest, StickInsertedAndPulledAppearsAndDisappears) {
  std::string why;
  DiskState list[DISKM_USB_SLOTS];
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  int base = Diskm_GetUsbDiskInfo(list);
  ASSERT_EQ(Storage_InsertUsb("back1", 64 * kMiB, "", "vfat", why), 1) << why;
  ASSERT_EQ(Storage_InsertUsb("front", 32 * kMiB, "", "vfat", why), 1) << why;
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  ASSERT_EQ(Diskm_GetUsbDiskInfo(list), base + 2);
  EXPECT_STREQ(list[0].Description, "USB_BACK1: USB Flash Memory");
  EXPECT_STREQ(list[0].MountPath, "/usba/");
  EXPECT_EQ(list[0].TotalSize, 64u);
  EXPECT_EQ(list[0].Status, (uint32_t)DS_ENOUGH);
  EXPECT_STREQ(list[1].Description, "USB_FRONT: USB Flash Memory");
  EXPECT_STREQ(list[1].MountPath, "/usbc/");
  // A second scan with nothing changed keeps the count.
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  EXPECT_EQ(Diskm_GetUsbDiskInfo(list), base + 2);

  ASSERT_EQ(Storage_PullUsb("back1", why), 1) << why;
  ASSERT_EQ(Storage_PullUsb("front", why), 1) << why;
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  EXPECT_EQ(Diskm_GetUsbDiskInfo(list), base);
  EXPECT_EQ(CountLines("cmd", "umount /usba/"), 1);
  EXPECT_EQ(CountLines("cmd", "umount /usbc/"), 1);  // the front slot is watched too
  EXPECT_EQ(ReadFileBytes(root.Path("/proc/mounts")).find("/usb"), std::string::npos);
}

// The list is handed room for a stick in every slot: a record for one
// stick does not compile as the place to copy them to.
static_assert(!std::is_invocable_v<decltype(Diskm_GetUsbDiskInfo), DiskState *>);
static_assert(std::is_invocable_v<decltype(Diskm_GetUsbDiskInfo), DiskState (&)[DISKM_USB_SLOTS]>);

TEST_F(DiskmTest, AStickInEveryPortIsListedInSlotOrderWhateverTheOrderTheyCameIn) {
  std::string why;
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  DiskState list[DISKM_USB_SLOTS]{};
  ASSERT_EQ(Diskm_GetUsbDiskInfo(list), 0);
  ASSERT_EQ(Storage_InsertUsb("front", 64 * kMiB, "", "vfat", why), 1) << why;
  ASSERT_EQ(Storage_InsertUsb("back2", 32 * kMiB, "", "vfat", why), 1) << why;
  ASSERT_EQ(Storage_InsertUsb("back1", 1024 * kMiB, "", "vfat", why), 1) << why;
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  ASSERT_EQ(Diskm_GetUsbDiskInfo(list), DISKM_USB_SLOTS);
  const char *mounts[] = {"/usba/", "/usbb/", "/usbc/"};
  const uint32_t sizes[] = {1024, 32, 64};
  for (int i = 0; i < DISKM_USB_SLOTS; i++) {
    EXPECT_STREQ(list[i].MountPath, mounts[i]);
    EXPECT_EQ(list[i].TotalSize, sizes[i]) << mounts[i];
  }
  // The back port's stick pulled: the other two close up, in slot order.
  ASSERT_EQ(Storage_PullUsb("back1", why), 1) << why;
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  ASSERT_EQ(Diskm_GetUsbDiskInfo(list), 2);
  EXPECT_STREQ(list[0].MountPath, "/usbb/");
  EXPECT_STREQ(list[1].MountPath, "/usbc/");
}

TEST_F(DiskmTest, StickWithoutFatIsNotCounted) {
  std::string why;
  DiskState list[DISKM_USB_SLOTS];
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  int base = Diskm_GetUsbDiskInfo(list);
  ASSERT_EQ(Storage_InsertUsb("back2", 16 * kMiB, "", "ext3", why), 1) << why;
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  EXPECT_EQ(Diskm_GetUsbDiskInfo(list), base);
}

class DiskmSpaceTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    ASSERT_EQ(DB_initialize(), 1);
  }
  // Bytes stored on internal disk `slot`.
  static uint64_t Used(int slot) {
    for (const auto &d : Storage_ListDevices())
      if (!d.usb && d.slot == slot) return d.used;
    return 0;
  }
};

TEST_F(DiskmSpaceTest, LowerCapacityDeletesOldestFilesUntilEnoughIsFree) {
  // Five 1 MiB recordings on disk 0, the newest being written.
  std::vector<std::string> paths;
  time_t t = At(2024, 3, 15, 10, 0, 0);
  for (int i = 0; i < 5; i++, t += 3600) {
    paths.push_back(PathOn(0, t));
    MakeRecordFile(paths.back(), t, t + 3599, 1, 1, kMiB);
    ASSERT_EQ(Enter(paths.back(), t, t + 3599, 1), 1);
  }
  State_SetRecordFileNow(paths[4].c_str());
  int need = 0;
  ASSERT_EQ(Diskm_CheckDiskSpace(&need), 1);
  EXPECT_EQ(need, 1);  // 2 GiB disks: nothing above the goal
  // Disk 0 gets room for 5119.5 MiB free: two 1 MiB files must go to pass 5120.
  std::string why;
  uint64_t cap = Used(0) + 5120 * kMiB - kMiB / 2;
  cap -= cap % 4096;
  ASSERT_EQ(Storage_SetCapacity("disk0", cap, why), 1) << why;
  ASSERT_EQ(Diskm_CheckDiskSpace(&need), 1);
  EXPECT_EQ(need, 1);
  EXPECT_EQ(State_DiskStatus(0), (uint32_t)DS_ENOUGH);  // above 4096, below the goal
  ASSERT_EQ(Diskm_DelFilesUntilDiskEnough(), 1);
  ASSERT_EQ(Diskm_CheckDiskSpace(&need), 1);
  EXPECT_EQ(need, 0);
  for (int i = 0; i < 5; i++) {
    bool exists = !ReadFileBytes(root.Path(paths[i])).empty();
    EXPECT_EQ(exists, i >= 2) << paths[i];
  }
  EXPECT_EQ(Names(MainDb()), (std::vector<std::string>{paths[2], paths[3], paths[4]}));
  EXPECT_EQ(Names(SubDb(0)).size(), 3u);
  EXPECT_EQ(CountLines("log", "system type=52"), 2);

  // Squeezed to nothing: files go down to the one being recorded, which stays.
  ASSERT_EQ(Storage_SetCapacity("disk0", 64 * kMiB, why), 1) << why;
  ASSERT_EQ(Diskm_CheckDiskSpace(&need), 1);
  EXPECT_EQ(need, 1);
  EXPECT_EQ(Diskm_DelFilesUntilDiskEnough(), 0);
  EXPECT_EQ(Names(MainDb()), std::vector<std::string>{paths[4]});
  EXPECT_FALSE(ReadFileBytes(root.Path(paths[4])).empty());
}

TEST_F(DiskmSpaceTest, FilesPlayedOrBackedUpAreNotDeleted) {
  time_t t = At(2024, 3, 15, 10, 0, 0);
  std::string p0 = PathOn(0, t), p1 = PathOn(1, t + 60);
  MakeRecordFile(p0, t, t + 50, 1, 1);
  MakeRecordFile(p1, t + 60, t + 110, 1, 1);
  ASSERT_EQ(Enter(p0, t, t + 50, 1), 1);
  ASSERT_EQ(Enter(p1, t + 60, t + 110, 1), 1);
  ASSERT_EQ(Diskm_HoldFile(p0.c_str()), 1);
  EXPECT_EQ(Diskm_DeleteOneFile(), 0);
  EXPECT_EQ(Names(MainDb()).size(), 2u);
  Diskm_ReleaseFile(p0.c_str());
  State_SetPlayFile(p0.c_str());
  gp_state_thread->state_dec.IsRunning.store(1);
  EXPECT_EQ(Diskm_DeleteOneFile(), 0);
  gp_state_thread->state_dec.IsRunning.store(0);
  State_SetPlayFile("");
  // A file that cannot be unlinked stays in both databases.
  int id = FileIO_FailOps("/hdda/", FILEIO_OP_UNLINK, EIO, 1);
  EXPECT_EQ(Diskm_DeleteOneFile(), 0);
  FileIO_RemoveFault(id);
  EXPECT_EQ(Names(MainDb()).size(), 2u);
  EXPECT_EQ(Diskm_DeleteOneFile(), 1);
  EXPECT_EQ(Names(MainDb()), std::vector<std::string>{p1});
  EXPECT_TRUE(ReadFileBytes(root.Path(p0)).empty());
}

TEST_F(DiskmTest, ADiskWhoseWritesFailIsOutOfUseUntilATestWriteWorks) {
  // Writes fail on disk a only; statfs still works there.
  ASSERT_GT(FileIO_FailOps("/hdda/", FILEIO_OP_WRITE, EIO, -1), 0);
  Diskm_ReportWriteError(0, EIO);
  int need = 0;
  const int events = CountLines("log", "event type=6 level=4 len=1 first=7");  // disk a, code 7
  for (int step = 0; step < 3; step++) {
    Diskm_ProcessSignal(&need);
    EXPECT_EQ(State_DiskStatus(0), (uint32_t)DS_ERROR) << "step " << step;
  }
  EXPECT_EQ(CountLines("log", "event type=6 level=4 len=1 first=7"), events + 1) << "one event for the fault";
  EXPECT_EQ(State_DiskStatus(1), (uint32_t)DS_LOWSPACE) << "disk b is not touched";
  // Read-only: code 5, on disk b.
  ASSERT_GT(FileIO_FailOps("/hddb/", FILEIO_OP_WRITE, EROFS, -1), 0);
  Diskm_ReportWriteError(1, EROFS);
  Diskm_ProcessSignal(&need);
  EXPECT_EQ(State_DiskStatus(1), (uint32_t)DS_ERROR);
  EXPECT_EQ(CountLines("log", "event type=6 level=4 len=1 first=13"), 1);  // disk 1 << 3 | 5
  // The faults go: the next step's test writes work, both disks are back
  // with their space status and no test file is left behind.
  FileIO_ClearFaults();
  Diskm_ProcessSignal(&need);
  EXPECT_EQ(State_DiskStatus(0), (uint32_t)DS_LOWSPACE);
  EXPECT_EQ(State_DiskStatus(1), (uint32_t)DS_LOWSPACE);
  for (const char *d : {"/hdda", "/hddb"}) {
    for (const auto &e : std::filesystem::directory_iterator(root.Path(d)))
      EXPECT_EQ(e.path().filename().string().find("probe"), std::string::npos) << e.path();
  }
}

TEST_F(DiskmTest, FormatFailsOnNonZeroStatusOrSignalAndClearsTheErrorByteOnSuccess) {
  std::string why;
  std::string bytes(8, '\0');
  bytes[1] = 3;
  {
    FILE *f = std::fopen(root.Path("/home/disk_error_state").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, 8, f);
    std::fclose(f);
  }
  struct Row {
    int exit_status;
    int signal;
    int result;
  } rows[] = {{3, 0, 0}, {0, 9, 0}, {0, 0, 1}};
  for (const auto &r : rows) {
    ASSERT_EQ(Storage_SetFormatResult("disk1", r.exit_status, r.signal, why), 1) << why;
    EXPECT_EQ(Diskm_FormatDisk(1), r.result) << r.exit_status << "/" << r.signal;
    EXPECT_EQ((uint8_t)ErrorStateBytes(root)[1], r.result ? 0 : 3);
  }
  ASSERT_EQ(Diskm_CheckDiskAttached(), 1);
  EXPECT_EQ(State_DiskStatus(1), (uint32_t)DS_LOWSPACE);
  // A stick's format goes through the same script.
  ASSERT_EQ(Storage_InsertUsb("back2", 16 * kMiB, "", "vfat", why), 1) << why;
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  ASSERT_EQ(Storage_SetFormatResult("usb-back2", 0, 15, why), 1) << why;
  EXPECT_EQ(Diskm_FormatDisk(2 + 1), 0);
}

// A stick format the menus ask for ends with a notice that says how it
// went and for which slot, once the stick is listed again. A slot whose
// stick was pulled before the request came (the back port's, with the
// front port's stick still in) formats nothing, takes nothing off the
// other stick's listing, and its notice says the format failed.
TEST_F(DiskmTest, AStickFormatsNoticeSaysHowItEndedAndAPulledSticksSlotFormatsNothing) {
  ASSERT_EQ(pthread_signal_init(), 1);
  std::string why;
  ASSERT_EQ(Storage_InsertUsb("back1", 64 * kMiB, "", "vfat", why), 1) << why;
  ASSERT_EQ(Storage_InsertUsb("front", 32 * kMiB, "", "vfat", why), 1) << why;
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  DiskState list[DISKM_USB_SLOTS]{};
  ASSERT_EQ(Diskm_GetUsbDiskInfo(list), 2);
  EXPECT_EQ(Diskm_UsbSlotOf(list[0]), 0);
  EXPECT_EQ(Diskm_UsbSlotOf(list[1]), 2);
  struct Case {
    const char *what;
    const char *pull;    // port pulled before the request, or null
    int exit_status;     // of the format script
    int slot;
    DiskmNoticeKind kind;
    int scripts;         // format scripts run for it
    int listed;          // sticks listed after it
  };
  const Case cases[] = {
      {"the front stick formatted", nullptr, 0, 2, DISKM_NOTICE_FORMATTED, 1, 2},
      {"its script failing", nullptr, 3, 2, DISKM_NOTICE_FORMAT_FAILED, 1, 2},
      {"the back stick pulled before", "back1", 0, 0, DISKM_NOTICE_FORMAT_FAILED, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.pull) {
      ASSERT_EQ(Storage_PullUsb(c.pull, why), 1) << why;
      ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
    }
    ASSERT_EQ(Storage_SetFormatResult("usb-front", c.exit_status, 0, why), 1) << why;
    const int scripts = CountLines("cmd", "format_script");
    PTHREAD_SIGNAL req{};
    req.start_id = PTHREAD_SETUP;
    req.m_signal = DISKM_FORMAT_USB;
    req.m_value = (uint32_t)c.slot;
    ASSERT_EQ(pthread_send_signal(&req, PTHREAD_DISKM), 1);
    int need = 0;
    Diskm_ProcessSignal(&need);
    EXPECT_EQ(CountLines("cmd", "format_script") - scripts, c.scripts);
    PTHREAD_SIGNAL note{};
    ASSERT_EQ(pthread_receive_signal(&note, PTHREAD_SETUP, 0), 1);
    EXPECT_EQ(note.m_signal, LIVE_DISK_UPDATE);
    EXPECT_EQ(note.m_value, Diskm_NoticeValue(c.kind, c.slot));
    ASSERT_EQ(Diskm_GetUsbDiskInfo(list), c.listed);
    EXPECT_STREQ(list[c.listed - 1].MountPath, "/usbc/") << "the front stick listed again";
  }
}

TEST_F(DiskmTest, ThreadOpensTheDatabasesAndLeavesOnRequest) {
  gp_setup_param = Test_FreshSetup();
  gp_state_thread->state_main.MainInitOK.store(1);
  ASSERT_EQ(Diskm_DoRun(1), 1);
  EXPECT_EQ(gp_state_thread->state_diskm.InitOK.load(), 1);
  EXPECT_NE(MainDb(), nullptr);
  ASSERT_EQ(Diskm_DoRun(0), 1);
  EXPECT_EQ(gp_state_thread->state_diskm.InitOK.load(), 0);
  EXPECT_EQ(MainDb(), nullptr);
  EXPECT_EQ(State_DiskStatus(0), (uint32_t)DS_NODISK);
  EXPECT_EQ(gp_state_thread->state_diskm.UsableDiskNum.load(), 0);
  gp_state_thread->state_main.MainInitOK.store(0);
  gp_setup_param = nullptr;
}

}  // namespace

namespace {

TEST_F(DiskmSpaceTest, EntryNamingANonRecordFileIsDroppedWithoutUnlinking) {
  time_t t = At(2020, 1, 1, 0, 0, 0);
  MinuteItem e{};
  std::snprintf(e.FileName, sizeof e.FileName, "/hdda/sub_search.db");
  e.StartTime = e.EndTime = (uint32_t)t;
  DB_Datetime when{};
  ASSERT_EQ(DB_TimeToDatetime(t, &when), 1);
  ASSERT_EQ(DB_InsertFile(MainDb(), &when, &e), 1);
  std::string before = ReadFileBytes(root.Path("/hdda/sub_search.db"));
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(Diskm_DeleteOneFile(), 1);
  EXPECT_EQ(ReadFileBytes(root.Path("/hdda/sub_search.db")), before);
  EXPECT_EQ(Names(MainDb()), std::vector<std::string>{});
}

TEST_F(DiskmTest, UnmountRequestForgetsTheStickRescansAndTellsTheMenus) {
  ASSERT_EQ(pthread_signal_init(), 1);
  std::string why;
  DiskState list[DISKM_USB_SLOTS];
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  int base = Diskm_GetUsbDiskInfo(list);
  ASSERT_EQ(Storage_InsertUsb("back2", 16 * kMiB, "", "vfat", why), 1) << why;
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
  ASSERT_EQ(Diskm_GetUsbDiskInfo(list), base + 1);
  PTHREAD_SIGNAL req{};
  req.start_id = PTHREAD_RECORD;
  req.m_signal = DISKM_UMOUNT_USB;
  req.m_value = 1;  // slot of back port 2
  ASSERT_EQ(pthread_send_signal(&req, PTHREAD_DISKM), 1);
  int need = 0;
  Diskm_ProcessSignal(&need);
  EXPECT_GE(CountLines("cmd", "umount /usbb"), 1);
  EXPECT_EQ(Diskm_GetUsbDiskInfo(list), base + 1);  // still plugged in: mounted again
  PTHREAD_SIGNAL note{};
  ASSERT_EQ(pthread_receive_signal(&note, PTHREAD_SETUP, 0), 1);
  EXPECT_EQ(note.start_id, (uint32_t)PTHREAD_DISKM);
  EXPECT_EQ(note.m_signal, LIVE_DISK_UPDATE);
  ASSERT_EQ(Storage_PullUsb("back2", why), 1) << why;
  ASSERT_EQ(Diskm_ScanUsbDisks(), 1);
}

}  // namespace
