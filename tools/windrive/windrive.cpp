// windrive: drives a Windows program of this system as a user would, for
// tests and tools. It loads a deliverable (a winelib DLL), runs its dialog
// on its main thread (the dialog's user-interface thread) and, on a second
// Wine thread, follows a script: it selects tree items, clicks buttons
// (BM_CLICK), types into the focused box (WM_CHAR, so the box's own change
// notifications fire), picks list items with the notification a user's pick
// sends, presses Enter and Escape, answers message boxes by finding their
// windows, reads controls back and saves screenshots as PNG (BitBlt from
// the window's device context). Every wait polls for content, with a bound.
//
// Usage: windrive SCRIPT   (lines in UTF-8; "#" starts a comment line)
// Exit status 0 when every step passed, 1 at the first failed step (its line
// and reason on standard error), 2 for a usage error.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/vemosdk.h"
#include "tools/windrive/png_writer.h"
#include "tools/windrive/windrive.h"

namespace windrive {

constexpr int kInkThreshold = 60;  // colour distance of drawn text from its background
constexpr int kDrawnSlack = 4;     // rows the expected and the drawn text may be apart
// Share of differing ink below which drawn text is the expected one: the
// same text draws about 0.06 apart (anti-aliasing on a gradient), two
// other characters in eight about 0.2.
constexpr double kDrawnMismatchMax = 0.12;

using WideText = std::u16string;
const WCHAR *W(const WideText &w) { return reinterpret_cast<const WCHAR *>(w.c_str()); }

WideText Widen(const std::string &utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
  WideText w((size_t)(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), reinterpret_cast<WCHAR *>(w.data()), n);
  return w;
}

std::string Utf8(const WCHAR *w, int len) {
  if (!w) return {};
  if (len < 0) len = lstrlenW(w);
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
  std::string s((size_t)(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, len, s.data(), n, nullptr, nullptr);
  return s;
}

std::string TextOf(HWND h) {
  WCHAR buf[1024] = {0};
  DWORD_PTR len = 0;
  // Sent with a bound: the window's thread may be inside a modal loop.
  if (!SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_NORMAL, kWaitMs, &len)) return {};
  return Utf8(buf, (int)len);
}

bool ColumnTitle(HWND list, int column, std::string *title) {
  WCHAR buf[128] = {0};
  LVCOLUMNW col = {};
  col.mask = LVCF_TEXT;
  col.pszText = buf;
  col.cchTextMax = 128;
  if (!SendMessageW(list, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&col))) return false;
  *title = Utf8(buf);
  return true;
}

std::string CellText(HWND list, int row, int column) {
  WCHAR buf[128] = {0};
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = buf;
  item.cchTextMax = 128;
  SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return Utf8(buf);
}

std::string TreeItemText(HWND tree, HTREEITEM it) {
  WCHAR buf[256] = {0};
  TVITEMW item = {};
  item.mask = TVIF_TEXT | TVIF_HANDLE;
  item.hItem = it;
  item.pszText = buf;
  item.cchTextMax = 256;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return Utf8(buf);
}

std::string ClassOf(HWND h) {
  WCHAR buf[128] = {0};
  GetClassNameW(h, buf, 128);
  return Utf8(buf);
}

// ---- State shared by the two threads ------------------------------------------

DWORD g_guiThread = 0;       // the thread that runs the dialogs (main)
HANDLE g_dialogEnded = nullptr;  // set when the opened dialog returned
HWND g_window = nullptr;     // the window the script's control ids refer to

[[noreturn]] void Fail(int line, const std::string &why) {
  fprintf(stderr, "windrive: line %d: %s\n", line, why.c_str());
  fflush(stdout);
  fflush(stderr);
  ExitProcess(1);
}

template <typename Pred>
bool Poll(Pred pred) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (pred()) return true;
    if (GetTickCount() - start > kWaitMs) return false;
    Sleep(kPollMs);
  }
}

BOOL CALLBACK CollectOwnVisible(HWND h, LPARAM p) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(h)) reinterpret_cast<std::vector<HWND> *>(p)->push_back(h);
  return TRUE;
}

BOOL CALLBACK CollectAll(HWND h, LPARAM p) {
  reinterpret_cast<std::vector<HWND> *>(p)->push_back(h);
  return TRUE;
}

