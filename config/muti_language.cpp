// Translations of the configuration dialogs (see muti_language.h) and the
// read-only loading of a language file. User-interface thread only.
#include "config/muti_language.h"

#include <commctrl.h>

#include <cstdio>
#include <vector>

#include "classlib/classlib.h"

namespace {
// Chooses the dialogs' language, loads its file and rewrites window texts from it. SelectLanguage
// replaces the table that TranslateText and TranslateDialog read, so it has to run before them.
// TranslateDialog looks up each direct child by control id and hands combo boxes, list views and
// tabs to their own list handlers. With the built-in language or after Release the table is empty,
// lookups fail and windows keep their texts.
constexpr LANGID kLangChinesePrc = 2052;  // system language that keeps the built-in texts
constexpr int kLanguageChinese = 1;
constexpr int kLanguageEnglish = 2;
constexpr int kClassNameMax = 128;
constexpr int kControlIdMax = 65534;  // 65535: static texts without an id
}  // namespace

bool CIniFile::Load(const char *path) {
  Clear();
  // The path is kept even when opening fails; the table is then empty and not loaded.
  m_path = path ? path : "";
  HANDLE f = CreateFileW(Text_Ptr(Text_Widen(m_path)), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  std::vector<char> bytes;
  char buf[4096];
  DWORD got = 0;
  // One byte over the limit tells LoadText that the file was cut.
  while (bytes.size() <= kLanguageFileMaxBytes && ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) {
    // Blocks are appended whole, so a long file can end up to 4096 bytes past the limit; LoadText
    // cuts it.
    bytes.insert(bytes.end(), buf, buf + got);
  }
  CloseHandle(f);
  return LoadText(bytes.data(), bytes.size());
}

CMutiLanguage::CMutiLanguage() {
  InitializeCriticalSection(&m_lock);
  for (int i = 0; i < kLanguageNames; i++) {
    char name[16];
    snprintf(name, sizeof name, "LangType%d", i);
    m_languageNames[i] = name;
  }
}

CMutiLanguage::~CMutiLanguage() { DeleteCriticalSection(&m_lock); }

int CMutiLanguage::SelectLanguage(int language) {
  // Dropped first, so a failed load leaves no texts of the former language behind.
  m_file = CIniFile();
  if (language == 0) {
    language = GetSystemDefaultLangID() == kLangChinesePrc ? kLanguageChinese : kLanguageEnglish;
  } else if (language > kLanguageEnglish) {
    language = kLanguageChinese;
  }
  m_language = language;
  if (language == kLanguageChinese) return 1;
  char dir[MAX_PATH + 1] = {0};
  if (!GetSystemDirectoryA(dir, MAX_PATH)) dir[0] = 0;
  m_systemDir = dir;
  // A negative number ends here with 0 and an empty table; m_language already holds it.
  if (language < 0 || language >= kLanguageNames) return 0;
  char path[MAX_PATH + 32];
  snprintf(path, sizeof path, "%s\\lirvConfig%d.txt", m_systemDir.c_str(), language);
  m_filePath = path;
  return m_file.Load(m_filePath.c_str()) ? 1 : 0;
}

void CMutiLanguage::Release() {
  EnterCriticalSection(&m_lock);
  m_file = CIniFile();
  m_language = kLanguageChinese;
  LeaveCriticalSection(&m_lock);
}

std::string CMutiLanguage::TranslateText(const char *text) const {
  return Language_TranslateText(m_file, text ? text : "");
}

void CMutiLanguage::TranslateComboBox(HWND combo, const std::string &value) {
  const std::vector<std::string> items = Language_SplitList(value, false);
  const int count = (int)SendMessageW(combo, CB_GETCOUNT, 0, 0);
  // Read before the loop, because deleting the selected item clears the selection.
  const LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  for (int i = 0; i < count && i < (int)items.size(); i++) {
    if (items[i].empty()) continue;
    // A combo box has no message to change an item's text, so the item is deleted and inserted
    // again at the same index. Its data would go with it and is carried over.
    const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, i, 0);
    SendMessageW(combo, CB_DELETESTRING, i, 0);
    SendMessageW(combo, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(Text_Ptr(Text_Widen(items[i]))));
    SendMessageW(combo, CB_SETITEMDATA, i, data);
  }
  if (selected != CB_ERR) SendMessageW(combo, CB_SETCURSEL, selected, 0);  // the item shown stays
}

void CMutiLanguage::TranslateListHeader(HWND list, const std::string &value) {
  const std::vector<std::string> titles = Language_SplitList(value, true);
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  // The header control knows the column count; a list view without one counts as 0 and is left
  // alone.
  const int count = header ? (int)SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) : 0;
  for (int i = 0; i < count && i < (int)titles.size(); i++) {
    if (titles[i].empty()) continue;
    // Kept in a local so that the pointer in col stays good until the message has been handled.
    WideText w = Text_Widen(titles[i]);
    LVCOLUMNW col = {};
    col.mask = LVCF_TEXT;
    col.pszText = const_cast<WCHAR *>(Text_Ptr(w));
    SendMessageW(list, LVM_SETCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
  }
}

void CMutiLanguage::TranslateTabs(HWND tabs, const std::string &value) {
  const std::vector<std::string> texts = Language_SplitList(value, true);
  const int count = (int)SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0);
  for (int i = 0; i < count && i < (int)texts.size(); i++) {
    if (texts[i].empty()) continue;
    WideText w = Text_Widen(texts[i]);
    TCITEMW item = {};
    // Sets the text alone; the tab's image and item data stay.
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<WCHAR *>(Text_Ptr(w));
    SendMessageW(tabs, TCM_SETITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
}

void CMutiLanguage::TranslateDialog(const char *section, CWnd *dialog) {
  if (!dialog || !dialog->m_hWnd || !section) return;
  // The early return above comes before the lock. A return added between here and
  // LeaveCriticalSection would leave it held.
  EnterCriticalSection(&m_lock);
  std::string value;
  // The caption's key is the window's own id, so a dialog placed as a child window is looked up
  // under its id in the parent.
  const int ownId = GetDlgCtrlID(dialog->m_hWnd);
  if (m_file.GetValue(section, std::to_string(ownId), value) && !value.empty()) {
    dialog->SetWindowText(value.c_str());
  }
  for (HWND child = GetWindow(dialog->m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[kClassNameMax + 1] = {0};
    GetClassNameA(child, cls, kClassNameMax);
    std::string name = cls;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const int id = GetDlgCtrlID(child);
    if (!m_file.GetValue(section, std::to_string(id), value)) continue;
    if (name == "ComboBox") {
      TranslateComboBox(child, value);
    } else if (name == "SysListView32") {
      TranslateListHeader(child, value);
    } else if (name == "SysTabControl32") {
      TranslateTabs(child, value);
    } else if (id >= 1 && id <= kControlIdMax && !value.empty()) {
      // Static texts share the id 65535, so one entry for it would overwrite them all. An empty
      // value keeps the built-in text.
      Text_SetWindow(child, value.c_str());
    }
  }
  LeaveCriticalSection(&m_lock);
}
