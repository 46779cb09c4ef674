// The driver's steps for the viewing control (TamoClient): it is hosted in
// a window of the driver's main thread as a web page hosts it (the shared
// host code of tamo-host), and the script thread drives it as a user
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

#include "control/host/tamo_site.h"
#include "tools/windrive/windrive.h"

namespace windrive {
namespace {

constexpr int kFirstPane = 224, kPanes = 16;
constexpr int kFrameWidth = 1180, kFrameHeight = 700;
constexpr UINT kFocusFrame = WM_APP + 1;  // the frame takes the keyboard focus
constexpr int kBlackLevel = 24;           // a pixel at most this bright counts as black

TamoSite *g_site = nullptr;
HWND g_frame = nullptr;
Picture g_paneShots[kPanes];  // the panes' last pictures (pane-shots)

bool PollFor(const std::function<bool()> &pred) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (pred()) return true;
    if (GetTickCount() - start > kWaitMs) return false;
    Sleep(kPollMs);
  }
}

std::string ModulePath(const std::string &path) {
  std::string p = path;
  if (!p.empty() && p[0] == '/') {
    p = "Z:" + p;
    for (char &c : p) c = c == '/' ? '\\' : c;
  }
  return p;
}

// A window's picture as it is on the screen now (no repaint first: a
// pane's picture is drawn by the control's pump, a repaint would blank it).
Picture Snap(HWND h) {
  Sync(h);
  return Copy(h, false);
}

double BlackShare(const Picture &p) {
  size_t black = 0, n = (size_t)p.width * p.height;
  for (size_t i = 0; i < n; i++) {
    const uint8_t *px = &p.bgra[i * 4];
    if (px[0] <= kBlackLevel && px[1] <= kBlackLevel && px[2] <= kBlackLevel) black++;
  }
  return n ? (double)black / (double)n : 1.0;
}

size_t PixelsDiffering(const Picture &a, const Picture &b) {
  if (a.width != b.width || a.height != b.height) return (size_t)-1;
  size_t n = 0;
  for (size_t i = 0; i + 3 < a.bgra.size(); i += 4)
    if (std::abs(a.bgra[i] - b.bgra[i]) + std::abs(a.bgra[i + 1] - b.bgra[i + 1]) +
            std::abs(a.bgra[i + 2] - b.bgra[i + 2]) > 30)
      n++;
  return n;
}

