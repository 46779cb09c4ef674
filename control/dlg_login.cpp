// The login dialogs (dlg_login.h). User-interface thread only;
// VEMO_Login blocks it for at most the connect wait.
#include "control/dlg_login.h"

#include <cstdio>

#include "common/settings_table.h"
#include "control/client_session.h"
#include "control/resource.h"
#include "control/tamo_logic.h"
#include "control/tamo_messages.h"
#include "sdk/vemosdk.h"

namespace {

// The typed port is the media port of the recorder's port block; the login
// goes to the block's command port, so the highest is the block's highest.
constexpr int kHighestMediaPort = (int)PORT_BLOCK_MEDIA_MAX;
// User name and password share this limit: Login_Field cuts both to it, and CDlgLoginEx also
// limits typing in the user field.
constexpr int kUserChars = 8;

// The password the local login offers: the value DefaultPassword of
// HKEY_CURRENT_USER\Software\TamoClient where an installation set one
// (empty: none offered), else the recorder's factory password.
constexpr char kFactoryPassword[] = "24681357";
// RegGetValueA takes the size in bytes with the terminator and always terminates a string it
// returns. A value of another type, or one longer than 63 characters, makes the call fail and the
// factory password is offered.
std::string OfferedPassword() {
  char value[64] = {};
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_CURRENT_USER, "Software\\TamoClient", "DefaultPassword", RRF_RT_REG_SZ, nullptr, value,
                   &size) == ERROR_SUCCESS)
    return value;
  return kFactoryPassword;
}

struct WebTexts {
  const char *port, *user, *password, *language, *subStream, *ok, *cancel, *caption, *item0, *item1;
};
// The row number is the language number: 0 Chinese, 1 English. item0 and item1 follow the same
// order, so the index selected in the language list can be used directly as a row.
const WebTexts kWebTexts[2] = {
    {"端口号:", "用户名:", "密码:", "语言:", "子码流", "确认", "取消", "用户登录", "中文", "英文"},
    {"Port:", "Username:", "Password:", "Language:", "sub stream", "OK", "Cancel", "User login", "Chinese",
     "English"},
};

}  // namespace

// The result is always 9 bytes: "admin" becomes its 5 characters and 4 zeros, and a text of 12
// characters keeps its first 8 and one zero. The ninth byte keeps a full field terminated.
std::string Login_Field(const std::string &text) {
  std::string f = text.substr(0, kUserChars);
  f.resize(kUserChars + 1, '\0');
  return f;
}

// The old login ends before the new one is tried, so a failed attempt leaves the session without a
// login. The new handle is only returned; the caller must put it into the session.
LoginHandle *Login_Start(const char *address, int port, const std::string &user, const std::string &password) {
  ClientSession *s = GetClientSession();
  if (s->login) {
    (void)VEMO_Logout(s->login);
    s->login = nullptr;
  }
  const std::string u = Login_Field(user), p = Login_Field(password);
  return VEMO_Login(address, (uint16_t)port, u.c_str(), p.c_str());
}

// ---- CDlgLogin -------------------------------------------------------------------

CDlgLogin::CDlgLogin() : CDialog(IDD_LOGIN, nullptr) {}

// The port comes last because its conversion from text can fail; the user name and password have
// been read by then.
void CDlgLogin::DoDataExchange(CDataExchange *dx) {
  if (dx->failed) return;
  if (dx->m_bSaveAndValidate) {
    m_password = GetDlgItemText(IDC_PASSWORD);
    m_user = GetDlgItemText(IDC_USER);
  } else {
    SetDlgItemText(IDC_PASSWORD, m_password.c_str());
    SetDlgItemText(IDC_USER, m_user.c_str());
  }
  DDX_Text(dx, IDC_PORT, m_port);
}

BOOL CDlgLogin::OnInitDialog() {
  CDialog::OnInitDialog();
  SendMessageW(GetDlgItem(IDC_ADDRESS), IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 0, 151));
  m_user = "admin";
  m_password = OfferedPassword();
  m_port = 40003;
  UpdateData(FALSE);
  return TRUE;
}

