// CDlgLocalCfg: the local settings dialog (modal, from the main panel's
// "Set" menu): the overlay switch, its date format and the folders of
// local recordings and snapshots. OK writes tamoquvo.cfg and hands the
// overlay settings to the live grid. User-interface thread only.
#pragma once
#include <string>

#include "classlib/classlib.h"

class CDlgLocalCfg : public CDialog {
 public:
  explicit CDlgLocalCfg(CWnd *parent);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;

  int m_showInfo = 0;
  std::string m_recordFolder;
  std::string m_snapshotFolder;
  CComboBox m_dateFormat;

 private:
  void OnConfirm();
  void OnCancelButton();
  void OnBrowseRecord();
  void OnBrowseSnapshot();
  // The system's folder browser; the chosen folder's path, or empty.
  std::string BrowseFolder(const char *title);
  DECLARE_MESSAGE_MAP()
};
