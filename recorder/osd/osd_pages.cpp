// Page tables of the menus and pop-up widgets. The tables are compiled with
// the item colours and the language-independent captions (keypad and
// keyboard keys, candidate labels, channel numbers); the text library
// writes the translated titles at start-up and on every language change.
// Written only by the menu thread once the pointers are set; the start-up
// sets them before any menu thread runs.
#include "recorder/osd/osd_pages.h"

#include <array>
#include <cstddef>

#include "recorder/osd/osd_fb.h"

namespace {

// The tables are built at compile time and then handed out by address. kItem is the pattern for
// every item, MakePage stamps it N times and copies captions in through SetText, and
// MakeChannelList adds the channel numbers on top. constinit makes the build fail if a table would
// need code at start-up, yet the arrays stay writable for run-time texts and geometry.
// OSD_SetPagePointers must run before other code goes through the page pointers; the arrays are
// static, so the pointers stay valid afterwards.
template <size_t N>
using Page = std::array<MENU_ITEM, N>;

// Every item starts as a copy of this one. The surface format is set here for all images of an
// item, and fields not named here keep what m{} gives them.
constexpr MENU_ITEM kItem = [] {
  MENU_ITEM m{};
  m.fg_color = OSD_COLOR_WHITE;
  m.value_fg_color = OSD_COLOR_WHITE;
  for (TDE_SURFACE &s : m.image) s.enColorFmt = TDE_COLOR_FMT_ARGB1555;
  return m;
}();

// Copies at most MENU_TEXT_SIZE - 1 bytes and always ends the field with a zero, so a longer
// caption is cut. The cut counts bytes, so it can split a two-byte GB2312 character. text must not
// be null.
constexpr void SetText(char (&field)[MENU_TEXT_SIZE], const char *text) {
  size_t i = 0;
  for (; text[i] && i + 1 < MENU_TEXT_SIZE; i++) field[i] = text[i];
  field[i] = 0;
}

// A page of N items with the given captions (further items blank).
template <size_t N>
constexpr Page<N> MakePage(std::initializer_list<const char *> titles = {}) {
  Page<N> p{};
  for (MENU_ITEM &m : p) m = kItem;
  size_t i = 0;
  for (const char *t : titles) {
    // A caption's place in the list is its item index, so inserting one shifts all that follow.
    // Captions past N are dropped without a build error.
    if (i < N) SetText(p[i].menu_title, t);
    i++;
  }
  return p;
}

constexpr Page<MENU_ITEMS_CHANNEL_LIST> MakeChannelList() {
  Page<MENU_ITEMS_CHANNEL_LIST> p = MakePage<MENU_ITEMS_CHANNEL_LIST>();
  const char *numbers[16] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"};
  // Item i stands for channel i + 1: item 0 holds "1" and item 15 holds "16", in both title and
  // value. Item 16 gets a title only.
  for (int i = 0; i < 16; i++) {
    SetText(p[i].menu_title, numbers[i]);
    SetText(p[i].menu_value, numbers[i]);
  }
  SetText(p[16].menu_title, "\xC8\xAB");  // "all", replaced by the text library
  return p;
}

constinit Page<MENU_ITEMS_SHORTCUT> g_short_cut = MakePage<MENU_ITEMS_SHORTCUT>();
constinit Page<MENU_ITEMS_MAIN> g_main = MakePage<MENU_ITEMS_MAIN>();
constinit Page<MENU_ITEMS_RECORD> g_record = MakePage<MENU_ITEMS_RECORD>();
constinit Page<MENU_ITEMS_RECORD_ADVANCED> g_record_advanced = MakePage<MENU_ITEMS_RECORD_ADVANCED>();
constinit Page<MENU_ITEMS_RECORD_PLAN> g_record_plan = MakePage<MENU_ITEMS_RECORD_PLAN>();
constinit Page<MENU_ITEMS_CAMERA> g_camera = MakePage<MENU_ITEMS_CAMERA>();
constinit Page<MENU_ITEMS_COLOR> g_color = MakePage<MENU_ITEMS_COLOR>();
constinit Page<MENU_ITEMS_EVENT> g_event = MakePage<MENU_ITEMS_EVENT>();
constinit Page<MENU_ITEMS_NETWORK> g_network = MakePage<MENU_ITEMS_NETWORK>();
constinit Page<MENU_ITEMS_SYSTEM> g_system = MakePage<MENU_ITEMS_SYSTEM>();
constinit Page<MENU_ITEMS_USER> g_user = MakePage<MENU_ITEMS_USER>();
constinit Page<MENU_ITEMS_LOG> g_log = MakePage<MENU_ITEMS_LOG>();
constinit Page<MENU_ITEMS_DISPLAY> g_display = MakePage<MENU_ITEMS_DISPLAY>();
constinit Page<MENU_ITEMS_BACKUP> g_backup = MakePage<MENU_ITEMS_BACKUP>();
constinit Page<MENU_ITEMS_INTERCOM> g_intercom = MakePage<MENU_ITEMS_INTERCOM>();
constinit Page<MENU_ITEMS_LOGIN> g_login = MakePage<MENU_ITEMS_LOGIN>();
constinit Page<MENU_ITEMS_SYSINFO> g_sysinfo = MakePage<MENU_ITEMS_SYSINFO>();
constinit Page<MENU_ITEMS_SEARCH> g_search = MakePage<MENU_ITEMS_SEARCH>();
constinit Page<MENU_ITEMS_PTZ> g_ptz = MakePage<MENU_ITEMS_PTZ>();
constinit Page<MENU_ITEMS_PLAYBACK> g_playback = MakePage<MENU_ITEMS_PLAYBACK>();
constinit Page<MENU_ITEMS_MSG_BOX> g_msg_box = MakePage<MENU_ITEMS_MSG_BOX>();
constinit Page<MENU_ITEMS_KEY_BOARD> g_key_board = MakePage<MENU_ITEMS_KEY_BOARD>();
// Item order gives the key: items 0-8 are "1" to "9", item 9 is "0", item 10 BACKSPACE and item 11
// ENTER. The last item has no caption.
constinit Page<MENU_ITEMS_KEYPAD> g_keypad =
    MakePage<MENU_ITEMS_KEYPAD>({"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "BACKSPACE", "ENTER", ""});
// A letter key carries both cases in one caption, lower case first. The letters start at item 13
// ("qQ"), and item 43 at the end is blank.
constinit Page<MENU_ITEMS_KEYBOARD> g_keyboard = MakePage<MENU_ITEMS_KEYBOARD>(
    {"@",    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",     "0",  "BACKSPACE", "ESC",  "qQ",  "wW",
     "eE",   "rR", "tT", "yY", "uU", "iI", "oO", "pP", "CAPS", "aA",  "sS", "dD",        "fF",   "gG",  "hH",
     "jJ",   "kK", "lL", "ENTER", "INPUT_CHARACTER", "zZ", "xX", "cC", "vV", "bB", "nN", "mM", "ZH-EN", ""});
// Item i labels the cell that key i + 1 takes, so "0." on item 9 belongs to key 10.
constinit Page<MENU_ITEMS_PINYIN_BAR> g_pinyin_bar =
    MakePage<MENU_ITEMS_PINYIN_BAR>({"1.", "2.", "3.", "4.", "5.", "6.", "7.", "8.", "9.", "0.", ""});
constinit Page<MENU_ITEMS_EDIT_BOX> g_edit = MakePage<MENU_ITEMS_EDIT_BOX>({"edit"});
constinit Page<MENU_ITEMS_CHANNEL_LIST> g_channel_list = MakeChannelList();
// The option list keeps its geometry, its images and the buffer for the row being printed in item
// 0.
constinit Page<MENU_ITEMS_OPTION_LIST> g_option_list = MakePage<MENU_ITEMS_OPTION_LIST>();

}  // namespace

int OSD_SetPagePointers() {
  // data() is the address of item 0, which OSD_PageItem counts from: with 3 items a sub-page, item
  // 1 of sub-page 2 is index 7.
  pshort_cut_menu = g_short_cut.data();
  main_menu = g_main.data();
  precord_menu = g_record.data();
  precord_advanced_menu = g_record_advanced.data();
  precord_plan_menu = g_record_plan.data();
  camera_setup_menu = g_camera.data();
  color_setup_menu = g_color.data();
  pevent_set_menu = g_event.data();
  psetup_menu = g_network.data();
  system_setup_menu = g_system.data();
  puser_manage_menu = g_user.data();
  plog_query_menu = g_log.data();
  pdisp_set_menu = g_display.data();
  pbackup_menu = g_backup.data();
  intercom_setup_menu = g_intercom.data();
  login_menu = g_login.data();
  system_info_menu = g_sysinfo.data();
  record_search_menu = g_search.data();
  ptz_control_menu = g_ptz.data();
  play_back = g_playback.data();
  pmsg_box = g_msg_box.data();
  pkey_board = g_key_board.data();
  pnum_keypad = g_keypad.data();
  psoft_keyboard = g_keyboard.data();
  ppinyin_bar = g_pinyin_bar.data();
  pedit_box = g_edit.data();
  pchannel_list = g_channel_list.data();
  poption_list = g_option_list.data();
  return 1;
}
