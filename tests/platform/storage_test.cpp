// Storage simulator: disks and sticks under the root behave as the kernel
// and the storage programs would (partitions, mounts, statfs, errors,
// format, device requests), and the board console drives them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/command.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Sizes in these tests come in different units: the statfs checks multiply blocks of 4096 bytes,
// the partition table counts KiB, and the console takes MB or a suffix. Byte counts are compared
// as multiples of this constant.
constexpr uint64_t kMiB = 1024 * 1024;

// Fixture that gives each test a fresh root directory with the storage simulator started in it.
// Tests change device state through Console, mount with Storage_Mount or the mount command, then
// check the outcome through Statfs, the generated proc files and the event log. The root in use is
// process-wide, so a test that calls Root_InitAt on a second TempRoot redirects Statfs, WriteFile
// and Console to it, while Proc keeps reading the fixture's own root.
class StorageTest : public ::testing::Test {
 protected:
  // The root has to be chosen before Storage_Init, which takes the board configuration and saved
  // device state from it. A failed ASSERT here makes GoogleTest skip the test body.
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(Storage_Init(), 1);
  }
  // Reads from the fixture's root member and not from the root in use; a test that has switched
  // roots must read the other TempRoot's files itself.
  std::string Proc(const char *name) const { return ReadFileBytes(root.Path(name)); }
  // Runs one console line and returns its output. Pass expect_ok = 0 for a line that must be
  // refused. A mismatch is recorded with EXPECT, because ASSERT needs a function returning void,
  // so the test carries on afterwards.
  std::string Console(const std::string &line, int expect_ok = 1) {
    std::string out;
    EXPECT_EQ(Console_Execute(line, out), expect_ok) << line << ": " << out;
    return out;
  }
  // Creates or truncates a file through the simulator's own file calls, so the mount's state and
  // free space apply to it. A failed ASSERT leaves this helper but not the calling test.
  void WriteFile(const char *board_path, size_t bytes) {
    int fd = FileIO_Open(board_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << board_path << ": " << strerror(errno);
    std::string data(bytes, 'x');
    ASSERT_EQ(FileIO_WriteFull(fd, data.data(), data.size()), 0) << strerror(errno);
    ASSERT_EQ(FileIO_Close(fd), 0);
  }
  // The structure is zeroed first, so after a failed call, which is recorded but does not stop the
  // test, the caller sees zeros and not stack contents.
  struct statfs Statfs(const char *path) {
    struct statfs s {};
    EXPECT_EQ(Storage_Statfs(path, &s), 0) << path << ": " << strerror(errno);
    return s;
  }
  TempRoot root;
};

// Expected table for two untouched disks. Each disk's minors start 16 after the previous one's,
// and the whole-disk row is 1024 KiB larger than its partitions together: 16777216 + 16384 +
// 1048576 + 1024 = 17843200. The text is compared exactly, column padding included.
const char kFreshPartitions[] =
    "major minor  #blocks  name\n"
    "\n"
    "   8     0   17843200 sda scsi/host0/bus0/target0/lun0/disc\n"
    "   8     1   16777216 sda1 discs/disc0/part1\n"
    "   8     2      16384 sda2 discs/disc0/part2\n"
    "   8     3    1048576 sda3 discs/disc0/part3\n"
    "   8    16   17843200 sdb scsi/host1/bus0/target0/lun0/disc\n"
    "   8    17   16777216 sdb1 discs/disc1/part1\n"
    "   8    18      16384 sdb2 discs/disc1/part2\n"
    "   8    19    1048576 sdb3 discs/disc1/part3\n";

// Lines present before any disk is mounted. Tests append the expected disk lines to this text,
// which also checks that new mounts are listed after these.
const char kBaseMounts[] = "rootfs / rootfs rw 0 0\nproc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\n";

}  // namespace

// With no board.conf written by the test, the first data partition is 16384 MiB, which matches the
// 16777216 KiB in the partition table.
TEST_F(StorageTest, FreshRootHasTwoFormattedDisksOfTheDefaultSize) {
  EXPECT_EQ(Proc("/proc/partitions"), kFreshPartitions);
  EXPECT_EQ(Proc("/proc/mounts"), kBaseMounts);
  for (const char *node : {"/dev/sda", "/dev/sda1", "/dev/sda3", "/dev/sdb", "/dev/sdb1"}) {
    EXPECT_TRUE(fs::exists(root.Path(node))) << node;
  }
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0) << strerror(errno);
  ASSERT_EQ(Storage_Mount("/dev/sdb1", "/hddb/", "ext3", MS_NODEV, nullptr), 0) << strerror(errno);
  for (const char *mp : {"/hdda/", "/hddb/"}) {
    struct statfs s = Statfs(mp);
    EXPECT_EQ(s.f_type, 0xEF53);
    EXPECT_EQ((uint64_t)s.f_bsize, 4096u);
    EXPECT_EQ((uint64_t)s.f_blocks * 4096, 16384 * kMiB);
    EXPECT_EQ(s.f_bfree, s.f_blocks);
    // Five percent of the blocks are held back from ordinary users, rounded down by integer
    // division: 4194304 blocks give 209715 reserved, so f_bavail is 3984589 while f_bfree is still
    // the full count.
    EXPECT_EQ(s.f_bavail, s.f_blocks - s.f_blocks * 5 / 100);
  }
}