// Every failed check or login returns with the dialog still open, so the user can correct the
// entry and try again. Success hides the modeless dialog instead of ending it.
void CDlgLogin::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (m_user.empty()) {
    MessageBox("用户名不能为空!", "TamoClient", MB_OK);
    return;
  }
  if (m_password.empty()) {
    MessageBox("密码不能为空!", "TamoClient", MB_OK);
    return;
  }
  // The address control packs its four fields into one 32-bit value, the first in the highest
  // byte. Written out they take at most 15 characters and a terminator, which fits the buffer.
  DWORD ip = 0;
  SendMessageW(GetDlgItem(IDC_ADDRESS), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&ip));
  char address[32];
  std::snprintf(address, sizeof address, "%d.%d.%d.%d", (int)FIRST_IPADDRESS(ip), (int)SECOND_IPADDRESS(ip),
                (int)THIRD_IPADDRESS(ip), (int)FOURTH_IPADDRESS(ip));
  LoginHandle *handle = Login_Start(address, m_port, m_user, m_password);
  if (!handle) {
    MessageBox("登录错误!", "TamoClient", MB_OK);
    return;
  }
  ClientSession *s = GetClientSession();
  // The handle is stored first because SendMessageW runs the search panel's handler before it
  // returns, and that handler must find the login in the session.
  s->login = handle;
  if (s->hwndSearchPanel) SendMessageW(s->hwndSearchPanel, UM_SEARCH_ENABLE, 0, 0);
  ShowWindow(SW_HIDE);
}

void CDlgLogin::OnCancel() { ShowWindow(SW_HIDE); }

// ---- CDlgLoginEx -----------------------------------------------------------------

const MsgMapEntry CDlgLoginEx::messageEntries[] = {
    Msg_Command<&CDlgLoginEx::OnLanguageChange>(CBN_SELCHANGE, IDC_LANGUAGE),
};
IMPLEMENT_MESSAGE_MAP(CDlgLoginEx, CDialog)

CDlgLoginEx::CDlgLoginEx() : CDialog(IDD_LOGIN_EX, nullptr) {}

// Besides the texts this attaches the language list and the sub stream box to their controls. Code
// that uses those two members must run after an exchange.
void CDlgLoginEx::DoDataExchange(CDataExchange *dx) {
  if (dx->failed) return;
  if (dx->m_bSaveAndValidate) {
    m_password = GetDlgItemText(IDC_PASSWORD);
    m_user = GetDlgItemText(IDC_USER);
  } else {
    SetDlgItemText(IDC_PASSWORD, m_password.c_str());
    SetDlgItemText(IDC_USER, m_user.c_str());
  }
  DDX_Text(dx, IDC_PORT, m_port);
  DDX_Control(dx, IDC_LANGUAGE, m_languageList);
  DDX_Control(dx, IDC_SUB_STREAM, m_subStream);
}

BOOL CDlgLoginEx::OnInitDialog() {
  CDialog::OnInitDialog();
  // Keeps the user from typing characters that Login_Field would cut off.
  SendMessageW(GetDlgItem(IDC_USER), EM_LIMITTEXT, kUserChars, 0);
  m_user = "admin";
  m_password.clear();
  m_port = 40001;
  // Must come before SetLanguage and SetCheck, since the exchange attaches the controls they work
  // on.
  UpdateData(FALSE);
  SetLanguage(1);
  if (ClientSession *s = GetClientSession()) s->english = 1;
  m_subStream.SetCheck(BST_CHECKED);
  return TRUE;
}

