// "用户管理" (DlgUser) and its dialogs "用户参数" (DlgUserParam) and
// "设置用户权限" (DlgUserPrivilege): the User section's 15 records; users
// are added into the free slots 14 down to 1, modified and deleted in the
// page's copy, which "保存" sends whole. Slot 0, the built-in administrator,
// is never given out nor deleted. Dialog thread.
#include <cstring>

#include "config/device_pages.h"
#include "config/muti_language.h"
#include "config/page_rules.h"

namespace {

// The page has no load-failure box; a copy that never loaded is not sent.
// The User section's fields: the page shows the users by name; their
// password and rights are set in its dialogs.
constexpr FieldLabel kUserFields[] = {
    {"ValidUser", 0, "用户"},       {"UserName", 0, "用户名"},       {"Password", 0, "密码"},
    {"LocalAccess", 0, "权限"},     {"RemoteAccess", 0, "权限"},
};
constexpr PageLabels kUserLabels = {kUserFields, std::size(kUserFields), nullptr, 0, "用户"};
constexpr PageTexts kUserTexts = {"用户管理", "获取用户参数失败", "设置用户参数失败", "设置用户参数成功",
                                  MB_ICONINFORMATION, true, &kUserLabels};
constexpr int kColumnWidth = 200;
constexpr int kPasswordChars = 6;
// Taken from the record itself, so reading, comparing and limiting names follow the field if its
// size changes.
constexpr int kNameChars = sizeof(USER_RECORD::UserName);

std::string Tr(const char *text) { return Quvo_Language().TranslateText(text); }

// Each right's check box and where the record keeps it.
enum RightWidth { kRightByte, kRightWord };
// Ties a check box to a field by its byte offset, so RightOf and PutRight need no code per right.
// The width must match the field: a word declared as a byte would be tested and written in its
// first byte only.
struct RightBox {
  int id;
  size_t offset;  // in USER_RECORD
  RightWidth width;
};
// ExchangeRights walks this table in both directions, so a row added here is both shown and
// stored.
constexpr RightBox kRights[] = {
    {IDC_RIGHT_SYS_SETUP, offsetof(USER_RECORD, LocalAccess.SysSetup), kRightByte},
    {IDC_RIGHT_SEARCH, offsetof(USER_RECORD, LocalAccess.Search), kRightWord},
    {IDC_RIGHT_RECORD, offsetof(USER_RECORD, LocalAccess.Record), kRightByte},
    {IDC_RIGHT_LOG, offsetof(USER_RECORD, LocalAccess.Log), kRightByte},
    {IDC_RIGHT_PTZ, offsetof(USER_RECORD, LocalAccess.PTZ), kRightByte},
    {IDC_RIGHT_BACKUP, offsetof(USER_RECORD, LocalAccess.Backup), kRightByte},
    {IDC_RIGHT_REMOTE_SETUP, offsetof(USER_RECORD, RemoteAccess.Setup), kRightByte},
    {IDC_RIGHT_REMOTE_PLAYBACK, offsetof(USER_RECORD, RemoteAccess.Playback), kRightWord},
    {IDC_RIGHT_REMOTE_LOG, offsetof(USER_RECORD, RemoteAccess.Log), kRightByte},
    {IDC_RIGHT_REMOTE_PTZ, offsetof(USER_RECORD, RemoteAccess.PTZ), kRightByte},
    {IDC_RIGHT_REMOTE_VIDEO, offsetof(USER_RECORD, RemoteAccess.Channel), kRightWord},
    {IDC_RIGHT_REMOTE_SYSINFO, offsetof(USER_RECORD, RemoteAccess.SysInfo), kRightByte},
};

// Any value other than zero counts as granted. A word is read whole: 0x0100 is granted although
// its lowest byte is 0.
bool RightOf(const USER_RECORD &u, const RightBox &r) {
  const uint8_t *at = reinterpret_cast<const uint8_t *>(&u) + r.offset;
  if (r.width == kRightByte) return *at != 0;
  uint32_t word;
  // Copied rather than read through a cast pointer, so the offset needs no particular alignment.
  std::memcpy(&word, at, sizeof word);
  return word != 0;
}

void PutRight(USER_RECORD &u, const RightBox &r, bool granted) {
  uint8_t *at = reinterpret_cast<uint8_t *>(&u) + r.offset;
  if (r.width == kRightByte) {
    *at = granted ? 1 : 0;
    return;
  }
  // A granted channel right keeps the channels it holds (the recorder
  // widens it to all); a new one is given as 1.
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  // With the box checked, 5 stays 5 and 0 becomes 1; unchecked, 5 becomes 0. Once 0 is stored the
  // old channels are gone, and a later grant starts from 1.
  word = !granted ? 0 : word != 0 ? word : 1;
  std::memcpy(at, &word, sizeof word);
}

}  // namespace

