// The run-time state record: allocated once, zero at start, compound fields
// copied whole and bounded.
#include <gtest/gtest.h>

#include <cstring>

#include "recorder/core/state_thread.h"

TEST(StateRecord, AllocatedOnceAndZeroAtStart) {
  bool fresh = gp_state_thread == nullptr;  // other tests of this process may have run first
  ASSERT_EQ(State_Allocate(), 1);
  StateThread *first = gp_state_thread;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(State_Allocate(), 1);
  EXPECT_EQ(gp_state_thread, first);  // a second call keeps the record
  // The zero checks below hold only for a record allocated by this test's first call; an older one
  // may already carry values.
  if (!fresh) return;
  EXPECT_EQ(first->state_main.MainState.load(), 0u);
  EXPECT_EQ(first->state_main.DevInfo.VideoInNum, 0);
  EXPECT_EQ(first->state_enc.RecordShmBase, nullptr);
  EXPECT_EQ(first->state_diskm.SubDbFile[7].load(), nullptr);
}

TEST(StateRecord, FilePathsAreCutToTheirBufferAndTerminated) {
  ASSERT_EQ(State_Allocate(), 1);
  std::string longpath(200, 'x');
  State_SetRecordFileNow(longpath.c_str());
  // Ten bytes more than the stored path can fill, so the cut measured below comes from the
  // record's buffer, not from the reader's size.
  char out[STATE_PATH_LEN + 10];
  State_GetRecordFileNow(out, sizeof out);
  EXPECT_EQ(strlen(out), size_t(STATE_PATH_LEN - 1));
  State_SetPlayFile("/hdda/2024/file.264");
  // Here the reader's size is the limit: eight bytes hold the seven characters "/hdda/2" and the
  // terminator.
  char small[8];
  State_GetPlayFile(small, sizeof small);
  EXPECT_STREQ(small, "/hdda/2");
  // An empty path must replace the long one completely, with none of its x's left readable.
  State_SetRecordFileNow("");
  State_GetRecordFileNow(out, sizeof out);
  EXPECT_STREQ(out, "");
}

TEST(StateRecord, DiskRecordsAreCopiedWholeAndIndexesChecked) {
  ASSERT_EQ(State_Allocate(), 1);
  DiskState d{};
  d.Status = DS_ENOUGH;
  d.TotalSize = 953869;
  // Six characters plus the terminator.
  memcpy(d.MountPath, "/hdda/", 7);
  ASSERT_EQ(State_WriteDisk(1, d), 1);
  DiskState back{};
  ASSERT_EQ(State_ReadDisk(1, &back), 1);
  EXPECT_EQ(memcmp(&back, &d, sizeof d), 0);
  EXPECT_EQ(State_DiskStatus(1), uint32_t(DS_ENOUGH));
  // STATE_DISKS is the first index past the end. Reads and writes out of range return 0, while a
  // status query has no error value and answers DS_NODISK.
  EXPECT_EQ(State_ReadDisk(STATE_DISKS, &back), 0);
  EXPECT_EQ(State_WriteDisk(-1, d), 0);
  EXPECT_EQ(State_DiskStatus(99), uint32_t(DS_NODISK));
}

TEST(StateRecord, BrokenDownTimeIsCopiedUnderItsLock) {
  ASSERT_EQ(State_Allocate(), 1);
  struct tm t{};
  // tm_year counts from 1900, so 124 is 2024.
  t.tm_year = 124;
  t.tm_hour = 23;
  t.tm_min = 59;
  State_SetCurTm(t);
  struct tm back{};
  State_GetCurTm(&back);
  EXPECT_EQ(back.tm_year, 124);
  EXPECT_EQ(back.tm_min, 59);
}
