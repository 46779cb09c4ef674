// The page engine with a page that is only a description: a caption, an
// option field, a number typed on the keypad, a check box and a channel
// choice on the Display section's working copy, and Apply, OK and Exit. Driven by keys and the
// mouse in a running menu thread: the ring passes over the caption, each
// widget's answer reaches the working copy and its value text, nothing
// reaches the section before Apply, Apply and OK save (vga.conf), Exit and
// the menu key leave without saving.
#include <array>
#include <cstddef>
#include <iterator>

#include "platform/language/text_ids.h"
#include "recorder/settings/setup_change.h"
#include "recorder/osd/osd_images.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_page.h"
#include "tests/recorder/menu_pages_fixture.h"

namespace {

constexpr uint16_t At(size_t offset) { return (uint16_t)offset; }
constexpr PageOptions kNoYes{.first_text = kTextNo, .count = 2};
constexpr int kCheckY = PAGE_ROW_Y + PAGE_ROW_PITCH * 3;

// The four fields and the three buttons, in cursor order.
enum SampleCursor : int { S_CAPTION, S_OPTION, S_NUMBER, S_CHECK, S_CHANNEL, S_APPLY, S_OK, S_EXIT };
constexpr PageRow kRows[] = {
    {.kind = ROW_LABEL, .item = 1, .place = {.cx = PAGE_CAPTION_X, .cy = PAGE_ROW_Y}},
    {.kind = ROW_OPTION, .item = 2, .place = PAGE_FormBox(1),
     .field = {At(offsetof(sp_setup_object, DisplayCopy.IgnoreVideoLoss)), FIELD_U8}, .options = &kNoYes},
    {.kind = ROW_NUMBER, .item = 3, .place = PAGE_FormBox(2),
     .field = {At(offsetof(sp_setup_object, DisplayCopy.SpotInterval)), FIELD_U32}, .max_len = 2},
    {.kind = ROW_CHECK, .item = 4, .place = {PAGE_BOX_X, kCheckY + 5, 0, 0, PAGE_CAPTION_X, kCheckY},
     .field = {At(offsetof(sp_setup_object, DisplayCopy.reserved[1])), FIELD_U8}},
    {.kind = ROW_CHANNEL, .item = 5, .place = PAGE_FormBox(4),
     .field = {At(offsetof(sp_setup_object, DisplayCopy.reserved[0])), FIELD_U8}, .all_text = kTextAll},
    {.kind = ROW_BUTTON, .item = 6, .place = PAGE_FormButton(0, 3), .act = Page_Apply},
    {.kind = ROW_BUTTON, .item = 7, .place = PAGE_FormButton(1, 3), .act = Page_Ok},
    {.kind = ROW_BUTTON, .item = 8, .place = PAGE_FormButton(2, 3), .act = Page_Exit},
};
constexpr PageLook kLook{.background = OSD_IMG_PAGE_BG, .button = OSD_IMG_BUTTON108,
                         .button_focus = OSD_IMG_BUTTON108_FOCUS, .box = OSD_IMG_EDIT_BOX, .rule = OSD_IMG_SEPARATOR};
constexpr PageSub kSubs[] = {{.rows = kRows, .count = std::size(kRows), .slot = SETUP_SYSTEM, .entry = S_EXIT,
                              .save_id = SAVE_DISPLAY, .flags = SUB_CLEAR_ON_CLOSE, .look = &kLook}};
constexpr PageDesc kSample{.id = SETUP_SYSTEM, .table = &system_setup_menu, .subs = kSubs,
                           .sub_count = std::size(kSubs), .para_id = PARA_DISPLAY};

// The same rows on a ring of the page's own order (two rows a step) with the
// option's list withheld while the page's mode says so.
bool g_option_offered = false;
bool OptionOffered(const sp_setup_object *) { return g_option_offered; }
int TwoAStep(const sp_setup_object *, int c, uint16_t key) {
  constexpr int n = (int)std::size(kRows);
  if (key == KEY_DOWN) return (c + 2) % n;
  if (key == KEY_UP) return (c + n - 2) % n;
  return -1;
}
constexpr std::array<PageRow, std::size(kRows)> kOwnOrderRows = [] {
  auto r = std::to_array(kRows);
  r[S_OPTION].offered = OptionOffered;
  return r;
}();
constexpr PageSub kOwnOrderSubs[] = {{.rows = kOwnOrderRows.data(), .count = std::size(kRows), .slot = SETUP_SYSTEM,
                                      .entry = S_EXIT, .flags = SUB_CLEAR_ON_CLOSE, .look = &kLook, .step = TwoAStep}};
constexpr PageDesc kOwnOrder{.id = SETUP_SYSTEM, .table = &system_setup_menu, .subs = kOwnOrderSubs,
                             .sub_count = std::size(kOwnOrderSubs), .para_id = PARA_DISPLAY};

class PageEngine : public MenuPages {
 protected:
  void SetUp() override {
    MenuPages::SetUp();
    Use(kSample);
    gp_setup_param->Display.IgnoreVideoLoss = 0;
    gp_setup_param->Display.SpotInterval = 3;
    gp_setup_param->Display.reserved[0] = 0;
    gp_setup_param->Display.reserved[1] = 0;
    const char *titles[] = {"Sample", "Caption", "Option", "Number", "Check", "Channel", "Apply", "OK", "Exit"};
    for (int i = 0; i < 9; i++) std::snprintf(system_setup_menu[i].menu_title, MENU_TEXT_SIZE, "%s", titles[i]);
  }
  // The description stands in the system set-up page's row of the module table.
  void Use(const PageDesc &page) {
    modules_.assign(kSetupPageModules, kSetupPageModules + kSetupPageModuleCount);
    for (SetupPageModule &m : modules_)
      if (m.id == SETUP_SYSTEM) m = SetupPageModule{SETUP_SYSTEM, "SAMPLE_FORM", nullptr, nullptr, &page};
    Setup_InstallPageModules(modules_.data(), (int)modules_.size());
  }
  // The main menu's system icon opens the sample.
  void Open() {
    ASSERT_TRUE(StartVisit(MAIN_SHORTCUT, SETUP_SHORTCUT));
    Key(KEY_ENTER);
    ASSERT_EQ(Page(), SETUP_MAIN);
    for (uint32_t k : {KEY_DOWN, KEY_RIGHT, KEY_RIGHT}) Key(k);  // icon 0 to icon 5
    Key(KEY_ENTER);
    ASSERT_EQ(Page(), SETUP_SYSTEM);
  }
  static MENU_ITEM &Item(int cursor) { return system_setup_menu[kRows[cursor].item]; }
};

TEST_F(PageEngine, AFourFieldPageIsItsDescription) {
  Open();
  EXPECT_EQ(Cursor(SETUP_SYSTEM), S_EXIT) << "entered on its entry cursor";
  EXPECT_STREQ(Item(S_OPTION).menu_value, Language_Text(kTextNo)) << "values from the working copy";
  EXPECT_STREQ(Item(S_NUMBER).menu_value, "3");
  // The keys ring over the rows and pass over the caption.
  for (int expected : {S_OK, S_APPLY, S_CHANNEL, S_CHECK, S_NUMBER, S_OPTION, S_EXIT}) {
    Key(KEY_UP);
    EXPECT_EQ(Cursor(SETUP_SYSTEM), expected);
  }
  Key(KEY_DOWN);
  EXPECT_EQ(Cursor(SETUP_SYSTEM), S_OPTION) << "down from the last row wraps past the caption";
  // An option: the list at the box, the choice into the copy and the value.
  ClickBox(Item(S_OPTION));
  ASSERT_EQ(Setup_GetStatus().widget_index, OPTION_LIST_WIDGET);
  Key(KEY_DOWN);
  Key(KEY_ENTER);
  EXPECT_EQ(Pso()->DisplayCopy.IgnoreVideoLoss, 1);
  EXPECT_STREQ(Item(S_OPTION).menu_value, Language_Text(kTextYes));
  // A list left with the menu key changes nothing.
  ClickBox(Item(S_OPTION));
  Key(KEY_MENU);
  EXPECT_EQ(Pso()->DisplayCopy.IgnoreVideoLoss, 1);
  // A number typed on the keypad.
  ClickBox(Item(S_NUMBER));
  ASSERT_EQ(Setup_GetStatus().widget_index, EDIT_WIDGET);
  ClickItem(pnum_keypad[KEYPAD_KEY_BACKSPACE]);  // the box opens with the value
  TypeOnKeypad("9");
  EXPECT_EQ(Pso()->DisplayCopy.SpotInterval, 9u);
  EXPECT_STREQ(Item(S_NUMBER).menu_value, "9");
  // The check box turns with Enter and with a click.
  Key(KEY_DOWN);
  EXPECT_EQ(Cursor(SETUP_SYSTEM), S_CHECK);
  Key(KEY_ENTER);
  EXPECT_EQ(Pso()->DisplayCopy.reserved[1], 1);
  ClickItem(Item(S_CHECK));
  EXPECT_EQ(Pso()->DisplayCopy.reserved[1], 0);
  Key(KEY_ENTER);
  // A channel from the channel list; its last cell is every channel.
  ClickBox(Item(S_CHANNEL));
  ASSERT_EQ(Setup_GetStatus().widget_index, CHANNEL_LIST_WIDGET);
  Key(KEY_RIGHT);
  Key(KEY_RIGHT);
  Key(KEY_ENTER);
  EXPECT_EQ(Pso()->DisplayCopy.reserved[0], 2);
  EXPECT_STREQ(Item(S_CHANNEL).menu_value, Language_Text(kTextChannelNumber1 + 2));
  ClickBox(Item(S_CHANNEL));  // opens on channel 3, the value shown
  Key(KEY_LEFT);
  Key(KEY_LEFT);
  Key(KEY_LEFT);  // from the first cell round to the last
  Key(KEY_ENTER);
  EXPECT_EQ(Pso()->DisplayCopy.reserved[0], 16);
  EXPECT_STREQ(Item(S_CHANNEL).menu_value, Language_Text(kTextAll));
  SavePicture("engine_form");
  EXPECT_EQ(gp_setup_param->Display.SpotInterval, 3u) << "nothing stored before Apply";
  // Apply saves the sub-page's section and stays.
  ClickItem(Item(S_APPLY));
  EXPECT_EQ(Page(), SETUP_SYSTEM);
  EXPECT_EQ(gp_setup_param->Display.IgnoreVideoLoss, 1);
  EXPECT_EQ(gp_setup_param->Display.SpotInterval, 9u);
  // A save takes the fields the settings table gives its save id: the
  // reserved bytes the sample edits are none of them.
  EXPECT_EQ(gp_setup_param->Display.reserved[1], 0);
  // A change left with Exit is dropped; the next visit shows the stored values.
  ClickBox(Item(S_OPTION));  // opens on "Yes", the value shown
  Key(KEY_UP);
  Key(KEY_ENTER);
  EXPECT_EQ(Pso()->DisplayCopy.IgnoreVideoLoss, 0);
  ClickItem(Item(S_EXIT));
  EXPECT_EQ(Page(), SETUP_MAIN);
  EXPECT_EQ(gp_setup_param->Display.IgnoreVideoLoss, 1);
  Key(KEY_ENTER);  // the main menu kept its cursor on the icon
  ASSERT_EQ(Page(), SETUP_SYSTEM);
  EXPECT_STREQ(Item(S_OPTION).menu_value, Language_Text(kTextYes));
  // OK saves and leaves; a right click leaves without saving.
  ClickBox(Item(S_NUMBER));
  ClickItem(pnum_keypad[KEYPAD_KEY_BACKSPACE]);
  TypeOnKeypad("12");
  ClickItem(Item(S_OK));
  EXPECT_EQ(Page(), SETUP_MAIN);
  EXPECT_EQ(gp_setup_param->Display.SpotInterval, 12u);
  Key(KEY_ENTER);
  ASSERT_EQ(Page(), SETUP_SYSTEM);
  Mouse(MOUSE_RIGHT_KEY, 5, 5);
  EXPECT_EQ(Page(), SETUP_MAIN);
}

TEST_F(PageEngine, APageRingsInItsOwnOrderAndWithholdsARowsWidget) {
  Use(kOwnOrder);
  g_option_offered = false;
  Open();
  for (int expected : {S_OPTION, S_CHECK, S_APPLY, S_EXIT}) {
    Key(KEY_DOWN);
    EXPECT_EQ(Cursor(SETUP_SYSTEM), expected) << "two rows a step";
  }
  Key(KEY_UP);
  EXPECT_EQ(Cursor(SETUP_SYSTEM), S_APPLY);
  Key(KEY_RIGHT);
  EXPECT_EQ(Cursor(SETUP_SYSTEM), S_APPLY) << "a key the page's ring does not take moves nothing";
  // Withheld: Enter on the option opens nothing; offered, it opens its list.
  ClickBox(Item(S_OPTION));
  EXPECT_EQ(Cursor(SETUP_SYSTEM), S_OPTION);
  EXPECT_EQ(Setup_GetStatus().widget_open, 0);
  g_option_offered = true;
  Key(KEY_ENTER);
  EXPECT_EQ(Setup_GetStatus().widget_open, 1);
  EXPECT_EQ(Setup_GetStatus().widget_index, OPTION_LIST_WIDGET);
  Key(KEY_MENU);
  EXPECT_EQ(Setup_GetStatus().widget_open, 0);
  EXPECT_EQ(Pso()->DisplayCopy.IgnoreVideoLoss, 0) << "a list left with the menu key changes nothing";
}

}  // namespace
