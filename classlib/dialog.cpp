// Dialogs of the class library: modal dialogs with their own message loop
// (keyboard messages are offered to every dialog of ours from the focused
// control up, so Enter and Escape reach the innermost dialog, as a page
// inside a frame expects), modeless child dialogs, and dialog data
// exchange. User-interface thread only.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "classlib/classlib.h"

CDialog::CDialog(UINT templateId, CWnd *parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  CDialog *d = reinterpret_cast<CDialog *>(lParam);
  d->SubclassOwnWindow(window);
  ButtonLabel_AdoptChildren(window);
  return d->OnInitDialog();
}

BOOL CDialog::Create(UINT templateId, CWnd *parent) {
  m_nIDTemplate = templateId;
  m_pParentWnd = parent;
  HWND w = CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(templateId),
                              parent ? parent->m_hWnd : nullptr, &CDialog::DialogProc,
                              reinterpret_cast<LPARAM>(this));
  return w != nullptr;
}

INT_PTR CDialog::DoModal() {
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  m_modal = true;
  m_continueModal = true;
  m_result = IDCANCEL;
  HWND w = CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), owner,
                              &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  if (!w) {
    m_modal = false;
    return -1;
  }
  const bool ownerEnabled = owner && IsWindowEnabled(owner);
  if (ownerEnabled) ::EnableWindow(owner, FALSE);
  if (m_continueModal) {
    ::ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
  }
  MSG msg;
  while (m_continueModal && m_hWnd) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage((int)msg.wParam);  // for the caller's loop
      break;
    }
    // Offered to our dialogs from the message's window up to this one.
    bool consumed = false;
    for (HWND h = msg.hwnd; h && !consumed; h = GetParent(h)) {
      CWnd *cw = CWnd::FromHandlePermanent(h);
      if (cw) consumed = cw->PreTranslateMessage(&msg);
      if (h == w) break;
    }
    if (consumed) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (ownerEnabled) {
    ::EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  m_modal = false;
  if (m_hWnd) DestroyWindow(m_hWnd);
  return m_result;
}

void CDialog::EndDialog(int result) {
  if (m_modal) {
    m_result = result;
    m_continueModal = false;
    if (m_hWnd) {
      ::ShowWindow(m_hWnd, SW_HIDE);
      // Wakes the loop when the end came with a sent message.
      PostMessageW(m_hWnd, WM_NULL, 0, 0);
    }
  } else if (m_hWnd) {
    ::EndDialog(m_hWnd, result);  // a modeless dialog is hidden
  }
}

BOOL CDialog::OnInitDialog() {
  // Combo items of the template, then the members into the controls.
  for (size_t i = 0; i < m_dlgInitCount; i++) {
    HWND combo = GetDlgItem(m_dlgInit[i].id);
    for (size_t k = 0; k < m_dlgInit[i].count; k++) {
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text_Ptr(Text_Widen(m_dlgInit[i].items[k]))));
    }
  }
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange *) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx{this, saveAndValidate};
  if (!saveAndValidate) {
    FillScope fill(this);
    DoDataExchange(&dx);
  } else {
    DoDataExchange(&dx);
  }
  return dx.failed ? FALSE : TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG *msg) {
  if (!m_hWnd || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  return IsDialogMessageW(m_hWnd, msg);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (DispatchMap(message, wParam, lParam, &result)) return result;
  // A button click or an accelerator (code 0) of OK or Cancel, and the
  // dialog manager's Enter and Escape.
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      return 0;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      OnCancel();
      return 0;
    }
  }
  return Default(message, wParam, lParam);
}

// ---- Dialog data exchange ----------------------------------------------------

void CDataExchange::Fail(HWND control) {
  if (control) ::SetFocus(control);
  if (control && (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)) {
    SendMessageW(control, EM_SETSEL, 0, -1);
  }
  failed = true;
}

void DDX_Control(CDataExchange *dx, int id, CWnd &control) {
  if (dx->failed || control.m_hWnd) return;
  control.Attach(dx->dialog->GetDlgItem(id));
}

bool Ddx_ParseInt(const std::string &text, int *value) {
  const char *p = text.c_str();
  while (*p == ' ' || *p == '\t') p++;
  const char *start = p;
  if (*p == '-' || *p == '+') p++;
  if (*p < '0' || *p > '9') return false;
  errno = 0;
  char *end = nullptr;
  const long v = strtol(start, &end, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  while (*end == ' ' || *end == '\t') end++;
  if (*end) return false;
  *value = (int)v;
  return true;
}

void DDX_Text(CDataExchange *dx, int id, int &value) {
  if (dx->failed) return;
  HWND control = dx->dialog->GetDlgItem(id);
  if (dx->m_bSaveAndValidate) {
    int v = 0;
    if (!Ddx_ParseInt(Text_OfWindow(control), &v)) {
      AfxMessageBox("Enter an integer.", MB_OK | MB_ICONEXCLAMATION);
      dx->Fail(control);
      return;
    }
    value = v;
  } else {
    Text_SetWindow(control, std::to_string(value).c_str());
  }
}

void DDX_CBIndex(CDataExchange *dx, int id, int &index) {
  if (dx->failed) return;
  HWND control = dx->dialog->GetDlgItem(id);
  if (dx->m_bSaveAndValidate) index = (int)SendMessageW(control, CB_GETCURSEL, 0, 0);
  else SendMessageW(control, CB_SETCURSEL, index, 0);
}

void DDX_Check(CDataExchange *dx, int id, int &state) {
  if (dx->failed) return;
  HWND control = dx->dialog->GetDlgItem(id);
  if (dx->m_bSaveAndValidate) state = (int)SendMessageW(control, BM_GETCHECK, 0, 0);
  else SendMessageW(control, BM_SETCHECK, state, 0);
}
