// Pinned layouts of the records that cross threads, processes and the wire:
// the mailbox message, the device description and the disk record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "common/devinfo.h"
#include "common/diskstate.h"
#include "common/pthread_signal.h"

namespace {
struct FieldPin {
  const char *name;
  size_t offset;
  size_t expected;
};

#define PIN(rec, field, at) FieldPin{#rec "." #field, offsetof(rec, field), at}

const FieldPin kPins[] = {
    PIN(PTHREAD_SIGNAL, start_id, 0),     PIN(PTHREAD_SIGNAL, m_signal, 4),
    PIN(PTHREAD_SIGNAL, m_value, 8),      PIN(PTHREAD_SIGNAL, m_source, 12),
    PIN(DevInfo, ResolutionType, 0),      PIN(DevInfo, RecordFrameTotal, 4),
    PIN(DevInfo, NetFrameTotal, 6),       PIN(DevInfo, VideoInNum, 8),
    PIN(DevInfo, AudioInNum, 9),          PIN(DevInfo, SensorInNum, 10),
    PIN(DevInfo, SensorOutNum, 11),       PIN(DevInfo, UsbNum, 12),
    PIN(DevInfo, HddNum, 13),             PIN(DevInfo, SpotNum, 14),
    PIN(DevInfo, DevType, 15),            PIN(DevInfo, DevModel, 16),
    PIN(DevInfo, PcbVersion, 24),         PIN(DevInfo, LanguageBits, 28),
    PIN(DiskState, Type, 0),              PIN(DiskState, Status, 4),
    PIN(DiskState, TotalSize, 8),         PIN(DiskState, UsedSize, 12),
    PIN(DiskState, Temperature, 16),      PIN(DiskState, Description, 20),
    PIN(DiskState, MountPath, 148),       PIN(DiskState, DevicePath, 276),
};
#undef PIN
}  // namespace

TEST(SharedRecords, SizesArePinned) {
  EXPECT_EQ(sizeof(PTHREAD_SIGNAL), 16u);
  EXPECT_EQ(sizeof(DevInfo), 32u);
  EXPECT_EQ(sizeof(DiskState), 288u);
}

TEST(SharedRecords, FieldOffsetsArePinned) {
  for (const FieldPin &p : kPins) EXPECT_EQ(p.offset, p.expected) << p.name;
}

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