// Top-level visible windows of this process.
std::vector<HWND> TopWindows() {
  std::vector<HWND> v;
  EnumWindows(CollectOwnVisible, reinterpret_cast<LPARAM>(&v));
  return v;
}

std::vector<HWND> Descendants(HWND top) {
  std::vector<HWND> v;
  EnumChildWindows(top, CollectAll, reinterpret_cast<LPARAM>(&v));
  return v;
}

// The visible control with that id in the current window (pages share ids;
// only the page on show is visible).
HWND VisibleControl(int id) {
  if (!g_window) return nullptr;
  for (HWND h : Descendants(g_window)) {
    // The fields of an address box number themselves 0-3: they are no dialog's controls.
    if (GetDlgCtrlID(h) == id && IsWindowVisible(h) && ClassOf(GetParent(h)) != "SysIPAddress32") return h;
  }
  return nullptr;
}

HWND NeedControl(int line, int id) {
  HWND h = nullptr;
  if (!Poll([&] { return (h = VisibleControl(id)) != nullptr; })) Fail(line, "no visible control " + std::to_string(id));
  return h;
}

// Waits until the dialog thread is back in its message loop.
void Sync(HWND h) {
  DWORD_PTR r;
  SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &r);
}

HWND FocusedWindow() {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(g_guiThread, &info) ? info.hwndFocus : nullptr;
}

// A message box (or other dialog) whose static texts hold text.
HWND FindBox(const std::string &text, std::string *caption) {
  for (HWND top : TopWindows()) {
    if (ClassOf(top) != "#32770") continue;
    for (HWND c : Descendants(top)) {
      if (ClassOf(c) == "Static" && TextOf(c) == text) {
        *caption = TextOf(top);
        return top;
      }
    }
  }
  return nullptr;
}

// ---- Pictures --------------------------------------------------------------

Picture Copy(HWND h, bool whole) {
  Picture p;
  RECT r;
  if (whole) {
    GetWindowRect(h, &r);
  } else {
    GetClientRect(h, &r);
  }
  p.width = r.right - r.left;
  p.height = r.bottom - r.top;
  if (p.width <= 0 || p.height <= 0) return p;
  HDC src = whole ? GetWindowDC(h) : GetDC(h);
  HDC mem = CreateCompatibleDC(src);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = p.width;
  bi.bmiHeader.biHeight = -p.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, p.width, p.height, src, 0, 0, SRCCOPY);
  GdiFlush();
  p.bgra.assign(static_cast<uint8_t *>(bits), static_cast<uint8_t *>(bits) + (size_t)p.width * p.height * 4);
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(h, src);
  return p;
}

Picture Grab(HWND h, bool whole) {
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  Sync(h);
  return Copy(h, whole);
}

bool SavePng(const Picture &p, const std::string &path) {
  std::vector<uint8_t> rgb((size_t)p.width * p.height * 3);
  for (size_t i = 0; i < (size_t)p.width * p.height; i++) {
    rgb[i * 3] = p.bgra[i * 4 + 2];
    rgb[i * 3 + 1] = p.bgra[i * 4 + 1];
    rgb[i * 3 + 2] = p.bgra[i * 4];
  }
  return WinDrive_WritePng(path.c_str(), p.width, p.height, rgb.data()) == 1;
}

