// Pop-up widgets opened over a sample page of a running menu thread and
// driven with panel keys and the mouse: what each draws on the VGA monitor
// (pixel probes at the places the widgets bind) and the synthetic key and
// answer the page receives.
#include <cstring>
#include <string>

#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "platform/pinyin.h"
#include "recorder/osd/osd_channel_list.h"
#include "recorder/osd/osd_editbox.h"
#include "recorder/osd/osd_keyboard.h"
#include "recorder/osd/osd_keypad.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_option_list.h"
#include "tests/recorder/setup_harness.h"

namespace {

constexpr uint16_t kPanel = 0x0C4A, kFocus = 0x0017, kFace = 0x35AD;

class Widgets : public SetupHarness {
 protected:
  // Clicks each digit of the text on the keypad below the edit box.
  void TypeOnKeypad(const char *digits) {
    for (const char *c = digits; *c; c++) ClickItem(pnum_keypad[*c == '0' ? 9 : *c - '1']);
  }
};

TEST_F(Widgets, TwoButtonBoxTogglesAndAnswersOkCancelAndDismiss) {
  ASSERT_TRUE(StartVisit());
  Open(MSGBOX_WIDGET, 0, 0, 0, nullptr, "Delete?");
  // Placed relative to the menu area: (75, 40) on VGA; OK at +85, +132.
  const int x = MenuStartX, y = MenuStartY;
  MonitorImage img = Monitor();
  EXPECT_GT(Count(img, x + 10, y + 40, 60, 20, kPanel), 1000) << "the box's background";
  EXPECT_GT(Count(img, x + 85 + 2, y + 132 + 2, 146, 31, kFocus), 2000) << "OK highlighted";
  EXPECT_GT(Count(img, x + 85 + 2, y + 177 + 2, 146, 31, kFace), 2000) << "Cancel plain";
  SavePicture("msgbox_two_buttons");
  Key(KEY_RIGHT);  // focus to Cancel
  img = Monitor();
  EXPECT_GT(Count(img, x + 85 + 2, y + 177 + 2, 146, 31, kFocus), 2000) << "Cancel highlighted";
  EXPECT_EQ(g_sample.result, -1);
  Key(KEY_ENTER);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_CLOSED);
  EXPECT_EQ(g_sample.key_param, SETUP_KEY_WIDGET);
  EXPECT_EQ(Pso()->widget_open, 0);
  const struct {
    uint32_t key;
    uint16_t page_key;
  } cases[] = {{KEY_ENTER, KEY_WIDGET_OK}, {KEY_MENU, KEY_WIDGET_DISMISS}, {MOUSE_RIGHT_KEY, KEY_WIDGET_DISMISS}};
  for (const auto &c : cases) {
    Open(MSGBOX_WIDGET, 0, 0, 0, nullptr, "Delete?");
    Key(c.key);
    EXPECT_EQ(g_sample.key, c.page_key) << "key " << c.key;
  }
  // A click on Cancel acts on it.
  Open(MSGBOX_WIDGET, 0, 0, 0, nullptr, "Delete?");
  Click(x + 85 + 75, y + 177 + 17);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_CLOSED);
}

// A question answered OK and the "please wait" notice of the work it
// starts: the notice stands exactly where the question stood, so nothing
// of the question's frame stays around it; the box carries its title.
TEST_F(Widgets, ANoticeTakesThePlaceOfTheQuestionItFollows) {
  ASSERT_TRUE(StartVisit());
  constexpr int kAskX = 160, kAskY = 145;  // where the system page asks, in the menu area
  Open(MSGBOX_WIDGET, kAskX, kAskY, 0, nullptr, "Delete?");
  const int x = MenuStartX + kAskX, y = MenuStartY + kAskY;
  MonitorImage img = Monitor();
  EXPECT_GT(Count(img, x + 20, y + 4, MSGBOX_WIDTH - 40, 20, OSD_COLOR_WHITE), 60) << "the title \"Notice\"";
  Key(KEY_ENTER);
  ASSERT_EQ(g_sample.key, KEY_WIDGET_OK);
  {
    std::lock_guard<std::mutex> lock(SetupMenuMutex);
    ASSERT_EQ(OSD_ShowNoticeBox(Language_Text(kTextPleaseWait)), 0);
  }
  img = Monitor();
  SavePicture("notice_after_question");
  // The notice's frame on the question's: its colour down the left edge and
  // along the bottom, and nowhere just outside them (where the question's
  // frame would show past a notice placed elsewhere).
  const Rgb frame = At(img, x, y + 100);
  ASSERT_FALSE(Near(frame, Rgb555(kPanel), 12)) << "a frame, not the box's inside";
  auto frame_pixels = [&](int left, int top, int w, int h) {
    int n = 0;
    for (int yy = top; yy < top + h; yy++)
      for (int xx = left; xx < left + w; xx++) n += Near(At(img, xx, yy), frame, 8);
    return n;
  };
  EXPECT_GT(frame_pixels(x, y + 40, 1, 160), 150);
  EXPECT_GT(frame_pixels(x + 40, y + MSGBOX_HEIGHT - 1, 240, 1), 200);
  EXPECT_EQ(frame_pixels(x - 6, y, 6, MSGBOX_HEIGHT), 0);
  EXPECT_EQ(frame_pixels(x, y + MSGBOX_HEIGHT, MSGBOX_WIDTH, 6), 0);
  // One frame only: none just inside the edges either.
  EXPECT_EQ(frame_pixels(x + 1, y + 40, 8, 160), 0);
  EXPECT_EQ(frame_pixels(x + 40, y + MSGBOX_HEIGHT - 10, 240, 9), 0);
}

