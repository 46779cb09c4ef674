// Rules of the configuration pages that need no window: a page's own fields
// laid over a fresh section, fixed-width texts, the MAC groups, and which
// users count when a name is added.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/page_rules.h"

namespace {

TEST(SectionOverlay, OnlyThePagesSpansReplaceTheFreshBytes) {
  EVENT_SETUP page{}, fresh{};
  std::memset(&page, 0x11, sizeof page);
  std::memset(&fresh, 0x22, sizeof fresh);
  // Outputs to sensor type, then the switching to mail, of inputs 1-16.
  constexpr FieldSpan spans[] = {{0, 40, 16, 16, 13}, {0, 40, 16, 30, 7}};
  Section_Overlay(&page, &fresh, sizeof fresh, spans, 2);
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&fresh);
  for (size_t i = 0; i < sizeof fresh; i++) {
    const size_t in = i % 40;
    const bool own = i < 16 * 40 && ((in >= 16 && in <= 28) || (in >= 30 && in <= 36));
    ASSERT_EQ(b[i], own ? 0x11 : 0x22) << i;
  }
}

TEST(SectionOverlay, SpansPastTheSectionAreCutAtItsEnd) {
  uint8_t page[10], fresh[10];
  std::memset(page, 1, sizeof page);
  std::memset(fresh, 2, sizeof fresh);
  constexpr FieldSpan spans[] = {{6, 3, 5, 0, 2}};  // 6-7, 9-10, 12-13 ...
  Section_Overlay(page, fresh, sizeof fresh, spans, 1);
  const uint8_t want[10] = {2, 2, 2, 2, 2, 2, 1, 1, 2, 1};
  EXPECT_EQ(std::memcmp(fresh, want, sizeof want), 0);
}

TEST(FieldText, AFullFieldHasNoTerminatorAndALongTextIsCut) {
  char f[8];
  Field_Put(f, sizeof f, "abcdefghij");
  EXPECT_EQ(std::string(f, 8), "abcdefgh");
  EXPECT_EQ(Field_Text(f, sizeof f), "abcdefgh");
  Field_Put(f, sizeof f, "ab");
  EXPECT_EQ(std::string(f, 8), std::string("ab\0\0\0\0\0\0", 8));
  EXPECT_EQ(Field_Text(f, sizeof f), "ab");
}

TEST(MacGroups, SplitAndJoinRoundTrip) {
  std::string g[kMacGroups];
  Mac_Split("aa:bb:cc:dd:ee:ff", g);
  EXPECT_EQ(g[0], "aa");
  EXPECT_EQ(g[5], "ff");
  EXPECT_EQ(Mac_Join(g), "aa:bb:cc:dd:ee:ff");
}

TEST(MacGroups, ATextWithoutColonsGoesToTheSixthGroupAndTheOthersStay) {
  std::string g[kMacGroups] = {"1", "2", "3", "4", "5", "6"};
  Mac_Split("abcdef", g);
  EXPECT_EQ(g[0], "1");
  EXPECT_EQ(g[4], "5");
  EXPECT_EQ(g[5], "abcdef");
}

TEST(Users, ANameLeftInAFreeSlotIsFreeAndLetterCaseDoesNotMatter) {
  USER_RECORD u[SETUP_USER_COUNT]{};
  u[0].ValidUser = 1;
  std::memcpy(u[0].UserName, "admin", 5);
  std::memcpy(u[3].UserName, "guard", 5);  // deleted by another client: not in use
  EXPECT_EQ(Users_FindName(u, "ADMIN"), 0);
  EXPECT_EQ(Users_FindName(u, "guard"), -1);
  u[3].ValidUser = 1;
  EXPECT_EQ(Users_FindName(u, "Guard"), 3);
  EXPECT_EQ(Users_FindName(u, "guard2"), -1);
}

TEST(Users, AddedUsersTakeSlotsFromFourteenDownAndNeverSlotZero) {
  USER_RECORD u[SETUP_USER_COUNT]{};
  EXPECT_EQ(Users_FreeSlot(u), 14);
  for (int k = 1; k < SETUP_USER_COUNT; k++) u[k].ValidUser = 1;
  EXPECT_EQ(Users_FreeSlot(u), -1);  // slot 0 free, yet never given out
  u[7].ValidUser = 0;
  EXPECT_EQ(Users_FreeSlot(u), 7);
}

}  // namespace
