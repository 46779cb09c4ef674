// The viewing control's two login dialogs, modeless children of the
// control: CDlgLogin for a page opened from a file (the user types the
// recorder's address and command port) and CDlgLoginEx for a page the
// recorder served (its host is the page's; the user types the recorder's
// first port, the login goes to that port + 2; it also picks the texts'
// language and the sub streams). A login stores its handle in the client
// session and tells the panels. User-interface thread only.
#pragma once
#include <string>

#include "classlib/classlib.h"

class CDlgLogin : public CDialog {
 public:
  CDlgLogin();
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void DoDataExchange(CDataExchange *dx) override;

  std::string m_password;
  std::string m_user;
  int m_port = 0;
};

class CDlgLoginEx : public CDialog {
 public:
  CDlgLoginEx();
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void DoDataExchange(CDataExchange *dx) override;
  void SetLanguage(int language);

  int m_language = 0;
  std::string m_password;
  std::string m_user;
  std::string m_host;  // from the page address
  int m_port = 0;
  CComboBox m_languageList;
  CButton m_subStream;

 private:
  void OnLanguageChange();
  DECLARE_MESSAGE_MAP()
};

// The first 8 bytes of a text, zero-padded to 8 (the protocol's fields).
std::string Login_Field(const std::string &text);
// The login of both dialogs after their checks: the previous login ended,
// then a new one; the handle or none.
struct LoginHandle;
LoginHandle *Login_Start(const char *address, int port, const std::string &user, const std::string &password);
