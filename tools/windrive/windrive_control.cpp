// The driver's steps for the viewing control (TamoClient): it is hosted in
// a window of the driver's main thread as a web page hosts it (the frame
// window tamo-host opens too), and the script thread drives it as a user
// would: pane rectangles and pictures, drags, double and right clicks, the
// context menu's items and their states, the pan-tilt pad pressed and
// released, tooltips, focus moves; its registration functions are called
// directly to see their results. Every wait polls for content, with a bound.
#include <windows.h>
#include <commctrl.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "control/host/tamo_frame.h"
#include "tools/windrive/windrive.h"

namespace windrive {
namespace {

constexpr int kFirstPane = 224, kPanes = 16;
constexpr int kBlackLevel = 24;  // a pixel at most this bright counts as black
constexpr int kPixelSlack = 30;  // two pixels this close (sum over red, green, blue) are alike

HWND g_frame = nullptr;  // the host's window (open-control)
Picture *const g_paneShots = new Picture[kPanes];  // the panes' last pictures (pane-shots); never freed

// A window's picture as it is on the screen now (no repaint first: a
// pane's picture is drawn by the control's pump, a repaint would blank it).
Picture Snap(HWND h) {
  Sync(h);
  return Copy(h, false);
}

// The top window of h draws what it was asked to (its pending paints
// done), on its own thread; nothing is invalidated.
void DrawPending(HWND h) {
  HWND top = GetAncestor(h, GA_ROOT);
  RedrawWindow(top, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sync(top);
}

// A pane's picture once its window has drawn what it was asked to: a
// pane not drawn yet would show what lay there before (the login dialog,
// the grid's background), which is no picture of its own.
Picture Drawn(HWND pane) {
  DrawPending(pane);
  return Snap(pane);
}

double BlackShare(const Picture &p) {
  size_t black = 0, n = (size_t)p.width * p.height;
  for (size_t i = 0; i < n; i++) {
    const uint8_t *px = &p.bgra[i * 4];
    if (px[0] <= kBlackLevel && px[1] <= kBlackLevel && px[2] <= kBlackLevel) black++;
  }
  return n ? (double)black / (double)n : 1.0;
}

bool Alike(const uint8_t *a, const uint8_t *b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) <= kPixelSlack;
}

size_t PixelsDiffering(const Picture &a, const Picture &b) {
  if (a.width != b.width || a.height != b.height) return (size_t)-1;
  size_t n = 0;
  for (size_t i = 0; i + 3 < a.bgra.size(); i += 4)
    if (!Alike(&a.bgra[i], &b.bgra[i])) n++;
  return n;
}

// A pane of the live grid (visible or not): the grid is the visible parent
// of pane 224 among the grids.
HWND Pane(int line, int id) {
  HWND found = nullptr;
  Poll([&] {
    for (HWND h : Descendants(g_window)) {
      if (GetDlgCtrlID(h) == kFirstPane && IsWindowVisible(GetParent(h))) {
        found = GetDlgItem(GetParent(h), id);
        return true;
      }
    }
    // A grid on full screen is a window of its own.
    for (HWND top : TopWindows()) {
      HWND p = GetDlgItem(top, kFirstPane);
      if (p) {
        found = GetDlgItem(top, id);
        return true;
      }
    }
    return false;
  });
  if (!found) Fail(line, "no pane " + std::to_string(id));
  return found;
}

POINT CentreIn(HWND child, HWND parent) {
  RECT r;
  GetWindowRect(child, &r);
  POINT pt = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  SetCursorPos(pt.x, pt.y);
  ScreenToClient(parent, &pt);
  return pt;
}

bool OpenMenuNow() {
  for (HWND top : TopWindows())
    if (ClassOf(top) == "#32768") return true;
  return false;
}

HWND OpenMenu() {
  HWND menu = nullptr;
  Poll([&] {
    for (HWND top : TopWindows())
      if (ClassOf(top) == "#32768") menu = top;
    return menu != nullptr;
  });
  return menu;
}

void DumpMenu(HMENU menu, int depth) {
  const int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; i++) {
    WCHAR text[128] = {0};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 127;
    GetMenuItemInfoW(menu, (UINT)i, TRUE, &info);
    const std::string state = (info.fState & MFS_GRAYED) ? "grayed" : "enabled";
    const int len = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8((size_t)(len > 0 ? len - 1 : 0), '\0');
    if (len > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), len, nullptr, nullptr);
    printf("menu %d %u %s %s\n", depth, info.hSubMenu ? 0u : info.wID, state.c_str(), utf8.c_str());
    if (info.hSubMenu) DumpMenu(info.hSubMenu, depth + 1);
  }
}

