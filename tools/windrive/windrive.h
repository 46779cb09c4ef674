// What the driver's step files share: the script's steps, the failure exit,
// bounded waits, windows and their texts, screenshots. The dialog steps
// live in windrive.cpp; the viewing control's steps (hosting it as a web
// page does, its panes, menus, pad buttons and registration) in
// windrive_control.cpp.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace windrive {

constexpr DWORD kWaitMs = 30000;  // bound of every wait for content
constexpr DWORD kPollMs = 20;

struct Step {
  int line;
  std::vector<std::string> words;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;  // top-down
  const uint8_t *At(int x, int y) const { return &bgra[((size_t)y * width + x) * 4]; }
};

extern HWND g_window;          // the window the script's control ids refer to
extern HANDLE g_dialogEnded;   // set when the opened dialog (or control) ended
extern DWORD g_guiThread;

[[noreturn]] void Fail(int line, const std::string &why);
// UTF-8 to Windows' UTF-16 and back (len < 0: up to the terminator).
std::u16string Widen(const std::string &utf8);
std::string Utf8(const WCHAR *w, int len = -1);
int Num(const Step &s, size_t i);
const std::string &Arg(const Step &s, size_t i);
std::string TextOf(HWND h);
// A list view's column title (false past the last column) and a cell's text.
bool ColumnTitle(HWND list, int column, std::string *title);
std::string CellText(HWND list, int row, int column);
// A tree view item's text.
std::string TreeItemText(HWND tree, HTREEITEM item);
std::string ClassOf(HWND h);
std::vector<HWND> TopWindows();
std::vector<HWND> Descendants(HWND top);
HWND VisibleControl(int id);
HWND NeedControl(int line, int id);
void Sync(HWND h);
HWND FocusedWindow();
// A window's picture as it is on the screen now; whole: with its frame.
Picture Copy(HWND h, bool whole);
// The same, painted again first.
Picture Grab(HWND h, bool whole);
bool SavePng(const Picture &p, const std::string &path);
DWORD WINAPI ScriptThread(void *);

// The viewing control's steps (windrive_control.cpp): true when the step
// was one of them.
bool ControlStep(const Step &s);
// The playback side's steps (windrive_playback.cpp): true when the step
// was one of them.
bool PlaybackStep(const Step &s);
// The layout steps (windrive_layout.cpp): texts that do not fit their
// controls, controls lying over another. True when the step was one of them.
bool LayoutStep(const Step &s);
// A pane of the shown grid, its picture as shown now, and how many pixels
// of two pictures differ clearly (windrive_control.cpp).
HWND PaneOf(int line, int id);
Picture PaneSnap(HWND pane);
size_t PaneDiffering(const Picture &a, const Picture &b);
// What the process holds, in KiB: resident, the C heap in use, the
// Windows heaps' busy blocks (windrive_control.cpp).
struct MemoryFigures {
  long long rssKb = 0, mallocKb = 0, heapsKb = 0;
};
MemoryFigures MemoryNow();
// Steps before the opening one (registration): true when it was one.
bool ControlPreStep(const Step &s);
// open-control URL: hosts the control in a window of this thread and runs
// the script beside it until the window is closed.
int OpenControl(const Step &s);

}  // namespace windrive