// Share of the pixels of a client rectangle where text drawn by the window
// and the expected text drawn here (same font and placement) disagree on
// "ink": pixels that differ from their column's background.
double DrawnTextMismatch(HWND h, RECT rect, const std::string &text) {
  const Picture p = Grab(h, false);
  const int w = rect.right - rect.left, hgt = rect.bottom - rect.top;
  if (w <= 0 || hgt <= 0 || rect.right > p.width || rect.bottom > p.height) return 1.0;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -hgt;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldBmp = SelectObject(mem, dib);
  RECT all = {0, 0, w, hgt};
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HGDIOBJ oldFont = SelectObject(mem, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(mem, TRANSPARENT);
  SetTextColor(mem, RGB(255, 255, 255));
  const WideText wt = Widen(text);
  DrawTextW(mem, W(wt), (int)wt.size(), &all, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  GdiFlush();
  const uint8_t *ref = static_cast<const uint8_t *>(bits);
  // Ink of the window's picture: pixels far from the background, taken
  // along each column between its first and last pixel (text is centred
  // between them; a gradient may run along either axis).
  std::vector<bool> got((size_t)w * hgt);
  for (int x = 0; x < w; x++) {
    const uint8_t *top = p.At(rect.left + x, rect.top), *bottom = p.At(rect.left + x, rect.bottom - 1);
    for (int y = 0; y < hgt; y++) {
      const uint8_t *px = p.At(rect.left + x, rect.top + y);
      int d = 0;
      for (int k = 0; k < 3; k++) d += abs(px[k] - (top[k] + (bottom[k] - top[k]) * y / (hgt > 1 ? hgt - 1 : 1)));
      got[(size_t)y * w + x] = d > kInkThreshold;
    }
  }
  // The best of a few vertical offsets (the two placements may round apart).
  double best = 1.0;
  for (int dy = -kDrawnSlack; dy <= kDrawnSlack; dy++) {
    int differ = 0, ink = 0;
    for (int y = 0; y < hgt; y++) {
      const int gy = y + dy;
      for (int x = 0; x < w; x++) {
        const bool want = ref[((size_t)y * w + x) * 4 + 1] > 128;
        const bool have = gy >= 0 && gy < hgt && got[(size_t)gy * w + x];
        if (want || have) ink++;
        if (want != have) differ++;
      }
    }
    if (ink && (double)differ / ink < best) best = (double)differ / ink;
  }
  SelectObject(mem, oldFont);
  SelectObject(mem, oldBmp);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return best;
}

// ---- Script ----------------------------------------------------------------

// Words of a line; "double quoted" words may hold blanks.
std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> v;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') i++;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      for (i++; i < line.size() && line[i] != '"'; i++) w += line[i];
      i++;
    } else {
      for (; i < line.size() && line[i] != ' '; i++) w += line[i];
    }
    v.push_back(w);
  }
  return v;
}


std::vector<Step> g_steps;  // the steps after the opening step
size_t g_open = 0;          // index of the step that opens the dialog

int Num(const Step &s, size_t i) {
  if (i >= s.words.size()) Fail(s.line, "missing argument " + std::to_string(i));
  return (int)strtol(s.words[i].c_str(), nullptr, 0);
}
const std::string &Arg(const Step &s, size_t i) {
  if (i >= s.words.size()) Fail(s.line, "missing argument " + std::to_string(i));
  return s.words[i];
}

// Selects the tree item with that text as a user's click does; returns once
// the selection was handled, or at once (async) when it may open a box.
void TreeSelect(const Step &s, const std::string &text, bool async) {
  HWND tree = nullptr;
  for (HWND h : Descendants(g_window)) {
    if (ClassOf(h) == "SysTreeView32") tree = h;
  }
  if (!tree) Fail(s.line, "no tree");
  std::vector<HTREEITEM> stack;
  for (HTREEITEM it = TreeView_GetRoot(tree); it; it = TreeView_GetNextSibling(tree, it)) stack.push_back(it);
  while (!stack.empty()) {
    HTREEITEM it = stack.back();
    stack.pop_back();
    if (TreeItemText(tree, it) == text) {
      if (async) {
        PostMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(it));
      } else {
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(it));
        Sync(tree);
      }
      return;
    }
    for (HTREEITEM c = TreeView_GetChild(tree, it); c; c = TreeView_GetNextSibling(tree, c)) stack.push_back(c);
  }
  Fail(s.line, "no tree item " + text);
}

void TreeDump(HWND tree, HTREEITEM first, int depth) {
  for (HTREEITEM it = first; it; it = TreeView_GetNextSibling(tree, it)) {
    printf("tree %d %s\n", depth, TreeItemText(tree, it).c_str());
    TreeDump(tree, TreeView_GetChild(tree, it), depth + 1);
  }
}

std::string ComboText(HWND combo, int index) {
  WCHAR buf[256] = {0};
  if (index < 0) return {};
  SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buf));
  return Utf8(buf);
}

void Pick(HWND combo, int index) {
  SendMessageW(combo, CB_SETCURSEL, index, 0);
  SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
}

std::string ControlValue(HWND h, const std::string &cls);