// A tooltip window that has a tool for the button: its text into the query.
BOOL CALLBACK FindTip(HWND w, LPARAM p) {
  auto *query = reinterpret_cast<std::pair<HWND, std::string *> *>(p);
  if (ClassOf(w) != "tooltips_class32") return TRUE;
  WCHAR buf[256] = {0};
  TTTOOLINFOW info = {};
  info.cbSize = sizeof info;
  info.hwnd = GetParent(query->first);
  info.uId = reinterpret_cast<UINT_PTR>(query->first);
  info.lpszText = buf;
  if (!SendMessageW(w, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info))) return TRUE;
  SendMessageW(w, TTM_GETTEXTW, 255, reinterpret_cast<LPARAM>(&info));
  char utf8[512] = {0};
  WideCharToMultiByte(CP_UTF8, 0, buf, -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
  *query->second = utf8;
  return FALSE;
}

// The module's registration function and its HRESULT.
void Register(const Step &s, const char *name) {
  HMODULE module = LoadLibraryA(ModulePath(Arg(s, 1)).c_str());
  if (!module) Fail(s.line, "cannot load " + Arg(s, 1));
  using Export = HRESULT(WINAPI *)();
  auto fn = reinterpret_cast<Export>(reinterpret_cast<void *>(GetProcAddress(module, name)));
  if (!fn) Fail(s.line, std::string("no export ") + name);
  CoInitialize(nullptr);
  const HRESULT hr = fn();
  printf("%s 0x%08x\n", s.words[0].c_str(), (unsigned)hr);
}

void SetEnv(const Step &s) {
  SetEnvironmentVariableA(Arg(s, 1).c_str(), Arg(s, 2) == "-" ? nullptr : Arg(s, 2).c_str());
  const std::string entry = Arg(s, 1) + "=" + (Arg(s, 2) == "-" ? "" : Arg(s, 2));
  putenv(strdup(entry.c_str()));
}

void ControlClosed() { printf("control closed\n"); }

void OpenControl(const Step &s) {
  CoInitialize(nullptr);
  HRESULT hr = S_OK;
  g_frame = TamoFrame_Open("TamoClient", Arg(s, 1).c_str(), ControlClosed, &hr);
  if (!g_frame) {
    char buf[64];
    snprintf(buf, sizeof buf, "0x%08x", (unsigned)hr);
    Fail(s.line, std::string("the control cannot be made: ") + buf);
  }
  g_window = g_frame;
  RunScriptBeside([] { TamoFrame_Run(g_frame); });
}

// What the process holds, in KiB: resident, the C heap in use, the
// Windows heaps' busy blocks.
struct MemoryFigures {
  long long rssKb = 0, mallocKb = 0, heapsKb = 0;
};

