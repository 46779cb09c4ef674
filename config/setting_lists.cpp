// The settings table's choices in the pages' lists (see setting_lists.h).
#include "config/setting_lists.h"

#include <cstdio>

#include "config/muti_language.h"
#include "platform/language/text_ids.h"
#include "platform/language/text_lists.h"
#include "classlib/classlib.h"

namespace {

// The recorder's text n in a language: 0 Chinese, any other English.
const char *RecorderText(int language, int n) {
  // An n outside the list gives an empty text instead of a read past the end of the arrays.
  if (n < 0 || n >= TEXT_LIST_COUNT) return "";
  return language == 0 ? kChineseTexts[(size_t)n] : kEnglishTexts[(size_t)n];
}
// The dialogs show Chinese in language 1, English otherwise.
int DialogsLanguage() { return Quvo_Language().m_language == 1 ? 0 : 1; }

}  // namespace

// The text comes from the first source that applies: the choice's own label, then a text of the
// recorder, then the number with its unit, if it has one.
std::string Setting_ChoiceText(const SettingOptions &o, const SettingChoice &c, int standard) {
  if (c.label) return c.label;
  // With CHOICE_OWN_LANGUAGE the choice's value is itself the language number: value 0 reads in
  // Chinese, any other in English, whatever language the dialogs show.
  if (c.text >= 0) return RecorderText((c.flags & CHOICE_OWN_LANGUAGE) ? c.value : DialogsLanguage(), c.text);
  char text[64];
  std::snprintf(text, sizeof text, "%d%s", (int)Settings_ChoiceNumber(c, standard),
                o.unit >= 0 ? RecorderText(DialogsLanguage(), o.unit) : "");
  return text;
}

void Setting_FillList(HWND list, const SettingOptions &o, int standard, int first, int count, const SettingRow *row) {
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  // A range running past the end is cut: with 10 choices, first 8 and count 5, 13 exceeds 10, so
  // only places 8 and 9 are added.
  const int last = count < 0 || first + count > o.count ? o.count : first + count;
  for (int k = first; k < last; k++) {
    const SettingChoice &c = *Settings_ListChoice(&o, k);
    const int at = (int)SendMessageW(list, CB_ADDSTRING, 0,
                                     reinterpret_cast<LPARAM>(Text_Ptr(Text_Widen(Setting_ChoiceText(o, c, standard)))));
    // The data goes to the index CB_ADDSTRING returned, not to k: the two differ as soon as first
    // is above 0, or when the list sorts its items.
    SendMessageW(list, CB_SETITEMDATA, at, (LPARAM)(row ? Settings_NetOfStored(*row, c.value) : c.value));
  }
}

void Setting_Select(HWND list, int64_t v) {
  const int n = (int)SendMessageW(list, CB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; i++) {
    if ((int64_t)(LONG_PTR)SendMessageW(list, CB_GETITEMDATA, i, 0) == v) {
      SendMessageW(list, CB_SETCURSEL, i, 0);
      return;
    }
  }
  // Index -1 clears the selection. Setting_Selected then hands back the caller's own value, so a
  // value the list lacks is not replaced by some listed one.
  SendMessageW(list, CB_SETCURSEL, (WPARAM)-1, 0);
}

int64_t Setting_Selected(HWND list, int64_t v) {
  const int sel = (int)SendMessageW(list, CB_GETCURSEL, 0, 0);
  return sel >= 0 ? (int64_t)(LONG_PTR)SendMessageW(list, CB_GETITEMDATA, sel, 0) : v;
}

const SettingRow &Setting_Row(int section, const char *name) {
  // Static, because the function returns a reference that must outlive the call.
  static const SettingRow kNone{.record = nullptr, .name = "", .section = 0, .offset = 0, .width = 0,
                                .kind = SETTING_KEPT};
  const SettingRow *r = Settings_Find(section, name);
  return r ? *r : kNone;
}
