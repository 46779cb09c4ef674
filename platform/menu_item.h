// MENU_ITEM, the 592-byte unit of every on-screen page, and the page
// pointers through which the recorder and the text library reach the page
// tables. The text library writes titles and values into the same records,
// so every offset below is part of the record's definition. The pointers are
// data objects of the text library; the display start-up points them at the
// recorder's tables once. Entered by the menu thread and by the text
// library's title writer; holds no code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/tde.h"

constexpr int MENU_TEXT_SIZE = 100;    // menu_title, menu_value
constexpr int MENU_RECT_COUNT = 4;     // rectangles of an item, by role
constexpr int MENU_IMAGE_COUNT = 6;    // image slots of an item

// Image slots by their usual role (item 0 holds the images a page shares).
enum MenuImageSlot : int {
  MENU_IMAGE_NORMAL = 0,      // normal button
  MENU_IMAGE_FOCUS = 1,       // highlighted button
  MENU_IMAGE_BOX = 2,         // value box
  MENU_IMAGE_SECOND = 3,      // a second kind of button or box
  MENU_IMAGE_BACKGROUND = 4,  // the page (or pop-up) background
  MENU_IMAGE_EXTRA = 5,       // decoration: title strip, arrow, highlight bar
};
// Rectangles by their usual role.
enum MenuRect : int {
  MENU_RECT_BUTTON = 0,  // image area and click area
  MENU_RECT_FOCUS = 1,   // where the highlighted image goes
  MENU_RECT_ROW = 2,     // selection row or second area
  MENU_RECT_VALUE = 3,   // value box
};

// Natural layout (every field is 4-byte aligned where it starts), pinned by
// the asserts below; 4-byte alignment keeps &item.image[k] usable.
struct MENU_ITEM {
  char menu_title[MENU_TEXT_SIZE];   // 0   caption, NUL-terminated GB2312 or ASCII
  char menu_value[MENU_TEXT_SIZE];   // 100 value text; some pages keep small numbers in [0], [1]
  uint16_t fg_color;                 // 200 caption colour (0x7fff; 0x4e73 grey = not active)
  uint16_t bg_color;                 // 202 caption background when not highlighted (0 none)
  uint16_t value_fg_color;           // 204 value colour in a full redraw
  uint16_t value_bg_color;           // 206 value background in a full redraw
  int32_t user_word1;                // 208 free word of a page
  int32_t user_word2;                // 212 free word of a page
  int32_t shown;                     // 216 1: takes part in hit tests of a changing item set
  int32_t reserved;                  // 220 0
  int32_t left[MENU_RECT_COUNT];     // 224 rectangles, work-page pixels
  int32_t top[MENU_RECT_COUNT];      // 240
  int32_t right[MENU_RECT_COUNT];    // 256
  int32_t bottom[MENU_RECT_COUNT];   // 272
  TDE_SURFACE image[MENU_IMAGE_COUNT];  // 288 images in off-screen layer memory
  int32_t box_left;                  // 552 pop-up bounding box / value box of the shared hit tests
  int32_t box_top;                   // 556
  int32_t box_right;                 // 560
  int32_t box_bottom;                // 564
  int32_t origin_x;                  // 568 page origin on the work page (item 0)
  int32_t origin_y;                  // 572
  int32_t list_x;                    // 576 first row of a list; the title position where title and value print apart
  int32_t list_y;                    // 580
  int32_t text_x;                    // 584 where the value (or the only text) is printed
  int32_t text_y;                    // 588
};
static_assert(sizeof(TDE_SURFACE) == 44);
static_assert(sizeof(MENU_ITEM) == 592);
static_assert(offsetof(MENU_ITEM, menu_value) == 100);
static_assert(offsetof(MENU_ITEM, fg_color) == 200);
static_assert(offsetof(MENU_ITEM, value_bg_color) == 206);
static_assert(offsetof(MENU_ITEM, user_word1) == 208);
static_assert(offsetof(MENU_ITEM, shown) == 216);
static_assert(offsetof(MENU_ITEM, left) == 224);
static_assert(offsetof(MENU_ITEM, top) == 240);
static_assert(offsetof(MENU_ITEM, right) == 256);
static_assert(offsetof(MENU_ITEM, bottom) == 272);
static_assert(offsetof(MENU_ITEM, image) == 288);
static_assert(offsetof(MENU_ITEM, box_left) == 552);
static_assert(offsetof(MENU_ITEM, box_bottom) == 564);
static_assert(offsetof(MENU_ITEM, origin_x) == 568);
static_assert(offsetof(MENU_ITEM, list_x) == 576);
static_assert(offsetof(MENU_ITEM, text_x) == 584);
static_assert(offsetof(MENU_ITEM, text_y) == 588);
static_assert(std::is_trivially_copyable_v<MENU_ITEM> && std::is_standard_layout_v<MENU_ITEM>);

