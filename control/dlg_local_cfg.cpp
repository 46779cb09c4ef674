// The local settings dialog (dlg_local_cfg.h). User-interface thread only.
#include "control/dlg_local_cfg.h"

#include <shlobj.h>

#include <cstring>

#include "control/client_session.h"
#include "control/resource.h"
#include "control/tamo_messages.h"

namespace {

// The position in this array is the date format's number: OnInitDialog selects by it and OnConfirm
// passes the selected index on to be stored. DD-MM-YY is therefore 1, and reordering the entries
// would change the meaning of settings already saved.
const char *const kDateFormats[] = {"YY-MM-DD", "DD-MM-YY", "MM-DD-YY"};

struct EnglishText {
  int id;
  const char *text;
};
constexpr EnglishText kEnglish[] = {
    {IDC_SHOW_INFO, "Show Video Info"}, {IDC_LABEL_DATE_FORMAT, "Date Format"},
    {IDC_LABEL_RECORD_PATH, "Record Path"}, {IDC_BROWSE_RECORD, "Browse"},
    {IDC_LABEL_SNAP_PATH, "Snap Path"},  {IDC_BROWSE_SNAPSHOT, "Browse"},
    {IDC_CFG_OK, "Ok"},                  {IDC_CFG_CANCEL, "Cancel"},
};

// Clearing the whole field first removes the tail of a longer former path and supplies the
// terminator, because at most size - 1 bytes are copied. A longer path is cut.
void CopyFolder(char (&to)[TAMO_FOLDER_SIZE], const std::string &from) {
  std::memset(to, 0, sizeof to);
  std::memcpy(to, from.data(), std::min(from.size(), sizeof to - 1));
}

}  // namespace

const MsgMapEntry CDlgLocalCfg::messageEntries[] = {
    Msg_Command<&CDlgLocalCfg::OnConfirm>(BN_CLICKED, IDC_CFG_OK),
    Msg_Command<&CDlgLocalCfg::OnCancelButton>(BN_CLICKED, IDC_CFG_CANCEL),
    Msg_Command<&CDlgLocalCfg::OnBrowseRecord>(BN_CLICKED, IDC_BROWSE_RECORD),
    Msg_Command<&CDlgLocalCfg::OnBrowseSnapshot>(BN_CLICKED, IDC_BROWSE_SNAPSHOT),
};
IMPLEMENT_MESSAGE_MAP(CDlgLocalCfg, CDialog)

CDlgLocalCfg::CDlgLocalCfg(CWnd *parent) : CDialog(IDD_LOCAL_CFG, parent) {}

// UpdateData runs this in both directions: TRUE reads the controls into the members, FALSE writes
// the members to the controls. The session is touched by neither; only OnConfirm changes it.
void CDlgLocalCfg::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_DATE_FORMAT, m_dateFormat);
  DDX_Check(dx, IDC_SHOW_INFO, m_showInfo);
  if (dx->m_bSaveAndValidate) {
    m_snapshotFolder = GetDlgItemText(IDC_SNAPSHOT_FOLDER);
    m_recordFolder = GetDlgItemText(IDC_RECORD_FOLDER);
  } else {
    SetDlgItemText(IDC_SNAPSHOT_FOLDER, m_snapshotFolder.c_str());
    SetDlgItemText(IDC_RECORD_FOLDER, m_recordFolder.c_str());
  }
}

BOOL CDlgLocalCfg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (const char *f : kDateFormats) m_dateFormat.AddString(f);
  m_dateFormat.SetCurSel(0);
  ClientSession *s = GetClientSession();
  if (s->english) {
    SetWindowText("Local Setting");
    for (const EnglishText &t : kEnglish) SetDlgItemText(t.id, t.text);
  }
  // m_showInfo starts at 0, so only the other case needs setting. Any nonzero stored value becomes
  // 1, the check box's checked state.
  if (s->imageInfo[TAMO_INFO_SHOW] != 0) m_showInfo = 1;
  m_dateFormat.SetCurSel(s->imageInfo[TAMO_INFO_DATE_FORMAT]);
  m_snapshotFolder = Tamo_TrimFolder(s->snapshotFolder);
  m_recordFolder = s->recordFolder;
  // Shows the members filled above; until this call the check box and the folder fields do not
  // have the session's values.
  UpdateData(FALSE);
  return TRUE;
}

void CDlgLocalCfg::OnConfirm() {
  if (!UpdateData(TRUE)) return;
  ClientSession *s = GetClientSession();
  const int dateFormat = m_dateFormat.GetCurSel();
  CopyFolder(s->recordFolder, m_recordFolder);
  CopyFolder(s->snapshotFolder, m_snapshotFolder);
  // GetCurSel gives -1 when nothing is selected; that is stored as format 0.
  Tamo_FillImageInfo(s->imageInfo, dateFormat < 0 ? 0 : dateFormat, m_showInfo);
  // A settings file that cannot be written is said; the values stay for this run.
  if (!s->SaveSettings()) {
    const std::string path = s->SettingsPath();
    const std::string text = s->english ? "Failed to save the local settings to " + path
                                        : "保存本地配置失败: " + path;
    MessageBox(text.c_str(), "TamoClient", MB_OK | MB_ICONEXCLAMATION);
  }
  // The message carries no values, so the session must be filled before it is posted. It is posted
  // even after a failed save, which lets the new values take effect for this run.
  PostMessageW(s->hwndLiveGrid, UM_APPLY_IMAGE_INFO, 0, 0);
  EndDialog(IDOK);
}

void CDlgLocalCfg::OnCancelButton() { EndDialog(IDCANCEL); }

// Gives an empty text both when the user cancels and when the chosen item has no file system path.
// The item list belongs to the caller and is freed on both outcomes of the path query.
std::string CDlgLocalCfg::BrowseFolder(const char *title) {
  const WideText w = Text_Widen(title);
  BROWSEINFOW info = {};
  info.hwndOwner = m_hWnd;
  info.lpszTitle = Text_Ptr(w);
  LPITEMIDLIST list = SHBrowseForFolderW(&info);
  if (!list) return {};
  WCHAR path[MAX_PATH] = {0};
  std::string chosen;
  // Cut to what CopyFolder can store, so the field shows the path that will be kept.
  if (SHGetPathFromIDListW(list, path)) chosen = Text_Narrow(path).substr(0, TAMO_FOLDER_SIZE - 1);
  CoTaskMemFree(list);
  return chosen;
}

void CDlgLocalCfg::OnBrowseRecord() {
  const std::string chosen = BrowseFolder("请选择录像文件保存目录:");
  if (chosen.empty()) return;
  m_recordFolder = chosen;
  UpdateData(FALSE);
}

void CDlgLocalCfg::OnBrowseSnapshot() {
  const std::string chosen = BrowseFolder("请选择bmp文件保存目录:");
  if (chosen.empty()) return;
  m_snapshotFolder = chosen;
  UpdateData(FALSE);
}
