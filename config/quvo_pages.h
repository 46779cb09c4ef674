// The configuration pages of quvoConfig: the page base (the frame's view of
// a page), the common pattern of a page that edits one configuration
// section (load on creation, "恢复" loads again, "保存" sends the whole
// copy back), and the page classes. Pages run on the dialog thread inside
// the frame's modal loop; the client-library calls block that thread.
#pragma once
#include <cstdint>
#include <string>

#include "common/dvrsetup.h"
#include "config/resource.h"
#include "classlib/classlib.h"
#include "sdk/vemosdk.h"

class DlgConfigMain;
struct PageLabels;
struct SettingFault;

// A page as the frame knows it. Enter and Escape end (hide) a page, as
// in any dialog, unless the page's keys do nothing.
class DlgPageBase : public CDialog {
 public:
  DlgPageBase(UINT dialogId, DlgConfigMain *parent, bool keysDoNothing = false);
  void OnOK() override;
  void OnCancel() override;
  UINT m_dialogId;
  DlgConfigMain *m_parent;
  bool m_created = false;  // the window exists (made on the first selection)
  bool m_keysDoNothing;
};

// What a page tells a user without the remote setup right, who may neither
// read nor change the recorder's settings (translated when shown).
constexpr const char *kNoSetupRight = "该用户没有远程系统设置的权限，不能读取或修改DVR的设置。";

// Message texts of a page (Chinese; translated when shown).
struct PageTexts {
  const char *caption;
  const char *loadFailed;  // also why a copy that never loaded is not sent
  const char *saveFailed;
  const char *saved;
  UINT saveFailedIcon = MB_ICONERROR;
  bool loadSilent = false;  // a failed load shows no box
  const PageLabels *labels = nullptr;  // how the page names its fields (page_rules.h)
};

// A page that edits one section: the login, its own zero-filled copy of the
// section, the load and the save with their message boxes.
class DlgSectionPage : public DlgPageBase {
 public:
  DlgSectionPage(UINT dialogId, DlgConfigMain *parent, LoginHandle *login, int setupId, void *section,
                 int size, const PageTexts &texts, bool keysDoNothing = false);

 protected:
  // QUVO_GetConfig into the copy; the load-failure box on failure. 1 loaded.
  // A recorder that refused it for want of the right: TellNoRight.
  [[nodiscard]] int LoadSection();
  // The box that the user may not read or change the recorder's settings;
  // then the dialog ends (no page shows values never read).
  void TellNoRight();
  // The load, then the copy into the controls; TRUE loaded.
  BOOL LoadAndShow();
  // The section copy into the controls.
  virtual void FillControls() = 0;
  // "恢复": the load again; edits since the last load or save are lost.
  virtual void OnRestore();
  // QUVO_SetConfig of the whole copy and the save box; 1 taken. A copy that
  // never loaded is not sent (it would overwrite the recorder's other fields
  // with zeros): the load-failure box says why. A save the recorder refused
  // is told with what it refused, and the page shows the recorder's values.
  int SaveSection();
  // After a refusal: the copy (the recorder's section now) into the controls.
  virtual void ShowRecorderSection();
  // Last step before a loaded copy is sent; false: not sent (the save
  // failure box follows).
  virtual bool PrepareSend() { return true; }
  // A message box of the page: text and caption translated.
  int PageBox(const char *text, UINT type);
  // Translation of the page's caption, controls and combo items, and of
  // one text.
  void TranslatePage(const char *className);
  std::string Tr(const char *text) const;
  void AddItems(CComboBox &combo, const char *const *items, size_t count);
  // The refusal box: the refusals the settings table knows of the section
  // sent (or the fields the recorder holds otherwise), then the recorder's
  // section read into the copy and shown.
  void TellRefused(const uint8_t *sent);
  // A refused field in the page's own words, in its language: its label
  // (m_texts.labels) with its record's ("帧率 (通道 16)"); empty where the
  // page has no name for it.
  std::string FieldName(const SettingFault &f, const uint8_t *sent) const;
  // A record of the section as the page names it after the records' name:
  // its number from 1 ("全部" for the all-channels entry); sent is the
  // section as sent.
  virtual std::string RecordName(int record, const uint8_t *sent) const;
  // The text of a control of the page, else a text of the dialogs, as a name.
  std::string LabelWords(int label, const char *text) const;

  LoginHandle *m_login;
  int m_setupId;
  void *m_sectionBytes;
  int m_sectionSize;
  const PageTexts &m_texts;
  bool m_sectionLoaded = false;  // the copy holds the recorder's section
  DECLARE_MESSAGE_MAP()
};

// "显示设置": the Display section.
class DlgShowInfo : public DlgSectionPage {
 public:
  DlgShowInfo(DlgConfigMain *parent, LoginHandle *login);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
  DISPLAY_SETUP m_display{};

 private:
  void FillControls() override;
  void OnSave();
  CComboBox m_mainInterval, m_spotInterval, m_ignoreVideoLoss, m_vgaMode, m_osdDevice;
  DECLARE_MESSAGE_MAP()
};

// "系统设置": the System section, and the recorder's clock from this computer.
class DlgSystemSet : public DlgSectionPage {
 public:
  DlgSystemSet(DlgConfigMain *parent, LoginHandle *login);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
  SYSTEM_SETUP m_system{};
  int m_deviceNumber = 0;

 private:
  void FillControls() override;
  void OnSave();
  void OnDeviceNumberChanged();
  CComboBox m_timeZone, m_dateFormat, m_daylight, m_language, m_videoStandard, m_autoLock;
  CEdit m_deviceEdit;
  CButton m_usePcTime;
  DECLARE_MESSAGE_MAP()
};

// A list's selection (plus offset) as a section field's value; a list
// without a selection (the field held a value the list lacks) gives the
// field's value as read.
template <typename T>
T Page_Selection(const CComboBox &list, T field, int offset = 0) {
  const int sel = list.GetCurSel();
  return sel >= 0 ? static_cast<T>(sel + offset) : field;
}
// The same for the list id of a page.
template <typename T>
T Page_ListValue(const CWnd &page, int id, T field, int offset = 0) {
  const int sel = (int)SendMessageW(page.GetDlgItem(id), CB_GETCURSEL, 0, 0);
  return sel >= 0 ? static_cast<T>(sel + offset) : field;
}
inline int Page_ListIndex(const CWnd &page, int id) { return (int)SendMessageW(page.GetDlgItem(id), CB_GETCURSEL, 0, 0); }
inline void Page_SelectList(const CWnd &page, int id, int index) {
  SendMessageW(page.GetDlgItem(id), CB_SETCURSEL, (WPARAM)index, 0);
}
// Items "1" to "count" (the translated format "%d"), then the extra items.
void Page_AddNumbers(CWnd &page, int id, int count, const char *const *extra = nullptr, size_t extraCount = 0);

// Filter of a guarded edit box of a page: the change handler's work.
struct FilterRule;
void Page_FilterEditChange(CDialog *page, int id, const FilterRule &rule, std::string &remembered);