MemoryFigures MemoryNow() {
  MemoryFigures m;
  FILE *status = fopen("/proc/self/status", "r");
  char line[256];
  while (status && fgets(line, sizeof line, status))
    if (strncmp(line, "VmRSS:", 6) == 0) m.rssKb = atoll(line + 6);
  if (status) fclose(status);
  const struct mallinfo2 info = mallinfo2();
  m.mallocKb = (long long)(info.uordblks + info.hblkhd) / 1024;
  HANDLE heaps[64];
  const DWORD n = GetProcessHeaps(64, heaps);
  long long busy = 0;
  for (DWORD i = 0; i < n && i < 64; i++) {
    PROCESS_HEAP_ENTRY e = {};
    if (!HeapLock(heaps[i])) continue;
    while (HeapWalk(heaps[i], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += e.cbData;
    HeapUnlock(heaps[i]);
  }
  m.heapsKb = busy / 1024;
  return m;
}

void PrintPanes(const Step &s) {
  for (int k = 0; k < kPanes; k++) {
    HWND p = Pane(s.line, kFirstPane + k);
    RECT r;
    GetWindowRect(p, &r);
    MapWindowPoints(nullptr, GetParent(p), reinterpret_cast<POINT *>(&r), 2);
    printf("pane %d %s %ld %ld %ld %ld\n", kFirstPane + k, IsWindowVisible(p) ? "shown" : "hidden", (long)r.left,
           (long)r.top, (long)(r.right - r.left), (long)(r.bottom - r.top));
  }
}

void PrintRect(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  RECT r;
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT *>(&r), 2);
  printf("rect %d %ld %ld %ld %ld\n", Num(s, 1), (long)r.left, (long)r.top, (long)(r.right - r.left),
         (long)(r.bottom - r.top));
}

void ExpectHidden(const Step &s) {
  const int id = Num(s, 1);
  bool found = false;
  if (!Poll([&] {
        for (HWND h : Descendants(g_window))
          if (GetDlgCtrlID(h) == id) found = true;
        return found && !VisibleControl(id);
      })) {
    Fail(s.line, "control " + Arg(s, 1) + (found ? " shows" : " does not exist"));
  }
}

// Waits until each pane named shows a picture (live) or is black, as its
// window draws it.
void ExpectPictures(const Step &s, bool live) {
  for (size_t i = 1; i < s.words.size(); i++) {
    HWND p = Pane(s.line, Num(s, i));
    double black = 1.0;
    if (!Poll([&] {
          black = BlackShare(Drawn(p));
          return live ? black < 0.5 : black > 0.97;
        })) {
      Fail(s.line, "pane " + Arg(s, i) + " is " + std::to_string((int)(black * 100)) + "% black");
    }
  }
}

// Once the host's window has drawn what it was asked to (its pending
// paints done), each pane named shows a picture: nothing waits for the
// client library's next one.
void ExpectPicturesNow(const Step &s) {
  DrawPending(g_frame);
  std::string black;
  for (size_t i = 1; i < s.words.size(); i++) {
    const double share = BlackShare(Snap(Pane(s.line, Num(s, i))));
    if (share >= 0.5) black += " " + Arg(s, i) + " (" + std::to_string((int)(share * 100)) + "%)";
  }
  if (!black.empty()) Fail(s.line, "black once the window was drawn:" + black);
}

void AwaitUnlit(const Step &s) {
  HWND p = Pane(s.line, Num(s, 1));
  const int x0 = Num(s, 2), y0 = Num(s, 3), w = Num(s, 4), h = Num(s, 5);
  int lit = 0;
  if (!Poll([&] {
        const Picture pic = Snap(p);
        lit = 0;
        for (int y = y0; y < y0 + h && y < pic.height; y++)
          for (int x = x0; x < x0 + w && x < pic.width; x++) {
            const uint8_t *px = pic.At(x, y);
            if (px[0] > 240 && px[1] > 240 && px[2] > 240) lit++;
          }
        return lit == 0;
      })) {
    Fail(s.line, "pane " + Arg(s, 1) + " keeps " + std::to_string(lit) + " white pixels there");
  }
}

void PaneShots(const Step &s) {
  for (int k = 0; k < kPanes; k++) {
    HWND p = Pane(s.line, kFirstPane + k);
    if (!IsWindowVisible(p)) continue;
    g_paneShots[k] = Drawn(p);
    const std::string file = Arg(s, 1) + "/pane_" + std::to_string(kFirstPane + k) + ".png";
    if (!SavePng(g_paneShots[k], file)) Fail(s.line, "cannot write " + file);
  }
}

void AwaitMoved(const Step &s) {
  for (size_t i = 1; i < s.words.size(); i++) {
    const int id = Num(s, i);
    if (id < kFirstPane || id >= kFirstPane + kPanes) Fail(s.line, "no pane " + Arg(s, i));
    HWND p = Pane(s.line, id);
    if (!Poll([&] { return PixelsDiffering(Drawn(p), g_paneShots[id - kFirstPane]) > 200; })) {
      Fail(s.line, "pane " + Arg(s, i) + " does not move");
    }
  }
}

void SnapWindow(const Step &s) {
  HWND h = g_window;
  if (s.words.size() > 2) h = GetAncestor(Pane(s.line, Num(s, 2)), GA_ROOT);
  if (!SavePng(Snap(h), Arg(s, 1))) Fail(s.line, "cannot write " + Arg(s, 1));
}

// A control's picture as it draws itself, into a memory picture of its
// client size (WM_PRINTCLIENT: the screen is not touched).
Picture OwnPicture(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  HDC screen = GetDC(h);
  Picture p = Painted(screen, r.right, r.bottom, [&](HDC mem) {
    SendMessageW(h, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT | PRF_ERASEBKGND);
  });
  ReleaseDC(h, screen);
  return p;
}

// The pixels of h's own shape (its window region, else its client area)
// that the screen shows otherwise than h draws them. Its visible child
// windows (a list view's header) draw themselves: their parts are left out.
size_t NotItsOwn(HWND h) {
  const Picture shown = Copy(h, false), own = OwnPicture(h);
  if (shown.width != own.width || shown.height != own.height) return (size_t)-1;
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  const bool shaped = GetWindowRgn(h, shape) != ERROR;
  std::vector<RECT> children;
  for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    RECT r;
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, h, reinterpret_cast<POINT *>(&r), 2);
    children.push_back(r);
  }
  const auto ofChild = [&](int x, int y) {
    for (const RECT &r : children)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  size_t n = 0;
  for (int y = 0; y < shown.height; y++)
    for (int x = 0; x < shown.width; x++) {
      if ((!shaped || PtInRegion(shape, x, y)) && !ofChild(x, y) && !Alike(shown.At(x, y), own.At(x, y))) n++;
    }
  DeleteObject(shape);
  return n;
}