// ---- The page ------------------------------------------------------------------

const MsgMapEntry DlgUser::messageEntries[] = {
    Msg_Command<&DlgUser::OnAddUser>(BN_CLICKED, IDC_USER_ADD),
    Msg_Command<&DlgUser::OnModifyUser>(BN_CLICKED, IDC_USER_MODIFY),
    Msg_Command<&DlgUser::OnDeleteUser>(BN_CLICKED, IDC_USER_DELETE),
    Msg_Command<&DlgUser::OnRestore>(BN_CLICKED, IDC_USER_RESTORE),
    Msg_Command<&DlgUser::OnSave>(BN_CLICKED, IDC_USER_SAVE),
    Msg_Notify<&DlgUser::OnListItemChanged>(LVN_ITEMCHANGED, IDC_USER_LIST),
};
IMPLEMENT_MESSAGE_MAP(DlgUser, DlgSectionPage)

DlgUser::DlgUser(DlgConfigMain *parent, LoginHandle *login)
    : DlgSectionPage(IDD_USER, parent, login, SETUP_ID_USER, m_users, sizeof m_users, kUserTexts, true) {}

BOOL DlgUser::OnInitDialog() {
  CDialog::OnInitDialog();
  TranslatePage("DlgUser");
  // The list is bound by hand and must be attached before the calls below use it.
  m_list.Attach(GetDlgItem(IDC_USER_LIST));
  m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_TRACKSELECT | LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE |
                          LVS_EX_FLATSB);
  m_list.InsertColumn(0, Tr("用户名").c_str(), LVCFMT_CENTER, kColumnWidth);
  // Set before the early returns, so Modify and Delete are disabled even without a login or after
  // a failed read.
  UpdateButtons();
  if (!m_login) return TRUE;
  std::memset(m_users, 0, sizeof m_users);
  if (!LoadSection()) return TRUE;
  FillControls();
  return TRUE;
}

// Reads the name from the bytes passed in, not from m_users. A null pointer or an index out of
// range leaves the record zeroed, and a record without a name is called by its number counted from
// 1: record 3 gives "4".
std::string DlgUser::RecordName(int record, const uint8_t *sent) const {
  USER_RECORD user{};
  if (sent && record >= 0 && record < SETUP_USER_COUNT)
    std::memcpy(&user, sent + (size_t)record * sizeof user, sizeof user);
  std::string name = Field_Text(user.UserName, kNameChars);
  // A plain memset of a local that is not read again may be optimised away; this call is not.
  explicit_bzero(&user, sizeof user);  // holds the password
  return name.empty() ? std::to_string(record + 1) : name;
}

// Row and slot numbers differ, since new users take high slots and deletions move rows up. The
// slot therefore travels as the row's item data: with slots 0 and 14 in use, row 1 carries 14.
void DlgUser::AppendRow(int slot) {
  const int row = m_list.InsertItem(m_list.GetItemCount(), Field_Text(m_users[slot].UserName, kNameChars).c_str());
  m_list.SetItemData(row, (DWORD_PTR)slot);
}

// Only appends. A caller that refills the list must empty it first, or each user appears twice.
void DlgUser::FillControls() {
  for (int u = 0; u < SETUP_USER_COUNT; u++) {
    if (m_users[u].ValidUser) AppendRow(u);
  }
  UpdateButtons();
}

// Depends on both the row count and the selection, so it has to run after either changes.
void DlgUser::UpdateButtons() {
  ::EnableWindow(GetDlgItem(IDC_USER_ADD), m_list.GetItemCount() < SETUP_USER_COUNT);
  const bool selected = m_list.GetSelectedItem() >= 0;
  ::EnableWindow(GetDlgItem(IDC_USER_MODIFY), selected);
  ::EnableWindow(GetDlgItem(IDC_USER_DELETE), selected);
}

