// windrive: drives a Windows program of this system as a user would, for
// tests and tools. It loads a deliverable (a winelib DLL), runs its dialog
// on its main thread (the dialog's user-interface thread) and, on a second
// Wine thread, follows a script: it selects tree items, clicks buttons
// (BM_CLICK), types into the focused box (WM_CHAR, so the box's own change
// notifications fire), picks list items with the notification a user's pick
// sends, presses Enter and Escape, answers message boxes by finding their
// windows, reads controls back and saves screenshots as PNG (BitBlt from
// the window's device context). Every wait polls for content, with a bound.
// This file reads and checks the script against the step tables, prints
// the usage text they make, and runs the steps on their threads.
//
// Usage: windrive SCRIPT   (lines in UTF-8; "#" starts a comment line)
//        windrive --help   (the usage, every step with its arguments)
// Exit status 0 when every step passed, 1 at the first failed step (its line
// and reason on standard error; a script whose steps do not fit the tables
// fails before its first step runs), 2 for a usage error.
#include <windows.h>
#include <commctrl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/windrive/png_writer.h"
#include "tools/windrive/windrive.h"

namespace windrive {

using WideText = std::u16string;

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

bool Poll(const std::function<bool()> &pred) {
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

// ---- Pictures --------------------------------------------------------------

Picture Painted(HDC like, int width, int height, const std::function<void(HDC)> &draw) {
  Picture p;
  p.width = width;
  p.height = height;
  if (width <= 0 || height <= 0) return p;
  HDC mem = CreateCompatibleDC(like);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  draw(mem);
  GdiFlush();
  p.bgra.assign(static_cast<uint8_t *>(bits), static_cast<uint8_t *>(bits) + (size_t)width * height * 4);
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  return p;
}

Picture Copy(HWND h, bool whole) {
  RECT r;
  if (whole) {
    GetWindowRect(h, &r);
  } else {
    GetClientRect(h, &r);
  }
  HDC src = whole ? GetWindowDC(h) : GetDC(h);
  const int w = r.right - r.left, hgt = r.bottom - r.top;
  Picture p = Painted(src, w, hgt, [&](HDC mem) { BitBlt(mem, 0, 0, w, hgt, src, 0, 0, SRCCOPY); });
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

int Num(const Step &s, size_t i) {
  const std::string &word = Arg(s, i);
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  char *end = nullptr;
  errno = 0;
  const long n = strtol(word.c_str(), &end, hex ? 16 : 10);
  if (word.empty() || *end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
    Fail(s.line, "argument " + std::to_string(i) + " of " + s.words[0] + " is no number: " + word);
  return (int)n;
}

const std::string &Arg(const Step &s, size_t i) {
  if (i >= s.words.size()) Fail(s.line, "missing argument " + std::to_string(i));
  return s.words[i];
}

namespace {

constexpr const StepTable *kTables[] = {&kDialogSteps, &kControlSteps, &kPlaybackSteps, &kLayoutSteps};

const StepRow *FindStep(const std::string &word) {
  for (const StepTable *t : kTables)
    for (size_t i = 0; i < t->count; i++)
      if (word == t->rows[i].word) return &t->rows[i];
  return nullptr;
}

std::string RowUsage(const StepRow &r) {
  std::string u = r.word;
  if (r.args[0]) u += std::string(" ") + r.args;
  return u + ": " + r.what;
}

// The usage text, made from the step tables: the steps of each phase in
// the order of their tables.
std::string UsageText() {
  static constexpr struct {
    StepPhase phase;
    const char *title;
  } kPhases[] = {
      {STEP_BEFORE_OPEN, "Steps before the opening step:"},
      {STEP_OPENING, "Opening steps (one; the steps after it run beside the dialog or control):"},
      {STEP_SCRIPT, "Steps after the opening step:"},
  };
  std::string text =
      "usage: windrive SCRIPT\n"
      "A script holds one step a line, its words parted by blanks (\"double quoted\" words may hold\n"
      "blanks; a line starting with # is a comment). IDs are control ids of the current window.\n";
  for (const auto &p : kPhases) {
    text += std::string("\n") + p.title + "\n";
    for (const StepTable *t : kTables)
      for (size_t i = 0; i < t->count; i++)
        if (t->rows[i].phase == p.phase) text += "  " + RowUsage(t->rows[i]) + "\n";
  }
  return text;
}

// The script's steps: a process-lifetime record, never freed, so that a
// process ended from the script thread frees nothing its other threads,
// stopped wherever they stood, may have held.
std::vector<Step> &g_steps = *new std::vector<Step>;
size_t g_open = 0;          // index of the opening step

// Reads the script and checks every step against the tables before any
// runs: its word, its argument count, and its place before or after the
// opening step. Fails at the first step that does not fit.
int ReadScript(const char *path) {
  std::ifstream in(path);
  if (!in) {
    fprintf(stderr, "windrive: cannot read %s\n", path);
    return 0;
  }
  std::string text;
  bool opened = false;
  for (int n = 1; std::getline(in, text); n++) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    Step s{n, Words(text)};
    if (s.words.empty() || s.words[0][0] == '#') continue;
    const std::string &word = s.words[0];
    s.row = FindStep(word);
    if (!s.row) Fail(n, "unknown step " + word);
    const int args = (int)s.words.size() - 1;
    if (args < s.row->min_args || args > s.row->max_args) Fail(n, "usage: " + RowUsage(*s.row));
    if (!opened && s.row->phase == STEP_SCRIPT) Fail(n, "a dialog must be opened before " + word);
    if (opened && s.row->phase != STEP_SCRIPT) Fail(n, word + " only comes before the steps of the opened dialog");
    opened = opened || s.row->phase == STEP_OPENING;
    g_steps.push_back(std::move(s));
  }
  return 1;
}

void RunSteps(size_t from, size_t to) {
  for (size_t i = from; i < to; i++) {
    g_steps[i].row->run(g_steps[i]);
    fflush(stdout);
  }
}

}  // namespace

DWORD WINAPI ScriptThread(void *) {
  RunSteps(g_open + 1, g_steps.size());
  return 0;
}

void RunScriptBeside(const std::function<void()> &dialog) {
  HANDLE script = CreateThread(nullptr, 0, ScriptThread, nullptr, 0, nullptr);
  dialog();
  fflush(stdout);
  SetEvent(g_dialogEnded);
  WaitForSingleObject(script, INFINITE);
}

}  // namespace windrive

using namespace windrive;

int main(int argc, char **argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (argc != 2) {
    fputs(UsageText().c_str(), stderr);
    return 2;
  }
  if (!ReadScript(argv[1])) return 2;
  g_guiThread = GetCurrentThreadId();
  g_dialogEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The steps before the opening one, then the opening step, which runs
  // the rest beside the dialog or control it makes.
  g_open = g_steps.size();
  for (size_t i = 0; i < g_steps.size() && g_open == g_steps.size(); i++)
    if (g_steps[i].row->phase == STEP_OPENING) g_open = i;
  RunSteps(0, g_open < g_steps.size() ? g_open + 1 : g_steps.size());
  Logout();
  fflush(stdout);
  return 0;
}