// Waits until each control shows on the screen the picture it draws of
// itself (it was repainted where it stands now).
void AwaitPainted(const Step &s) {
  for (size_t i = 1; i < s.words.size(); i++) {
    HWND h = NeedControl(s.line, Num(s, i));
    size_t n = 0;
    if (!Poll([&] {
          Sync(GetParent(h));
          return (n = NotItsOwn(h)) == 0;
        })) {
      Fail(s.line, "control " + Arg(s, i) + " shows " + std::to_string(n) + " pixels that are not its own picture");
    }
  }
  printf("painted %zu\n", s.words.size() - 1);
}

// Each control shows on the screen the picture it draws of itself as it
// is now: nothing is waited for and nothing is drawn first.
void PaintedNow(const Step &s) {
  std::string stale;
  for (size_t i = 1; i < s.words.size(); i++) {
    const size_t n = NotItsOwn(NeedControl(s.line, Num(s, i)));
    if (n != 0) stale += " " + Arg(s, i) + " (" + std::to_string(n) + " pixels)";
  }
  if (!stale.empty()) Fail(s.line, "not drawn:" + stale);
  printf("painted-now %zu\n", s.words.size() - 1);
}

// Each pane named is black on the screen as it is now.
void BlackNow(const Step &s) {
  std::string lit;
  for (size_t i = 1; i < s.words.size(); i++) {
    const double share = BlackShare(Copy(Pane(s.line, Num(s, i)), false));
    if (share <= 0.97) lit += " " + Arg(s, i) + " (" + std::to_string((int)(share * 100)) + "% black)";
  }
  if (!lit.empty()) Fail(s.line, "not black:" + lit);
  printf("black-now %zu\n", s.words.size() - 1);
}

void DragPane(const Step &s) {
  HWND from = Pane(s.line, Num(s, 1)), to = Pane(s.line, Num(s, 2));
  HWND grid = GetParent(from);
  const POINT a = CentreIn(from, grid), b = CentreIn(to, grid);
  SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(a.x, a.y));
  SendMessageW(grid, WM_LBUTTONUP, 0, MAKELPARAM(b.x, b.y));
}

void DoubleClickPane(const Step &s) {
  HWND p = Pane(s.line, Num(s, 1));
  HWND grid = GetParent(p);
  const POINT a = CentreIn(p, grid);
  const LPARAM at = MAKELPARAM(a.x, a.y);
  SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(grid, WM_LBUTTONUP, 0, at);
  SendMessageW(grid, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  SendMessageW(grid, WM_LBUTTONUP, 0, at);
}

void RightClickPane(const Step &s) {
  HWND p = Pane(s.line, Num(s, 1));
  HWND grid = GetParent(p);
  const POINT a = CentreIn(p, grid);
  PostMessageW(grid, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(a.x, a.y));
}

void MenuDump(const Step &s) {
  HMENU h = nullptr;
  // The menu window is reused: its menu is the new one once it is a menu.
  if (!Poll([&] {
        HWND menu = OpenMenu();
        h = menu ? reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0)) : nullptr;
        return h && IsMenu(h);
      })) {
    Fail(s.line, "no menu open");
  }
  DumpMenu(h, 0);
}

