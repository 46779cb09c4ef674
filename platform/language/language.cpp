// Language table of the text library: Simplified Chinese (the first
// language) and English with their text lists, the page pointers and the
// titles written into the page tables. Entered by start-up
// (languageTypeTotalInit, ImageTitleLanguageInit) and by the menu thread on
// a language change; readers on other threads see whole pointers through the
// atomics. Never hands out a null text; never writes past an item's field.
#include <cstdio>
#include <cstring>

#include "platform/language.h"
#include "platform/menu_item.h"

#include "platform/language/texts.h"
#include "platform/language/text_ids.h"

// Defines the page pointers and a directory pairing each with its table's item count, then uses
// that directory to keep title writing inside the tables. The language definitions fill a table
// indexed by language id, and the title writer accepts a language only if that table holds a text
// list for it. So languageTypeTotalInit must have filled languageTotalType, and the page pointers
// must be set, before ImageTitleLanguageInit can write titles. Text lookup by number is separate:
// it goes through the current list pointer, which neither initialiser sets.
MENU_ITEM *pshort_cut_menu, *main_menu, *precord_menu, *precord_advanced_menu, *precord_plan_menu;
MENU_ITEM *camera_setup_menu, *color_setup_menu, *pevent_set_menu, *psetup_menu, *system_setup_menu;
MENU_ITEM *puser_manage_menu, *plog_query_menu, *pdisp_set_menu, *pbackup_menu, *intercom_setup_menu;
MENU_ITEM *login_menu, *system_info_menu, *record_search_menu, *ptz_control_menu, *play_back;
MENU_ITEM *pmsg_box, *pkey_board, *pnum_keypad, *psoft_keyboard, *ppinyin_bar, *pedit_box;
MENU_ITEM *pchannel_list, *poption_list;

// Each entry holds the address of a page pointer, not its value, so the directory stays right when
// a pointer is set later.
const MenuPageInfo kMenuPages[] = {
    {"pshort_cut_menu", &pshort_cut_menu, MENU_ITEMS_SHORTCUT},
    {"main_menu", &main_menu, MENU_ITEMS_MAIN},
    {"precord_menu", &precord_menu, MENU_ITEMS_RECORD},
    {"precord_advanced_menu", &precord_advanced_menu, MENU_ITEMS_RECORD_ADVANCED},
    {"precord_plan_menu", &precord_plan_menu, MENU_ITEMS_RECORD_PLAN},
    {"camera_setup_menu", &camera_setup_menu, MENU_ITEMS_CAMERA},
    {"color_setup_menu", &color_setup_menu, MENU_ITEMS_COLOR},
    {"pevent_set_menu", &pevent_set_menu, MENU_ITEMS_EVENT},
    {"psetup_menu", &psetup_menu, MENU_ITEMS_NETWORK},
    {"system_setup_menu", &system_setup_menu, MENU_ITEMS_SYSTEM},
    {"puser_manage_menu", &puser_manage_menu, MENU_ITEMS_USER},
    {"plog_query_menu", &plog_query_menu, MENU_ITEMS_LOG},
    {"pdisp_set_menu", &pdisp_set_menu, MENU_ITEMS_DISPLAY},
    {"pbackup_menu", &pbackup_menu, MENU_ITEMS_BACKUP},
    {"intercom_setup_menu", &intercom_setup_menu, MENU_ITEMS_INTERCOM},
    {"login_menu", &login_menu, MENU_ITEMS_LOGIN},
    {"system_info_menu", &system_info_menu, MENU_ITEMS_SYSINFO},
    {"record_search_menu", &record_search_menu, MENU_ITEMS_SEARCH},
    {"ptz_control_menu", &ptz_control_menu, MENU_ITEMS_PTZ},
    {"play_back", &play_back, MENU_ITEMS_PLAYBACK},
    {"pmsg_box", &pmsg_box, MENU_ITEMS_MSG_BOX},
    {"pkey_board", &pkey_board, MENU_ITEMS_KEY_BOARD},
    {"pnum_keypad", &pnum_keypad, MENU_ITEMS_KEYPAD},
    {"psoft_keyboard", &psoft_keyboard, MENU_ITEMS_KEYBOARD},
    {"ppinyin_bar", &ppinyin_bar, MENU_ITEMS_PINYIN_BAR},
    {"pedit_box", &pedit_box, MENU_ITEMS_EDIT_BOX},
    {"pchannel_list", &pchannel_list, MENU_ITEMS_CHANNEL_LIST},
    {"poption_list", &poption_list, MENU_ITEMS_OPTION_LIST},
};
const int kMenuPageCount = (int)(sizeof kMenuPages / sizeof kMenuPages[0]);