// The text a control shows: a list's selected item, a check box's state, else its text.
std::string Shown(HWND h) {
  const std::string cls = ClassOf(h);
  if (cls == "ComboBox") return ComboText(h, (int)SendMessageW(h, CB_GETCURSEL, 0, 0));
  const std::string value = ControlValue(h, cls);
  if (!value.empty()) return value;
  if (cls == "Button" && (GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
    return SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED ? "checked" : "unchecked";
  }
  return TextOf(h);
}

void ClickAt(HWND target, int x, int y) {
  POINT pt = {x, y};
  ClientToScreen(target, &pt);
  // Handlers that ask where the cursor is (the grids) must find it there:
  // the display moves the pointer a moment after it is told to.
  (void)Poll([&] {
    SetCursorPos(pt.x, pt.y);
    POINT now = {};
    return GetCursorPos(&now) && now.x == pt.x && now.y == pt.y;
  });
  HWND parent = GetParent(target);
  POINT in = pt;
  ScreenToClient(parent, &in);
  SendMessageW(parent, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(in.x, in.y));
  SendMessageW(parent, WM_LBUTTONUP, 0, MAKELPARAM(in.x, in.y));
}

// A fast drag over a control: pressed at one client point, one move to the
// other (the pointer reports no place between) and released there.
void DragAt(HWND target, int x0, int y0, int x1, int y1) {
  HWND parent = GetParent(target);
  POINT from = {x0, y0}, to = {x1, y1};
  ClientToScreen(target, &from);
  ClientToScreen(target, &to);
  auto place = [&](POINT pt) {
    (void)Poll([&] {
      SetCursorPos(pt.x, pt.y);
      POINT now = {};
      return GetCursorPos(&now) && now.x == pt.x && now.y == pt.y;
    });
    ScreenToClient(parent, &pt);
    return MAKELPARAM(pt.x, pt.y);
  };
  SendMessageW(parent, WM_LBUTTONDOWN, MK_LBUTTON, place(from));
  const LPARAM end = place(to);
  SendMessageW(parent, WM_MOUSEMOVE, MK_LBUTTON, end);
  SendMessageW(parent, WM_LBUTTONUP, 0, end);
}

// ---- Steps on the configuration pages' common controls ----------------------------

// An IP address control's address as dotted text, a trackbar's position;
// empty for other controls.
std::string ControlValue(HWND h, const std::string &cls) {
  if (cls == "SysIPAddress32") {
    DWORD a = 0;
    SendMessageW(h, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a));
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
           "." + std::to_string(a & 255);
  }
  if (cls == "msctls_trackbar32") return std::to_string(SendMessageW(h, TBM_GETPOS, 0, 0));
  return {};
}

