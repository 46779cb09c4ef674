// Rules of the menus that need no screen: the edit box's key rules per edit
// type, the date and time checks, the screen rows by standard, the value
// edit and keypad position of the small entry points, the shared hit tests
// and the pinyin composition's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/language.h"
#include "platform/menu_item.h"
#include "platform/pinyin.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/judge_time.h"
#include "recorder/menus/osd_layout.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_editbox.h"
#include "recorder/osd/osd_entry.h"
#include "recorder/osd/osd_pages.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"

namespace {

// Types keys into a text of a type; "\x14" is delete.
struct Edit {
  // Both members live on between calls, so a test can type, move the caret by hand and type again.
  // The buffer starts zeroed, which makes it an empty string.
  char text[MENU_TEXT_SIZE] = {};
  int caret = 0;
  // Each character goes in as its own key press. The zero second byte marks a one-byte key; the
  // template types are called with max_len 0 because their pattern fixes the length.
  void Type(int type, int max_len, const std::string &keys) {
    for (char c : keys) {
      const char key[2] = {c, 0};
      OSD_EditApplyKey(text, &caret, type, max_len, key);
    }
  }
  // Passes a two-byte character as one key. The key array has no terminator, so gb must supply
  // both bytes.
  void TypeGb(int type, int max_len, const char *gb) {
    const char key[2] = {gb[0], gb[1]};
    OSD_EditApplyKey(text, &caret, type, max_len, key);
  }
};

// A separator appears as soon as its group is full, not when the next digit comes: "23" then "59"
// already gives "23:59:" with the caret at 6. Filling the last position sends the caret back to 0,
// as after the 12 digits of the 17-character MAC.
TEST(EditRules, TemplateTypesPlaceTheirSeparatorsAndWrap) {
  const struct {
    int type;
    const char *keys, *text;
    int caret;
  } cases[] = {
      {EDIT_TYPE_MAC, "123", "12:3", 4},
      {EDIT_TYPE_MAC, "00112233aaBB", "00:11:22:33:aa:BB", 0},
      {EDIT_TYPE_MAC, "0g1", "01:", 3},                   // g is no hex digit
      {EDIT_TYPE_IP, "19216", "192.16", 6},
      {EDIT_TYPE_IP, "1a9", "19", 2},                      // letters ignored
      {EDIT_TYPE_DATE_YMD, "20090615", "2009/06/15", 0},   // the caret wraps after the tenth character
      {EDIT_TYPE_DATE_DMY, "150620", "15/06/20", 8},
      {EDIT_TYPE_TIME, "2359", "23:59:", 6},
  };
  for (const auto &c : cases) {
    Edit e;
    e.Type(c.type, 0, c.keys);
    EXPECT_STREQ(e.text, c.text) << "type " << c.type << " keys " << c.keys;
    EXPECT_EQ(e.caret, c.caret) << "type " << c.type << " keys " << c.keys;
  }
}

// Caret 0 has two meanings for delete. After a wrap the MAC text is full, so the last of its 17
// characters goes and the caret lands on index 15. The IP text is copied in, not typed, so no wrap
// took place and the first byte is cleared.
TEST(EditRules, TemplateDeleteStartsAtTheLastPositionAfterAWrapAndClearsAtCaretZero) {
  Edit mac;
  mac.Type(EDIT_TYPE_MAC, 0, "00112233aabb");
  ASSERT_EQ(mac.caret, 0);
  mac.Type(EDIT_TYPE_MAC, 0, "\x14");
  EXPECT_STREQ(mac.text, "00:11:22:33:aa:b") << "the delete starts at index 16";
  EXPECT_EQ(mac.caret, 15);
  Edit ip;
  std::strcpy(ip.text, "10.0.0.1");
  ip.Type(EDIT_TYPE_IP, 0, "\x14");
  EXPECT_EQ(ip.text[0], 0) << "delete at caret 0 clears the first byte";
  EXPECT_EQ(ip.caret, 0);
}

// In free text the caret rests on the last character typed, not behind it: seven letters leave it
// at 6, and the next key is still appended. Lengths count bytes, so a GB2312 character takes two
// of the eight.
TEST(EditRules, FreeTextKeepsMaxLenWholeCharactersAndReplacesUnderTheCaret) {
  const char kZhuang[] = "\xD7\xB0";  // a GB2312 character
  Edit e;
  e.TypeGb(EDIT_TYPE_TEXT, 8, kZhuang);
  EXPECT_EQ(e.caret, 1) << "the caret on the character's second byte";
  // One delete takes both bytes of the character; removing a single byte would leave half a
  // character in the text.
  e.Type(EDIT_TYPE_TEXT, 8, "\x14");
  EXPECT_STREQ(e.text, "");
  EXPECT_EQ(e.caret, 0);
  e.Type(EDIT_TYPE_TEXT, 8, "abcdefg");
  EXPECT_EQ(e.caret, 6);
  // Seven bytes plus two would be nine, over the limit of eight, so the key is dropped whole. The
  // one-byte "h" after it still fits.
  e.TypeGb(EDIT_TYPE_TEXT, 8, kZhuang);
  EXPECT_STREQ(e.text, "abcdefg") << "a two-byte key never makes the text longer than max_len";
  e.Type(EDIT_TYPE_TEXT, 8, "h");
  EXPECT_STREQ(e.text, "abcdefgh");
  e.Type(EDIT_TYPE_TEXT, 8, "i");
  EXPECT_STREQ(e.text, "abcdefgh") << "full: nothing more is appended";
  e.caret = 2;
  e.Type(EDIT_TYPE_TEXT, 8, "X");
  EXPECT_STREQ(e.text, "abXdefgh") << "a one-byte key replaces the character under the caret";
  EXPECT_EQ(e.caret, 3);
  e.caret = 1;
  e.TypeGb(EDIT_TYPE_TEXT, 8, kZhuang);
  EXPECT_STREQ(e.text, "abXdefgh") << "a two-byte key over a one-byte character of a full text is ignored";
  e.caret = 7;
  e.Type(EDIT_TYPE_TEXT, 8, "\x14\x14");
  EXPECT_STREQ(e.text, "abXdef");
  e.caret = 2;
  // Two deletes have left six bytes. Replacing the one-byte X with a two-byte character makes
  // seven, which fits, and the caret moves behind it to 4.
  e.TypeGb(EDIT_TYPE_TEXT, 8, kZhuang);
  EXPECT_EQ(std::string(e.text), std::string("ab") + kZhuang + "def");
  EXPECT_EQ(e.caret, 4);
}

// Refused characters are skipped without ending the input: "!" and "-" vanish, and "8" is the
// eighth character kept, so "Z9" is lost. Unlike in free text, the caret stands behind the last
// character.
TEST(EditRules, PasswordTakesLettersAndDigitsUpToItsLength) {
  Edit e;
  e.Type(EDIT_TYPE_PASSWORD, 8, "ab!3-45678Z9");
  EXPECT_STREQ(e.text, "ab345678");
  EXPECT_EQ(e.caret, 8);
  e.Type(EDIT_TYPE_PASSWORD, 8, "\x14");
  EXPECT_STREQ(e.text, "ab34567");
  Edit long_field;
  long_field.Type(EDIT_TYPE_PASSWORD, 20, "123456789012");
  EXPECT_EQ(std::strlen(long_field.text), 10u) << "at most 10 characters whatever max_len says";
}

// The result names the first field refused: 1 the year (also a null or over-long text), 2 the
// month, 3 the day. Thus 1900/02/29 gives 1, not 3. Format 0 is year first, 1 day first, 2 and 3
// month first. A dash passes as separator, but "2009/5/6" without leading zeros is refused.
TEST(JudgeTime, DatesAndTimesOfTheTable) {
  const struct {
    const char *text;
    int format, result;
  } dates[] = {
      // Years outside those the board clock keeps (2000-2037) are refused.
      {"2008/02/29", 0, 0}, {"1900/02/29", 0, 1}, {"1999/12/31", 0, 1}, {"2000/02/29", 0, 0}, {"2037/12/31", 0, 0},
      {"2038/01/01", 0, 1}, {"1899/12/31", 0, 1}, {"2009/13/01", 0, 2}, {"2009/00/10", 0, 2}, {"2009/02/29", 0, 3},
      {"2009/04/31", 0, 3}, {"31/12/2009", 1, 0}, {"12/31/2009", 2, 0}, {"12/31/2009", 3, 0},
      {"2009-05-06", 0, 0}, {"2009/05/xx", 0, 3}, {"2009/5/6", 0, 3},   {nullptr, 0, 1},
  };
  for (const auto &d : dates) EXPECT_EQ(JudgeDate(d.text, d.format), d.result) << (d.text ? d.text : "null");
  const std::string too_long(100, '1');
  EXPECT_EQ(JudgeDate(too_long.c_str(), 0), 1);
  // An accepted date is stored in this shared record, and the table above has already written to
  // it, so it is zeroed first. The hour is set to show that only the date fields change. Years
  // count from 1900 and months from 0, hence 108 for 2008 and 0 for January.
  UserSetTime = tm{};
  UserSetTime.tm_hour = 7;
  ASSERT_EQ(JudgeDate("2008/01/31", 0), 0);
  EXPECT_EQ(UserSetTime.tm_mon, 0);
  EXPECT_EQ(UserSetTime.tm_mday, 31);
  EXPECT_EQ(UserSetTime.tm_hour, 7) << "a date leaves the time alone";
  ASSERT_NE(JudgeDate("2009/02/30", 0), 0);
  EXPECT_EQ(UserSetTime.tm_year, 108) << "a refused date keeps the former one";
  ASSERT_EQ(JudgeDate("31/12/2009", 1), 0);
  EXPECT_EQ(UserSetTime.tm_year, 109);
  EXPECT_EQ(UserSetTime.tm_mon, 11);
  // Here 1 stands for the hour or a null text, 2 for the minute and 3 for the second. Letters are
  // not refused: "ab:cd:ef" gives 0.
  const struct {
    const char *text;
    int result;
  } times[] = {{"23:59:59", 0}, {"24:00:00", 1}, {"12:60:00", 2}, {"12:00:60", 3}, {"-1:00:00", 1},
               {"ab:cd:ef", 0}, {nullptr, 1}};
  for (const auto &t : times) EXPECT_EQ(JudgeTime(t.text), t.result) << (t.text ? t.text : "null");
  EXPECT_EQ(JudgeTime(too_long.c_str()), 1);
  tm file{};
  // An odd value that must survive, proving that the call fills in the date and time fields and
  // leaves the rest of the record alone.
  file.tm_isdst = 5;
  EXPECT_EQ(getTimeFromFilename("/hdda/20090102_030405_1.264", &file), 0);
  EXPECT_EQ(file.tm_year, 109);
  EXPECT_EQ(file.tm_mon, 0);
  EXPECT_EQ(file.tm_mday, 2);
  EXPECT_EQ(file.tm_hour, 3);
  EXPECT_EQ(file.tm_min, 4);
  EXPECT_EQ(file.tm_sec, 5);
  EXPECT_EQ(file.tm_isdst, 5);
  // The result is 0 here too, so a caller cannot tell from it whether the record was filled.
  EXPECT_EQ(getTimeFromFilename(too_long.c_str(), &file), 0);
  EXPECT_EQ(file.tm_year, 109) << "an over-long path leaves the record";
}

TEST(ScreenRows, PalAndNtsc) {
  // The layout is chosen by VideoType in the state record, which must exist before the loop writes
  // to it.
  ASSERT_EQ(State_Allocate(), 1);
  const struct {
    uint32_t standard;
    int top, mid;
  } cases[] = {{1, 60, 240}, {0, 11, 192}, {7, 11, 192}};
  // Only standard 1 gives rows 60 and 240; 0 and the out-of-list 7 both fall to 11 and 192.
  for (const auto &c : cases) {
    gp_state_thread->state_main.VideoType = c.standard;
    EXPECT_EQ(OSD_InitLayout(), 1);
    EXPECT_EQ(osdTopRow, c.top) << c.standard;
    EXPECT_EQ(osdMidRow, c.mid) << c.standard;
  }
  gp_state_thread->state_main.VideoType = 1;
}

TEST(SmallEntries, ValueEditAndKeypadPositions) {
  MENU_ITEM item{};
  std::strcpy(item.menu_value, "123");
  const char four_five[2] = {'4', '5'};
  // Both key bytes are non-zero, so two characters are added: 3 + 2 = 5. An overflow empties the
  // whole value instead of cutting it. Delete on the empty value still returns 0, while an
  // unusable key returns -1.
  EXPECT_EQ(OSD_EditItemValue(&item, four_five, 4), 0);
  EXPECT_STREQ(item.menu_value, "") << "five characters exceed four: cleared";
  const char del[2] = {20, 0}, ignored[2] = {5, 0};
  EXPECT_EQ(OSD_EditItemValue(&item, del, 4), 0);
  EXPECT_STREQ(item.menu_value, "");
  std::strcpy(item.menu_value, "25");
  EXPECT_EQ(OSD_EditItemValue(&item, ignored, 3), -1);
  EXPECT_EQ(OSD_EditItemValue(&item, del, 3), 0);
  EXPECT_STREQ(item.menu_value, "2");

  // The page table pointers used below are set by this call.
  ASSERT_EQ(OSD_SetPagePointers(), 1);
  sp_setup_object pso{};
  pso.cur_id = SETUP_EVENT;
  pso.sub_state = 2;
  pso.cur_loc[46] = 1;
  // Sub-state 2 uses sub-page 3 of 21 items, and cursor 1 plus 2 gives item 3, so this is element
  // 66. The position returned is 36 rows below the top of its value box: 200 becomes 236.
  MENU_ITEM &target = pevent_set_menu[3 * 21 + 1 + 2];
  target.left[MENU_RECT_VALUE] = 300;
  target.top[MENU_RECT_VALUE] = 200;
  // Values no box here has, so that an untouched result can be seen. Sub-state 7 returns 0 without
  // writing, and only a page such as the main menu returns -1.
  int out[2] = {-7, -7};
  EXPECT_EQ(OSD_GetEditItemPos(&pso, out), 0);
  EXPECT_EQ(out[0], 300);
  EXPECT_EQ(out[1], 236);
  pso.sub_state = 7;
  out[0] = out[1] = -7;
  EXPECT_EQ(OSD_GetEditItemPos(&pso, out), 0);
  EXPECT_EQ(out[0], -7) << "no value box in sub-state 7: out untouched";
  pso.cur_id = SETUP_LOG_QUERY;
  pso.sub_state = 1;
  pso.cur_loc[29] = 2;
  // Sub-state 1 uses sub-page 2 of 38 items, and cursor 2 plus 3 gives item 5: element 81. This
  // page returns the top of the box unshifted.
  plog_query_menu[2 * 38 + 2 + 3].left[MENU_RECT_VALUE] = 120;
  plog_query_menu[2 * 38 + 2 + 3].top[MENU_RECT_VALUE] = 90;
  EXPECT_EQ(OSD_GetEditItemPos(&pso, out), 0);
  EXPECT_EQ(out[0], 120);
  EXPECT_EQ(out[1], 90);
  pso.cur_id = SETUP_MAIN;
  EXPECT_EQ(OSD_GetEditItemPos(&pso, out), -1);
}

TEST(PageTables, DirectoryMatchesTheTablesAndSharedHitTestsKeepTheirEdges) {
  ASSERT_EQ(OSD_SetPagePointers(), 1);
  for (int i = 0; i < kMenuPageCount; i++) EXPECT_NE(*kMenuPages[i].pointer, nullptr) << kMenuPages[i].name;
  EXPECT_EQ(Menu_PageItems(&pevent_set_menu), 420);
  EXPECT_EQ(Menu_PageItems(&psoft_keyboard), 44);
  EXPECT_STREQ(psoft_keyboard[42].menu_title, "ZH-EN");
  EXPECT_STREQ(pnum_keypad[9].menu_title, "0");
  EXPECT_EQ(pnum_keypad[12].menu_title[0], 0) << "an empty record closes the keypad's table";
  EXPECT_EQ(pchannel_list[15].fg_color, 0x7FFF);
  // Item i of sub-page s of a page of n items is element s x n + i.
  EXPECT_EQ(OSD_PageItem(puser_manage_menu, 22, 3, 5), puser_manage_menu + 71);
  // Element 0 describes the page itself, here x 100 to 300 and y 50 to 150, and the items follow
  // it. The first hit test numbers items from 0 without that element; the second counts it, so the
  // same item is 0 in one and 1 in the other. A point on the page but on no item gives -1, one off
  // the page MENU_OUTSIDE.
  MENU_ITEM page[3] = {};
  page[0].origin_x = 100;
  page[0].origin_y = 50;
  page[0].image[MENU_IMAGE_BACKGROUND].u32Width = 200;
  page[0].image[MENU_IMAGE_BACKGROUND].u32Height = 100;
  page[1].box_left = 120, page[1].box_top = 60, page[1].box_right = 180, page[1].box_bottom = 90;
  EXPECT_EQ(OSD_HitTestMenuItem(page, 120, 70, 1), -1) << "the left edge is outside";
  EXPECT_EQ(OSD_HitTestMenuItem(page, 121, 70, 1), 0);
  EXPECT_EQ(OSD_HitTestMenuPage(120, 70, page, 2), 1) << "the left edge is inside here";
  EXPECT_EQ(OSD_HitTestMenuPage(300, 70, page, 2), -1) << "the page's right edge belongs to it";
  EXPECT_EQ(OSD_HitTestMenuPage(99, 70, page, 2), MENU_OUTSIDE);
  EXPECT_EQ(OSD_HitTestMenuPage(150, 70, page, 0), -1);
}

TEST(PinyinTables, SyllablesAndCandidatesAreBuiltFromTheHanDatabase) {
  EXPECT_STREQ(PinyinSyllable[0], "a");
  EXPECT_STREQ(PinyinSyllable[PINYIN_SYLLABLE_COUNT - 1], "zuo");
  EXPECT_GT(PinyinCandidateTotal, 6500);
  int lv = -1, lu = -1;
  for (int i = 0; i < PINYIN_SYLLABLE_COUNT; i++) {
    const size_t n = std::strlen(PinyinSyllable[i]);
    EXPECT_TRUE(n >= 1 && n <= PINYIN_LETTERS_MAX) << PinyinSyllable[i];
    const char *c = PinyinCandidate[i];
    const size_t bytes = std::strlen(c);
    EXPECT_GT(bytes, 0u) << PinyinSyllable[i];
    EXPECT_EQ(bytes % 2, 0u) << PinyinSyllable[i];
    // Both bytes of a GB2312 character are 0xA1 or higher. The cast matters where char is signed,
    // since such bytes would compare as negative.
    for (size_t k = 0; k < bytes; k++) EXPECT_GE((uint8_t)c[k], 0xA1) << PinyinSyllable[i];
    if (!std::strcmp(PinyinSyllable[i], "lv")) lv = i;
    if (!std::strcmp(PinyinSyllable[i], "lu")) lu = i;
    if (i > 0) {
      EXPECT_NE(std::strcmp(PinyinSyllable[i - 1], PinyinSyllable[i]), 0);
    }
  }
  // This also fails if both syllables are missing, as -1 is not -1 + 1.
  EXPECT_EQ(lv, lu + 1) << "v after u";
  // The most used characters come first: ba starts with the ones a person types most.
  int ba = -1;
  for (int i = 0; i < PINYIN_SYLLABLE_COUNT; i++)
    if (!std::strcmp(PinyinSyllable[i], "ba")) ba = i;
  ASSERT_GE(ba, 0);
  // Twenty bytes are the first ten candidates, at two bytes each.
  const std::string first_page(PinyinCandidate[ba], 20);
  for (const char *common : {"\xB0\xD1", "\xB0\xCB", "\xB0\xC9"})  // 把 八 吧
    EXPECT_NE(first_page.find(common), std::string::npos);
}

}  // namespace
