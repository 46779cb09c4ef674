// Shared set-up of the database and disk-manager tests: a fresh data root
// with the board's two simulated disks attached and mounted, the run-time
// state record, and helpers that make record files and times.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/record_db.h"
#include "platform/eventlog.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "platform/storage.h"
#include "recorder/core/state_thread.h"
#include <fstream>

#include "recorder/media/database.h"
#include "recorder/media/pthread_diskm.h"
#include "tests/support/test_support.h"

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    // Small disks: below the 5 GiB low-space mark, so deletion is reachable.
    std::ofstream(root.Path("/board/board.conf")) << "disk0_size_mb=2048\ndisk1_size_mb=2048\n";
    ASSERT_EQ(State_Allocate(), 1);
    DevInfo &d = gp_state_thread->state_main.DevInfo;
    d.HddNum = 2;
    d.UsbNum = 2;
    d.VideoInNum = 16;
    State_SetRecordFileNow("");
    DB_SetFileWithoutBlock("");
    State_SetPlayFile("");
    gp_state_thread->state_main.MainState.store(8);  // live view
    for (auto &f : gp_state_thread->state_diskm.UnformatFlag) f.store(0);
    ASSERT_EQ(Storage_Init(), 1);
    ASSERT_EQ(Diskm_CheckDiskAttached(), 1);
  }
  void TearDown() override {
    DB_CloseAll();
    FileIO_ClearFaults();
  }

  // Local time of a date and time.
  static time_t At(int y, int mo, int d, int h, int mi, int s) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return mktime(&t);
  }
  // Record-file name of a start time.
  static std::string Name(time_t t) {
    struct tm tmv {};
    localtime_r(&t, &tmv);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d_ps.h264", tmv.tm_year + 1900,
                  tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
  }
  static std::string PathOn(int disk, time_t t) {
    return std::string("/hdd") + char('a' + disk) + "/" + Name(t);
  }
  // A record file with a header (start, end, one record type for the
  // channels in mask during minute 0) and `bytes` bytes in all.
  static void MakeRecordFile(const std::string &path, time_t start, time_t end, uint8_t type,
                             uint32_t mask, size_t bytes = 4096) {
    std::vector<uint8_t> data(bytes < 1428 ? 1428 : bytes, 0);
    uint32_t s = (uint32_t)start, e = (uint32_t)end, type_word = 34;
    std::memcpy(data.data(), &type_word, 4);
    for (int c = 0; c < 16; c++)
      if (mask & (1u << c)) data[444 + (size_t)c * 60] = type;
    std::memcpy(data.data() + 1404, &s, 4);
    std::memcpy(data.data() + 1408, &e, 4);
    int fd = FileIO_Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(FileIO_WriteFull(fd, data.data(), data.size()), 0);
    FileIO_Close(fd);
  }
  // Enters a file through the writer's call; returns its result.
  static int Enter(const std::string &path, time_t start, time_t end, uint32_t manual,
                   uint32_t motion = 0) {
    MinuteItem e{};
    std::snprintf(e.FileName, sizeof e.FileName, "%s", path.c_str());
    e.StartTime = (uint32_t)start;
    e.EndTime = (uint32_t)end;
    e.ManualMask = manual;
    e.MotionMask = motion;
    return DB_AddFile(start, &e);
  }
  // Entries of a database in start order (names), -1 entry count on damage.
  static std::vector<std::string> Names(FILE *db) {
    std::vector<std::string> out;
    auto fn = [](void *ctx, const MinuteItem &e, const DB_Datetime &, uint32_t) {
      static_cast<std::vector<std::string> *>(ctx)->push_back(e.FileName);
      return 1;
    };
    if (DB_VisitAll(db, fn, &out) < 0) out.push_back("<damaged>");
    return out;
  }
  static FILE *MainDb() { return gp_state_thread->state_diskm.MainDbFile.load(); }
  static FILE *SubDb(int i) { return gp_state_thread->state_diskm.SubDbFile[i].load(); }

  TempRoot root;
};