// Covers both sources of a disk's size, board.conf and the console, and which of them wins after a
// restart.
TEST_F(StorageTest, BoardConfSizesApplyAndOtherKeysAreIgnored) {
  TempRoot other;
  // From here on the board paths resolve inside the second root; the fixture's root is no longer
  // the one in use.
  ASSERT_EQ(Root_InitAt(other.dir), 1);
  {
    std::ofstream conf(other.Path("/board/board.conf"));
    // Mixes a comment, spaces around the equals sign, none at all, a line without a pair and keys
    // that do not set a size. The two sizes must still be picked up.
    conf << "# board settings\nvideo_standard = pal\ndisk0_size_mb = 100\n"
            "disk1_size_mb=300\nnot a pair\ndisk_count = 2\n";
  }
  ASSERT_EQ(Storage_Init(), 1);
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda", "ext3", MS_NODEV, nullptr), 0);
  ASSERT_EQ(Storage_Mount("/dev/sdb1", "/hddb", "ext3", MS_NODEV, nullptr), 0);
  EXPECT_EQ((uint64_t)Statfs("/hdda").f_blocks * 4096, 100 * kMiB);
  EXPECT_EQ((uint64_t)Statfs("/hddb").f_blocks * 4096, 300 * kMiB);

  // A console change survives a restart; a changed board.conf key wins.
  Console("disk capacity disk0 50");
  // board.conf still says 100 for disk0, the value already applied, so the 50 set on the console
  // stays. The mount is kept as well: Statfs works below without mounting again.
  ASSERT_EQ(Storage_Init(), 1);  // a restart reloads the state files
  EXPECT_EQ((uint64_t)Statfs("/hdda").f_blocks * 4096, 50 * kMiB);
  {
    std::ofstream conf(other.Path("/board/board.conf"));
    // disk0 goes from 100 to 200 in the file, and that change overrides the console's 50. disk1
    // repeats its old value and keeps its size.
    conf << "disk0_size_mb = 200\ndisk1_size_mb=300\n";
  }
  ASSERT_EQ(Storage_Init(), 1);
  EXPECT_EQ((uint64_t)Statfs("/hdda").f_blocks * 4096, 200 * kMiB);
  EXPECT_EQ((uint64_t)Statfs("/hddb").f_blocks * 4096, 300 * kMiB);
}