TEST_F(Widgets, OneButtonBoxAnswersOkAndClearsItsText) {
  ASSERT_TRUE(StartVisit());
  std::snprintf(WinWidget[MSGBOX_OK_WIDGET].msg, sizeof WinWidget[MSGBOX_OK_WIDGET].msg, "left over");
  Open(MSGBOX_OK_WIDGET, 160, 145, 0, nullptr, Language_Text(48));
  const MonitorImage img = Monitor();
  const int x = MenuStartX + 160, y = MenuStartY + 145;
  EXPECT_GT(Count(img, x + 106 + 2, y + 152 + 2, 104, 32, kFocus), 2000) << "the button at (106, 152), focused";
  SavePicture("msgbox_one_button");
  Key(KEY_LEFT);  // redraws, stays
  EXPECT_EQ(g_sample.result, -1);
  Key(KEY_ENTER);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_OK);
  EXPECT_EQ(WinWidget[MSGBOX_OK_WIDGET].msg[0], 0);
}

TEST_F(Widgets, OptionListOfThirtyThreeRowsScrollsPagesAndAnswersRowAndChoice) {
  ASSERT_TRUE(StartVisit());
  std::vector<std::string> texts;
  std::vector<const char *> rows;
  for (int i = 0; i < 33; i++) texts.push_back("Option " + std::to_string(i + 1));
  for (const std::string &t : texts) rows.push_back(t.c_str());
  const int x = 200, y = 150;
  Open(OPTION_LIST_WIDGET, x, y, 33, rows.data());
  MonitorImage img = Monitor();
  EXPECT_GT(Count(img, x + 5, y + 5, 300, 20, kFocus), 3000) << "row 0 highlighted";
  EXPECT_EQ(poption_list[0].bottom[0], y + 17) << "the thumb at the top";
  SavePicture("option_list");
  // Forward to row 3, then one more scrolls the window one row.
  for (int i = 0; i < 4; i++) Key(KEY_DOWN);
  EXPECT_EQ(WinWidget[OPTION_LIST_WIDGET].top, 1);
  EXPECT_EQ(Pso()->cur_loc[SETUP_OPTION_LIST], 3);
  // Back from row 0 of the first window wraps to the last window's last row.
  for (int i = 0; i < 4; i++) Key(KEY_UP);
  EXPECT_EQ(WinWidget[OPTION_LIST_WIDGET].top, 0);
  Key(KEY_UP);
  EXPECT_EQ(WinWidget[OPTION_LIST_WIDGET].top, 29);
  EXPECT_EQ(Pso()->cur_loc[SETUP_OPTION_LIST], 3);
  EXPECT_EQ(poption_list[0].bottom[0], y + 85) << "29 x 68 / 29 + 17";
  // Page up by four from the scroll bar, then Enter on row 2.
  Click(poption_list[0].box_left + 320, poption_list[0].box_top + 40);
  EXPECT_EQ(WinWidget[OPTION_LIST_WIDGET].top, 25);
  EXPECT_EQ(Pso()->cur_loc[SETUP_OPTION_LIST], 0);
  Key(KEY_DOWN);
  Key(KEY_DOWN);
  Key(KEY_ENTER);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_CLOSED);
  EXPECT_EQ(g_sample.answer, (27 << 8) | 17);
  EXPECT_EQ(WinWidget[OPTION_LIST_WIDGET].top, 0) << "top resets with the answer";
  // A short list: no scroll bar; a click outside leaves it.
  Open(OPTION_LIST_WIDGET, x, y, 3, rows.data());
  Click(x + 400, y + 5);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_CLOSED);
  EXPECT_EQ(g_sample.answer & 0xFF, 23);
}

