// Test exports of quvoConfigTest.dll (quvoConfig's code with these extra
// entries): the channel selector, the motion area dialog and a probe dialog
// for the language files, each run modally on the caller's thread. Every
// export takes its arguments as text and writes its outcome as text.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "config/muti_language.h"
#include "config/quvo_dialogs.h"

namespace {

constexpr int kProbeDialog = 3000;
constexpr int kProbeCombo = 3001, kProbeList = 3002, kProbeTabs = 3003;
const char *const kProbeItems[] = {"甲", "乙", "丙"};
constexpr DlgInitItems kProbeInit[] = {{kProbeCombo, kProbeItems, std::size(kProbeItems)}};

class DlgLanguageProbe : public CDialog {
 public:
  DlgLanguageProbe() : CDialog(kProbeDialog, nullptr) {
    m_dlgInit = kProbeInit;
    m_dlgInitCount = std::size(kProbeInit);
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    HWND list = GetDlgItem(kProbeList);
    const char *titles[] = {"名称", "大小", "时间"};
    for (int i = 0; i < 3; i++) {
      WideText w = Text_Widen(titles[i]);
      LVCOLUMNW col = {};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.cx = 80;
      col.pszText = const_cast<WCHAR *>(Text_Ptr(w));
      SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&col));
    }
    HWND tabs = GetDlgItem(kProbeTabs);
    const char *tabTexts[] = {"系统日志", "事件日志"};
    for (int i = 0; i < 2; i++) {
      WideText w = Text_Widen(tabTexts[i]);
      TCITEMW item = {};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<WCHAR *>(Text_Ptr(w));
      SendMessageW(tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    CComboBox combo;
    combo.Attach(GetDlgItem(kProbeCombo));
    combo.SetCurSel(0);
    Quvo_Language().TranslateDialog("DlgProbe", this);
    return TRUE;
  }
};

// Arguments may start with "lang=N": the language is selected first, as the
// frame does when it opens.
const char *TakeLanguage(const char *args) {
  int language = 0, used = 0;
  if (sscanf(args, "lang=%d %n", &language, &used) == 1 && used > 0) {
    (void)Quvo_Language().SelectLanguage(language);
    return args + used;
  }
  return args;
}

void InitControls() {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

}  // namespace

// "[lang=N] COUNT MASK": the selector for COUNT records with the record on show in
// MASK; writes "IDOK mask 0x..." (the mask after OK) or "IDCANCEL".
extern "C" int __cdecl QuvoTest_SelectChannels(const char *args, char *result, int size) {
  InitControls();
  args = TakeLanguage(args);
  int count = 0;
  unsigned mask = 0;
  sscanf(args, "%d %i", &count, &mask);
  DlgSelChnnel dialog(count);
  dialog.m_selectMask = mask;
  const INT_PTR r = dialog.DoModal();
  if (r == IDOK) snprintf(result, (size_t)size, "IDOK mask 0x%x", dialog.m_selectMask);
  else snprintf(result, (size_t)size, "IDCANCEL");
  return (int)r;
}

// "[lang=N] COLUMNS ROWS [COLUMN,ROW ...]": the area dialog on a record with those
// marked cells (record columns); writes "IDOK" or "IDCANCEL" and the marked
// cells of the record the caller then holds.
extern "C" int __cdecl QuvoTest_SetArea(const char *args, char *result, int size) {
  InitControls();
  args = TakeLanguage(args);
  uint8_t record[kAreaRecordSize] = {};
  std::istringstream in(args);
  int columns = 0, rows = 0;
  in >> columns >> rows;
  record[0] = 0;
  record[1] = 16;
  record[kAreaColumnsAt] = (uint8_t)columns;
  record[kAreaRowsAt] = (uint8_t)rows;
  std::string cell;
  while (in >> cell) {
    int c = 0, r = 0;
    if (sscanf(cell.c_str(), "%d,%d", &c, &r) == 2 && c >= 0 && c < kAreaMaxColumns && r >= 0 && r < kAreaMaxRows) {
      record[kAreaCellsAt + kAreaMaxRows * c + r] = 1;
    }
  }
  DlgSetArea dialog(nullptr);
  memcpy(dialog.m_area, record, sizeof record);
  const INT_PTR r = dialog.DoModal();
  if (r == IDOK) memcpy(record, dialog.m_area, sizeof record);
  std::string out = r == IDOK ? "IDOK" : "IDCANCEL";
  for (int c = 0; c < kAreaMaxColumns; c++) {
    for (int row = 0; row < kAreaMaxRows; row++) {
      if (record[kAreaCellsAt + kAreaMaxRows * c + row]) out += " " + std::to_string(c) + "," + std::to_string(row);
    }
  }
  snprintf(result, (size_t)size, "%s", out.c_str());
  return (int)r;
}

// "LANGUAGE": selects the language, then opens the probe dialog translated
// from its section "DlgProbe"; writes the selection's result.
extern "C" int __cdecl QuvoTest_LanguageProbe(const char *args, char *result, int size) {
  InitControls();
  const int selected = Quvo_Language().SelectLanguage(atoi(args));
  DlgLanguageProbe dialog;
  const INT_PTR r = dialog.DoModal();
  snprintf(result, (size_t)size, "select %d language %d", selected, Quvo_Language().m_language);
  return (int)r;
}
