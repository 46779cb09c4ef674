// Texts at the window boundary, the application object and the window
// class of the class library: message-map dispatch and the window procedure
// that windows made by the library run. User-interface thread only.
#include <cstdio>
#include <cstring>
#include <vector>

#include "classlib/classlib.h"

// ---- Texts -------------------------------------------------------------------

WideText Text_Widen(const char *text) {
  // MultiByteToWideChar reports a length of 0 as an error, so null and empty texts end here.
  if (!text || !*text) return {};
  const int len = (int)strlen(text);
  // This call only measures. The explicit length keeps the terminator out of n: in code page 936,
  // one ASCII letter and one double-byte character are 3 bytes and give n = 2.
  const int n = MultiByteToWideChar(kTextCodePage, 0, text, len, nullptr, 0);
  if (n <= 0) return {};
  WideText w((size_t)n, u'\0');
  MultiByteToWideChar(kTextCodePage, 0, text, len, reinterpret_cast<WCHAR *>(w.data()), n);
  return w;
}

// Going through c_str() ends the text at its first embedded NUL.
WideText Text_Widen(const std::string &text) { return Text_Widen(text.c_str()); }

std::string Text_Narrow(const WCHAR *text, int length) {
  if (!text) return {};
  // A negative length means that the text is NUL-terminated and is to be measured here.
  if (length < 0) length = lstrlenW(text);
  if (length == 0) return {};
  const int n = WideCharToMultiByte(kTextCodePage, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s((size_t)n, '\0');
  WideCharToMultiByte(kTextCodePage, 0, text, length, s.data(), n, nullptr, nullptr);
  return s;
}

std::string Text_OfWindow(HWND window) {
  if (!window) return {};
  const int len = GetWindowTextLengthW(window);
  // GetWindowTextLengthW leaves out the terminator, hence one more unit. It may also report more
  // than the text really has, so the conversion uses the count actually copied.
  std::vector<WCHAR> buf((size_t)len + 1, 0);
  const int got = GetWindowTextW(window, buf.data(), len + 1);
  return Text_Narrow(buf.data(), got);
}

void Text_SetWindow(HWND window, const char *text) {
  // The widened temporary lives until the end of the full expression, so its pointer holds during
  // the call. A null window is skipped.
  if (window) SetWindowTextW(window, Text_Ptr(Text_Widen(text)));
}

// ---- Application -------------------------------------------------------------

namespace {
CWinApp *g_app = nullptr;  // the module's one application object
const wchar_t kCWndProp[] = L"vigil.classlib.CWnd";  // window -> its object
}  // namespace

HINSTANCE AfxGetResourceHandle() {
  HMODULE module = nullptr;
  // Looking up this function's own address finds the module that contains this code, whether EXE
  // or DLL. The reference count is unchanged, so the handle must not be freed.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&AfxGetResourceHandle), &module);
  return module;
}

CWinApp::CWinApp(const char *appName) {
  if (appName) m_appName = appName;
  // The object constructed last becomes the one AfxGetApp returns.
  g_app = this;
}

CWinApp::~CWinApp() {
  // Destroying an older object must not clear the pointer to a newer one.
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

CWinApp *AfxGetApp() { return g_app; }

int AfxMessageBox(const char *text, UINT type) {
  std::string caption = g_app ? g_app->m_appName : std::string();
  // Without an application name the module's file name serves, cut at its first dot:
  // "C:\app\tool.v2.exe" becomes "tool.v2.exe", then "tool".
  if (caption.empty()) {
    WCHAR path[MAX_PATH] = {0};
    GetModuleFileNameW(AfxGetResourceHandle(), path, MAX_PATH);
    std::string name = Text_Narrow(path);
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    caption = name.substr(0, name.find('.'));
  }
  return MessageBoxW(GetActiveWindow(), Text_Ptr(Text_Widen(text)), Text_Ptr(Text_Widen(caption)),
                     type);
}

// ---- Windows -----------------------------------------------------------------

const MessageMap CWnd::messageMap = {nullptr, nullptr, 0};
const MessageMap *CWnd::GetMessageMap() const { return &messageMap; }

CWnd::~CWnd() {
  // A handle without a saved procedure was not subclassed through SubclassOwnWindow, and its
  // window is left alone.
  if (m_hWnd && m_superProc) {
    // A window of this object still exists: it forgets the object first.
    RemovePropW(m_hWnd, kCWndProp);
    // With the former procedure back in place, the messages sent by DestroyWindow no longer reach
    // this half-destroyed object.
    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_superProc));
    DestroyWindow(m_hWnd);
  }
}

HWND CWnd::Detach() {
  HWND w = m_hWnd;
  m_hWnd = nullptr;
  return w;
}

CWnd *CWnd::FromHandlePermanent(HWND window) {
  // The property is set by SubclassOwnWindow, so a window that never went through it gives null.
  return window ? static_cast<CWnd *>(GetPropW(window, kCWndProp)) : nullptr;
}

