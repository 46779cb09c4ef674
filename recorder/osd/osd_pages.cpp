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

template <size_t N>
using Page = std::array<MENU_ITEM, N>;

constexpr MENU_ITEM kItem = [] {
  MENU_ITEM m{};
  m.fg_color = OSD_COLOR_WHITE;
  m.value_fg_color = OSD_COLOR_WHITE;
  for (TDE_SURFACE &s : m.image) s.enColorFmt = TDE_COLOR_FMT_ARGB1555;
  return m;
}();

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
    if (i < N) SetText(p[i].menu_title, t);
    i++;
  }
  return p;
}

constexpr Page<17> MakeChannelList() {
  Page<17> p = MakePage<17>();
  const char *numbers[16] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"};
  for (int i = 0; i < 16; i++) {
    SetText(p[i].menu_title, numbers[i]);
    SetText(p[i].menu_value, numbers[i]);
  }
  SetText(p[16].menu_title, "\xC8\xAB");  // "all", replaced by the text library
  return p;
}

constinit Page<4 * 17> g_short_cut = MakePage<4 * 17>();
constinit Page<11> g_main = MakePage<11>();
constinit Page<16> g_record = MakePage<16>();
constinit Page<9> g_record_advanced = MakePage<9>();
constinit Page<21> g_record_plan = MakePage<21>();
constinit Page<12> g_camera = MakePage<12>();
constinit Page<8> g_color = MakePage<8>();
constinit Page<20 * 21> g_event = MakePage<20 * 21>();
constinit Page<6 * 16> g_network = MakePage<6 * 16>();
constinit Page<55> g_system = MakePage<55>();
constinit Page<9 * 22> g_user = MakePage<9 * 22>();
constinit Page<5 * 38> g_log = MakePage<5 * 38>();
constinit Page<9> g_display = MakePage<9>();
constinit Page<38> g_backup = MakePage<38>();
constinit Page<6> g_intercom = MakePage<6>();
constinit Page<6> g_login = MakePage<6>();
constinit Page<11> g_sysinfo = MakePage<11>();
constinit Page<106> g_search = MakePage<106>();
constinit Page<17> g_ptz = MakePage<17>();
constinit Page<65> g_playback = MakePage<65>();
constinit Page<4> g_msg_box = MakePage<4>();
constinit Page<4> g_key_board = MakePage<4>();
constinit Page<13> g_keypad =
    MakePage<13>({"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "BACKSPACE", "ENTER", ""});
constinit Page<44> g_keyboard = MakePage<44>(
    {"@",    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",     "0",  "BACKSPACE", "ESC",  "qQ",  "wW",
     "eE",   "rR", "tT", "yY", "uU", "iI", "oO", "pP", "CAPS", "aA",  "sS", "dD",        "fF",   "gG",  "hH",
     "jJ",   "kK", "lL", "ENTER", "INPUT_CHARACTER", "zZ", "xX", "cC", "vV", "bB", "nN", "mM", "ZH-EN", ""});
constinit Page<11> g_pinyin_bar = MakePage<11>({"1.", "2.", "3.", "4.", "5.", "6.", "7.", "8.", "9.", "0.", ""});
constinit Page<1> g_edit = MakePage<1>({"edit"});
constinit Page<17> g_channel_list = MakeChannelList();
constinit Page<1> g_option_list = MakePage<1>();

}  // namespace

int OSD_SetPagePointers() {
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
