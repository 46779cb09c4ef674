// Atomic settings-file writer: a reader sees the old file or the new one;
// a crash at any point keeps the old file whole; failures are reported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/atomic_file.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {
// Exercises the atomic writer on real files in a fresh temporary directory for each case. Most
// checks put an old file in place, write over it, then compare the bytes under the target name and
// look for leftover temporary files. Crashes are played out in a forked child, so the parent
// survives to inspect what is on the disk.
void WritePlain(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Runs fn in a child process; its exit status.
template <typename Fn>
int ExitStatusOfChild(Fn fn) {
  // Flushed before the fork, or the child would inherit unwritten output and could print it a
  // second time.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  // _exit skips the destructors and exit handlers inherited from the parent, so the child cannot
  // remove the parent's temporary directory.
  if (pid == 0) _exit(fn());
  int st = 0;
  waitpid(pid, &st, 0);
  // A child killed by a signal gives -1, which no real exit status (0 to 255) can match.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

size_t TempFilesBeside(const std::string &dir) {
  size_t n = 0;
  for (auto &e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().find(".tmp-") != std::string::npos) n++;
  }
  return n;
}
}  // namespace

TEST(AtomicFile, ReplacesTheWholeFileWithMode0600) {
  TempRoot root;
  std::string path = root.dir + "/x.conf";
  WritePlain(path, std::string(5000, 'o'));
  chmod(path.c_str(), 0644);
  // With an empty mask and an old file of mode 0644, the 0600 checked below can come only from the
  // writer. The new data is shorter than the old, so a leftover tail would show.
  mode_t old_mask = umask(0);
  std::string data(3000, 'n');
  EXPECT_EQ(File_WriteAtomic(path, data.data(), data.size()), 0);
  umask(old_mask);
  EXPECT_EQ(ReadFileBytes(path), data);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(TempFilesBeside(root.dir), 0u);
}

TEST(AtomicFile, CrashAtAnyStepKeepsTheOldFileWhole) {
  for (FileFault fault : {FILE_FAULT_CRASH_MID_WRITE, FILE_FAULT_CRASH_BEFORE_RENAME}) {
    TempRoot root;
    std::string path = root.dir + "/record.conf";
    std::string old_bytes(3132, 'A');
    WritePlain(path, old_bytes);
    std::string new_bytes(3132, 'B');
    // The fault is set only in the child's memory, so the parent's later write runs without it.
    int st = ExitStatusOfChild([&] {
      File_InjectFault(fault);
      return File_WriteAtomic(path, new_bytes.data(), new_bytes.size()) == 0 ? 0 : 1;
    });
    // This status shows that the fault fired; 0 or 1 would mean the write had returned.
    EXPECT_EQ(st, FILE_FAULT_EXIT_CODE) << fault;
    EXPECT_EQ(ReadFileBytes(path), old_bytes) << fault;
    // The next write after the restart succeeds despite the leftover file.
    EXPECT_EQ(File_WriteAtomic(path, new_bytes.data(), new_bytes.size()), 0);
    EXPECT_EQ(ReadFileBytes(path), new_bytes);
  }
}

TEST(AtomicFile, TemporaryFileIsInvisibleUntilCommitted) {
  TempRoot root;
  std::string path = root.dir + "/net.conf";
  WritePlain(path, "old");
  std::string tmp;
  ASSERT_EQ(File_WriteTemp(path, "new!", 4, 0600, &tmp), 0);
  EXPECT_EQ(ReadFileBytes(path), "old");
  EXPECT_EQ(ReadFileBytes(tmp), "new!");
  ASSERT_EQ(File_CommitTemp(tmp, path), 0);
  EXPECT_EQ(ReadFileBytes(path), "new!");
  EXPECT_FALSE(fs::exists(tmp));
}

TEST(AtomicFile, FailureIsReportedAndLeavesNothingBehind) {
  TempRoot root;
  // The directory does not exist.
  EXPECT_EQ(File_WriteAtomic(root.dir + "/missing/x.conf", "abc", 3), -1);
  // The target is a directory: the rename fails, the temporary file goes.
  fs::create_directories(root.dir + "/target.conf/inside");
  EXPECT_EQ(File_WriteAtomic(root.dir + "/target.conf", "abc", 3), -1);
  EXPECT_TRUE(fs::is_directory(root.dir + "/target.conf/inside"));
  EXPECT_EQ(TempFilesBeside(root.dir), 0u);
}

TEST(AtomicFile, BoundedReadStopsAtTheLimitAndReportsShortFiles) {
  TempRoot root;
  std::string path = root.dir + "/f";
  WritePlain(path, std::string(100, 'x'));
  char buf[200];
  // A file longer than the limit is no error: the count of 40 alone does not tell the caller that
  // 60 bytes were left unread.
  EXPECT_EQ(File_ReadBounded(path, buf, 40), 40);
  EXPECT_EQ(File_ReadBounded(path, buf, sizeof buf), 100);
  EXPECT_EQ(File_ReadBounded(root.dir + "/none", buf, sizeof buf), -1);
  EXPECT_EQ(File_ReadBounded(root.dir, buf, sizeof buf), -1);  // a directory
}
