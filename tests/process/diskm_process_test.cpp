// The disk manager inside the running recorder: at start-up it mounts the
// board's disks, rebuilds the search databases from the record files found
// there, and, when the disks are short of space with overwriting on,
// deletes the oldest recordings and logs each deletion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/eventlog.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace fs = std::filesystem;

namespace {


class DiskmOnRoot : public VigilOnTempRoot {
 protected:
  // Disk sizes, then two record files of an hour each on disk 0, written
  // while the recorder is not running.
  void PrepareDisks(int disk_mb, std::vector<std::string> *names) {
    fs::create_directories(root.dir + "/board");
    std::ofstream(root.dir + "/board/board.conf")
        << "disk0_size_mb=" << disk_mb << "\ndisk1_size_mb=" << disk_mb << "\n";
    ASSERT_EQ(Storage_Init(), 1);
    ASSERT_EQ(Storage_Mount("/dev/sda1", "/hdda/", "ext3", MS_NODEV, nullptr), 0)
        << strerror(errno);
    time_t t = 1710511200;  // a Friday afternoon in March 2024
    for (int i = 0; i < 2; i++, t += 3600) {
      struct tm tmv {};
      localtime_r(&t, &tmv);
      char name[64];
      std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d_ps.h264", tmv.tm_year + 1900,
                    tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
      names->push_back(name);
      std::vector<uint8_t> data(8192, 0);
      uint32_t s = (uint32_t)t, e = (uint32_t)t + 3599;
      data[444] = 1;  // channel 1 manual in minute 0
      std::memcpy(data.data() + 1404, &s, 4);
      std::memcpy(data.data() + 1408, &e, 4);
      std::string path = std::string("/hdda/") + name;
      int fd = FileIO_Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(FileIO_WriteFull(fd, data.data(), data.size()), 0);
      FileIO_Close(fd);
    }
    ASSERT_EQ(Storage_Umount("/hdda/"), 0) << strerror(errno);
  }
  void StartAndWait(const std::string &text) {
    ASSERT_TRUE(vigil.Start("vigil", {"--root", root.dir}, root.dir + "/vigil.out"));
    ASSERT_TRUE(vigil.WaitOutput(text, kStartLimitMs)) << vigil.Output();
  }
  std::string Dump() {
    ChildProcess dump;
    std::string out = root.dir + "/dbdump.out";
    EXPECT_TRUE(dump.Start("dbdump", {root.Path("/hdda/main_search.db")}, out));
    EXPECT_TRUE(dump.Wait(kWaitContentMs));
    return dump.Output();
  }

};

TEST_F(DiskmOnRoot, LargeDisksGetDatabasesRebuiltFromTheirRecordFiles) {
  std::vector<std::string> names;
  PrepareDisks(8192, &names);
  StartAndWait("main DB in /hdda");
  ASSERT_TRUE(vigil.WaitOutput("Main init OK", kStartLimitMs)) << vigil.Output();
  std::string text = Dump();
  for (const auto &n : names) EXPECT_NE(text.find("/hdda/" + n), std::string::npos) << text;
  // (the recorder may have entered its own new recording beside them)
  vigil.Signal(SIGTERM);
  ASSERT_TRUE(vigil.Wait(kWaitContentMs));
  EXPECT_NE(vigil.Output().find("in the end ,pthread_diskm() thread exit!!!"), std::string::npos)
      << vigil.Output();
}

TEST_F(DiskmOnRoot, SmallDisksWithOverwriteLoseTheirOldestRecordings) {
  std::vector<std::string> names;
  PrepareDisks(2048, &names);
  StartAndWait("DELETE: /hdda/" + names[1]);
  for (const auto &n : names) EXPECT_FALSE(fs::exists(root.Path("/hdda/" + n))) << n;
  // The deletion items follow the console lines; the recorder may already
  // be recording a new file, which the database then holds.
  auto deletions = [] {
    int n = 0;
    for (const auto &l : Event_ReadLines("log"))
      if (l.find("system type=52") != std::string::npos) n++;
    return n;
  };
  EXPECT_TRUE(WaitFor([&] { return deletions() == 2; }, kWaitContentMs)) << deletions();
  std::string dump = Dump();
  for (const auto &n : names) EXPECT_EQ(dump.find(n), std::string::npos) << dump;
}

}  // namespace
