// Records that cross threads and processes: the mailbox message's bytes on
// the wire and the thread and notice numbers both programs use.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "common/devinfo.h"
#include "common/diskstate.h"
#include "common/pthread_signal.h"

// The struct is compared as raw bytes, so a changed field order, width or padding fails here. The
// four bytes of m_value all differ, which makes byte order visible: 0x01020304 must lie as 4, 3,
// 2, 1.
TEST(SharedRecords, MailboxMessageBytesAreLittleEndianInOrder) {
  PTHREAD_SIGNAL s{};
  s.start_id = 2;
  s.m_signal = DISKM_FORMAT_USB;
  s.m_value = 0x01020304;
  s.m_source = KEY_SOURCE_PANEL;
  unsigned char b[16];
  memcpy(b, &s, sizeof b);
  const unsigned char want[16] = {2, 0, 0, 0, 30, 0, 0, 0, 4, 3, 2, 1, 2, 0, 0, 0};
  EXPECT_EQ(memcmp(b, want, sizeof b), 0);
}

// Each number is pinned to a literal, so inserting an enumerator in the middle, which shifts those
// after it, fails here. A new value has to leave the listed ones where they are.
TEST(SharedRecords, ThreadNumbersAndNoticesKeepTheirValues) {
  struct {
    int got, want;
  } const rows[] = {
      {PTHREAD_MAIN, 0},       {PTHREAD_MANAGER, 1},    {PTHREAD_INPUT, 2},
      {PTHREAD_SETUP, 3},      {PTHREAD_DEC, 6},        {PTHREAD_ENC, 7},
      {PTHREAD_DISKM, 8},      {PTHREAD_RECORD, 13},    {PTHREAD_LOGFILE, 14},
      {PTHREAD_QUEUE, 15},     {PTHREAD_MOBILEMSG, 16}, {PTHREAD_NOACTION, 17},
      {PTHREAD_INTERCOMDEC, 18}, {PTHREAD_NUM, 19},     {LIVE_DISK_UPDATE, 11},
      {DISKM_CHECK_SPACE, 29}, {DISKM_FORMAT_USB, 30},  {DISKM_UMOUNT_USB, 31},
      {DEC_PLAY_END, 33},
  };
  for (const auto &r : rows) EXPECT_EQ(r.got, r.want);
}