// A pane of the live grid (visible or not): the grid is the visible parent
// of pane 224 among the grids.
HWND Pane(int line, int id) {
  HWND found = nullptr;
  PollFor([&] {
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
  PollFor([&] {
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

LRESULT CALLBACK FrameProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      TamoSite_Resize(g_site, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case kFocusFrame:
      SetForegroundWindow(w);
      SetFocus(w);
      return 0;
    case WM_CLOSE:
      TamoSite_Close(g_site);
      g_site = nullptr;
      printf("control closed\n");
      fflush(stdout);
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(w, message, wParam, lParam);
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

// register DLL | unregister DLL: the module's own function and its HRESULT.
bool Register(const Step &s) {
  HMODULE module = LoadLibraryA(ModulePath(Arg(s, 1)).c_str());
  if (!module) Fail(s.line, "cannot load " + Arg(s, 1));
  const char *name = s.words[0] == "register" ? "DllRegisterServer" : "DllUnregisterServer";
  using Export = HRESULT(WINAPI *)();
  auto fn = reinterpret_cast<Export>(reinterpret_cast<void *>(GetProcAddress(module, name)));
  if (!fn) Fail(s.line, std::string("no export ") + name);
  CoInitialize(nullptr);
  const HRESULT hr = fn();
  printf("%s 0x%08x\n", s.words[0].c_str(), (unsigned)hr);
  fflush(stdout);
  return true;
}

}  // namespace

bool ControlPreStep(const Step &s) {
  if (s.words[0] == "register" || s.words[0] == "unregister") return Register(s);
  if (s.words[0] == "setenv") {  // setenv NAME VALUE|-: for the steps that follow
    SetEnvironmentVariableA(Arg(s, 1).c_str(), Arg(s, 2) == "-" ? nullptr : Arg(s, 2).c_str());
    const std::string entry = Arg(s, 1) + "=" + (Arg(s, 2) == "-" ? "" : Arg(s, 2));
    putenv(strdup(entry.c_str()));
    return true;
  }
  return false;
}

int OpenControl(const Step &s) {
  CoInitialize(nullptr);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"WinDriveTamoFrame";
  RegisterClassW(&wc);
  g_frame = CreateWindowExW(0, wc.lpszClassName, L"TamoClient", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                            kFrameWidth, kFrameHeight, nullptr, nullptr, wc.hInstance, nullptr);
  if (!g_frame) Fail(s.line, "no frame window");
  ShowWindow(g_frame, SW_SHOW);
  UpdateWindow(g_frame);
  HRESULT hr = S_OK;
  g_site = TamoSite_Create(g_frame, Arg(s, 1).c_str(), &hr);
  if (!g_site) {
    char buf[64];
    snprintf(buf, sizeof buf, "0x%08x", (unsigned)hr);
    Fail(s.line, std::string("the control cannot be made: ") + buf);
  }
  g_window = g_frame;
  HANDLE script = CreateThread(nullptr, 0, ScriptThread, nullptr, 0, nullptr);
  TamoSite_RunLoop(g_site);
  SetEvent(g_dialogEnded);
  WaitForSingleObject(script, INFINITE);
  return 0;
}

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

Picture PaneSnap(HWND pane) { return Snap(pane); }
size_t PaneDiffering(const Picture &a, const Picture &b) { return PixelsDiffering(a, b); }
HWND PaneOf(int line, int id) { return Pane(line, id); }

bool ControlStep(const Step &s) {
  const std::string &cmd = s.words[0];
  if (cmd == "panes") {  // every pane of the live grid: id, shown or not, rectangle in the grid
    for (int k = 0; k < kPanes; k++) {
      HWND p = Pane(s.line, kFirstPane + k);
      RECT r;
      GetWindowRect(p, &r);
      MapWindowPoints(nullptr, GetParent(p), reinterpret_cast<POINT *>(&r), 2);
      printf("pane %d %s %ld %ld %ld %ld\n", kFirstPane + k, IsWindowVisible(p) ? "shown" : "hidden", (long)r.left,
             (long)r.top, (long)(r.right - r.left), (long)(r.bottom - r.top));
    }
  } else if (cmd == "rect") {  // rect ID: a control's rectangle in its parent and whether it shows
    HWND h = NeedControl(s.line, Num(s, 1));
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT *>(&r), 2);
    printf("rect %d %ld %ld %ld %ld\n", Num(s, 1), (long)r.left, (long)r.top, (long)(r.right - r.left),
           (long)(r.bottom - r.top));
  } else if (cmd == "expect-hidden") {  // expect-hidden ID: the control exists and does not show
    const int id = Num(s, 1);
    bool found = false;
    if (!PollFor([&] {
          for (HWND h : Descendants(g_window))
            if (GetDlgCtrlID(h) == id) found = true;
          return found && !VisibleControl(id);
        })) {
      Fail(s.line, "control " + Arg(s, 1) + (found ? " shows" : " does not exist"));
    }
  } else if (cmd == "expect-live" || cmd == "expect-black") {  // expect-live ID...: pictures; expect-black ID...
    const bool live = cmd == "expect-live";
    for (size_t i = 1; i < s.words.size(); i++) {
      HWND p = Pane(s.line, Num(s, i));
      double black = 1.0;
      if (!PollFor([&] {
            black = BlackShare(Snap(p));
            return live ? black < 0.5 : black > 0.97;
          })) {
        Fail(s.line, "pane " + Arg(s, i) + " is " + std::to_string((int)(black * 100)) + "% black");
      }
    }
  } else if (cmd == "await-unlit") {  // await-unlit PANE X Y W H: no white pixel left in that part of the pane
    HWND p = Pane(s.line, Num(s, 1));
    const int x0 = Num(s, 2), y0 = Num(s, 3), w = Num(s, 4), h = Num(s, 5);
    int lit = 0;
    if (!PollFor([&] {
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
  } else if (cmd == "pane-shots") {  // pane-shots DIR: every shown pane as DIR/pane_ID.png
    for (int k = 0; k < kPanes; k++) {
      HWND p = Pane(s.line, kFirstPane + k);
      if (!IsWindowVisible(p)) continue;
      g_paneShots[k] = Snap(p);
      const std::string file = Arg(s, 1) + "/pane_" + std::to_string(kFirstPane + k) + ".png";
      if (!SavePng(g_paneShots[k], file)) Fail(s.line, "cannot write " + file);
    }
  } else if (cmd == "await-moved") {  // await-moved ID...: each pane's picture differs from its pane-shot
    for (size_t i = 1; i < s.words.size(); i++) {
      const int id = Num(s, i);
      HWND p = Pane(s.line, id);
      if (!PollFor([&] { return PixelsDiffering(Snap(p), g_paneShots[id - kFirstPane]) > 200; })) {
        Fail(s.line, "pane " + Arg(s, i) + " does not move");
      }
    }
  } else if (cmd == "snap") {  // snap FILE [ID]: the window (or the top window of control ID) as shown now
    HWND h = g_window;
    if (s.words.size() > 2) h = GetAncestor(Pane(s.line, Num(s, 2)), GA_ROOT);
    if (!SavePng(Snap(h), Arg(s, 1))) Fail(s.line, "cannot write " + Arg(s, 1));
  } else if (cmd == "drag") {  // drag FROM TO: left press on pane FROM, release on pane TO
    HWND from = Pane(s.line, Num(s, 1)), to = Pane(s.line, Num(s, 2));
    HWND grid = GetParent(from);
    const POINT a = CentreIn(from, grid), b = CentreIn(to, grid);
    SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(a.x, a.y));
    SendMessageW(grid, WM_LBUTTONUP, 0, MAKELPARAM(b.x, b.y));
  } else if (cmd == "dblclick") {  // dblclick PANE: the messages of a double click
    HWND p = Pane(s.line, Num(s, 1));
    HWND grid = GetParent(p);
    const POINT a = CentreIn(p, grid);
    const LPARAM at = MAKELPARAM(a.x, a.y);
    SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(grid, WM_LBUTTONUP, 0, at);
    SendMessageW(grid, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(grid, WM_LBUTTONUP, 0, at);
  } else if (cmd == "rclick") {  // rclick PANE: a right press (the context menu opens)
    HWND p = Pane(s.line, Num(s, 1));
    HWND grid = GetParent(p);
    const POINT a = CentreIn(p, grid);
    PostMessageW(grid, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(a.x, a.y));
  } else if (cmd == "menu-dump") {  // the open popup menu's items: depth, command, state, text
    HMENU h = nullptr;
    // The menu window is reused: its menu is the new one once it is a menu.
    if (!PollFor([&] {
          HWND menu = OpenMenu();
          h = menu ? reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0)) : nullptr;
          return h && IsMenu(h);
        })) {
      Fail(s.line, "no menu open");
    }
    DumpMenu(h, 0);
  } else if (cmd == "menu-close") {  // ends the open menu's loop (as a click elsewhere does)
    // A right press is posted: its menu may not be open yet, and ending
    // nothing would leave it to open after this step.
    if (!OpenMenu()) Fail(s.line, "no menu open");
    EndMenu();
    // The menu's loop looks at the end when a message wakes it: until it
    // has returned, it would take the keys meant for the windows.
    if (!PollFor([&] {
          PostMessageW(g_frame, WM_NULL, 0, 0);
          GUITHREADINFO info = {};
          info.cbSize = sizeof info;
          if (!GetGUIThreadInfo(g_guiThread, &info)) return false;
          return (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)) == 0 && !OpenMenuNow();
        })) {
      Fail(s.line, "the menu stays");
    }
    Sync(g_frame);
  } else if (cmd == "command") {  // command ID CMD: a menu command to the window holding control ID
    HWND h = Num(s, 1) >= kFirstPane && Num(s, 1) < kFirstPane + kPanes ? Pane(s.line, Num(s, 1))
                                                                          : NeedControl(s.line, Num(s, 1));
    PostMessageW(GetParent(h), WM_COMMAND, MAKEWPARAM(Num(s, 2), 0), 0);
    Sync(GetParent(h));
  } else if (cmd == "press" || cmd == "release") {  // press ID / release ID: the left button on a button
    HWND h = NeedControl(s.line, Num(s, 1));
    RECT r;
    GetClientRect(h, &r);
    const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
    if (cmd == "press") {
      SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    } else {
      SendMessageW(h, WM_LBUTTONUP, 0, at);
    }
    Sync(GetParent(h));
  } else if (cmd == "tooltip") {  // tooltip ID: the text of the button's tooltip
    HWND button = NeedControl(s.line, Num(s, 1));
    std::string text = "(none)";
    std::pair<HWND, std::string *> query(button, &text);
    EnumThreadWindows(g_guiThread, FindTip, reinterpret_cast<LPARAM>(&query));
    printf("tooltip %d %s\n", Num(s, 1), text.c_str());
  } else if (cmd == "checked") {  // checked ID: a button's check state as the button answers it
    HWND h = NeedControl(s.line, Num(s, 1));
    printf("checked %d %d\n", Num(s, 1), (int)SendMessageW(h, BM_GETCHECK, 0, 0));
  } else if (cmd == "window-with") {  // window-with ID: the visible top window that holds control ID
    const int id = Num(s, 1);
    HWND found = nullptr;
    if (!PollFor([&] {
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
  } else if (cmd == "frame") {  // the host's window is the current window again
    g_window = g_frame;
  } else if (cmd == "resize-frame" || cmd == "resize-frame-to") {
    // resize-frame W H: the host's window given a client area of W x H;
    // resize-frame-to ID: a client area the size of the window holding control ID.
    RECT r = {0, 0, 0, 0};
    if (cmd == "resize-frame") {
      r.right = Num(s, 1);
      r.bottom = Num(s, 2);
    } else {
      GetWindowRect(GetParent(NeedControl(s.line, Num(s, 1))), &r);
      OffsetRect(&r, -r.left, -r.top);
    }
    AdjustWindowRect(&r, (DWORD)GetWindowLongW(g_frame, GWL_STYLE), FALSE);
    SetWindowPos(g_frame, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOMOVE);
    Sync(g_frame);
    RECT c;
    GetClientRect(g_frame, &c);
    printf("frame %d %d\n", (int)c.right, (int)c.bottom);
  } else if (cmd == "focus-frame") {  // the host's window takes the keyboard focus (focus leaves the control)
    SendMessageW(g_frame, kFocusFrame, 0, 0);
  } else if (cmd == "pump-stats") {  // the picture pump's counters: wakes, pictures drawn, notices
    using StatsFn = int(WINAPI *)(unsigned long long *);
    HMODULE module = GetModuleHandleW(L"TamoClient.dll");
    auto fn = module ? reinterpret_cast<StatsFn>(reinterpret_cast<void *>(GetProcAddress(module, "TamoClient_PumpStats")))
                     : nullptr;
    unsigned long long c[3] = {0, 0, 0};
    if (!fn || !fn(c)) Fail(s.line, "no pump counters");
    printf("pump wakes %llu drawn %llu notices %llu\n", c[0], c[1], c[2]);
  } else if (cmd == "memory") {  // memory: what this process holds (resident, C heap, Windows heaps)
    const MemoryFigures m = MemoryNow();
    printf("memory rss %lld malloc %lld heaps %lld\n", m.rssKb, m.mallocKb, m.heapsKb);
  } else if (cmd == "close-control") {  // the host's window closes (the control ends, then the logout)
    PostMessageW(g_frame, WM_CLOSE, 0, 0);
  } else {
    return PlaybackStep(s);
  }
  fflush(stdout);
  return true;
}

}  // namespace windrive