void DlgUser::OnListItemChanged(NMHDR *, LRESULT *result) {
  *result = 0;
  UpdateButtons();
}

void DlgUser::OnAddUser() {
  if (!m_login) {
    PageBox("没有登录DVR", MB_OK | MB_ICONERROR);
    return;
  }
  DlgUserParam param(true, nullptr);
  // The name is compared only after the dialog has closed, so a duplicate discards everything that
  // was entered.
  if (param.DoModal() != IDOK) return;
  // Names left in deleted slots are free again; only users in use count.
  if (Users_FindName(m_users, Field_Text(param.m_user.UserName, kNameChars)) >= 0) {
    PageBox("用户名重复", MB_OK | MB_ICONINFORMATION);
    return;
  }
  const int slot = Users_FreeSlot(m_users);
  // The Add button counts rows, but slot 0 is not given out. If slot 0 is not in use, 14 rows
  // leave the button enabled with no slot to give.
  if (slot < 0) return;
  m_users[slot] = param.m_user;
  // Set after the copy, which would overwrite it: the dialog starts from a zeroed record and does
  // not mark it valid.
  m_users[slot].ValidUser = 1;
  AppendRow(slot);
  UpdateButtons();
}

void DlgUser::OnModifyUser() {
  const int row = m_list.GetSelectedItem();
  if (row < 0) {
    PageBox("请选择要修改的用户", MB_OK | MB_ICONINFORMATION);
    return;
  }
  const int slot = (int)m_list.GetItemData(row);
  if (slot < 0 || slot >= SETUP_USER_COUNT) return;
  DlgUserParam param(false, this);
  // The dialog edits its own copy, so cancelling leaves m_users untouched. No duplicate check
  // follows, because the name box is disabled in this mode.
  param.m_user = m_users[slot];
  if (param.DoModal() != IDOK) return;
  m_users[slot] = param.m_user;
  m_list.SetItemText(row, Field_Text(m_users[slot].UserName, kNameChars).c_str());
}