void MenuClose(const Step &s) {
  // A right press is posted: its menu may not be open yet, and ending
  // nothing would leave it to open after this step.
  if (!OpenMenu()) Fail(s.line, "no menu open");
  EndMenu();
  // The menu's loop looks at the end when a message wakes it: until it
  // has returned, it would take the keys meant for the windows.
  if (!Poll([&] {
        PostMessageW(g_frame, WM_NULL, 0, 0);
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(g_guiThread, &info)) return false;
        return (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)) == 0 && !OpenMenuNow();
      })) {
    Fail(s.line, "the menu stays");
  }
  Sync(g_frame);
}

void Command(const Step &s) {
  const int id = Num(s, 1);
  HWND h = id >= kFirstPane && id < kFirstPane + kPanes ? Pane(s.line, id) : NeedControl(s.line, id);
  PostMessageW(GetParent(h), WM_COMMAND, MAKEWPARAM(Num(s, 2), 0), 0);
  Sync(GetParent(h));
}

// The left button pressed (down) or released on a button's middle.
void PressButton(const Step &s, bool down) {
  HWND h = NeedControl(s.line, Num(s, 1));
  RECT r;
  GetClientRect(h, &r);
  const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  if (down) {
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
  } else {
    SendMessageW(h, WM_LBUTTONUP, 0, at);
  }
  Sync(GetParent(h));
}

void Tooltip(const Step &s) {
  HWND button = NeedControl(s.line, Num(s, 1));
  std::string text = "(none)";
  std::pair<HWND, std::string *> query(button, &text);
  EnumThreadWindows(g_guiThread, FindTip, reinterpret_cast<LPARAM>(&query));
  printf("tooltip %d %s\n", Num(s, 1), text.c_str());
}

void WindowWith(const Step &s) {
  const int id = Num(s, 1);
  HWND found = nullptr;
  if (!Poll([&] {
        for (HWND top : TopWindows())
          for (HWND c : Descendants(top))
            if (GetDlgCtrlID(c) == id && IsWindowVisible(c) && top != g_frame) found = top;
        return found != nullptr;
      })) {
    Fail(s.line, "no window with control " + Arg(s, 1));
  }
  g_window = found;
  Sync(found);
  printf("window \"%s\"\n", TextOf(found).c_str());
}

// The host's window given a client area of the size in r.
// The host's window's client size, once its thread is back in its loop.
void PrintFrame() {
  Sync(g_frame);
  RECT c;
  GetClientRect(g_frame, &c);
  printf("frame %d %d\n", (int)c.right, (int)c.bottom);
}

void ResizeFrame(RECT r) {
  AdjustWindowRect(&r, (DWORD)GetWindowLongW(g_frame, GWL_STYLE), FALSE);
  SetWindowPos(g_frame, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOMOVE);
  PrintFrame();
}

// The host's window maximized or restored (as its title bar's buttons do).
void ShowFrame(int how) {
  ShowWindow(g_frame, how);
  PrintFrame();
}

// The host's window dragged by its corner from its client size to W x H
// through STEPS sizes, each taken before the next (paints come when they
// may, as in a drag of the frame).
void DragFrame(const Step &s) {
  const int steps = Num(s, 3);
  if (steps < 1) Fail(s.line, "a drag takes at least one step");
  Sync(g_frame);
  RECT from;
  GetClientRect(g_frame, &from);
  const int w0 = from.right, h0 = from.bottom, w1 = Num(s, 1), h1 = Num(s, 2);
  const bool posted = s.words.size() > 4 && Arg(s, 4) == "posted";
  const DWORD style = (DWORD)GetWindowLongW(g_frame, GWL_STYLE);
  SendMessageW(g_frame, WM_ENTERSIZEMOVE, 0, 0);
  for (int i = 1; i <= steps; i++) {
    RECT r = {0, 0, w0 + (w1 - w0) * i / steps, h0 + (h1 - h0) * i / steps};
    AdjustWindowRect(&r, style, FALSE);
    SetWindowPos(g_frame, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOMOVE | (posted ? SWP_ASYNCWINDOWPOS : 0));
  }
  if (posted) return;
  SendMessageW(g_frame, WM_EXITSIZEMOVE, 0, 0);
  PrintFrame();
}

