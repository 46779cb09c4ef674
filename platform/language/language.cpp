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

MENU_ITEM *pshort_cut_menu, *main_menu, *precord_menu, *precord_advanced_menu, *precord_plan_menu;
MENU_ITEM *camera_setup_menu, *color_setup_menu, *pevent_set_menu, *psetup_menu, *system_setup_menu;
MENU_ITEM *puser_manage_menu, *plog_query_menu, *pdisp_set_menu, *pbackup_menu, *intercom_setup_menu;
MENU_ITEM *login_menu, *system_info_menu, *record_search_menu, *ptz_control_menu, *play_back;
MENU_ITEM *pmsg_box, *pkey_board, *pnum_keypad, *psoft_keyboard, *ppinyin_bar, *pedit_box;
MENU_ITEM *pchannel_list, *poption_list;

const MenuPageInfo kMenuPages[] = {
    {"pshort_cut_menu", &pshort_cut_menu, 4 * 17},
    {"main_menu", &main_menu, 11},
    {"precord_menu", &precord_menu, 16},
    {"precord_advanced_menu", &precord_advanced_menu, 9},
    {"precord_plan_menu", &precord_plan_menu, 21},
    {"camera_setup_menu", &camera_setup_menu, 12},
    {"color_setup_menu", &color_setup_menu, 8},
    {"pevent_set_menu", &pevent_set_menu, 20 * 21},
    {"psetup_menu", &psetup_menu, 6 * 16},
    {"system_setup_menu", &system_setup_menu, 55},
    {"puser_manage_menu", &puser_manage_menu, 9 * 22},
    {"plog_query_menu", &plog_query_menu, 5 * 38},
    {"pdisp_set_menu", &pdisp_set_menu, 9},
    {"pbackup_menu", &pbackup_menu, 38},
    {"intercom_setup_menu", &intercom_setup_menu, 6},
    {"login_menu", &login_menu, 6},
    {"system_info_menu", &system_info_menu, 11},
    {"record_search_menu", &record_search_menu, 106},
    {"ptz_control_menu", &ptz_control_menu, 17},
    {"play_back", &play_back, 65},
    {"pmsg_box", &pmsg_box, 4},
    {"pkey_board", &pkey_board, 4},
    {"pnum_keypad", &pnum_keypad, 13},
    {"psoft_keyboard", &psoft_keyboard, 44},
    {"ppinyin_bar", &ppinyin_bar, 11},
    {"pedit_box", &pedit_box, 1},
    {"pchannel_list", &pchannel_list, 17},
    {"poption_list", &poption_list, 1},
};
const int kMenuPageCount = (int)(sizeof kMenuPages / sizeof kMenuPages[0]);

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
    table->ids[table->count++] = (uint8_t)l.id;
    std::strncpy(table->names[l.id], l.name, sizeof table->names[l.id] - 1);
    table->texts[l.id] = l.texts->data();
    bits |= 1u << l.id;
  }
  Language_Bit_Value = bits;
  return 1;
}

int ImageTitleLanguageInit(int language, int manual_record) {
  if (language < 0 || language >= LANGUAGE_ID_MAX || !languageTotalType.texts[language]) return 0;
  const int column = language == LANGUAGE_CHINESE ? 0 : 1;
  for (int i = 0; i < kPageTitleCount; i++) {
    const PageTitleRow &r = kPageTitles[i];
    MENU_ITEM *page = *r.page;
    if (!page || r.item >= Menu_PageItems(r.page)) continue;
    char *field = r.field == 0 ? page[r.item].menu_title : page[r.item].menu_value;
    std::snprintf(field, MENU_TEXT_SIZE, "%s", r.text[column]);
  }
  // The short-cut list's recording entry offers what a choice would do.
  if (pshort_cut_menu) {
    const char *caption = languageTotalType.texts[language][manual_record ? kTextRecordStop : kTextRecordStart];
    std::snprintf(pshort_cut_menu[LANGUAGE_SHORTCUT_RECORD_ITEM].menu_title, MENU_TEXT_SIZE, "%s", caption);
  }
  g_title_manual.store(manual_record ? 1 : 0);
  g_title_language.store(language);
  return 1;
}

int Language_TitleLanguage() { return g_title_language.load(); }
int Language_TitleManualRecord() { return g_title_manual.load(); }

const char *Language_Text(int n) {
  const char *const *list = menuValueInCurLang.load();
  if (!list || n < 0 || n >= LANGUAGE_TEXT_COUNT) return "";
  return list[n];
}