// Follows mounts through the proc files, the directory seen by plain file code, the mount and
// umount commands and finally the event log.
TEST_F(StorageTest, ProcFilesAndMountPointFollowMountAndUmount) {
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
  ASSERT_EQ(Storage_Mount("/dev/sda3", "/hdbackup", "ext3", MS_NODEV, nullptr), -1);
  EXPECT_EQ(errno, ENOENT);  // no such mount point yet
  ASSERT_EQ(Cmd_Run({"mkdir", "/hdbackup"}), 0);
  ASSERT_EQ(Storage_Mount("/dev/sda3", "/hdbackup", "ext3", MS_NODEV, nullptr), 0);
  // The trailing slash given for /hdda/ is dropped in the table, and the lines stand in mount
  // order.
  EXPECT_EQ(Proc("/proc/mounts"), std::string(kBaseMounts) +
                                      "/dev/sda1 /hdda ext3 rw,nodev,data=ordered 0 0\n"
                                      "/dev/sda3 /hdbackup ext3 rw,nodev,data=ordered 0 0\n");
  EXPECT_EQ(Proc("/proc/partitions"), kFreshPartitions);

  // Plain file code sees the disk's contents at the mount point.
  {
    std::ofstream f(Root_Path("/hdda/20240315_140000_ps.h264"));
    f << "frames";
  }
  // The data lives in the disk's own directory under /board/disks, which is why it is still there
  // after the unmount and shows up again at the next mount.
  EXPECT_EQ(ReadFileBytes(root.Path("/board/disks/disk0/part1/20240315_140000_ps.h264")), "frames");
  EXPECT_EQ(Storage_Umount("/hdda/"), 0);
  EXPECT_EQ(Storage_Umount("/hdbackup"), 0);
  EXPECT_EQ(Proc("/proc/mounts"), kBaseMounts);
  // symlink_status does not follow links, so this proves that a real directory is back at the
  // mount point and not a link that happens to lead to one.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(root.Path("/hdda"))));
  EXPECT_TRUE(fs::is_empty(root.Path("/hdda")));
  ASSERT_EQ(Cmd_Run({"mount", "-t", "ext3", "-o", "nodev", "/dev/sda1", "/hdda"}), 0);
  EXPECT_EQ(ReadFileBytes(root.Path("/hdda/20240315_140000_ps.h264")), "frames");
  EXPECT_EQ(Cmd_Run({"umount", "/hdda/"}), 0);
  // Without -t the command has to find ext3 itself, and the options replace the defaults: the line
  // then reads ro,nosuid with no nodev.
  ASSERT_EQ(Cmd_Run({"mount", "-o", "ro,nosuid", "/dev/sdb1", "/hddb"}), 0);  // type found by itself
  EXPECT_EQ(Proc("/proc/mounts"),
            std::string(kBaseMounts) + "/dev/sdb1 /hddb ext3 ro,nosuid,data=ordered 0 0\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Cmd_Run({"mount"}), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "/dev/sdb1 on /hddb type ext3 (ro,nosuid,data=ordered)\n"),
            std::string::npos);
  EXPECT_EQ(FileIO_Open("/hddb/x", O_WRONLY | O_CREAT, 0644), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(Cmd_Run({"umount", "/hddb"}), 0);
  // The log keeps the path as the caller wrote it, so the first event has /hdda/ with its slash
  // although the mount table shows /hdda. The size check guards the indexing that follows.
  auto events = Event_ReadLines("disk");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "mount /dev/sda1 /hdda/ ext3 -> ok");
  EXPECT_EQ(events.back(), "umount /hddb -> ok");
}

// Space is counted in whole blocks of 4096 bytes, whichever way a file is written or removed.
TEST_F(StorageTest, WritingFilesUsesSpaceAndDeletingFreesIt) {
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
  uint64_t free0 = Statfs("/hdda/").f_bfree;
  WriteFile("/hdda/a.h264", 10000);  // three blocks
  EXPECT_EQ(Statfs("/hdda/").f_bfree, free0 - 3);
  {
    // One byte over a block, so 4097 bytes take two blocks and the total used becomes 3 + 2 = 5.
    // The inner scope closes the stream, and so flushes it, before the space is measured.
    std::ofstream f(Root_Path("/hdda/b.log"));  // plain writes count too
    f << std::string(4097, 'y');
  }
  EXPECT_EQ(Statfs("/hdda/").f_bfree, free0 - 5);
  ASSERT_EQ(FileIO_Unlink("/hdda/a.h264"), 0);
  EXPECT_EQ(Statfs("/hdda/").f_bfree, free0 - 2);
  // With a.h264 gone, the two blocks of b.log remain: 2 x 4 = 8 KiB used, and 16777216 - 8 =
  // 16777208 free.
  std::string list = Console("disk list");
  EXPECT_NE(list.find("disk0 hdd slot=0 sda host=0 capacity_kb=16777216 used_kb=8 "
                      "free_kb=16777208 fs=ext3 error=none mounts=/hdda"),
            std::string::npos)
      << list;
  // Removes the file with the plain system call on the real path, bypassing FileIO, so the count
  // has to follow the directory's contents and not just the simulator's own calls.
  ASSERT_EQ(unlink(Root_Path("/hdda/b.log").c_str()), 0);
  EXPECT_EQ(Statfs("/hdda/").f_bfree, free0);
}