void ResizeFrameTo(const Step &s) {
  RECT r;
  GetWindowRect(GetParent(NeedControl(s.line, Num(s, 1))), &r);
  OffsetRect(&r, -r.left, -r.top);
  ResizeFrame(r);
}

void PumpStats(const Step &s) {
  using StatsFn = int(WINAPI *)(unsigned long long *);
  HMODULE module = GetModuleHandleW(L"TamoClient.dll");
  auto fn = module ? reinterpret_cast<StatsFn>(reinterpret_cast<void *>(GetProcAddress(module, "TamoClient_PumpStats")))
                   : nullptr;
  unsigned long long c[3] = {0, 0, 0};
  if (!fn || !fn(c)) Fail(s.line, "no pump counters");
  printf("pump wakes %llu drawn %llu notices %llu\n", c[0], c[1], c[2]);
}

// The process ends from the script thread as a host's ExitProcess does:
// the other threads are stopped wherever they stand and the modules are
// told that the process ends.
void EndProcess(const Step &s) {
  const int code = Num(s, 1);
  fflush(stdout);
  fflush(stderr);
  ExitProcess((UINT)code);
}

void Memory(const Step &) {
  const MemoryFigures m = MemoryNow();
  printf("memory rss %lld malloc %lld heaps %lld\n", m.rssKb, m.mallocKb, m.heapsKb);
}

