// The class library the Windows programs are written against (Wine has no
// MFC): an application object, windows and dialogs as classes whose message
// maps are constant tables, modal and modeless dialogs from the module's
// dialog templates, dialog data exchange, and the control wrappers the
// programs call. Texts are code page 936 byte strings (the programs' own
// literals); they are widened at the window boundary, so the dialogs show
// Chinese whatever the computer's ANSI code page is.
//
// Winelib code only. Every call runs on the thread that owns the window (the
// dialogs' user-interface thread); nothing here starts threads.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <iterator>
#include <string>

// ---- Texts -------------------------------------------------------------------

// Code page of the programs' texts and of their language files.
constexpr UINT kTextCodePage = 936;

// A UTF-16 text for the W functions (wchar_t is 16 bits in winelib code, so
// std::wstring, which relies on the C library's 32-bit wide functions, is
// never used).
using WideText = std::u16string;
WideText Text_Widen(const char *text);
WideText Text_Widen(const std::string &text);
std::string Text_Narrow(const WCHAR *text, int length = -1);
inline const WCHAR *Text_Ptr(const WideText &w) { return reinterpret_cast<const WCHAR *>(w.c_str()); }
// Text of a window as code page 936 bytes.
std::string Text_OfWindow(HWND window);
void Text_SetWindow(HWND window, const char *text);

// ---- Message maps ------------------------------------------------------------

class CWnd;

// One row of a message map: the message, for WM_COMMAND / WM_NOTIFY the
// notification code and the range of control ids, and the handler.
struct MsgMapEntry {
  UINT message;
  UINT code;     // notification code (WM_COMMAND, WM_NOTIFY), else 0
  UINT idFirst;  // control ids (WM_COMMAND, WM_NOTIFY), else 0
  UINT idLast;
  LRESULT (*call)(CWnd *self, UINT id, WPARAM wParam, LPARAM lParam);
};

// A class's message map: its rows and the map of its base class.
struct MessageMap {
  const MessageMap *base;
  const MsgMapEntry *entries;
  size_t count;
};

template <typename T>
struct MsgMemberClass;
template <typename C, typename F>
struct MsgMemberClass<F C::*> {
  using type = C;
};
template <auto F>
using MsgClassOf = typename MsgMemberClass<decltype(F)>::type;

// A command of one control (BN_CLICKED, CBN_SELCHANGE, EN_CHANGE ...): void C::f().
template <auto F>
constexpr MsgMapEntry Msg_Command(UINT code, UINT id) {
  return {WM_COMMAND, code, id, id, [](CWnd *w, UINT, WPARAM, LPARAM) -> LRESULT {
            (static_cast<MsgClassOf<F> *>(w)->*F)();
            return 0;
          }};
}
// A command of a range of controls: void C::f(UINT id).
template <auto F>
constexpr MsgMapEntry Msg_CommandRange(UINT code, UINT first, UINT last) {
  return {WM_COMMAND, code, first, last, [](CWnd *w, UINT id, WPARAM, LPARAM) -> LRESULT {
            (static_cast<MsgClassOf<F> *>(w)->*F)(id);
            return 0;
          }};
}
// A WM_NOTIFY of one control: void C::f(NMHDR *, LRESULT *result).
template <auto F>
constexpr MsgMapEntry Msg_Notify(UINT code, UINT id) {
  return {WM_NOTIFY, code, id, id, [](CWnd *w, UINT, WPARAM, LPARAM lParam) -> LRESULT {
            LRESULT result = 0;
            (static_cast<MsgClassOf<F> *>(w)->*F)(reinterpret_cast<NMHDR *>(lParam), &result);
            return result;
          }};
}
// Any other message: LRESULT C::f(WPARAM, LPARAM).
template <auto F>
constexpr MsgMapEntry Msg_Message(UINT message) {
  return {message, 0, 0, 0, [](CWnd *w, UINT, WPARAM wParam, LPARAM lParam) -> LRESULT {
            return (static_cast<MsgClassOf<F> *>(w)->*F)(wParam, lParam);
          }};
}

// Declares a class's map in the class; in its source file the rows are
// defined as "const MsgMapEntry Class::messageEntries[] = {...};" (in the
// class's scope, so handlers may be private) and IMPLEMENT_MESSAGE_MAP
// joins them to the base class's map.
#define DECLARE_MESSAGE_MAP()                       \
 public:                                            \
  const MessageMap *GetMessageMap() const override; \
  static const MessageMap messageMap;               \
                                                    \
 private:                                           \
  static const MsgMapEntry messageEntries[];
