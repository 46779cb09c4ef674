// Configuration record layout: the section table tiles the record in setup
// id order, and ids without a file get no section.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "common/dvrsetup.h"

// Compares kSetupSection with file names, offsets and sizes written out by hand, then checks that
// Setup_SectionPtr turns an id into the matching address inside a DVRSETUP. A changed section size
// moves the offsets behind it and fails here.
TEST(ConfigurationLayout, SectionTableTilesTheRecordInSetupIdOrder) {
  struct Want {
    const char *file;
    uint32_t offset, size;
  };
  const Want want[SETUP_SECTION_COUNT] = {
      {"/home/param/record.conf", 0, 3132},    {"/home/param/camera.conf", 3132, 680},
      {"/home/param/event.conf", 3812, 2292},  {"/home/param/vga.conf", 6104, 12},
      {"/home/param/net.conf", 6116, 436},     {"/home/param/system.conf", 6552, 76},
      {"/home/param/user.conf", 6628, 720},
  };
  uint32_t next = 0;
  for (int id = 0; id < SETUP_SECTION_COUNT; id++) {
    EXPECT_EQ(std::string(kSetupSection[id].file), want[id].file) << id;
    EXPECT_EQ(kSetupSection[id].offset, want[id].offset) << id;
    EXPECT_EQ(kSetupSection[id].size, want[id].size) << id;
    // next sums the sizes so far, so a gap or an overlap fails: after ids 0 and 1 it is 3132 + 680
    // = 3812, where id 2 must start.
    EXPECT_EQ(kSetupSection[id].offset, next) << id;
    next += kSetupSection[id].size;
    EXPECT_LE(kSetupSection[id].size, SETUP_SECTION_MAX);
  }
  // The last section ends at 6628 + 720 = 7348, which must be the whole struct with no padding
  // behind it.
  EXPECT_EQ(next, sizeof(DVRSETUP));
  EXPECT_EQ(SETUP_ID_USER, 6);
  EXPECT_EQ(ALL_PARAM_CMD, 8);
}

TEST(ConfigurationLayout, SectionPointerRefusesIdsWithoutFile) {
  DVRSETUP s{};
  EXPECT_EQ(Setup_SectionPtr(&s, SETUP_ID_NET), reinterpret_cast<uint8_t *>(&s) + 6116);
  EXPECT_EQ(Setup_SectionPtr(&s, SETUP_ID_TIME), nullptr);
  EXPECT_EQ(Setup_SectionPtr(&s, -1), nullptr);
  EXPECT_EQ(Setup_SectionPtr(nullptr, 0), nullptr);
}
