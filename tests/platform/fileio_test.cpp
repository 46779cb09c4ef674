// File layer: wrappers pass through untouched, injected faults (short
// writes, ENOSPC, EIO, a write cut at a chosen byte) behave as set, and the
// disk's capacity is enforced like a full file system would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>
#include <string>

#include "platform/console.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test starts on a new temporary root with two ext3 partitions mounted, /hdda/ from sda1 and
// /hddb/ from sdb1, so paths under the two prefixes lie on different disks. Fault rules belong to
// the file layer and not to this object, so they are cleared before and after each test; a rule
// left behind would act on the next test's files.
class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(Storage_Init(), 1);
    FileIO_ClearFaults();
    ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0);
    ASSERT_EQ(Storage_Mount("/dev/sdb1", "/hddb/", "ext3", MS_NODEV, nullptr), 0);
  }
  void TearDown() override { FileIO_ClearFaults(); }
  // O_TRUNC makes a reused name start at length zero. A failed open is reported with a non-fatal
  // check, so the caller carries on with -1 as its descriptor.
  int OpenNew(const char *board_path) {
    int fd = FileIO_Open(board_path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << board_path << ": " << strerror(errno);
    return fd;
  }
  // For commands that must succeed. Commands that must be refused go to Console_Execute directly,
  // because a result of 0 counts as a failure here.
  std::string Console(const std::string &line) {
    std::string out;
    EXPECT_EQ(Console_Execute(line, out), 1) << line << ": " << out;
    return out;
  }
  TempRoot root;
  const std::string data = std::string(1000, 'a') + std::string(1000, 'b');
};

}  // namespace