#define IMPLEMENT_MESSAGE_MAP(Class, Base)                                                        \
  const MessageMap Class::messageMap = {&Base::messageMap, Class::messageEntries,                 \
                                        std::size(Class::messageEntries)};                        \
  const MessageMap *Class::GetMessageMap() const { return &messageMap; }

// ---- Application -------------------------------------------------------------

// The module's application object: one static instance per module.
class CWinApp {
 public:
  explicit CWinApp(const char *appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp &) = delete;
  CWinApp &operator=(const CWinApp &) = delete;
  virtual BOOL InitInstance();
  // Caption of the framework's own message boxes: the application name, or
  // the module's file name without its extensions.
  std::string m_appName;
};
CWinApp *AfxGetApp();
// The module that holds the dialog templates and bitmaps (the module this
// library is linked into).
HINSTANCE AfxGetResourceHandle();
// The framework's message box (data exchange failures), owned by the
// active window of the thread.
int AfxMessageBox(const char *text, UINT type = MB_OK | MB_ICONEXCLAMATION);

// ---- Windows -----------------------------------------------------------------

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd &) = delete;
  CWnd &operator=(const CWnd &) = delete;

  HWND m_hWnd = nullptr;
  // A wrapper of an existing window (a control of a dialog); not subclassed.
  void Attach(HWND window) { m_hWnd = window; }
  HWND Detach();
  // The object of a window made by this library, or none.
  static CWnd *FromHandlePermanent(HWND window);

  virtual const MessageMap *GetMessageMap() const;
  static const MessageMap messageMap;
  // Keyboard and mouse messages before they are dispatched; true: consumed.
  virtual BOOL PreTranslateMessage(MSG *msg);
  // Window procedure of windows made by this library: the message map,
  // then the window's own procedure.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  void SetWindowText(const char *text) { Text_SetWindow(m_hWnd, text); }
  std::string GetWindowText() const { return Text_OfWindow(m_hWnd); }
  void SetDlgItemText(int id, const char *text) { Text_SetWindow(GetDlgItem(id), text); }
  std::string GetDlgItemText(int id) const { return Text_OfWindow(GetDlgItem(id)); }
  BOOL ShowWindow(int show) { return ::ShowWindow(m_hWnd, show); }
  BOOL EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  void GetClientRect(RECT *rect) const { ::GetClientRect(m_hWnd, rect); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  // Moves and sizes without changing the z-order.
  void MoveWindowKeepOrder(int x, int y, int width, int height);
  // A message box owned by this window; texts as given (translated by the caller).
  int MessageBox(const char *text, const char *caption, UINT type);

  // Installs the library's window procedure on a window this object owns.
  void SubclassOwnWindow(HWND window);

 protected:
  // Reflected from the window procedure for WM_COMMAND and WM_NOTIFY rows.
  bool DispatchMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
  WNDPROC m_superProc = nullptr;
};

// ---- Dialog data exchange ----------------------------------------------------

class CDialog;
struct CDataExchange {
  CDialog *dialog;
  BOOL m_bSaveAndValidate;  // TRUE controls -> members, FALSE members -> controls
  bool failed = false;      // a field was refused: the exchange stops there
  // Gives the failing control the focus and stops the exchange.
  void Fail(HWND control);
};
void DDX_Control(CDataExchange *dx, int id, CWnd &control);
// An int shown as decimal text; a text that is no integer brings "Enter an
// integer." and stops the exchange (the member keeps its value).
void DDX_Text(CDataExchange *dx, int id, int &value);
void DDX_CBIndex(CDataExchange *dx, int id, int &index);
void DDX_Check(CDataExchange *dx, int id, int &state);
// Reads a whole decimal integer as the exchange does (leading and trailing
// blanks allowed, a sign, digits, within int). Pure.
bool Ddx_ParseInt(const std::string &text, int *value);

// ---- Dialogs -----------------------------------------------------------------

// Items a dialog template gives its combo boxes, added before OnInitDialog.
struct DlgInitItems {
  int id;
  const char *const *items;
  size_t count;
};

class CDialog : public CWnd {
 public:
  CDialog(UINT templateId, CWnd *parent);
  ~CDialog() override;