TEST_F(Widgets, KeypadAnswersDigitsDeleteAndEnter) {
  ASSERT_TRUE(StartVisit());
  const int x = 300, y = 200;
  Open(KEYPAD_WIDGET, x, y);
  const MonitorImage img = Monitor();
  EXPECT_GT(Count(img, x + 3, y + 3, 46, 3, OSD_COLOR_RED), 100) << "the red frame round key 1";
  SavePicture("keypad");
  Key(KEY_ENTER);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_INPUT);
  EXPECT_EQ(g_sample.answer, '1');
  Key(KEY_UP);  // back from "1" to ENTER, back again to BACKSPACE, to "0"
  Key(KEY_UP);
  Key(KEY_UP);
  Key(KEY_ENTER);
  EXPECT_EQ(g_sample.answer, '0') << "the character, not the index";
  ClickItem(pnum_keypad[KEYPAD_KEY_BACKSPACE]);
  EXPECT_EQ(g_sample.answer, 20);
  EXPECT_EQ(Pso()->widget_open, 1);
  // Key "0" lies at (x + 3, y + 81) - (x + 49, y + 105).
  EXPECT_EQ(OSD_NumKeypadHitTest(KEYPAD_WIDGET, x + 4, y + 82), 9);
  EXPECT_EQ(OSD_NumKeypadHitTest(KEYPAD_WIDGET, x, y), -1) << "the border is no key";
  ClickItem(pnum_keypad[KEYPAD_KEY_ENTER]);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_CLOSED);
  EXPECT_EQ(Pso()->widget_open, 0);
}

TEST_F(Widgets, EditBoxTakesEachTypeFromTheKeypadAndHandsTheTextOver) {
  ASSERT_TRUE(StartVisit());
  const struct {
    int type;
    const char *typed;
    const char *text;
  } cases[] = {
      {EDIT_TYPE_IP, "192168001020", "192.168.001.020"},
      {EDIT_TYPE_DATE_YMD, "20090615", "2009/06/15"},
      {EDIT_TYPE_TIME, "235959", "23:59:59"},
      {EDIT_TYPE_PASSWORD, "123456789", "12345678"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    WinWidget[EDIT_WIDGET].type = (uint16_t)c.type;
    WinWidget[EDIT_WIDGET].max_len = c.type == EDIT_TYPE_PASSWORD ? 8 : 0;
    Open(EDIT_WIDGET, 200, 100, KEYPAD_WIDGET, nullptr, "");
    EXPECT_EQ(WinWidget[KEYPAD_WIDGET].y, 136) << "the keypad 36 pixels below the box";
    // The box keeps its own picture beside the keypad's: its right part is the field.
    EXPECT_GT(Count(Monitor(), 200 + 160, 100 + 4, 150, 26, 0x0842), 3500);
    TypeOnKeypad(c.typed);
    EXPECT_EQ(g_sample.result, -1) << "the box takes the characters";
    if (c.type == EDIT_TYPE_PASSWORD) {
      const MonitorImage img = Monitor();
      // Eight stars, the last one on the blue caret cell; no digit shown.
      EXPECT_GT(Count(img, 200 + 6 + 12 * 7, 105, 12, 24, OSD_COLOR_BLUE), 100);
      EXPECT_EQ(Count(img, 200 + 6 + 12 * 8, 105, 12, 24, OSD_COLOR_BLUE), 0);
      SavePicture("edit_password");
    }
    ClickItem(pnum_keypad[KEYPAD_KEY_ENTER]);
    EXPECT_EQ(g_sample.key, KEY_WIDGET_CLOSED);
    EXPECT_STREQ(WinWidget[EDIT_WIDGET].msg, c.text);
  }
  // A click outside both widgets closes the box without handing text over.
  WinWidget[EDIT_WIDGET].type = EDIT_TYPE_IP;
  Open(EDIT_WIDGET, 200, 100, KEYPAD_WIDGET, nullptr, "10.0.0.1");
  Click(700, 500);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_OUTSIDE);
  EXPECT_EQ(Pso()->widget_open, 0);
}

