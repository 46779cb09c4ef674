// The driver's steps on the dialogs of the configuration library and on
// the common controls of its pages: the login and the opening of a dialog
// (an export called on the main thread), windows, tree items, buttons,
// typing and keys, lists, grids, message boxes, texts read back and drawn
// text compared, screenshots. Entered by the script thread, except login
// and the opening steps (main thread). Every wait polls for content, with
// a bound.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/vemosdk.h"
#include "tools/windrive/windrive.h"

namespace windrive {
namespace {

constexpr int kInkThreshold = 60;  // colour distance of drawn text from its background
constexpr int kDrawnSlack = 4;     // rows the expected and the drawn text may be apart
// Share of differing ink below which drawn text is the expected one: the
// same text draws about 0.06 apart (anti-aliasing on a gradient), two
// other characters in eight about 0.2.
constexpr double kDrawnMismatchMax = 0.12;

const WCHAR *W(const std::u16string &w) { return reinterpret_cast<const WCHAR *>(w.c_str()); }

LoginHandle *g_login = nullptr;  // the login step's session, for open-config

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
  const std::u16string wt = Widen(text);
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

// The window's page tree (the dialogs have one); a step without it fails.
HWND NeedTree(const Step &s) {
  HWND tree = nullptr;
  for (HWND h : Descendants(g_window))
    if (ClassOf(h) == "SysTreeView32") tree = h;
  if (!tree) Fail(s.line, "no tree");
  return tree;
}

// Selects the tree item with that text as a user's click does; returns once
// the selection was handled, or at once (async) when it may open a box.
void TreeSelect(const Step &s, const std::string &text, bool async) {
  HWND tree = NeedTree(s);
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

// The tree's selected (highlighted) item; with a text, once it is that item.
void TreeSelected(const Step &s) {
  HWND tree = NeedTree(s);
  std::string text;
  const auto selected = [&] {
    HTREEITEM it = TreeView_GetSelection(tree);
    text = it ? TreeItemText(tree, it) : "(none)";
    return text;
  };
  if (s.words.size() > 1 && !Poll([&] { return selected() == Arg(s, 1); })) Fail(s.line, "selected: " + text);
  if (s.words.size() <= 1) selected();
  printf("selected %s\n", text.c_str());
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

// Puts the pointer on pt (screen) for handlers that ask where the cursor is
// (the grids). The display moves the pointer a moment after it is told to,
// and for about 100 ms after a move the window system answers from what it
// was told rather than asking the display: the place counts as taken once
// the display itself reads it there, after that moment (a handler that asks
// late, on a busy machine, then finds it there too).
void PointerTo(POINT pt) {
  constexpr DWORD kToldAnswersMs = 120;
  constexpr int kTries = 5;
  auto at = [&] {
    POINT now = {};
    return GetCursorPos(&now) && now.x == pt.x && now.y == pt.y;
  };
  for (int i = 0; i < kTries; i++) {
    (void)Poll([&] {
      SetCursorPos(pt.x, pt.y);
      return at();
    });
    Sleep(kToldAnswersMs);
    if (Poll(at)) return;
  }
}

void ClickAt(HWND target, int x, int y) {
  POINT pt = {x, y};
  ClientToScreen(target, &pt);
  PointerTo(pt);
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
    PointerTo(pt);
    ScreenToClient(parent, &pt);
    return MAKELPARAM(pt.x, pt.y);
  };
  SendMessageW(parent, WM_LBUTTONDOWN, MK_LBUTTON, place(from));
  const LPARAM end = place(to);
  SendMessageW(parent, WM_MOUSEMOVE, MK_LBUTTON, end);
  SendMessageW(parent, WM_LBUTTONUP, 0, end);
}

// ---- The common controls of the pages ----------------------------------------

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

std::string TabText(HWND tabs, int index) {
  WCHAR buf[128] = {0};
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  item.pszText = buf;
  item.cchTextMax = 128;
  SendMessageW(tabs, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item));
  return Utf8(buf);
}

// Every item of control ID (a list, a list view's first column, a tab
// control), a line "HEAD ID INDEX TEXT" each.
void PrintItems(const Step &s, const char *head, UINT countMessage, std::string (*textOf)(HWND, int)) {
  HWND h = NeedControl(s.line, Num(s, 1));
  const int n = (int)SendMessageW(h, countMessage, 0, 0);
  for (int i = 0; i < n; i++) printf("%s %d %d %s\n", head, Num(s, 1), i, textOf(h, i).c_str());
}

// ---- Steps --------------------------------------------------------------------

void Login(const Step &s) {
  if (Arg(s, 1) == "none") return;
  if (s.words.size() != 5) Fail(s.line, "usage: login HOST PORT USER PASSWORD | login none");
  if (!VEMO_Init()) Fail(s.line, "VEMO_Init failed");
  char user[16] = {0}, password[16] = {0};
  strncpy(user, Arg(s, 3).c_str(), sizeof user - 1);
  strncpy(password, Arg(s, 4).c_str(), sizeof password - 1);
  g_login = VEMO_Login(Arg(s, 1).c_str(), Num(s, 2), user, password);
  if (!g_login) Fail(s.line, "login refused, error " + std::to_string(VEMO_GetLastError()));
}

HMODULE LoadModule(const Step &s) {
  HMODULE module = LoadLibraryW(W(Widen(ModulePath(Arg(s, 1)))));
  if (!module) Fail(s.line, "cannot load " + Arg(s, 1) + " (error " + std::to_string(GetLastError()) + ")");
  return module;
}

void OpenConfig(const Step &s) {
  using Export = int(__cdecl *)(LoginHandle *, const char *, const char *, int);
  auto fn = reinterpret_cast<Export>(reinterpret_cast<void *>(GetProcAddress(LoadModule(s), "quvoConfig")));
  if (!fn) Fail(s.line, "no export quvoConfig");
  const std::string caption = Arg(s, 2);
  const int language = Num(s, 3);
  // The caption goes in as the export's callers give it: code page 936.
  const std::u16string w = Widen(caption);
  char gbk[512] = {0};
  WideCharToMultiByte(936, 0, W(w), (int)w.size(), gbk, sizeof gbk - 1, nullptr, nullptr);
  RunScriptBeside([&] { printf("returned %d\n", fn(g_login, nullptr, caption == "-" ? nullptr : gbk, language)); });
}

// int f(const char *args, char *result, int size)
void OpenTest(const Step &s) {
  using Export = int(__cdecl *)(const char *, char *, int);
  auto fn = reinterpret_cast<Export>(reinterpret_cast<void *>(GetProcAddress(LoadModule(s), Arg(s, 2).c_str())));
  if (!fn) Fail(s.line, "no export " + Arg(s, 2));
  RunScriptBeside([&] {
    char result[4096] = {0};
    const int rc = fn(s.words.size() > 3 ? s.words[3].c_str() : "", result, sizeof result);
    printf("returned %d %s\n", rc, result);
  });
}

void SelectWindow(const Step &s) {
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
}

void DumpTrees(const Step &) {
  for (HWND h : Descendants(g_window)) {
    if (ClassOf(h) == "SysTreeView32") TreeDump(h, TreeView_GetRoot(h), 0);
  }
}

void PickIndex(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  const int index = Num(s, 2);
  if (index >= (int)SendMessageW(h, CB_GETCOUNT, 0, 0)) Fail(s.line, "list has no item " + Arg(s, 2));
  Pick(h, index);
}

void FocusBox(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  HWND field = nullptr;
  for (int k = s.words.size() > 2 ? Num(s, 2) : 0; k >= 0; k--) field = FindWindowExW(h, field, L"Edit", nullptr);
  if (field) h = field;
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  SendMessageW(h, EM_SETSEL, 0, -1);  // as a double click would select the text
}

void FocusControl(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  SendMessageW(GetParent(h), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
  if (!Poll([&] { return FocusedWindow() == h; })) Fail(s.line, "focus not on " + Arg(s, 1));
}

HWND NeedFocus(const Step &s) {
  HWND h = FocusedWindow();
  if (!h) Fail(s.line, "no focused window");
  return h;
}

void Type(const Step &s) {
  HWND h = NeedFocus(s);
  for (char16_t c : Widen(Arg(s, 1))) SendMessageW(h, WM_CHAR, c, 1);
}

void Key(const Step &s) {
  static constexpr struct {
    const char *name;
    WPARAM vk;
  } kKeys[] = {{"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"up", VK_UP}, {"down", VK_DOWN}};
  const std::string &key = Arg(s, 1);
  WPARAM vk = 0;
  for (const auto &k : kKeys)
    if (key == k.name) vk = k.vk;
  if (!vk) Fail(s.line, "no key " + key + " (enter, escape, up or down)");
  HWND h = NeedFocus(s);
  PostMessageW(h, WM_KEYDOWN, vk, 1);
  PostMessageW(h, WM_KEYUP, vk, 0xC0000001);
}

// The middle of cell (column, row) of a control drawn as a grid of
// columns x rows (the step's words from `at`), in its client coordinates.
POINT GridCell(const Step &s, HWND h, size_t at) {
  const int columns = Num(s, 2), rows = Num(s, 3), column = Num(s, at), row = Num(s, at + 1);
  if (columns <= 0 || rows <= 0) Fail(s.line, "a grid has at least one column and one row");
  RECT r;
  GetClientRect(h, &r);
  const int cw = (r.right - r.left) / columns, ch = (r.bottom - r.top) / rows;
  return POINT{column * cw + cw / 2, row * ch + ch / 2};
}

void ClickGrid(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  const POINT at = GridCell(s, h, 4);
  ClickAt(h, at.x, at.y);
}

void DragGrid(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  const POINT a = GridCell(s, h, 4), b = GridCell(s, h, 6);
  DragAt(h, a.x, a.y, b.x, b.y);
}

void PrintSize(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  RECT r;
  GetClientRect(h, &r);
  printf("size %d %d %d\n", Num(s, 1), (int)r.right, (int)r.bottom);
}

void Mark(const Step &s) {
  FILE *f = fopen(Arg(s, 1).c_str(), "w");
  if (!f) Fail(s.line, "cannot make " + Arg(s, 1));
  fclose(f);
}

void Await(const Step &s) {
  const std::string path = Arg(s, 1);
  const DWORD bound = s.words.size() > 2 ? (DWORD)Num(s, 2) * 1000 : kWaitMs, start = GetTickCount();
  while (GetFileAttributesA(("Z:" + path).c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - start > bound) Fail(s.line, "no " + path);
    Sleep(kPollMs);
  }
}

void ReadFocus(const Step &) {
  HWND h = FocusedWindow();
  DWORD sel = h ? (DWORD)SendMessageW(h, EM_GETSEL, 0, 0) : 0;
  printf("focus %d sel %u %u\n", h ? GetDlgCtrlID(h) : 0, LOWORD(sel), HIWORD(sel));
}

void ReadState(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  printf("state %d %s %s\n", Num(s, 1), IsWindowEnabled(h) ? "enabled" : "disabled", Shown(h).c_str());
}


void ListColumns(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  std::string title;
  for (int i = 0; ColumnTitle(h, i, &title); i++) printf("column %d %d %s\n", Num(s, 1), i, title.c_str());
}

void Expect(const Step &s) {
  const int id = Num(s, 1);
  std::string got;
  if (!Poll([&] {
        HWND h = VisibleControl(id);
        got = h ? Shown(h) : "(no visible control)";
        return got == Arg(s, 2);
      })) {
    Fail(s.line, "control " + std::to_string(id) + " shows \"" + got + "\", not \"" + Arg(s, 2) + "\"");
  }
}

void ExpectGone(const Step &s) {
  const int id = Num(s, 1);
  if (!Poll([&] { return VisibleControl(id) == nullptr; })) Fail(s.line, "control still visible");
}

// A list view's rows change in the handler that runs after its dialog or
// box returned, a moment after the window can be used again.
void ExpectRows(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  int n = 0;
  if (!Poll([&] { return (n = (int)SendMessageW(h, LVM_GETITEMCOUNT, 0, 0)) == Num(s, 2); }))
    Fail(s.line, "list view " + std::to_string(Num(s, 1)) + " has " + std::to_string(n) + " rows, not " + Arg(s, 2));
}

void ExpectDrawn(const Step &s) {
  RECT c;
  GetClientRect(g_window, &c);
  const std::string &left = Arg(s, 1);
  RECT r = {0, Num(s, 2), Num(s, 3), Num(s, 4)};
  if (left[0] == '>') {
    const size_t plus = left.find('+');
    RECT beside;
    GetWindowRect(NeedControl(s.line, atoi(left.c_str() + 1)), &beside);
    MapWindowPoints(nullptr, g_window, reinterpret_cast<POINT *>(&beside), 2);
    r.left = beside.right + (plus == std::string::npos ? 0 : atoi(left.c_str() + plus + 1));
  } else {
    r.left = Num(s, 1);
  }
  if (r.right <= 0) r.right += c.right;
  if (r.bottom <= 0) r.bottom += c.bottom;
  double mismatch = 1.0;
  if (!Poll([&] { return (mismatch = DrawnTextMismatch(g_window, r, Arg(s, 5))) < kDrawnMismatchMax; })) {
    Fail(s.line, "drawn text is not \"" + Arg(s, 5) + "\" (mismatch " + std::to_string(mismatch) + ")");
  }
}

// A script's text with each "\n" (backslash, n) a line break, as a box of several lines shows it.
std::string LineBreaks(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    const bool brk = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n';
    out += brk ? '\n' : text[i];
    if (brk) i++;
  }
  return out;
}

// Waits for the message box saying the step's text; its caption.
HWND AwaitBox(const Step &s, std::string *caption) {
  HWND box = nullptr;
  const std::string text = LineBreaks(Arg(s, 1));
  if (!Poll([&] { return (box = FindBox(text, caption)) != nullptr; })) {
    Fail(s.line, "no box \"" + Arg(s, 1) + "\"");
  }
  printf("box \"%s\" \"%s\"\n", caption->c_str(), Arg(s, 1).c_str());
  return box;
}

void AnswerBox(const Step &s) {
  std::string caption;
  HWND box = AwaitBox(s, &caption);
  if (s.words.size() > 3 && !SavePng(Grab(box, true), s.words[3])) Fail(s.line, "cannot write " + s.words[3]);
  HWND button = GetDlgItem(box, Num(s, 2));
  if (!button) Fail(s.line, "box has no button " + Arg(s, 2));
  PostMessageW(button, BM_CLICK, 0, 0);
  if (!Poll([&] { return !IsWindow(box) || !IsWindowVisible(box); })) Fail(s.line, "box stays");
  if (g_window) Sync(g_window);
}

void NoBox(const Step &s) {
  for (HWND top : TopWindows()) {
    if (top != g_window && ClassOf(top) == "#32770") Fail(s.line, "a box is open: " + TextOf(top));
  }
}

void WaitClosed(const Step &s) {
  if (s.words.size() > 1 && s.words[1] != "forever") Fail(s.line, "wait-closed takes no bound but forever");
  const DWORD bound = s.words.size() > 1 ? INFINITE : kWaitMs;
  if (WaitForSingleObject(g_dialogEnded, bound) != WAIT_OBJECT_0) Fail(s.line, "dialog still open");
}

// ---- Steps on the configuration pages' common controls ----------------------------

void SetAddress(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  unsigned b[4] = {0, 0, 0, 0};
  if (sscanf(Arg(s, 2).c_str(), "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]) != 4) Fail(s.line, "no address " + Arg(s, 2));
  SendMessageW(h, IPM_SETADDRESS, 0, (LPARAM)MAKEIPADDRESS(b[0], b[1], b[2], b[3]));
}

void Slide(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  SendMessageW(h, TBM_SETPOS, TRUE, Num(s, 2));
  SendMessageW(GetParent(h), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, Num(s, 2)), reinterpret_cast<LPARAM>(h));
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void SelectRow(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  const int row = ItemWithText(s, h, LVM_GETITEMCOUNT, ListViewText);
  LVITEMW item = {};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(h, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
}

void Pixel(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  Sync(h);
  HDC dc = GetDC(h);
  const COLORREF c = GetPixel(dc, Num(s, 2), Num(s, 3));
  ReleaseDC(h, dc);
  printf("pixel %d %d %d %d %d %d\n", Num(s, 1), Num(s, 2), Num(s, 3), GetRValue(c), GetGValue(c), GetBValue(c));
}

constexpr StepRow kRows[] = {
    {"login", 1, 4, STEP_BEFORE_OPEN, "HOST PORT USER PASSWORD | none", "logs in to the recorder (none: no login)",
     Login},
    {"open-config", 3, 3, STEP_OPENING, "DLL CAPTION|- LANGUAGE",
     "calls the configuration library's quvoConfig with the login, the caption (- for none) and the language",
     OpenConfig},
    {"open-test", 2, 3, STEP_OPENING, "DLL EXPORT [ARGS]",
     "calls EXPORT of DLL as int f(const char *args, char *result, int size); prints its result", OpenTest},
    {"window", 1, 1, STEP_SCRIPT, "TITLE", "the top window with that title, once a person could use it",
     SelectWindow},
    {"tree", 1, 1, STEP_SCRIPT, "TEXT", "selects the tree item as a click does; returns once it was handled",
     [](const Step &s) { TreeSelect(s, Arg(s, 1), false); }},
    {"tree-async", 1, 1, STEP_SCRIPT, "TEXT", "selects the tree item without waiting (its handler opens a box)",
     [](const Step &s) { TreeSelect(s, Arg(s, 1), true); }},
    {"tree-dump", 0, 0, STEP_SCRIPT, "", "every tree item with its depth", DumpTrees},
    {"tree-selected", 0, 1, STEP_SCRIPT, "[TEXT]",
     "the tree's selected (highlighted) item (waits until it is the item showing TEXT)", TreeSelected},
    {"click", 1, 1, STEP_SCRIPT, "ID", "a button; returns once its handler did",
     [](const Step &s) { SendMessageW(NeedControl(s.line, Num(s, 1)), BM_CLICK, 0, 0); }},
    {"click-async", 1, 1, STEP_SCRIPT, "ID", "a button whose handler opens a modal box",
     [](const Step &s) { PostMessageW(NeedControl(s.line, Num(s, 1)), BM_CLICK, 0, 0); }},
    {"pick", 2, 2, STEP_SCRIPT, "ID INDEX", "picks a list's item as a user does", PickIndex},
    {"pick-text", 2, 2, STEP_SCRIPT, "ID TEXT", "picks the list's item showing TEXT",
     [](const Step &s) {
       HWND h = NeedControl(s.line, Num(s, 1));
       Pick(h, ItemWithText(s, h, CB_GETCOUNT, ComboText));
     }},
    {"focus", 1, 2, STEP_SCRIPT, "ID [FIELD]", "a click into an edit box (a field, 0-3, of an address box)",
     FocusBox},
    {"focus-ctl", 1, 1, STEP_SCRIPT, "ID", "the keyboard focus to a control, as Tab moves it", FocusControl},
    {"type", 1, 1, STEP_SCRIPT, "TEXT", "characters into the focused box", Type},
    {"key", 1, 1, STEP_SCRIPT, "enter|escape|up|down", "the key into the focused window, through the dialog's loop", Key},
    {"click-cell", 3, 3, STEP_SCRIPT, "ID X Y", "a click at client x, y of a control",
     [](const Step &s) { ClickAt(NeedControl(s.line, Num(s, 1)), Num(s, 2), Num(s, 3)); }},
    {"click-grid", 5, 5, STEP_SCRIPT, "ID COLUMNS ROWS C R", "a click in the middle of a cell of a grid control",
     ClickGrid},
    {"drag-grid", 7, 7, STEP_SCRIPT, "ID COLUMNS ROWS C0 R0 C1 R1",
     "a fast drag from one cell's middle to another's", DragGrid},
    {"size", 1, 1, STEP_SCRIPT, "ID", "the client size of a control", PrintSize},
    {"mark", 1, 1, STEP_SCRIPT, "FILE", "makes FILE (tells the test a point was reached)", Mark},
    {"await", 1, 2, STEP_SCRIPT, "FILE [SECONDS]", "waits for the test to make FILE (30 s, or as long as said)",
     Await},
    {"read", 1, 1, STEP_SCRIPT, "ID", "what a control shows",
     [](const Step &s) { printf("read %d %s\n", Num(s, 1), Shown(NeedControl(s.line, Num(s, 1))).c_str()); }},
    {"read-focus", 0, 0, STEP_SCRIPT, "", "the focused control and its selection", ReadFocus},
    {"read-state", 1, 1, STEP_SCRIPT, "ID", "whether a control is enabled, and what it shows", ReadState},
    {"list", 1, 1, STEP_SCRIPT, "ID", "every item of a list",
     [](const Step &s) { PrintItems(s, "item", CB_GETCOUNT, ComboText); }},
    {"list-view", 1, 1, STEP_SCRIPT, "ID", "the column titles of a list view", ListColumns},
    {"tabs", 1, 1, STEP_SCRIPT, "ID", "the texts of a tab control",
     [](const Step &s) { PrintItems(s, "tab", TCM_GETITEMCOUNT, TabText); }},
    {"caption", 0, 0, STEP_SCRIPT, "", "the current window's caption",
     [](const Step &) { printf("caption %s\n", TextOf(g_window).c_str()); }},
    {"expect", 2, 2, STEP_SCRIPT, "ID TEXT", "waits until the control shows TEXT", Expect},
    {"expect-gone", 1, 1, STEP_SCRIPT, "ID", "waits until no visible control has the id", ExpectGone},
    {"expect-drawn", 5, 5, STEP_SCRIPT, "L T R B TEXT",
     "waits until the window draws TEXT in the rectangle (R, B <= 0: from the right, bottom; L \">ID+N\": N "
     "right of control ID)",
     ExpectDrawn},
    {"box", 2, 3, STEP_SCRIPT, "TEXT BUTTON-ID [SHOT.png]", "answers the message box saying TEXT (\\n: a line break)",
     AnswerBox},
    {"await-box", 1, 1, STEP_SCRIPT, "TEXT", "waits until a message box says TEXT and leaves it open",
     [](const Step &s) {
       std::string caption;
       (void)AwaitBox(s, &caption);
     }},
    {"no-box", 0, 0, STEP_SCRIPT, "", "fails when a message box is open", NoBox},
    {"shot", 1, 1, STEP_SCRIPT, "FILE.png", "a screenshot of the current window",
     [](const Step &s) {
       if (!SavePng(Grab(g_window, true), Arg(s, 1))) Fail(s.line, "cannot write " + Arg(s, 1));
     }},
    {"close", 0, 0, STEP_SCRIPT, "", "the close box of the current window",
     [](const Step &) { PostMessageW(g_window, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"wait-closed", 0, 1, STEP_SCRIPT, "[forever]", "waits until the opened dialog returned", WaitClosed},
    {"ip", 2, 2, STEP_SCRIPT, "ID A.B.C.D", "an address into an IP address control", SetAddress},
    {"slide", 2, 2, STEP_SCRIPT, "ID POS", "a trackbar dragged to a position", Slide},
    {"rows", 1, 1, STEP_SCRIPT, "ID", "the first column of every row of a list view",
     [](const Step &s) { PrintItems(s, "row", LVM_GETITEMCOUNT, ListViewText); }},
    {"expect-rows", 2, 2, STEP_SCRIPT, "ID COUNT", "waits until the list view has COUNT rows", ExpectRows},
    {"select-row", 2, 2, STEP_SCRIPT, "ID TEXT", "a click on the list view's row showing TEXT", SelectRow},
    {"pixel", 3, 3, STEP_SCRIPT, "ID X Y", "the colour of a control's client pixel", Pixel},
};

}  // namespace

constinit const StepTable kDialogSteps = StepsOf(kRows);

void Logout() {
  if (g_login) VEMO_Logout(g_login);
  g_login = nullptr;
}

}  // namespace windrive