// ---- Page tables' sizes ------------------------------------------------------
// Items of each page table, the one place they are written (the tables, the
// page directory below and the pages' own item numbering use these); a page
// with sub-pages keeps them back to back, each of the same number of items.
constexpr int MENU_SUB_ITEMS_SHORTCUT = 17, MENU_ITEMS_SHORTCUT = 4 * MENU_SUB_ITEMS_SHORTCUT;
constexpr int MENU_ITEMS_MAIN = 11;
constexpr int MENU_ITEMS_RECORD = 16, MENU_ITEMS_RECORD_ADVANCED = 9, MENU_ITEMS_RECORD_PLAN = 21;
constexpr int MENU_ITEMS_CAMERA = 12, MENU_ITEMS_COLOR = 8;
constexpr int MENU_SUB_ITEMS_EVENT = 21, MENU_ITEMS_EVENT = 20 * MENU_SUB_ITEMS_EVENT;
constexpr int MENU_SUB_ITEMS_NETWORK = 16, MENU_ITEMS_NETWORK = 6 * MENU_SUB_ITEMS_NETWORK;
constexpr int MENU_ITEMS_SYSTEM = 55;
constexpr int MENU_SUB_ITEMS_USER = 22, MENU_ITEMS_USER = 9 * MENU_SUB_ITEMS_USER;
constexpr int MENU_SUB_ITEMS_LOG = 38, MENU_ITEMS_LOG = 5 * MENU_SUB_ITEMS_LOG;
constexpr int MENU_ITEMS_DISPLAY = 9, MENU_ITEMS_BACKUP = 38, MENU_ITEMS_INTERCOM = 6, MENU_ITEMS_LOGIN = 6;
constexpr int MENU_ITEMS_SYSINFO = 11, MENU_ITEMS_SEARCH = 106, MENU_ITEMS_PTZ = 17, MENU_ITEMS_PLAYBACK = 65;
constexpr int MENU_ITEMS_MSG_BOX = 4, MENU_ITEMS_KEY_BOARD = 4, MENU_ITEMS_KEYPAD = 13, MENU_ITEMS_KEYBOARD = 44;
constexpr int MENU_ITEMS_PINYIN_BAR = 11, MENU_ITEMS_EDIT_BOX = 1, MENU_ITEMS_CHANNEL_LIST = 17;
constexpr int MENU_ITEMS_OPTION_LIST = 1;

// ---- Page pointers (data objects of the text library) ----------------------
// Menu pages by page id (and their tables' sizes above; sub-pages back to back).
extern MENU_ITEM *pshort_cut_menu;        // 0   short-cut menu
extern MENU_ITEM *main_menu;              // 1   main menu
extern MENU_ITEM *precord_menu;           // 2   record set-up
extern MENU_ITEM *precord_advanced_menu;  // 2   record advanced
extern MENU_ITEM *precord_plan_menu;      // 2   record schedule
extern MENU_ITEM *camera_setup_menu;      // 6   channel set-up
extern MENU_ITEM *color_setup_menu;       // 7   colour set-up
extern MENU_ITEM *pevent_set_menu;        // 8   alarm set-up
extern MENU_ITEM *psetup_menu;            // 9   network set-up
extern MENU_ITEM *system_setup_menu;      // 16  system set-up
extern MENU_ITEM *puser_manage_menu;      // 20  user management
extern MENU_ITEM *plog_query_menu;        // 27  log query
extern MENU_ITEM *pdisp_set_menu;         // 32  display set-up
extern MENU_ITEM *pbackup_menu;           // 33  record backup
extern MENU_ITEM *intercom_setup_menu;    // 42  voice intercom
extern MENU_ITEM *login_menu;             // 43  login
extern MENU_ITEM *system_info_menu;       // 68  system information
extern MENU_ITEM *record_search_menu;     // 78  record search
extern MENU_ITEM *ptz_control_menu;       // 80  PTZ control panel
extern MENU_ITEM *play_back;              // 81  playback bar
// Pop-up widget pages.
extern MENU_ITEM *pmsg_box;               // message boxes: title, OK, Cancel, notice
extern MENU_ITEM *pkey_board;             // input dialog: title, OK, Cancel
extern MENU_ITEM *pnum_keypad;            // numeric keypad: 12 keys and an end record
extern MENU_ITEM *psoft_keyboard;         // soft keyboard: 43 keys and an end record
extern MENU_ITEM *ppinyin_bar;            // pinyin candidate bar: 10 cells and an end record
extern MENU_ITEM *pedit_box;              // text-edit box
extern MENU_ITEM *pchannel_list;          // channel list: 1 to 16 and all
extern MENU_ITEM *poption_list;           // option list

// One entry of the page directory: the pointer and its table's item count.
struct MenuPageInfo {
  const char *name;     // the pointer's name
  MENU_ITEM **pointer;  // the exported pointer
  int items;            // items of the table it points at
};
// Every page pointer with its item count, in the order above.
extern const MenuPageInfo kMenuPages[];
extern const int kMenuPageCount;
// Item count of the table behind a pointer (0 for an unknown pointer).
int Menu_PageItems(MENU_ITEM *const *pointer);