constexpr StepRow kRows[] = {
    {"register", 1, 1, STEP_BEFORE_OPEN, "DLL", "calls the module's DllRegisterServer; prints its HRESULT",
     [](const Step &s) { Register(s, "DllRegisterServer"); }},
    {"unregister", 1, 1, STEP_BEFORE_OPEN, "DLL", "calls the module's DllUnregisterServer; prints its HRESULT",
     [](const Step &s) { Register(s, "DllUnregisterServer"); }},
    {"setenv", 2, 2, STEP_BEFORE_OPEN, "NAME VALUE|-", "sets (- removes) an environment variable for what follows",
     SetEnv},
    {"open-control", 1, 1, STEP_OPENING, "URL",
     "hosts the viewing control for the page address URL in a window of this thread", OpenControl},
    {"panes", 0, 0, STEP_SCRIPT, "", "every pane of the live grid: id, shown or not, rectangle in the grid",
     PrintPanes},
    {"rect", 1, 1, STEP_SCRIPT, "ID", "a control's rectangle in its parent", PrintRect},
    {"expect-hidden", 1, 1, STEP_SCRIPT, "ID", "waits until the control exists and does not show", ExpectHidden},
    {"expect-live", 1, kAnyCount, STEP_SCRIPT, "PANE...", "waits until each pane shows a picture",
     [](const Step &s) { ExpectPictures(s, true); }},
    {"expect-live-now", 1, kAnyCount, STEP_SCRIPT, "PANE...",
     "the host's window's pending paints done, each pane shows a picture (no wait for one)", ExpectPicturesNow},
    {"expect-black", 1, kAnyCount, STEP_SCRIPT, "PANE...", "waits until each pane is black",
     [](const Step &s) { ExpectPictures(s, false); }},
    {"await-unlit", 5, 5, STEP_SCRIPT, "PANE X Y W H", "waits until no white pixel is left in that part of the pane",
     AwaitUnlit},
    {"pane-shots", 1, 1, STEP_SCRIPT, "DIR", "every shown pane as DIR/pane_ID.png", PaneShots},
    {"await-moved", 1, kAnyCount, STEP_SCRIPT, "PANE...", "waits until each pane's picture differs from its pane-shot",
     AwaitMoved},
    {"snap", 1, 2, STEP_SCRIPT, "FILE [ID]", "the window (or the top window of pane ID) as shown now", SnapWindow},
    {"drag", 2, 2, STEP_SCRIPT, "FROM TO", "left press on pane FROM, release on pane TO", DragPane},
    {"dblclick", 1, 1, STEP_SCRIPT, "PANE", "the messages of a double click on a pane", DoubleClickPane},
    {"rclick", 1, 1, STEP_SCRIPT, "PANE", "a right press on a pane (the context menu opens)", RightClickPane},
    {"menu-dump", 0, 0, STEP_SCRIPT, "", "the open popup menu's items: depth, command, state, text", MenuDump},
    {"menu-close", 0, 0, STEP_SCRIPT, "", "ends the open menu's loop (as a click elsewhere does)", MenuClose},
    {"command", 2, 2, STEP_SCRIPT, "ID CMD", "a menu command to the window holding control (or pane) ID", Command},
    {"press", 1, 1, STEP_SCRIPT, "ID", "the left button pressed on a button",
     [](const Step &s) { PressButton(s, true); }},
    {"release", 1, 1, STEP_SCRIPT, "ID", "the left button released on a button",
     [](const Step &s) { PressButton(s, false); }},
    {"tooltip", 1, 1, STEP_SCRIPT, "ID", "the text of the button's tooltip", Tooltip},
    {"checked", 1, 1, STEP_SCRIPT, "ID", "a button's check state as the button answers it",
     [](const Step &s) {
       printf("checked %d %d\n", Num(s, 1), (int)SendMessageW(NeedControl(s.line, Num(s, 1)), BM_GETCHECK, 0, 0));
     }},
    {"window-with", 1, 1, STEP_SCRIPT, "ID", "the visible top window that holds control ID is the current window",
     WindowWith},
    {"frame", 0, 0, STEP_SCRIPT, "", "the host's window is the current window again",
     [](const Step &) { g_window = g_frame; }},
    {"resize-frame", 2, 2, STEP_SCRIPT, "W H", "the host's window given a client area of W x H",
     [](const Step &s) { ResizeFrame(RECT{0, 0, Num(s, 1), Num(s, 2)}); }},
    {"drag-frame", 3, 4, STEP_SCRIPT, "W H STEPS [posted]",
     "the host's window dragged by its corner to a client area of W x H through STEPS sizes", DragFrame},
    {"resize-frame-to", 1, 1, STEP_SCRIPT, "ID", "the host's client area the size of the window holding control ID",
     ResizeFrameTo},
    {"maximize-frame", 0, 0, STEP_SCRIPT, "", "the host's window maximized (as its title bar's button does)",
     [](const Step &) { ShowFrame(SW_MAXIMIZE); }},
    {"restore-frame", 0, 0, STEP_SCRIPT, "", "the host's window restored to its size before",
     [](const Step &) { ShowFrame(SW_RESTORE); }},
    {"painted-now", 1, kAnyCount, STEP_SCRIPT, "ID...",
     "each control shows on the screen the picture it draws of itself, as it is now (no wait)", PaintedNow},
    {"black-now", 1, kAnyCount, STEP_SCRIPT, "PANE...", "each pane is black on the screen, as it is now (no wait)",
     BlackNow},
    {"await-painted", 1, kAnyCount, STEP_SCRIPT, "ID...",
     "waits until each control shows on the screen the picture it draws of itself", AwaitPainted},
    {"focus-frame", 0, 0, STEP_SCRIPT, "", "the host's window takes the keyboard focus (focus leaves the control)",
     [](const Step &) { SendMessageW(g_frame, TAMO_FRAME_TAKE_FOCUS, 0, 0); }},
    {"pump-stats", 0, 0, STEP_SCRIPT, "", "the picture pump's counters: wakes, pictures drawn, notices", PumpStats},
    {"memory", 0, 0, STEP_SCRIPT, "", "what this process holds (resident, C heap, Windows heaps)", Memory},
    {"close-control", 0, 0, STEP_SCRIPT, "", "the host's window closes (the control ends, then the logout)",
     [](const Step &) { PostMessageW(g_frame, WM_CLOSE, 0, 0); }},
    {"end-process", 1, 1, STEP_SCRIPT, "CODE",
     "the process ends now with exit status CODE, the control still open (a host that quits without closing it)",
     EndProcess},
};

}  // namespace

constinit const StepTable kControlSteps = StepsOf(kRows);

Picture PaneSnap(HWND pane) { return Snap(pane); }
size_t PaneDiffering(const Picture &a, const Picture &b) { return PixelsDiffering(a, b); }
HWND PaneOf(int line, int id) { return Pane(line, id); }

}  // namespace windrive