// Matches on the address of the pointer variable, so it works even while that pointer is still
// null: &main_menu gives 11.
int Menu_PageItems(MENU_ITEM *const *pointer) {
  for (const MenuPageInfo &p : kMenuPages) {
    if (p.pointer == pointer) return p.items;
  }
  return 0;
}

namespace {

struct LanguageDef {
  LanguageId id;
  const char *name;
  const TextList *texts;
};
// Offered languages in list order; the first is the factory language.
constexpr LanguageDef kLanguages[] = {
    {LANGUAGE_CHINESE, "\xD6\xD0\xCE\xC4", &kChineseTexts},
    {LANGUAGE_ENGLISH, "English", &kEnglishTexts},
};

// Stays -1 until a title pass has succeeded; a refused call leaves it as it was.
std::atomic<int> g_title_language{-1};  // last ImageTitleLanguageInit language
std::atomic<int> g_title_manual{0};     // and its manual-record caption choice
}  // namespace

LANGUAGE_TOTAL_TYPE languageTotalType;
uint32_t Language_Bit_Value;
std::atomic<const char *const *> menuValueInCurLang{nullptr};
std::atomic<int> FONT_24{24};

int languageTypeTotalInit(LANGUAGE_TOTAL_TYPE *table) {
  std::memset(table, 0, sizeof *table);
  uint32_t bits = 0;
  for (const LanguageDef &l : kLanguages) {
    // ids is filled densely in list order, while names and texts are indexed by the language id
    // itself.
    table->ids[table->count++] = (uint8_t)l.id;
    // Copying one byte less than the field leaves the last byte at the zero set by memset, so a
    // long name is cut but still terminated.
    std::strncpy(table->names[l.id], l.name, sizeof table->names[l.id] - 1);
    table->texts[l.id] = l.texts->data();
    bits |= 1u << l.id;
  }
  Language_Bit_Value = bits;
  return 1;
}

int ImageTitleLanguageInit(int language, int manual_record) {
  // The texts entry is null for an id that is not offered, and for every id until the table has
  // been filled.
  if (language < 0 || language >= LANGUAGE_ID_MAX || !languageTotalType.texts[language]) return 0;
  const int column = language == LANGUAGE_CHINESE ? 0 : 1;
  for (int i = 0; i < kPageTitleCount; i++) {
    const PageTitleRow &r = kPageTitles[i];
    MENU_ITEM *page = *r.page;
    // An unset page is skipped, so its titles need another call once its pointer is set. An
    // unknown pointer counts 0 items, which rejects every row for it.
    if (!page || r.item >= Menu_PageItems(r.page)) continue;
    char *field = r.field == 0 ? page[r.item].menu_title : page[r.item].menu_value;
    // Text passes through "%s" so that a percent sign in it is not taken as a format; at most 99
    // bytes and the terminator are written.
    std::snprintf(field, MENU_TEXT_SIZE, "%s", r.text[column]);
  }
  // The short-cut list's recording entry offers what a choice would do.
  if (pshort_cut_menu) {
    // Runs after the loop, so this caption replaces whatever a title row put in the same item.
    const char *caption = languageTotalType.texts[language][manual_record ? kTextRecordStop : kTextRecordStart];
    std::snprintf(pshort_cut_menu[LANGUAGE_SHORTCUT_RECORD_ITEM].menu_title, MENU_TEXT_SIZE, "%s", caption);
  }
  // Stored before the language, so a reader that sees the new language and then loads this flag
  // gets this call's choice or a later one.
  g_title_manual.store(manual_record ? 1 : 0);
  g_title_language.store(language);
  return 1;
}

int Language_TitleLanguage() { return g_title_language.load(); }
int Language_TitleManualRecord() { return g_title_manual.load(); }

const char *Language_Text(int n) {
  // Loaded once, so the null check and the lookup use the same list even if the language changes
  // in between.
  const char *const *list = menuValueInCurLang.load();
  if (!list || n < 0 || n >= LANGUAGE_TEXT_COUNT) return "";
  return list[n];
}