TEST_F(Widgets, ChannelListWrapsOverTheCellsDrawnForFourEightAndSixteenChannels) {
  ASSERT_TRUE(StartVisit());
  const char *all[1] = {"All"};
  for (int channels : {4, 8, 16}) {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    const int cells = channels + 1, x = 250, y = 200;
    Open(CHANNEL_LIST_WIDGET, x, y, cells, all);
    EXPECT_EQ(WinWidget[CHANNEL_LIST_WIDGET].type, cells);
    // Back from cell 0 lands on the last cell drawn (all channels).
    Key(KEY_LEFT);
    EXPECT_EQ(Pso()->cur_loc[SETUP_CHANNEL_LIST], channels);
    const MonitorImage img = Monitor();
    const int cx = x + 34 * (channels % 6), cy = y + 34 * (channels / 6);
    EXPECT_GT(Count(img, cx + 2, cy + 2, 30, 30, kFocus), 200) << "the last cell highlighted";
    if (channels == 16) SavePicture("channel_list_16");
    Key(KEY_RIGHT);
    EXPECT_EQ(Pso()->cur_loc[SETUP_CHANNEL_LIST], 0) << "forward wraps to cell 0";
    Key(KEY_LEFT);
    Key(KEY_ENTER);
    EXPECT_EQ(g_sample.key, KEY_WIDGET_CLOSED);
    EXPECT_EQ(g_sample.answer, 0x1011) << "the last cell answers index 16";
    // A click on cell 3 chooses channel 4; a click right of the list leaves it.
    Open(CHANNEL_LIST_WIDGET, x, y, cells, all);
    Click(x + 34 * 3 + 17, y + 17);
    EXPECT_EQ(g_sample.answer, (3 << 8) | 17);
    Open(CHANNEL_LIST_WIDGET, x, y, cells, all);
    EXPECT_EQ(OSD_ChannelListHitTest(CHANNEL_LIST_WIDGET, x + 205, y + 10), WIDGET_HIT_OUTSIDE);
    Click(x + 205, y + 10);
    EXPECT_EQ(g_sample.answer & 0xFF, 23);
  }
}

TEST_F(Widgets, PinyinZhuangShowsItsCandidatesAndAPickTypesTheCharacter) {
  gp_setup_param->System.Language = LANGUAGE_CHINESE;
  ASSERT_TRUE(StartVisit());
  WinWidget[EDIT_WIDGET].type = EDIT_TYPE_TEXT;
  WinWidget[EDIT_WIDGET].max_len = 14;
  Open(EDIT_WIDGET, 100, 120, KEYBOARD_WIDGET, nullptr, "");
  ClickItem(psoft_keyboard[KEYBOARD_KEY_ZH_EN]);
  ASSERT_EQ(WinWidget[KEYBOARD_WIDGET].mode, KEYBOARD_MODE_PINYIN);
  ASSERT_EQ(WinWidget[PINYIN_WIDGET].created, 1);
  // The bar stands right under the keyboard.
  const int bar_y = WinWidget[KEYBOARD_WIDGET].y + (int)psoft_keyboard[0].image[MENU_IMAGE_BACKGROUND].u32Height;
  EXPECT_EQ(WinWidget[PINYIN_WIDGET].y, bar_y);
  const int letter[] = {35, 29, 19, 24, 40, 28};  // z h u a n g
  for (int k : letter) ClickItem(psoft_keyboard[k]);
  EXPECT_STREQ(WinWidget[PINYIN_WIDGET].letters, "zhuang");
  ASSERT_GE(WinWidget[PINYIN_WIDGET].syllable, 0);
  EXPECT_STREQ(PinyinSyllable[WinWidget[PINYIN_WIDGET].syllable], "zhuang");
  const char *cands = PinyinCandidate[WinWidget[PINYIN_WIDGET].syllable];
  for (int i = 0; i < 10 && cands[2 * i]; i++)
    EXPECT_EQ(std::string(ppinyin_bar[i].menu_value, 2), std::string(cands + 2 * i, 2)) << "cell " << i;
  // A seventh letter is ignored.
  ClickItem(psoft_keyboard[24]);
  EXPECT_STREQ(WinWidget[PINYIN_WIDGET].letters, "zhuang");
  const MonitorImage img = Monitor();
  EXPECT_GT(Count(img, MenuStartX + 62, bar_y + 3, 80, 36, OSD_COLOR_WHITE), 100) << "the letters in their box";
  SavePicture("keyboard_pinyin_zhuang");
  // The pointer onto cell 1 of the bar, a click: the box takes the character.
  int cx, cy;
  Centre(ppinyin_bar[0], &cx, &cy);
  Mouse(MOUSE_MOVE, cx, cy);
  EXPECT_EQ(Setup_KeyboardFocusOnBar(), 1);
  Mouse(MOUSE_LEFT_KEY, cx, cy);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_INPUT);
  EXPECT_EQ(std::string(pedit_box[0].menu_value), std::string(cands, 2));
  EXPECT_EQ(WinWidget[PINYIN_WIDGET].letters[0], 0);
  // A panel key while the input is on the bar acts on the keys.
  Mouse(MOUSE_MOVE, cx, cy);
  ASSERT_EQ(Setup_KeyboardFocusOnBar(), 1);
  Pso()->cur_loc[SETUP_KEYBOARD] = 24;  // "a"
  Key(KEY_ENTER);
  EXPECT_EQ(Setup_KeyboardFocusOnBar(), 0);
  EXPECT_STREQ(WinWidget[PINYIN_WIDGET].letters, "a");
  // Back to plain letters; ENTER hands the text over.
  ClickItem(psoft_keyboard[KEYBOARD_KEY_ZH_EN]);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_REDRAW);
  EXPECT_EQ(WinWidget[KEYBOARD_WIDGET].mode, KEYBOARD_MODE_PLAIN);
  ClickItem(psoft_keyboard[KEYBOARD_KEY_ENTER]);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_CLOSED);
  EXPECT_EQ(std::string(WinWidget[EDIT_WIDGET].msg), std::string(cands, 2));
}