TEST_F(FileIoTest, WithoutFaultsTheWrappersBehaveLikeTheSystemCalls) {
  int fd = OpenNew("/hdda/plain.db");
  ASSERT_EQ(FileIO_Write(fd, data.data(), data.size()), (ssize_t)data.size());
  // Bytes 10 and 11 lie inside the 2000 already written, so the patch leaves the size alone, which
  // the seek to the end confirms.
  ASSERT_EQ(FileIO_Pwrite(fd, "XY", 2, 10), 2);
  EXPECT_EQ(FileIO_Lseek(fd, 0, SEEK_END), (off_t)data.size());
  EXPECT_EQ(FileIO_Fsync(fd), 0);
  EXPECT_EQ(FileIO_Fdatasync(fd), 0);
  EXPECT_EQ(FileIO_Ftruncate(fd, 1500), 0);
  char buf[4] = {};
  // Reads offsets 9 to 11: the 'a' before the patch, then X and Y. The fourth byte of buf stays
  // zero and ends the string for the comparison.
  EXPECT_EQ(FileIO_Pread(fd, buf, 3, 9), 3);
  EXPECT_STREQ(buf, "aXY");
  EXPECT_EQ(FileIO_Close(fd), 0);
  EXPECT_EQ(fs::file_size(root.Path("/hdda/plain.db")), 1500u);
  EXPECT_EQ(FileIO_Rename("/hdda/plain.db", "/hdda/renamed.db"), 0);
  EXPECT_EQ(FileIO_Rename("/hdda/renamed.db", "/hddb/renamed.db"), -1);
  EXPECT_EQ(errno, EXDEV);  // another disk
  EXPECT_EQ(FileIO_Unlink("/hdda/renamed.db"), 0);
  EXPECT_EQ(FileIO_Unlink("/hdda/renamed.db"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(FileIO_Open("/../etc/passwd", O_RDONLY), -1);
  // A host path under the root names the same file.
  fd = FileIO_Open(Root_Path("/hdda/host.db").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  FileIO_Close(fd);
  // /hdda/ is where disk 0's first partition is mounted, so the file really lies in that
  // partition's directory under the root.
  EXPECT_TRUE(fs::exists(root.Path("/board/disks/disk0/part1/host.db")));
}

TEST_F(FileIoTest, WriteFaultsActAsSet) {
  struct Case {
    const char *name;
    FileIoFault fault;
    std::vector<ssize_t> results;  // of consecutive 1000-byte writes (-1: failure)
    int err;                       // errno of the failures
    size_t file_size;
  };
  // Builds a rule that lets n bytes through and then fails with err. The count keeps its default,
  // which does not run out here: in the first case both the third and the fourth write fail.
  auto after = [](int64_t n, int err) {
    FileIoFault f;
    f.prefix = "/hdda/";
    f.after_bytes = n;
    f.err = err;
    return f;
  };
  // Two writes are capped at 300 bytes, then the rule is spent and the third goes through whole:
  // 300 + 300 + 1000 = 1600.
  FileIoFault shorts;
  shorts.prefix = "/hdda/";
  shorts.short_max = 300;
  shorts.count = 2;
  // The prefix is matched as text, not as a directory, so "/hdda/rec" covers rec.h264.
  FileIoFault eio;
  eio.prefix = "/hdda/rec";
  eio.err = EIO;
  eio.count = 1;
  FileIoFault elsewhere;
  elsewhere.prefix = "/hddb/";
  elsewhere.err = EIO;
  // With 1500 bytes allowed, the first write takes 1000, the second is cut to the 500 left, and
  // later ones fail. With 2000 the limit falls exactly between two writes, so no short count
  // appears before the error.
  const Case cases[] = {
      {"enospc after 1500", after(1500, ENOSPC), {1000, 500, -1, -1}, ENOSPC, 1500},
      {"cut at 0", after(0, EIO), {-1, -1}, EIO, 0},
      {"cut on a write boundary", after(2000, ENOSPC), {1000, 1000, -1}, ENOSPC, 2000},
      {"short writes twice", shorts, {300, 300, 1000}, 0, 1600},
      {"one eio", eio, {-1, 1000}, EIO, 1000},
      {"other prefix", elsewhere, {1000, 1000}, 0, 2000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the same path, so a rule kept from the previous case would match this one too.
    FileIO_ClearFaults();
    ASSERT_GT(FileIO_AddFault(c.fault), 0);
    int fd = OpenNew("/hdda/rec.h264");
    for (ssize_t want : c.results) {
      // Reset so that an error number left by an earlier call cannot satisfy the check below.
      errno = 0;
      EXPECT_EQ(FileIO_Write(fd, data.data(), 1000), want);
      if (want < 0) {
        EXPECT_EQ(errno, c.err);
      }
    }
    FileIO_Close(fd);
    EXPECT_EQ(fs::file_size(root.Path("/hdda/rec.h264")), c.file_size);
  }
}

TEST_F(FileIoTest, OtherOperationsFailWhenSet) {
  int fd = OpenNew("/hdda/main_search.db");
  // The count of 2 is shared by both operations in the mask: one fsync and one read use it up.
  ASSERT_GT(FileIO_FailOps("/hdda/main", FILEIO_OP_FSYNC | FILEIO_OP_READ, EIO, 2), 0);
  char c;
  EXPECT_EQ(FileIO_Fsync(fd), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(FileIO_Pread(fd, &c, 1, 0), -1);
  EXPECT_EQ(FileIO_Fsync(fd), 0);  // the rule acted twice
  // A count of -1 does not run out, so the open, the unlink and the rename below all fail under
  // this one rule, on either disk.
  ASSERT_GT(FileIO_FailOps("", FILEIO_OP_OPEN | FILEIO_OP_UNLINK | FILEIO_OP_RENAME, EACCES, -1), 0);
  EXPECT_EQ(FileIO_Open("/hddb/x", O_RDONLY), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(FileIO_Unlink("/hdda/main_search.db"), -1);
  EXPECT_EQ(FileIO_Rename("/hdda/main_search.db", "/hdda/y"), -1);
  ASSERT_GT(FileIO_FailOps("/hdda/", FILEIO_OP_CLOSE, EIO, 1), 0);
  EXPECT_EQ(FileIO_Close(fd), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(close(fd), -1);  // closed all the same
  // A spent rule stays in the list with count=0. The operations are printed in the layer's own
  // order, not in the order they were combined above.
  EXPECT_NE(FileIO_DescribeFaults().find("prefix=/hdda/main ops=read,fsync err=EIO count=0"),
            std::string::npos);
}

TEST_F(FileIoTest, FullDiskCutsTheWriteThenRefusesIt) {
  Console("disk capacity 0 64K");
  int fd = OpenNew("/hdda/fill.h264");
  std::string big(100 * 1024, 'z');
  // The 102400 bytes are cut to the 65536 that fit and reported as a short count. The error comes
  // with the next write, when no room is left.
  EXPECT_EQ(FileIO_Write(fd, big.data(), big.size()), 64 * 1024);
  EXPECT_EQ(FileIO_Write(fd, big.data(), 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(FileIO_WriteFull(fd, "x", 1), -1);
  // Growing the file past the capacity is refused even though a truncate carries no data.
  EXPECT_EQ(FileIO_Ftruncate(fd, 200 * 1024), -1);
  EXPECT_EQ(errno, ENOSPC);
  // Overwriting inside the file needs no room.
  EXPECT_EQ(FileIO_Pwrite(fd, "over", 4, 0), 4);
  EXPECT_EQ(FileIO_Ftruncate(fd, 4096), 0);
  // The shrink does not move the file position, which still stands at 65536. Without this seek the
  // next write would start there and not at the new end.
  EXPECT_EQ(FileIO_Lseek(fd, 0, SEEK_END), 4096);
  EXPECT_EQ(FileIO_Write(fd, big.data(), 8192), 8192);
  FileIO_Close(fd);
  // Space freed behind the layer's back is found again before refusing.
  ASSERT_EQ(unlink(Root_Path("/hdda/fill.h264").c_str()), 0);
  fd = OpenNew("/hdda/again.h264");
  // The file just unlinked held 12288 bytes, so a full 64 KiB fits only if that space is counted
  // as free again.
  EXPECT_EQ(FileIO_Write(fd, big.data(), 64 * 1024), 64 * 1024);
  FileIO_Close(fd);
  // A rename over an old file frees the old file's blocks.
  fd = OpenNew("/hdda/new.tmp");
  ASSERT_EQ(FileIO_Close(fd), 0);
  // again.h264 fills the whole disk and new.tmp is empty, so the 64 KiB written to third.h264
  // below depend on the replaced file's space coming back.
  ASSERT_EQ(FileIO_Rename("/hdda/new.tmp", "/hdda/again.h264"), 0);
  fd = OpenNew("/hdda/third.h264");
  EXPECT_EQ(FileIO_Write(fd, big.data(), 64 * 1024), 64 * 1024);
  FileIO_Close(fd);
}

TEST_F(FileIoTest, StreamsReportFailedWritesAndCutFiles) {
  // A record file written through a 4096-byte stream buffer, cut at byte 5000.
  ASSERT_GT(FileIO_FailWritesAfter("/hdda/", 5000, ENOSPC), 0);
  FILE *f = FileIO_Fopen("/hdda/20240315_140000_ps.h264", "w+");
  ASSERT_NE(f, nullptr);
  ASSERT_GE(FileIO_Fileno(f), 0);
  char buf[4096];
  // The buffer has to be set before any other operation on the stream, and buf must live until
  // fclose.
  ASSERT_EQ(setvbuf(f, buf, _IOFBF, sizeof buf), 0);
  std::string frame(1428, 'h');
  bool failed = false;
  // Each frame is flushed on its own. Three frames make 4284 bytes; the fourth would reach 5712,
  // so 716 of its bytes get through before the limit. Stopping at the first failure keeps errno
  // from that flush.
  for (int i = 0; i < 5 && !failed; i++) {
    if (fwrite(frame.data(), 1, frame.size(), f) != frame.size() || fflush(f) != 0) failed = true;
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(ferror(f));
  EXPECT_EQ(errno, ENOSPC);
  fclose(f);
  EXPECT_EQ(fs::file_size(root.Path("/hdda/20240315_140000_ps.h264")), 5000u);

  // Without faults a stream reads, seeks and appends like any other.
  FileIO_ClearFaults();
  f = FileIO_Fopen("/hdda/SysLog.log", "w+");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite("headerXX", 1, 8, f), 8u);
  ASSERT_EQ(fseeko(f, 6, SEEK_SET), 0);
  ASSERT_EQ(fwrite("!!", 1, 2, f), 2u);
  // A stream open for update needs a reposition or a flush between writing and reading.
  ASSERT_EQ(fseeko(f, 0, SEEK_SET), 0);
  char text[9] = {};
  ASSERT_EQ(fread(text, 1, 8, f), 8u);
  EXPECT_STREQ(text, "header!!");
  ASSERT_EQ(fclose(f), 0);
  f = FileIO_Fopen("/hdda/SysLog.log", "a+");
  ASSERT_NE(f, nullptr);
  // Append mode puts the byte after the existing eight, wherever the stream was positioned.
  ASSERT_EQ(fwrite("+", 1, 1, f), 1u);
  ASSERT_EQ(fclose(f), 0);
  EXPECT_EQ(ReadFileBytes(root.Path("/hdda/SysLog.log")), "header!!+");
  EXPECT_EQ(FileIO_Fopen("/hdda/missing", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileIoTest, DeviceFaultsReachOpenFiles) {
  int fd = OpenNew("/hdda/a.h264");
  ASSERT_EQ(FileIO_Write(fd, "abc", 3), 3);
  // The error is set after the file was opened and written, so these checks show that an open
  // descriptor is affected too.
  Console("disk error disk0 io");
  EXPECT_EQ(FileIO_Write(fd, "abc", 3), -1);
  EXPECT_EQ(errno, EIO);
  char c;
  EXPECT_EQ(FileIO_Pread(fd, &c, 1, 0), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(FileIO_Fsync(fd), -1);
  EXPECT_EQ(FileIO_Open("/hdda/b.h264", O_WRONLY | O_CREAT, 0644), -1);
  struct statfs s {};
  EXPECT_EQ(Storage_Statfs("/hdda/", &s), -1);
  EXPECT_EQ(errno, EIO);
  Console("disk error disk0 nosys");
  EXPECT_EQ(Storage_Statfs("/hdda/", &s), -1);
  EXPECT_EQ(errno, ENOSYS);
  Console("disk error disk0 none");
  // The same descriptor works again once the error is lifted; no reopen is needed.
  EXPECT_EQ(FileIO_Write(fd, "abc", 3), 3);
  FileIO_Close(fd);
}

TEST_F(FileIoTest, ConsoleSetsAndClearsFaults) {
  EXPECT_EQ(Console("iofault after /hdda/ 10 EIO"), "fault 1\n");
  Console("iofault short * 4 3");
  Console("iofault fail /hddb/ fsync,open ENOSPC 1");
  std::string list = Console("iofault list");
  EXPECT_NE(list.find("id=1 prefix=/hdda/ ops=write err=EIO after=10 count=-1"), std::string::npos)
      << list;
  EXPECT_NE(list.find("prefix=* ops=write err=EIO short=4 count=3"), std::string::npos) << list;
  int fd = OpenNew("/hdda/x");
  // Two rules match this write, one allowing 10 bytes in total and one capping a write at 4. The
  // smaller limit decides, so 4 of the 100 bytes are written.
  EXPECT_EQ(FileIO_Write(fd, data.data(), 100), 4);
  FileIO_Close(fd);
  // /hddb/x was not created, so ENOSPC in place of ENOENT shows that the rule acts before the file
  // is looked up.
  EXPECT_EQ(FileIO_Open("/hddb/x", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOSPC);
  Console("iofault clear");
  EXPECT_EQ(Console("iofault list"), "");
  std::string out;
  EXPECT_EQ(Console_Execute("iofault after /hdda/ x", out), 0);
  EXPECT_EQ(Console_Execute("iofault fail /hdda/ bogus EIO", out), 0);
}

TEST_F(FileIoTest, ConcurrentWritersNeverOverfillTheDisk) {
  Console("disk capacity 0 1M");
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      std::string path = "/hdda/w" + std::to_string(t);
      int fd = FileIO_Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // A failed open leaves the refusal count below kThreads, so the check after the joins
      // catches it.
      if (fd < 0) return;
      std::string chunk(10000, 'c');
      for (;;) {
        // A short count does not end the loop; the writer goes on until a write is refused
        // outright, so the remaining room gets used.
        ssize_t w = FileIO_Write(fd, chunk.data(), chunk.size());
        if (w < 0) {
          if (errno == ENOSPC) refused++;
          break;
        }
      }
      FileIO_Close(fd);
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(refused.load(), kThreads);
  uint64_t used = 0;
  for (int t = 0; t < kThreads; t++) {
    uint64_t size = fs::file_size(root.Path("/hdda/w" + std::to_string(t)));
    // Space is taken in whole 4096-byte blocks: a file of 10000 bytes uses 12288.
    used += (size + 4095) / 4096 * 4096;
  }
  EXPECT_LE(used, 1024u * 1024u);
  EXPECT_GT(used, 1024u * 1024u - kThreads * 3 * 4096u);  // each file's last block may be partial
  struct statfs s {};
  ASSERT_EQ(Storage_Statfs("/hdda", &s), 0);
  EXPECT_EQ(s.f_bfree, (1024u * 1024u - used) / 4096);
}

TEST_F(FileIoTest, AFatStickHoldsNoFileOfFourGibibytes) {
  Console("usb insert back1 8G");
  std::string dev;
  // The kernel name is looked up because the console command does not fix it here; the appended
  // "1" names the first partition.
  for (const auto &d : Storage_ListDevices())
    if (d.usb && d.attached) dev = "/dev/" + d.kernel_name + "1";
  ASSERT_FALSE(dev.empty());
  ASSERT_EQ(Storage_Mount(dev.c_str(), "/usba/", "vfat", MS_NODEV, nullptr), 0);
  int fd = OpenNew("/usba/big.h264");
  const off_t last = (off_t)0xFFFFFFFFll;  // the first byte a FAT file cannot hold
  // The write starts at 4294967286, so nine bytes, up to offset 4294967294, fit below the limit
  // and the other eleven are dropped.
  EXPECT_EQ(FileIO_Pwrite(fd, data.data(), 20, last - 9), 9);
  EXPECT_EQ(FileIO_Pwrite(fd, data.data(), 1, last), -1);
  EXPECT_EQ(errno, EFBIG);
  // The same range as above, but the full variant reports a partial transfer as a failure and not
  // as 9.
  EXPECT_EQ(FileIO_PwriteFull(fd, data.data(), 20, last - 9), -1);
  EXPECT_EQ(errno, EFBIG);
  FileIO_Close(fd);
}