// The list is refilled because its own entries are translated too. Selecting the entry from code
// sends no CBN_SELCHANGE, so this does not call OnLanguageChange again.
void CDlgLoginEx::SetLanguage(int language) {
  m_language = language;
  // Deleting from the end keeps the remaining indexes valid.
  for (int i = m_languageList.GetCount() - 1; i >= 0; i--) m_languageList.DeleteString(i);
  if (language != 0 && language != 1) return;
  const WebTexts &t = kWebTexts[language];
  SetDlgItemText(IDC_LABEL_PORT, t.port);
  SetDlgItemText(IDC_LABEL_USER, t.user);
  SetDlgItemText(IDC_LABEL_PASSWORD, t.password);
  SetDlgItemText(IDC_LABEL_LANGUAGE, t.language);
  SetDlgItemText(IDC_SUB_STREAM, t.subStream);
  SetDlgItemText(IDOK, t.ok);
  SetDlgItemText(IDCANCEL, t.cancel);
  SetWindowText(t.caption);
  m_languageList.AddString(t.item0);
  m_languageList.AddString(t.item1);
  m_languageList.SetCurSel(language);
}

void CDlgLoginEx::OnLanguageChange() {
  const int language = m_languageList.GetCurSel();
  SetLanguage(language);
  if (ClientSession *s = GetClientSession()) s->english = language;
}

// The checks run from cheap to costly, so the old login is dropped only once the typed values are
// acceptable. m_language picks the language of the messages.
void CDlgLoginEx::OnOK() {
  if (!UpdateData(TRUE)) return;
  const bool en = m_language == 1;
  if (m_user.empty()) {
    MessageBox(en ? "Username is empty" : "用户名不能为空!", "TamoClient", MB_OK);
    return;
  }
  if (m_password.empty()) {
    MessageBox(en ? "Password is empty" : "密码不能为空!", "TamoClient", MB_OK);
    return;
  }
  // The login goes to the block's command port: a higher port would wrap to 0 or 1.
  if (m_port < 0 || m_port > kHighestMediaPort) {
    char text[64];
    std::snprintf(text, sizeof text, en ? "The port must be 0 to %d" : "端口号必须在0到%d之间!", kHighestMediaPort);
    MessageBox(text, "TamoClient", MB_OK);
    return;
  }
  ClientSession *s = GetClientSession();
  // Ending the old login here covers the case where the host cannot be resolved and Login_Start is
  // never called. Otherwise Login_Start finds no login left to end.
  if (s->login) {
    (void)VEMO_Logout(s->login);
    s->login = nullptr;
  }
  const std::string address = Tamo_ResolveHost(m_host);
  // The user types the block's first port and the login uses the one two above it: 40001 gives
  // 40003, the port CDlgLogin offers directly.
  LoginHandle *handle = address.empty() ? nullptr : Login_Start(address.c_str(), (int)PortBlock_Command((uint32_t)m_port), m_user, m_password);
  if (!handle) {
    MessageBox(en ? "Failed to login" : "登录错误!", "TamoClient", MB_OK);
    return;
  }
  // The stream type is set before UM_LOGIN_DONE is posted, because that message leads to the
  // streams being opened.
  if (m_subStream.GetCheck() == BST_CHECKED) (void)VEMO_SetStreamType(handle, 1);
  s->login = handle;
  (void)VEMO_StartListen(handle);
  ShowWindow(SW_HIDE);
  // The panel is drawn now, where the dialog lay too: opening the streams
  // (UM_LOGIN_DONE) keeps this thread a while, and paints wait for it.
  ::RedrawWindow(::GetParent(m_hWnd), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  if (s->hwndSearchPanel) SendMessageW(s->hwndSearchPanel, UM_SEARCH_ENABLE, 0, 0);
  // Posted, not sent, so this handler returns before the grid and the main panel do their work.
  // Both look the login up in the session, where it is already stored.
  if (s->hwndLiveGrid) PostMessageW(s->hwndLiveGrid, UM_LOGIN_DONE, 0, 0);
  if (s->hwndMainPanel) PostMessageW(s->hwndMainPanel, UM_LOGIN_DONE, 0, 0);
}

void CDlgLoginEx::OnCancel() { ShowWindow(SW_HIDE); }