TEST_F(Widgets, SymbolBarPagesSymbolsAndLeavesTheSyllableUnset) {
  gp_setup_param->System.Language = LANGUAGE_ENGLISH;
  ASSERT_TRUE(StartVisit());
  WinWidget[EDIT_WIDGET].type = EDIT_TYPE_TEXT;
  WinWidget[EDIT_WIDGET].max_len = 20;
  Open(EDIT_WIDGET, 100, 120, KEYBOARD_WIDGET, nullptr, "a");
  ClickItem(psoft_keyboard[KEYBOARD_KEY_INPUT_CHARACTER]);
  ASSERT_EQ(WinWidget[KEYBOARD_WIDGET].mode, KEYBOARD_MODE_SYMBOL);
  EXPECT_EQ(WinWidget[PINYIN_WIDGET].syllable, -1);
  EXPECT_EQ(ppinyin_bar[2].menu_value[0], '@');
  SavePicture("keyboard_symbols");
  // Page 2 shows nine symbols; a third next page changes nothing.
  for (int i = 0; i < 3; i++) EXPECT_EQ(OSD_PinyinInput(PINYIN_KEY_NEXT, KEYBOARD_WIDGET), -1);
  EXPECT_EQ(WinWidget[PINYIN_WIDGET].cand_page, 2);
  EXPECT_EQ(ppinyin_bar[8].menu_value[0], '-');
  EXPECT_EQ(ppinyin_bar[9].menu_value[0], 0);
  // Digit key 3 takes the third symbol of the page into the box.
  Pso()->cur_loc[SETUP_KEYBOARD] = 3;
  Key(KEY_ENTER);
  EXPECT_EQ(std::string(pedit_box[0].menu_value), std::string("a") + PinyinSymbols[22]);
  // ZH-EN in English leaves the keyboard plain and asks for a redraw.
  ClickItem(psoft_keyboard[KEYBOARD_KEY_INPUT_CHARACTER]);
  ClickItem(psoft_keyboard[KEYBOARD_KEY_ZH_EN]);
  EXPECT_EQ(WinWidget[KEYBOARD_WIDGET].mode, KEYBOARD_MODE_PLAIN);
  EXPECT_EQ(g_sample.key, KEY_WIDGET_REDRAW);
}

TEST_F(Widgets, WidgetTitlesFollowTheLanguage) {
  ASSERT_TRUE(StartVisit());
  const int x = MenuStartX, y = MenuStartY;
  auto ok_picture = [&](int language) {
    EXPECT_EQ(ImageTitleLanguageInit(language, 0), 1);
    Open(MSGBOX_WIDGET, 0, 0, 0, nullptr, "?");
    const MonitorImage img = Monitor();
    SavePicture(language == LANGUAGE_CHINESE ? "msgbox_chinese" : "msgbox_english");
    return Count(img, x + 85, y + 132, 150, 35, OSD_COLOR_WHITE);
  };
  const int zh = ok_picture(LANGUAGE_CHINESE);
  EXPECT_STREQ(pmsg_box[1].menu_title, "\xC8\xB7\xB6\xA8");
  const int en = ok_picture(LANGUAGE_ENGLISH);
  EXPECT_STREQ(pmsg_box[1].menu_title, "OK");
  EXPECT_STREQ(pmsg_box[2].menu_title, "Cancel");
  EXPECT_GT(zh, 20);
  EXPECT_GT(en, 20);
  EXPECT_NE(zh, en) << "the OK caption differs between the languages";
  EXPECT_EQ(ImageTitleLanguageInit(LANGUAGE_CHINESE, 0), 1);
}

}  // namespace