std::string ListViewText(HWND h, int row) {
  WCHAR buf[256] = {0};
  LVITEMW item = {};
  item.pszText = buf;
  item.cchTextMax = 256;
  const int n = (int)SendMessageW(h, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return Utf8(buf, n);
}

// The first item (of a list or a list view) that shows the step's third
// word; fails the step without one.
int ItemWithText(const Step &s, HWND h, UINT countMessage, std::string (*textOf)(HWND, int)) {
  const int n = (int)SendMessageW(h, countMessage, 0, 0);
  for (int i = 0; i < n; i++) {
    if (textOf(h, i) == Arg(s, 2)) return i;
  }
  Fail(s.line, "no item " + Arg(s, 2));
}

// True when the step was one of these.
bool RunPageControlStep(const Step &s) {
  const std::string &cmd = s.words[0];
  if (cmd == "ip") {  // ip ID A.B.C.D: an address into an IP address control
    HWND h = NeedControl(s.line, Num(s, 1));
    unsigned b[4] = {0, 0, 0, 0};
    if (sscanf(Arg(s, 2).c_str(), "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]) != 4) Fail(s.line, "no address " + Arg(s, 2));
    SendMessageW(h, IPM_SETADDRESS, 0, (LPARAM)MAKEIPADDRESS(b[0], b[1], b[2], b[3]));
  } else if (cmd == "slide") {  // slide ID POS: a trackbar dragged to a position
    HWND h = NeedControl(s.line, Num(s, 1));
    SendMessageW(h, TBM_SETPOS, TRUE, Num(s, 2));
    SendMessageW(GetParent(h), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, Num(s, 2)), reinterpret_cast<LPARAM>(h));
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  } else if (cmd == "rows") {  // rows ID: the first column of every row of a list view
    HWND h = NeedControl(s.line, Num(s, 1));
    const int n = (int)SendMessageW(h, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < n; i++) printf("row %d %d %s\n", Num(s, 1), i, ListViewText(h, i).c_str());
  } else if (cmd == "select-row") {  // select-row ID TEXT: a click on a list view's row
    HWND h = NeedControl(s.line, Num(s, 1));
    const int row = ItemWithText(s, h, LVM_GETITEMCOUNT, ListViewText);
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(h, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
  } else if (cmd == "pixel") {  // pixel ID X Y: colour of a control's client pixel
    HWND h = NeedControl(s.line, Num(s, 1));
    Sync(h);
    HDC dc = GetDC(h);
    const COLORREF c = GetPixel(dc, Num(s, 2), Num(s, 3));
    ReleaseDC(h, dc);
    printf("pixel %d %d %d %d %d %d\n", Num(s, 1), Num(s, 2), Num(s, 3), GetRValue(c), GetGValue(c), GetBValue(c));
  } else {
    return false;
  }
  return true;
}

void RunStep(const Step &s) {
  const std::string &cmd = s.words[0];
  if (cmd == "window") {  // window TITLE: the top window with that title, once a person could use it
    const std::string title = Arg(s, 1);
    HWND found = nullptr;
    // A window under a modal dialog is disabled: the dialog a click closes
    // (a posted click) is not gone before its owner is enabled again.
    if (!Poll([&] {
          found = nullptr;
          for (HWND h : TopWindows()) {
            if (TextOf(h) == title) found = h;
          }
          return found != nullptr && IsWindowEnabled(found);
        })) {
      Fail(s.line, found ? "window \"" + title + "\" stays disabled" : "no window \"" + title + "\"");
    }
    g_window = found;
    Sync(found);
  } else if (cmd == "tree" || cmd == "tree-async") {
    TreeSelect(s, Arg(s, 1), cmd == "tree-async");
  } else if (cmd == "tree-dump") {
    for (HWND h : Descendants(g_window)) {
      if (ClassOf(h) == "SysTreeView32") TreeDump(h, TreeView_GetRoot(h), 0);
    }
  } else if (cmd == "click") {  // a button; returns once its handler did
    HWND h = NeedControl(s.line, Num(s, 1));
    SendMessageW(h, BM_CLICK, 0, 0);
  } else if (cmd == "click-async") {  // a button whose handler opens a modal box
    PostMessageW(NeedControl(s.line, Num(s, 1)), BM_CLICK, 0, 0);
  } else if (cmd == "pick") {  // pick ID INDEX
    HWND h = NeedControl(s.line, Num(s, 1));
    const int index = Num(s, 2);
    if (index >= (int)SendMessageW(h, CB_GETCOUNT, 0, 0)) Fail(s.line, "list has no item " + Arg(s, 2));
    Pick(h, index);
  } else if (cmd == "pick-text") {  // pick-text ID TEXT
    HWND h = NeedControl(s.line, Num(s, 1));
    Pick(h, ItemWithText(s, h, CB_GETCOUNT, ComboText));
  } else if (cmd == "focus") {  // focus ID [FIELD]: a click into an edit box (a field, 0-3, of an address box)
    HWND h = NeedControl(s.line, Num(s, 1));
    HWND field = nullptr;
    for (int k = s.words.size() > 2 ? Num(s, 2) : 0; k >= 0; k--) field = FindWindowExW(h, field, L"Edit", nullptr);
    if (field) h = field;
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    SendMessageW(h, EM_SETSEL, 0, -1);  // as a double click would select the text
  } else if (cmd == "focus-ctl") {  // focus-ctl ID: the keyboard focus to a control, as Tab moves it
    HWND h = NeedControl(s.line, Num(s, 1));
    SendMessageW(GetParent(h), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
    if (!Poll([&] { return FocusedWindow() == h; })) Fail(s.line, "focus not on " + Arg(s, 1));
  } else if (cmd == "type") {  // characters into the focused box
    HWND h = FocusedWindow();
    if (!h) Fail(s.line, "no focused window");
    for (char16_t c : Widen(Arg(s, 1))) SendMessageW(h, WM_CHAR, c, 1);
  } else if (cmd == "key") {  // enter | escape into the focused window, through the dialog's loop
    HWND h = FocusedWindow();
    if (!h) Fail(s.line, "no focused window");
    const WPARAM vk = Arg(s, 1) == "enter" ? VK_RETURN : VK_ESCAPE;
    PostMessageW(h, WM_KEYDOWN, vk, 1);
    PostMessageW(h, WM_KEYUP, vk, 0xC0000001);
  } else if (cmd == "click-cell") {  // click-cell ID X Y: a click at client x, y of a control
    HWND h = NeedControl(s.line, Num(s, 1));
    ClickAt(h, Num(s, 2), Num(s, 3));
  } else if (cmd == "click-grid") {  // click-grid ID COLUMNS ROWS C R: the middle of a cell of a grid control
    HWND h = NeedControl(s.line, Num(s, 1));
    RECT r;
    GetClientRect(h, &r);
    const int cw = (r.right - r.left) / Num(s, 2), ch = (r.bottom - r.top) / Num(s, 3);
    ClickAt(h, Num(s, 4) * cw + cw / 2, Num(s, 5) * ch + ch / 2);
  } else if (cmd == "drag-grid") {  // drag-grid ID COLUMNS ROWS C0 R0 C1 R1: a drag from one cell's middle to another's
    HWND h = NeedControl(s.line, Num(s, 1));
    RECT r;
    GetClientRect(h, &r);
    const int cw = (r.right - r.left) / Num(s, 2), ch = (r.bottom - r.top) / Num(s, 3);
    DragAt(h, Num(s, 4) * cw + cw / 2, Num(s, 5) * ch + ch / 2, Num(s, 6) * cw + cw / 2, Num(s, 7) * ch + ch / 2);
  } else if (cmd == "size") {  // size ID: client size of a control
    HWND h = NeedControl(s.line, Num(s, 1));
    RECT r;
    GetClientRect(h, &r);
    printf("size %d %d %d\n", Num(s, 1), (int)r.right, (int)r.bottom);
  } else if (cmd == "mark") {  // mark FILE: tells the test a point was reached
    FILE *f = fopen(Arg(s, 1).c_str(), "w");
    if (!f) Fail(s.line, "cannot make " + Arg(s, 1));
    fclose(f);
  } else if (cmd == "await") {  // await FILE [SECONDS]: waits for the test (30 s, or as long as said)
    const std::string path = Arg(s, 1);
    const DWORD bound = s.words.size() > 2 ? (DWORD)Num(s, 2) * 1000 : kWaitMs, start = GetTickCount();
    while (GetFileAttributesA(("Z:" + path).c_str()) == INVALID_FILE_ATTRIBUTES) {
      if (GetTickCount() - start > bound) Fail(s.line, "no " + path);
      Sleep(kPollMs);
    }
  } else if (cmd == "read") {  // read ID
    HWND h = NeedControl(s.line, Num(s, 1));
    printf("read %d %s\n", Num(s, 1), Shown(h).c_str());
  } else if (cmd == "read-focus") {
    HWND h = FocusedWindow();
    DWORD sel = h ? (DWORD)SendMessageW(h, EM_GETSEL, 0, 0) : 0;
    printf("focus %d sel %u %u\n", h ? GetDlgCtrlID(h) : 0, LOWORD(sel), HIWORD(sel));
  } else if (cmd == "read-state") {  // read-state ID: enabled and check state
    HWND h = NeedControl(s.line, Num(s, 1));
    printf("state %d %s %s\n", Num(s, 1), IsWindowEnabled(h) ? "enabled" : "disabled", Shown(h).c_str());
  } else if (cmd == "list") {  // list ID: every item
    HWND h = NeedControl(s.line, Num(s, 1));
    const int n = (int)SendMessageW(h, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; i++) printf("item %d %d %s\n", Num(s, 1), i, ComboText(h, i).c_str());
  } else if (cmd == "list-view") {  // list-view ID: column titles
    HWND h = NeedControl(s.line, Num(s, 1));
    std::string title;
    for (int i = 0; ColumnTitle(h, i, &title); i++) printf("column %d %d %s\n", Num(s, 1), i, title.c_str());
  } else if (cmd == "tabs") {  // tabs ID: tab texts
    HWND h = NeedControl(s.line, Num(s, 1));
    const int n = (int)SendMessageW(h, TCM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < n; i++) {
      WCHAR buf[128] = {0};
      TCITEMW item = {};
      item.mask = TCIF_TEXT;
      item.pszText = buf;
      item.cchTextMax = 128;
      SendMessageW(h, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
      printf("tab %d %d %s\n", Num(s, 1), i, Utf8(buf).c_str());
    }
  } else if (cmd == "caption") {
    printf("caption %s\n", TextOf(g_window).c_str());
  } else if (cmd == "expect") {  // expect ID TEXT: polls until the control shows it
    const int id = Num(s, 1);
    std::string got;
    if (!Poll([&] {
          HWND h = VisibleControl(id);
          got = h ? Shown(h) : "(no visible control)";
          return got == Arg(s, 2);
        })) {
      Fail(s.line, "control " + std::to_string(id) + " shows \"" + got + "\", not \"" + Arg(s, 2) + "\"");
    }
  } else if (cmd == "expect-gone") {  // expect-gone ID: no visible control with it
    const int id = Num(s, 1);
    if (!Poll([&] { return VisibleControl(id) == nullptr; })) Fail(s.line, "control still visible");
  } else if (cmd == "expect-drawn") {  // expect-drawn L T R B TEXT (R, B <= 0: from the right, bottom; L ">ID+N": N right of control ID)
    RECT c;
    GetClientRect(g_window, &c);
    RECT r = {Num(s, 1), Num(s, 2), Num(s, 3), Num(s, 4)};
    if (Arg(s, 1)[0] == '>') {
      const std::string &left = Arg(s, 1);
      const size_t plus = left.find('+');
      RECT beside;
      GetWindowRect(NeedControl(s.line, atoi(left.c_str() + 1)), &beside);
      MapWindowPoints(nullptr, g_window, reinterpret_cast<POINT *>(&beside), 2);
      r.left = beside.right + (plus == std::string::npos ? 0 : atoi(left.c_str() + plus + 1));
    }
    if (r.right <= 0) r.right += c.right;
    if (r.bottom <= 0) r.bottom += c.bottom;
    double mismatch = 1.0;
    if (!Poll([&] { return (mismatch = DrawnTextMismatch(g_window, r, Arg(s, 5))) < kDrawnMismatchMax; })) {
      Fail(s.line, "drawn text is not \"" + Arg(s, 5) + "\" (mismatch " + std::to_string(mismatch) + ")");
    }
  } else if (cmd == "box") {  // box TEXT BUTTON-ID [SHOT.png]: answers a message box
    std::string caption;
    HWND box = nullptr;
    if (!Poll([&] { return (box = FindBox(Arg(s, 1), &caption)) != nullptr; })) {
      Fail(s.line, "no box \"" + Arg(s, 1) + "\"");
    }
    printf("box \"%s\" \"%s\"\n", caption.c_str(), Arg(s, 1).c_str());
    if (s.words.size() > 3 && !SavePng(Grab(box, true), s.words[3])) Fail(s.line, "cannot write " + s.words[3]);
    HWND button = GetDlgItem(box, Num(s, 2));
    if (!button) Fail(s.line, "box has no button " + Arg(s, 2));
    PostMessageW(button, BM_CLICK, 0, 0);
    if (!Poll([&] { return !IsWindow(box) || !IsWindowVisible(box); })) Fail(s.line, "box stays");
    if (g_window) Sync(g_window);
  } else if (cmd == "no-box") {  // no message box is open now
    for (HWND top : TopWindows()) {
      if (top != g_window && ClassOf(top) == "#32770") Fail(s.line, "a box is open: " + TextOf(top));
    }
  } else if (cmd == "shot") {  // shot FILE.png: the current window
    if (!SavePng(Grab(g_window, true), Arg(s, 1))) Fail(s.line, "cannot write " + Arg(s, 1));
  } else if (cmd == "close") {  // the close box of the current window
    PostMessageW(g_window, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (cmd == "wait-closed") {  // wait-closed [forever]: the opened dialog returned
    const DWORD bound = s.words.size() > 1 && s.words[1] == "forever" ? INFINITE : kWaitMs;
    if (WaitForSingleObject(g_dialogEnded, bound) != WAIT_OBJECT_0) Fail(s.line, "dialog still open");
  } else if (!RunPageControlStep(s) && !LayoutStep(s) && !ControlStep(s)) {
    Fail(s.line, "unknown step " + cmd);
  }
  fflush(stdout);
}

DWORD WINAPI ScriptThread(void *) {
  for (size_t i = g_open + 1; i < g_steps.size(); i++) RunStep(g_steps[i]);
  return 0;
}

// Library, login and the dialog's module.
LoginHandle *g_login = nullptr;

int OpenDialog(const Step &s) {
  const std::string &cmd = s.words[0];
  // A module given by its path on this computer is reached through drive Z:.
  std::string path = Arg(s, 1);
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
    for (char &c : path) c = c == '/' ? '\\' : c;
  }
  HMODULE module = LoadLibraryW(W(Widen(path)));
  if (!module) Fail(s.line, "cannot load " + Arg(s, 1) + " (error " + std::to_string(GetLastError()) + ")");
  HANDLE script = CreateThread(nullptr, 0, ScriptThread, nullptr, 0, nullptr);
  int rc = 0;
  if (cmd == "open-config") {  // open-config DLL CAPTION|- LANGUAGE
    using Export = int(__cdecl *)(LoginHandle *, const char *, const char *, int);
    auto fn = reinterpret_cast<Export>(reinterpret_cast<void *>(GetProcAddress(module, "quvoConfig")));
    if (!fn) Fail(s.line, "no export quvoConfig");
    const std::string caption = Arg(s, 2);
    // The caption goes in as the export's callers give it: code page 936.
    const WideText w = Widen(caption);
    char gbk[512] = {0};
    WideCharToMultiByte(936, 0, W(w), (int)w.size(), gbk, sizeof gbk - 1, nullptr, nullptr);
    rc = fn(g_login, nullptr, caption == "-" ? nullptr : gbk, Num(s, 3));
    printf("returned %d\n", rc);
  } else {  // open-test DLL EXPORT ARGS: int f(const char *args, char *result, int size)
    using Export = int(__cdecl *)(const char *, char *, int);
    auto fn = reinterpret_cast<Export>(reinterpret_cast<void *>(GetProcAddress(module, Arg(s, 2).c_str())));
    if (!fn) Fail(s.line, "no export " + Arg(s, 2));
    char result[4096] = {0};
    rc = fn(s.words.size() > 3 ? s.words[3].c_str() : "", result, sizeof result);
    printf("returned %d %s\n", rc, result);
  }
  fflush(stdout);
  SetEvent(g_dialogEnded);
  WaitForSingleObject(script, INFINITE);
  return 0;
}

}  // namespace windrive

using namespace windrive;

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: windrive SCRIPT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "windrive: cannot read %s\n", argv[1]);
    return 2;
  }
  std::string line;
  for (int n = 1; std::getline(in, line); n++) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> w = Words(line);
    if (w.empty() || w[0][0] == '#') continue;
    g_steps.push_back({n, w});
  }
  g_guiThread = GetCurrentThreadId();
  g_dialogEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (size_t i = 0; i < g_steps.size(); i++) {
    const Step &s = g_steps[i];
    if (s.words[0] == "login") {  // login HOST PORT USER PASSWORD | login none
      if (Arg(s, 1) == "none") continue;
      if (!VEMO_Init()) Fail(s.line, "VEMO_Init failed");
      char user[16] = {0}, password[16] = {0};
      strncpy(user, Arg(s, 3).c_str(), sizeof user - 1);
      strncpy(password, Arg(s, 4).c_str(), sizeof password - 1);
      g_login = VEMO_Login(Arg(s, 1).c_str(), Num(s, 2), user, password);
      if (!g_login) Fail(s.line, "login refused, error " + std::to_string(VEMO_GetLastError()));
    } else if (s.words[0] == "open-config" || s.words[0] == "open-test") {
      g_open = i;
      OpenDialog(s);
      break;
    } else if (s.words[0] == "open-control") {
      g_open = i;
      OpenControl(s);
      break;
    } else if (ControlPreStep(s)) {
      continue;
    } else {
      Fail(s.line, "a dialog must be opened before " + s.words[0]);
    }
  }
  if (g_login) VEMO_Logout(g_login);
  fflush(stdout);
  return 0;
}