  // Modal: runs the dialog's own message loop until EndDialog; IDOK, IDCANCEL
  // or the value given to EndDialog; -1 when the window cannot be made.
  virtual INT_PTR DoModal();
  // Modeless child of the parent window.
  BOOL Create(UINT templateId, CWnd *parent);
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange *dx);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  BOOL PreTranslateMessage(MSG *msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // True while the dialog itself puts texts into its controls (data
  // exchange into the controls, a page's filling): change handlers of edit
  // boxes see a text the user did not type.
  bool IsFilling() const { return m_fillDepth > 0; }
  struct FillScope {
    explicit FillScope(CDialog *d) : dialog(d) { dialog->m_fillDepth++; }
    ~FillScope() { dialog->m_fillDepth--; }
    FillScope(const FillScope &) = delete;
    FillScope &operator=(const FillScope &) = delete;
    CDialog *dialog;
  };

  UINT m_nIDTemplate;
  CWnd *m_pParentWnd;
  const DlgInitItems *m_dlgInit = nullptr;  // combo items of the template
  size_t m_dlgInitCount = 0;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool m_modal = false;
  bool m_continueModal = false;
  INT_PTR m_result = IDCANCEL;
  int m_fillDepth = 0;
};

// ---- Disabled push-button labels ----------------------------------------------

// The push buttons among a dialog's children show a disabled label whole.
// Wine draws a disabled label through a monochrome picture exactly as wide
// as the label measures in the anti-aliased font; the monochrome glyphs
// may run wider and lose the label's last letters ("Delete use"). Each
// push button of plain text on one line draws its label again after Wine
// drew it while it is disabled: anti-aliased, embossed as a disabled
// label is, centred in the button. Called as a dialog is made.
void ButtonLabel_AdoptChildren(HWND dialog);

// ---- GDI objects ---------------------------------------------------------------

// A solid brush owned by its object: made on first use, deleted with the
// object (a dialog's brushes go when the dialog goes).
class CBrush {
 public:
  CBrush() = default;
  ~CBrush() {
    if (m_brush) DeleteObject(m_brush);
  }
  CBrush(const CBrush &) = delete;
  CBrush &operator=(const CBrush &) = delete;
  HBRUSH Solid(COLORREF colour) {
    if (!m_brush) m_brush = CreateSolidBrush(colour);
    return m_brush;
  }

 private:
  HBRUSH m_brush = nullptr;
};

// ---- Controls ----------------------------------------------------------------

class CStatic : public CWnd {};
class CButton : public CWnd {
 public:
  int GetCheck() const { return (int)SendMessageW(m_hWnd, BM_GETCHECK, 0, 0); }
  void SetCheck(int state) { SendMessageW(m_hWnd, BM_SETCHECK, state, 0); }
};
class CEdit : public CWnd {
 public:
  void LimitText(int chars) { SendMessageW(m_hWnd, EM_LIMITTEXT, chars, 0); }
  void SetSel(int start, int end) { SendMessageW(m_hWnd, EM_SETSEL, start, end); }
};
class CComboBox : public CWnd {
 public:
  int AddString(const char *text);
  int InsertString(int index, const char *text);
  int DeleteString(int index) { return (int)SendMessageW(m_hWnd, CB_DELETESTRING, index, 0); }
  void ResetContent() { SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0); }
  int GetCount() const { return (int)SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0); }
  int GetCurSel() const { return (int)SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0); }
  int SetCurSel(int index) { return (int)SendMessageW(m_hWnd, CB_SETCURSEL, index, 0); }
  DWORD_PTR GetItemData(int index) const { return SendMessageW(m_hWnd, CB_GETITEMDATA, index, 0); }
  int SetItemData(int index, DWORD_PTR data) { return (int)SendMessageW(m_hWnd, CB_SETITEMDATA, index, data); }
  std::string GetLBText(int index) const;
};
class CTreeCtrl : public CWnd {
 public:
  HTREEITEM InsertItem(const char *text, int image, int selectedImage, HTREEITEM parent,
                       HTREEITEM after = TVI_LAST);
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  HTREEITEM GetChildItem(HTREEITEM item) const { return TreeView_GetChild(m_hWnd, item); }
  BOOL SelectItem(HTREEITEM item) { return TreeView_SelectItem(m_hWnd, item); }
  void SetImageList(HIMAGELIST list, int kind) { TreeView_SetImageList(m_hWnd, list, kind); }
  int GetItemHeight() const { return TreeView_GetItemHeight(m_hWnd); }
  int SetItemHeight(int height) { return TreeView_SetItemHeight(m_hWnd, height); }
};