static LRESULT CALLBACK ClassLib_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd *w = CWnd::FromHandlePermanent(window);
  if (!w) return DefWindowProcW(window, message, wParam, lParam);
  const LRESULT r = w->WindowProc(message, wParam, lParam);
  // WM_NCDESTROY is the last message of a window. The link is cut only after WindowProc has run,
  // because Default still needs m_hWnd to pass the message on. The object is used here once more,
  // so a handler of this message must not delete it.
  if (message == WM_NCDESTROY) {
    RemovePropW(window, kCWndProp);
    w->m_hWnd = nullptr;
  }
  return r;
}

void CWnd::SubclassOwnWindow(HWND window) {
  m_hWnd = window;
  // The property comes before the procedure switch, so that ClassLib_WndProc finds the object from
  // its first message on.
  SetPropW(window, kCWndProp, this);
  m_superProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ClassLib_WndProc)));
}

LRESULT CWnd::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  // The saved value may be a special handle rather than a plain function address, so it has to go
  // through CallWindowProcW.
  if (m_superProc) return CallWindowProcW(m_superProc, m_hWnd, message, wParam, lParam);
  return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

bool CWnd::DispatchMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) {
  UINT code = 0, id = 0;
  if (message == WM_COMMAND) {
    // For a control, the high word is the notification code and the low word its id: wParam
    // 0x000103E9 gives code 1 and id 1001.
    code = HIWORD(wParam);
    id = LOWORD(wParam);
  } else if (message == WM_NOTIFY) {
    const NMHDR *hdr = reinterpret_cast<const NMHDR *>(lParam);
    if (!hdr) return false;
    code = hdr->code;
    id = (UINT)hdr->idFrom;
  }
  // The search starts at the map GetMessageMap gives and follows the base links. The first match
  // wins, so an entry in a derived map hides one in its base.
  for (const MessageMap *map = GetMessageMap(); map; map = map->base) {
    for (size_t i = 0; i < map->count; i++) {
      const MsgMapEntry &e = map->entries[i];
      if (e.message != message) continue;
      if (message == WM_COMMAND || message == WM_NOTIFY) {
        // Both ends of the id range are included, so a single id has idFirst equal to idLast.
        // Other messages match by number alone, and their handlers get id 0.
        if (e.code != code || id < e.idFirst || id > e.idLast) continue;
      }
      *result = e.call(this, id, wParam, lParam);
      return true;
    }
  }
  return false;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // A matched entry ends the processing here; a handler that also wants the standard behaviour has
  // to call Default itself.
  if (DispatchMap(message, wParam, lParam, &result)) return result;
  return Default(message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG *) { return FALSE; }

void CWnd::MoveWindowKeepOrder(int x, int y, int width, int height) {
  // SWP_NOZORDER makes the null insert-after window ignored; without it, null would mean the top
  // of the Z order.
  SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int CWnd::MessageBox(const char *text, const char *caption, UINT type) {
  return MessageBoxW(m_hWnd, Text_Ptr(Text_Widen(text)), Text_Ptr(Text_Widen(caption)), type);
}

// ---- Controls ----------------------------------------------------------------

int CComboBox::AddString(const char *text) {
  return (int)SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text_Ptr(Text_Widen(text))));
}

int CComboBox::InsertString(int index, const char *text) {
  return (int)SendMessageW(m_hWnd, CB_INSERTSTRING, index,
                           reinterpret_cast<LPARAM>(Text_Ptr(Text_Widen(text))));
}

std::string CComboBox::GetLBText(int index) const {
  const LRESULT len = SendMessageW(m_hWnd, CB_GETLBTEXTLEN, index, 0);
  // This test must come before the buffer is sized: CB_ERR is -1, and -1 + 1 would give a buffer
  // without elements.
  if (len == CB_ERR) return {};
  std::vector<WCHAR> buf((size_t)len + 1, 0);
  SendMessageW(m_hWnd, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buf.data()));
  return Text_Narrow(buf.data());
}

HTREEITEM CTreeCtrl::InsertItem(const char *text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM after) {
  // A named local keeps the text alive while ins points to it.
  WideText w = Text_Widen(text);
  TVINSERTSTRUCTW ins = {};
  ins.hParent = parent;
  ins.hInsertAfter = after;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  ins.item.pszText = const_cast<WCHAR *>(Text_Ptr(w));
  ins.item.iImage = image;
  ins.item.iSelectedImage = selectedImage;
  return reinterpret_cast<HTREEITEM>(SendMessageW(m_hWnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEMW it = {};
  // TVIF_HANDLE marks hItem as valid; the item is identified by it alone.
  it.mask = TVIF_PARAM | TVIF_HANDLE;
  it.hItem = item;
  it.lParam = (LPARAM)data;
  return (BOOL)SendMessageW(m_hWnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEMW it = {};
  it.mask = TVIF_PARAM | TVIF_HANDLE;
  it.hItem = item;
  // A failed read gives 0, the same as an item whose data is 0.
  if (!SendMessageW(m_hWnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return 0;
  return (DWORD_PTR)it.lParam;
}