// Shrinks a disk below what it already holds. The 1 MiB file uses 256 blocks and 512K leaves 128,
// so the free count must stop at zero; an unsigned 128 - 256 would wrap to a huge number.
TEST_F(StorageTest, CapacityBelowUsedReportsNoFreeSpace) {
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
  WriteFile("/hdda/big.h264", 1 * kMiB);
  Console("disk capacity 0 512K");
  struct statfs s = Statfs("/hdda/");
  EXPECT_EQ(s.f_blocks, 128u);
  EXPECT_EQ(s.f_bfree, 0u);
  EXPECT_EQ(s.f_bavail, 0u);
  // Creating an empty file needs no data block and succeeds even on the full disk; the first
  // written byte is what fails.
  int fd = FileIO_Open("/hdda/more.h264", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FileIO_Write(fd, "x", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  FileIO_Close(fd);
  // Deleting brings the space back.
  ASSERT_EQ(FileIO_Unlink("/hdda/big.h264"), 0);
  // All 128 blocks are free although more.h264 still exists, because an empty file uses none.
  EXPECT_EQ(Statfs("/hdda/").f_bfree, 128u);
}

// Checks each failure twice: the errno from the library call, then the exit status and exact
// message of the mount command, which have to agree on the cause.
TEST_F(StorageTest, MountErrorsGiveTheKernelErrnoAndTheProgramsStatus) {
  struct Case {
    const char *error;  // injected device error, "" none
    const char *source;
    const char *target;
    const char *fstype;
    int err;
    const char *message;  // of the mount program
  };
  // The first rows inject a device error into an otherwise valid mount. The rows with an empty
  // error use bad arguments instead: the wrong type for an ext3 partition, an unknown type, a
  // missing device and a missing mount point.
  const Case cases[] = {
      {"busy", "/dev/sda1", "/hdda", "ext3", EBUSY,
       "mount: /hdda: /dev/sda1 already mounted or mount point busy.\n"},
      {"unformatted", "/dev/sda1", "/hdda", "ext3", EINVAL,
       "mount: /hdda: wrong fs type, bad option, bad superblock on /dev/sda1, missing codepage "
       "or helper program, or other error.\n"},
      {"nomedium", "/dev/sda1", "/hdda", "ext3", ENXIO,
       "mount: /hdda: /dev/sda1 is not a valid block device.\n"},
      {"nodev", "/dev/sda1", "/hdda", "ext3", ENODEV,
       "mount: /hdda: unknown filesystem type 'ext3'.\n"},
      {"io", "/dev/sda1", "/hdda", "ext3", EIO,
       "mount: /hdda: can't read superblock on /dev/sda1.\n"},
      {"", "/dev/sda1", "/hdda", "vfat", EINVAL,
       "mount: /hdda: wrong fs type, bad option, bad superblock on /dev/sda1, missing codepage "
       "or helper program, or other error.\n"},
      {"", "/dev/sda1", "/hdda", "ntfs", ENODEV, "mount: /hdda: unknown filesystem type 'ntfs'.\n"},
      {"", "/dev/sdz1", "/hdda", "ext3", ENOENT,
       "mount: /hdda: special device /dev/sdz1 does not exist.\n"},
      {"", "/dev/sda1", "/nowhere", "ext3", ENOENT, "mount: /nowhere: mount point does not exist.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.error) + " " + c.source + " " + c.fstype);
    // Sets the error anew for each row; an empty string becomes none, so an error from an earlier
    // row cannot leak into the argument cases.
    Console(std::string("disk error disk0 ") + (*c.error ? c.error : "none"));
    // Cleared so that a value left by the previous row cannot pass for this row's result.
    errno = 0;
    EXPECT_EQ(Storage_Mount(c.source, c.target, c.fstype, MS_NODEV, nullptr), -1);
    EXPECT_EQ(errno, c.err);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Cmd_Run({"mount", "-t", c.fstype, c.source, c.target}), 32);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  Console("disk error disk0 none");
  // None of the failed attempts may leave a line in the mount table.
  EXPECT_EQ(Proc("/proc/mounts"), kBaseMounts);
  // Mounting the same thing twice: busy, which the attach check takes as mounted.
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
  EXPECT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), -1);
  EXPECT_EQ(errno, EBUSY);
}

// The readonly error does not make a mount fail. It changes the mode, both for a mount made later
// and for one already in place.
TEST_F(StorageTest, FileSystemWithErrorsIsMountedReadOnly) {
  Console("disk error 0 readonly");
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
  EXPECT_EQ(Proc("/proc/mounts"),
            std::string(kBaseMounts) + "/dev/sda1 /hdda ext3 ro,nodev,data=ordered 0 0\n");
  EXPECT_EQ(FileIO_Open("/hdda/x.h264", O_WRONLY | O_CREAT, 0644), -1);
  EXPECT_EQ(errno, EROFS);
  struct statfs s = Statfs("/hdda");
  EXPECT_TRUE(s.f_flags & ST_RDONLY);
  // Errors while mounted turn a read-write mount read-only at once.
  Console("disk error 0 none");
  ASSERT_EQ(Storage_Mount("/dev/sdb1", "/hddb/", "ext3", MS_NODEV, nullptr), 0);
  // Opened while the mount is still read-write. The later failure therefore comes from the write
  // itself, which has to check the mount's present state and not the state at open time.
  int fd = FileIO_Open("/hddb/x.h264", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  Console("disk error 1 readonly");
  EXPECT_EQ(FileIO_Write(fd, "x", 1), -1);
  EXPECT_EQ(errno, EROFS);
  FileIO_Close(fd);
  EXPECT_NE(Proc("/proc/mounts").find("/dev/sdb1 /hddb ext3 ro,nodev"), std::string::npos);
}

// Covers targets that are not mounted, unknown targets, a missing argument, two kinds of busy and
// unmounting by device name.
TEST_F(StorageTest, UmountReportsLikeTheRealProgram) {
  testing::internal::CaptureStderr();
  // One failing target gives 32, as the next command shows; three failing targets give 3 x 32 =
  // 96, with one message for each in argument order.
  EXPECT_EQ(Cmd_Run({"umount", "/usba", "/usbb", "/usbc"}), 96);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "umount: /usba: not mounted.\numount: /usbb: not mounted.\n"
            "umount: /usbc: not mounted.\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Cmd_Run({"umount", "/nowhere/"}), 32);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "umount: /nowhere: no mount point specified.\n");
  EXPECT_EQ(Cmd_Run({"umount"}), 1);

  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
  // Uses the plain open call, so the simulator has no record of its own for this descriptor and
  // must still find the file system in use. It has to be closed before the injected error is
  // tried, or the two causes could not be told apart.
  int fd = open(Root_Path("/hdda/open.log").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Cmd_Run({"umount", "/hdda/"}), 32);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "umount: /hdda: target is busy.\n");
  EXPECT_EQ(Storage_Umount("/hdda"), -1);
  EXPECT_EQ(errno, EBUSY);
  close(fd);
  // No file is open any more; the injected busy state alone must make the unmount fail.
  Console("disk error 0 busy");
  EXPECT_EQ(Storage_Umount("/hdda"), -1);
  EXPECT_EQ(errno, EBUSY);
  Console("disk error 0 none");
  EXPECT_EQ(Cmd_Run({"umount", "/dev/sda1"}), 0);  // by device
  EXPECT_EQ(Storage_Umount("/hdda"), -1);
  EXPECT_EQ(errno, EINVAL);
}

// Takes a disk from no partition table to formatted, then checks that a mounted disk is refused
// and that a second format removes its files.
TEST_F(StorageTest, FormatEmptiesTheDiskAndMarksItFormatted) {
  // A new disk without a partition table: no first partition to mount.
  Console("disk remove 1");
  Console("disk add 1 fs=raw");
  EXPECT_EQ(Proc("/proc/partitions").find("sdb1"), std::string::npos);
  // The raw disk has the plain 16384 MiB, without the 16384 + 1048576 + 1024 KiB that a
  // partitioned disk adds. It returns as sdb on host1.
  EXPECT_NE(Proc("/proc/partitions").find("   8    16   16777216 sdb scsi/host1/bus0/target0/lun0/disc\n"),
            std::string::npos);
  EXPECT_EQ(Storage_Mount("/dev/sdb1", "/hddb/", "ext3", MS_NODEV, nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
  // The script is given the whole disk and its three partitions, and creates the missing ones; the
  // sdb3 line in the table shows that it got to the last.
  EXPECT_EQ(Cmd_Run({"./format_script", "hdd", "/dev/sdb", "/dev/sdb1", "/dev/sdb2", "/dev/sdb3"}), 0);
  EXPECT_NE(Proc("/proc/partitions").find("sdb3 discs/disc1/part3\n"), std::string::npos);
  ASSERT_EQ(Storage_Mount("/dev/sdb1", "/hddb/", "ext3", MS_NODEV, nullptr), 0);
  WriteFile("/hddb/old.h264", 5000);

  // Mounted: the script refuses; unmounted: it wipes the disk.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Cmd_Run({"./format_script", "hdd", "/dev/sdb", "/dev/sdb1", "/dev/sdb2", "/dev/sdb3"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "format_script: /dev/sdb1 is mounted; will not make a filesystem here!\n");
  ASSERT_EQ(Storage_Umount("/hddb/"), 0);
  EXPECT_EQ(Cmd_Run({"./format_script", "hdd", "/dev/sdb", "/dev/sdb1", "/dev/sdb2", "/dev/sdb3"}), 0);
  ASSERT_EQ(Storage_Mount("/dev/sdb1", "/hddb/", "ext3", MS_NODEV, nullptr), 0);
  EXPECT_FALSE(fs::exists(root.Path("/hddb/old.h264")));
  // Equal counts mean that no block is in use, so the space of old.h264 was given back too.
  EXPECT_EQ(Statfs("/hddb").f_bfree, Statfs("/hddb").f_blocks);
  auto events = Event_ReadLines("disk");
  EXPECT_NE(std::find(events.begin(), events.end(), "format hdd /dev/sdb -> 0 (formatted hdd)"),
            events.end());
}

// Injected results replace a normal run of the script. The file keep.h264 tells afterwards whether
// the disk was touched.
TEST_F(StorageTest, FormatFailureAndKilledScriptAreReported) {
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
  WriteFile("/hdda/keep.h264", 100);
  ASSERT_EQ(Storage_Umount("/hdda/"), 0);
  const CmdArgs format = {"./format_script", "hdd", "/dev/sda", "/dev/sda1", "/dev/sda2", "/dev/sda3"};

  Console("disk format-result disk0 exit 3");
  // The injected exit code is passed through unchanged, and the mount below succeeds because this
  // kind of failure leaves the partitions alone.
  EXPECT_EQ(Cmd_Run(format), 3);
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
  EXPECT_TRUE(fs::exists(root.Path("/hdda/keep.h264")));  // untouched
  ASSERT_EQ(Storage_Umount("/hdda/"), 0);

  // Killed half way: reported as a shell does (128 + signal), partitions gone.
  Console("disk format-result disk0 signal 9");
  // 128 + 9 = 137, the number that also appears in the event checked at the end. Unlike the plain
  // exit, this result leaves the disk unmountable until a format succeeds.
  EXPECT_EQ(Cmd_Run(format), 128 + 9);
  EXPECT_EQ(Proc("/proc/partitions").find("sda1"), std::string::npos);
  EXPECT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), -1);

  Console("disk format-result disk0 ok");
  EXPECT_EQ(Cmd_Run(format), 0);
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
  EXPECT_FALSE(fs::exists(root.Path("/hdda/keep.h264")));
  auto events = Event_ReadLines("disk");
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "format hdd /dev/sda -> 3 (injected exit 3)"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "format hdd /dev/sda -> 137 (killed by signal 9)"), events.end());
  // A device that does not exist and a call without arguments both end with status 1.
  EXPECT_EQ(Cmd_Run({"./format_script", "usb", "/dev/sdx", "/dev/sdx1", "/dev/sdx2"}), 1);
  EXPECT_EQ(Cmd_Run({"./format_script"}), 1);
}

