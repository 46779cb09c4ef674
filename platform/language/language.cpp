// Language table of the text library: Simplified Chinese (the first
// language) and English with their text lists. Entered by start-up
// (languageTypeTotalInit) and by whichever thread applies a language change;
// readers on other threads see whole pointers through the atomics. Never
// hands out a null text.
#include <cstring>

#include "platform/language.h"

#include "platform/language/texts.h"

namespace {

struct LanguageDef {
  LanguageId id;
  const char *name;
  const TextList *texts;
};
// Offered languages in list order; the first is the factory language.
constexpr LanguageDef kLanguages[] = {
    {LANGUAGE_CHINESE, "\xD6\xD0\xCE\xC4", &kTextsChinese},
    {LANGUAGE_ENGLISH, "English", &kTextsEnglish},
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
