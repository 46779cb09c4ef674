// Rules of the configuration pages that need no window: a page's own fields
// laid over a fresh section, fixed-width texts, the MAC groups, which users
// count when a name is added, how a page names a refused field, and the
// refusal lines in the page's words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/page_rules.h"
#include "platform/language/text_ids.h"
#include "platform/language/text_lists.h"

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

// A page's names: a row by its whole name, by its last part (the reaction
// fields every alarm page shares), by its first part (the rights); a page's
// own entry before the ones it goes on to; none for a field it does not show.
TEST(PageLabels, ARowIsFoundByItsWholeNameItsLastPartOrItsFirstPart) {
  static constexpr FieldLabel shared[] = {{"ContinueTime", 10}, {"Beep", 11}};
  static constexpr PageLabels also = {shared, 2};
  static constexpr FieldLabel own[] = {{"GateWay", 1}, {"Beep", 2}, {"LocalAccess", 0, "权限"}, {"Harddisk.Email", 3}};
  static constexpr PageLabels page = {own, 4, &also};
  const struct {
    const char *row;
    int label;  // -1: none
  } cases[] = {
      {"GateWay", 1},          {"Harddisk.ContinueTime", 10}, {"Cover.Beep", 2},  {"Harddisk.Email", 3},
      {"Cover.Email", -1},     {"LocalAccess.Search", 0},     {"RemoteAccess.Log", -1},
      {"IpAddr", -1},          {nullptr, -1},
  };
  for (const auto &c : cases) {
    const FieldLabel *f = PageLabels_Find(&page, c.row);
    if (c.label < 0) {
      EXPECT_EQ(f, nullptr) << (c.row ? c.row : "(null)");
    } else {
      ASSERT_NE(f, nullptr) << c.row;
      EXPECT_EQ(f->label, c.label) << c.row;
    }
  }
  EXPECT_EQ(PageLabels_Find(nullptr, "GateWay"), nullptr);
}

TEST(PageLabels, ALabelReadsWithoutItsColonAndTheBlanksThatSpaceOutChineseCharacters) {
  const struct {
    const char *label, *words;
  } cases[] = {
      {"亮    度:", "亮度"},      {"Brightness:", "Brightness"}, {"Frame rate", "Frame rate"},
      {"网关地址", "网关地址"},  {"色 度：", "色度"},           {"NTPServer地址 ", "NTPServer地址"},
      {"PTZ 控制", "PTZ 控制"}, {"\xC1\xC1    \xB6\xC8\xA3\xBA", "\xC1\xC1\xB6\xC8"}, {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(Label_Words(c.label), c.words) << c.label;
}

// The lines of a refused save name each field as the page's namer gives it,
// the settings table's name where it gives none.
TEST(RefusalLines, EachFieldIsNamedInThePagesWordsAndByTheTableWithoutThem) {
  NET_SETUP held{};
  held.IpAddr = 0xDC00A8C0;   // 192.168.0.220
  held.NetMask = 0x00FFFFFF;  // 255.255.255.0
  held.GateWay = 0x0100A8C0;  // 192.168.0.1
  held.ViewPort = 40001;
  held.BackupPort = 40002;
  held.SysPort = 40003;
  NET_SETUP sent = held;
  sent.GateWay = 0x0909090A;  // 10.9.9.9, outside the subnet
  const FieldNamer named = [](const SettingFault &f) {
    return std::string(f.row->name) == "GateWay" ? std::string("网关地址") : std::string();
  };
  const auto *h = reinterpret_cast<const uint8_t *>(&held), *t = reinterpret_cast<const uint8_t *>(&sent);
  const std::vector<std::string> zh = Save_RefusalLines(SETUP_ID_NET, h, t, sizeof held, 0, SettingBoard{}, named);
  ASSERT_EQ(zh.size(), 1u);
  EXPECT_EQ(zh[0], std::string("网关地址: ") + kChineseTexts[kTextBadGateway]);
  const std::vector<std::string> plain = Save_RefusalLines(SETUP_ID_NET, h, t, sizeof held, 1, SettingBoard{});
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], "GateWay: Invalid gateway");
}

}  // namespace