// Follows one stick through insertion, use, removal while mounted and return in another port.
TEST_F(StorageTest, StickInsertAndPullThroughTheConsole) {
  Console("usb insert back1 256");
  std::string parts = Proc("/proc/partitions");
  // The third disk gets minors from 32 and host 2, since the two fixed disks hold hosts 0 and 1.
  // The partition has 256 x 1024 = 262144 KiB, and the whole device 1024 more.
  EXPECT_NE(parts.find("   8    32     263168 sdc scsi/host2/bus0/target0/lun0/disc\n"
                       "   8    33     262144 sdc1 discs/disc2/part1\n"),
            std::string::npos)
      << parts;
  EXPECT_TRUE(fs::exists(root.Path("/dev/sdc1")));
  ASSERT_EQ(Storage_Mount("/dev/sdc1", "/usba/", "ext3", MS_NODEV, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);  // a FAT stick is not ext3
  ASSERT_EQ(Storage_Mount("/dev/sdc1", "/usba/", "vfat", MS_NODEV, nullptr), 0);
  EXPECT_NE(Proc("/proc/mounts").find("/dev/sdc1 /usba vfat rw,nodev,fmask=0022,dmask=0022,"
                                      "codepage=cp437,iocharset=iso8859-1 0 0\n"),
            std::string::npos);
  struct statfs s = Statfs("/usba/");
  EXPECT_EQ(s.f_type, 0x4d44);
  EXPECT_EQ((uint64_t)s.f_blocks * 4096, 256 * kMiB);
  // Left open across the pull on purpose, to see what happens to a descriptor whose device has
  // gone.
  int fd = FileIO_Open("/usba/backup.h264", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(FileIO_Write(fd, "abc", 3), 3);

  Console("usb pull back1");
  EXPECT_EQ(Proc("/proc/partitions"), kFreshPartitions);
  EXPECT_FALSE(fs::exists(root.Path("/dev/sdc1")));
  // The mount outlives the stick until it is unmounted; its I/O fails.
  EXPECT_NE(Proc("/proc/mounts").find("/dev/sdc1 /usba vfat"), std::string::npos);
  EXPECT_EQ(FileIO_Write(fd, "abc", 3), -1);
  EXPECT_EQ(errno, EIO);
  // Closing still succeeds after the failed write, so a caller can release the descriptor in the
  // usual way.
  EXPECT_EQ(FileIO_Close(fd), 0);
  struct statfs gone {};
  EXPECT_EQ(Storage_Statfs("/usba/", &gone), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(Cmd_Run({"umount", "/usba/"}), 0);
  EXPECT_EQ(Proc("/proc/mounts"), kBaseMounts);

  // The same stick comes back with its files, on the next SCSI host.
  Console("usb insert front id=usb-back1");
  std::string list = Console("usb list");
  // The name sdc is free and is given out again, but the host number moves on from 2 to 3. The
  // three bytes written before the pull take one block, hence used_kb=4.
  EXPECT_NE(list.find("usb-back1 usb port=front sdc host=3 capacity_kb=262144 used_kb=4"),
            std::string::npos)
      << list;
  ASSERT_EQ(Storage_Mount("/dev/sdc1", "/usbc/", "vfat", MS_NODEV, nullptr), 0);
  EXPECT_EQ(ReadFileBytes(root.Path("/usbc/backup.h264")), "abc");
  auto events = Event_ReadLines("disk");
  EXPECT_NE(std::find(events.begin(), events.end(), "insert usb-back1 port back1 sdc host 2 256MB"),
            events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "pull usb-back1 sdc"), events.end());
  // Without an id the stick is named after its port, and that name is already taken by the one now
  // in front, so the command is refused although back1 itself is empty.
  Console("usb insert back1", 0);  // usb-back1 is plugged in (in the front port)
  Console("usb insert sideways 10", 0);
}

// A program can learn a stick's port from the bus string and its insertion order from the host
// number. Both are asked for through an open device node.
TEST_F(StorageTest, DeviceRequestsTellPortAndHost) {
  struct Case {
    const char *port;
    const char *bus;
  };
  const Case cases[] = {{"back1", "1-1:1.0"}, {"back2", "1-2:1.0"}, {"front", "1-3:1.0"}};
  // Hosts 0 and 1 belong to the two disks. The sticks stay plugged in during the loop, so they get
  // 2, 3 and 4.
  int host = 2;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.port);
    Console(std::string("usb insert ") + c.port + " 64 id=s" + c.port);
    std::string node;
    // The kernel name depends on what is already plugged in, so it is looked up by the id given at
    // insertion. If nothing matches, node stays empty and the message of the open check shows
    // that.
    for (const auto &d : Storage_ListDevices()) {
      if (d.id == std::string("s") + c.port) node = "/dev/" + d.kernel_name + "1";
    }
    int fd = Storage_DevOpen(node.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << node;
    char bus[37] = {};
    ASSERT_EQ(Storage_DevIoctl(fd, SCSI_IOCTL_GET_PCI, bus), 0);
    EXPECT_STREQ(bus, c.bus);
    int32_t n = -1;
    ASSERT_EQ(Storage_DevIoctl(fd, STORAGE_SCSI_GET_BUS_NUMBER, &n), 0);
    EXPECT_EQ(n, host++);
    uint64_t bytes = 0;
    ASSERT_EQ(Storage_DevIoctl(fd, BLKGETSIZE64, &bytes), 0);
    // Opened through the partition node, the size is that of the partition, 64 MiB, without the
    // extra 1024 KiB of the whole device.
    EXPECT_EQ(bytes, 64 * kMiB);
    EXPECT_EQ(Storage_DevIoctl(fd, 0x1234, &bytes), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(fd);
  }
  // The first stick is sdc, so opening that node must now fail for lack of a medium, while a node
  // that never existed gives ENOENT.
  Console("disk error sback1 nomedium");
  EXPECT_EQ(Storage_DevOpen("/dev/sdc", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOMEDIUM);
  EXPECT_EQ(Storage_DevOpen("/dev/sdq", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Checks host numbers of two digits, where comparing only the start of the path would mix up host1
// and host10.
TEST_F(StorageTest, StickHostNumbersKeepGrowingPastTen) {
  // The kernel never reuses a SCSI host number: after eight sticks the next
  // one is host10, whose path starts with the text "scsi/host1".
  for (int i = 0; i < 8; i++) {
    // The eight rounds use hosts 2 to 9. Pulling the stick frees the name sdc but not its number,
    // so the ninth insertion is sdc on host10.
    Console("usb insert back2 16");
    Console("usb pull back2");
  }
  Console("usb insert back2 16");
  EXPECT_NE(Proc("/proc/partitions").find(" sdc scsi/host10/bus0/target0/lun0/disc\n"),
            std::string::npos);
  // The stick in back2 is still there, so this one needs its own id and becomes sdd on host11.
  Console("usb insert back1 16 id=other");
  EXPECT_NE(Proc("/proc/partitions").find(" sdd scsi/host11/bus0/target0/lun0/disc\n"),
            std::string::npos);
}

// Changes one thing of each kind, namely a stick, an injected error, a capacity, a mount and a
// file, then reloads everything from the root.
TEST_F(StorageTest, DeviceStateAndMountsSurviveARestart) {
  Console("usb insert back2 128 id=stick");
  Console("disk error 1 busy");
  Console("disk capacity 0 1G");
  ASSERT_EQ(Storage_Mount("/dev/sdc1", "/usbb/", "vfat", MS_NODEV, nullptr), 0);
  WriteFile("/usbb/f", 10);
  std::string before = Console("disk list");
  std::string mounts = Proc("/proc/mounts");

  TempRoot elsewhere;
  // Switching to another root makes the simulator give up the state it holds in memory; the
  // missing stick in the list proves it. What appears after switching back must have come from the
  // files.
  ASSERT_EQ(Root_InitAt(elsewhere.dir), 1);
  EXPECT_EQ(Console("disk list").find("stick"), std::string::npos);
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  ASSERT_EQ(Storage_Init(), 1);
  EXPECT_EQ(Console("disk list"), before);
  EXPECT_EQ(Proc("/proc/mounts"), mounts);
  EXPECT_EQ(ReadFileBytes(root.Path("/usbb/f")), std::string(10, 'x'));
  // The error injected into disk 1 before the restart still applies, so this mount is refused as
  // busy although nothing is mounted there.
  EXPECT_EQ(Storage_Mount("/dev/sdb1", "/hddb", "ext3", 0, nullptr), -1);
  EXPECT_EQ(errno, EBUSY);
}

// Without fixed disks the first stick takes the name sda, yet its host number still starts at 2.
// With no partition table the whole device is what gets mounted.
TEST_F(StorageTest, RootWithoutDisksAndStickWithoutPartitionTable) {
  TempRoot bare;
  ASSERT_EQ(Root_InitAt(bare.dir), 1);
  {
    std::ofstream conf(bare.Path("/board/board.conf"));
    conf << "disk_count = 0\n";
  }
  ASSERT_EQ(Storage_Init(), 1);
  // Read through bare and not with Proc, which would show the fixture's root with its two disks.
  EXPECT_EQ(ReadFileBytes(bare.Path("/proc/partitions")), "major minor  #blocks  name\n\n");
  Console("usb insert front 32 fs=superfloppy");
  EXPECT_EQ(ReadFileBytes(bare.Path("/proc/partitions")),
            "major minor  #blocks  name\n\n"
            "   8     0      32768 sda scsi/host2/bus0/target0/lun0/disc\n");
  EXPECT_EQ(Storage_Mount("/dev/sda1", "/usbc", "vfat", MS_NODEV, nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Storage_Mount("/dev/sda", "/usbc", "vfat", MS_NODEV, nullptr), 0);
  struct statfs s = Statfs("/usbc");
  EXPECT_EQ((uint64_t)s.f_blocks * 4096, 32 * kMiB);
  // Paths on the flash root file system report it, not a disk.
  s = Statfs("/home/param");
  EXPECT_EQ(s.f_type, 0x72b6);
}

// Checks that a process holding loaded state notices a change made by another one, with no reload
// call in between.
TEST_F(StorageTest, AnotherProcessSeesTheOwnersChanges) {
  ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
  // This process becomes a reader (like the network daemon): it loads the
  // state without Storage_Init.
  TempRoot elsewhere;
  // Leaving for another root and coming back drops what SetUp had loaded. The Statfs after the
  // return reads the state afresh, before the child changes it.
  ASSERT_EQ(Root_InitAt(elsewhere.dir), 1);
  EXPECT_EQ(Storage_ListDevices().size(), 2u);
  ASSERT_EQ(Root_InitAt(root.dir), 1);
  EXPECT_EQ((uint64_t)Statfs("/hdda").f_blocks * 4096, 16384 * kMiB);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child calls Console_Execute directly, since a failed EXPECT inside it would not be
    // counted by the parent. Its exit status carries the result instead.
    std::string out;
    int ok = Storage_Init() == 1 && Console_Execute("disk capacity disk0 100", out) == 1;
    // Ends the child at once, without returning into the test runner or running the exit handlers
    // it inherited from the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // Waiting until the child has ended makes sure the new capacity is written before the parent
  // looks; otherwise the last check would depend on timing.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ((uint64_t)Statfs("/hdda").f_blocks * 4096, 100 * kMiB);
}