void DlgUser::OnDeleteUser() {
  const int row = m_list.GetSelectedItem();
  if (row < 0) {
    PageBox("请选择要删除的用户", MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (PageBox("确实要删除该用户", MB_YESNO) != IDYES) return;
  // Read while the row still exists; the item data goes with the row.
  const int slot = (int)m_list.GetItemData(row);
  if (slot < 0 || slot >= SETUP_USER_COUNT) return;
  // Tested on the slot and not on the row, so the position in the list does not matter.
  if (slot == kProtectedUserSlot) {
    PageBox("超级用户不允许删除", MB_OK);
    return;
  }
  // Nothing of a deleted user stays behind: name, password and rights go too.
  std::memset(&m_users[slot], 0, sizeof m_users[slot]);
  m_list.DeleteItem(row);
  UpdateButtons();
}

// Drops the unsaved changes before reading again. If the read fails, the list stays empty and the
// buttons already match it.
void DlgUser::OnRestore() {
  if (!m_login) return;
  m_list.DeleteAllItems();
  std::memset(m_users, 0, sizeof m_users);
  m_sectionLoaded = false;  // the copy is empty until the read succeeds
  UpdateButtons();
  if (!LoadSection()) return;
  FillControls();
}

// Redraws from m_users without reading the recorder; the list is emptied because FillControls
// appends.
void DlgUser::ShowRecorderSection() {
  m_list.DeleteAllItems();
  FillControls();
}

// Collects nothing from the controls: adding, modifying and deleting have already changed m_users.
void DlgUser::OnSave() {
  if (!m_login) return;
  (void)SaveSection();
}

// ---- User parameters -------------------------------------------------------------

const MsgMapEntry DlgUserParam::messageEntries[] = {
    Msg_Command<&DlgUserParam::OnPasswordChanged>(EN_CHANGE, IDC_USER_PASSWORD),
    Msg_Command<&DlgUserParam::OnRights>(BN_CLICKED, IDC_USER_RIGHTS),
};
IMPLEMENT_MESSAGE_MAP(DlgUserParam, CDialog)

DlgUserParam::DlgUserParam(bool addMode, CWnd *parent) : CDialog(IDD_USER_PARAM, parent), m_addMode(addMode) {}

const char *DlgUserParam::Caption() const { return m_addMode ? "添加用户" : "修改用户"; }

// For a modification the caller must fill m_user before DoModal; for a new user its content is
// cleared here.
BOOL DlgUserParam::OnInitDialog() {
  CDialog::OnInitDialog();
  Quvo_Language().TranslateDialog("DlgUserParam", this);
  if (m_addMode) std::memset(&m_user, 0, sizeof m_user);
  else ::EnableWindow(GetDlgItem(IDC_USER_NAME), FALSE);
  SendDlgItemMessageW(m_hWnd, IDC_USER_NAME, EM_LIMITTEXT, kNameChars, 0);
  // Limits typing only. Text set by the program is not cut, so a longer stored password would
  // appear whole.
  SendDlgItemMessageW(m_hWnd, IDC_USER_PASSWORD, EM_LIMITTEXT, kPasswordChars, 0);
  SendDlgItemMessageW(m_hWnd, IDC_USER_CONFIRM, EM_LIMITTEXT, kPasswordChars, 0);
  if (!m_addMode) {
    const std::string password = Field_Text(m_user.Password, sizeof m_user.Password);
    SetDlgItemText(IDC_USER_NAME, Field_Text(m_user.UserName, kNameChars).c_str());
    SetDlgItemText(IDC_USER_CONFIRM, password.c_str());
    SetDlgItemText(IDC_USER_PASSWORD, password.c_str());  // empties the confirmation again
  }
  SetWindowText(Tr("用户参数").c_str());
  return TRUE;
}

// Also runs when OnInitDialog sets the password, not just on typing. A confirmation therefore
// never outlives the password it was typed for, and a modification needs it entered again even if
// only the rights change.
void DlgUserParam::OnPasswordChanged() {
  HWND confirm = GetDlgItem(IDC_USER_CONFIRM);
  ::EnableWindow(confirm, TRUE);
  Text_SetWindow(confirm, "");
}

void DlgUserParam::OnRights() {
  DlgUserPrivilege rights;
  // Passes a copy, so cancelling drops the changes. Taking the whole record back loses no typed
  // name or password, as these stay in their boxes until OnOK. Accepted rights reach the page only
  // if this dialog is confirmed too.
  rights.m_user = m_user;
  if (rights.DoModal() == IDOK) m_user = rights.m_user;
}

void DlgUserParam::OnOK() {
  const std::string name = GetDlgItemText(IDC_USER_NAME);
  const std::string password = GetDlgItemText(IDC_USER_PASSWORD);
  // Two empty boxes pass this test and are caught by the check for missing text below.
  if (password != GetDlgItemText(IDC_USER_CONFIRM)) {
    MessageBox(Tr("两次输入的密码不符，请重新输入").c_str(), Tr(Caption()).c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  // The recorder takes no user without a name or a password (nobody could
  // log in as that user): told here, before anything is sent.
  const char *missing = name.empty() ? "用户名不能为空" : password.empty() ? "密码不能为空" : nullptr;
  if (missing) {
    MessageBox(Tr(missing).c_str(), Tr(Caption()).c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  // m_user is written only after every check has passed; a refusal returns earlier and leaves the
  // dialog open with its input.
  Field_Put(m_user.Password, sizeof m_user.Password, password);
  Field_Put(m_user.UserName, sizeof m_user.UserName, name);
  EndDialog(IDOK);
}

// ---- Rights ------------------------------------------------------------------------

DlgUserPrivilege::DlgUserPrivilege() : CDialog(IDD_USER_PRIVILEGE, nullptr) {}

BOOL DlgUserPrivilege::OnInitDialog() {
  CDialog::OnInitDialog();
  Quvo_Language().TranslateDialog("DlgUserPrivilege", this);
  SetWindowText(Tr("设置用户权限").c_str());
  ExchangeRights(false);
  return TRUE;
}

void DlgUserPrivilege::OnOK() {
  // EndDialog only marks the dialog for closing, so the check boxes can still be read on the next
  // line, before DoModal returns to OnRights.
  CDialog::OnOK();
  ExchangeRights(true);
}

// Copies record to boxes, or boxes to record when save is true.
void DlgUserPrivilege::ExchangeRights(bool save) {
  for (const RightBox &r : kRights) {
    if (save) PutRight(m_user, r, IsDlgButtonChecked(m_hWnd, r.id) == BST_CHECKED);
    else CheckDlgButton(m_hWnd, r.id, RightOf(m_user, r) ? BST_CHECKED : BST_UNCHECKED);
  }
}
