// What the driver's step files share: the script's steps and their tables,
// the failure exit, bounded waits, windows and their texts, screenshots.
// The script (reading, checking, the usage text, the opening step and the
// two threads) lives in windrive.cpp; the dialogs' steps in
// windrive_dialog.cpp; the viewing control's steps (hosting it as a web page
// does, its panes, menus, pad buttons and registration) in
// windrive_control.cpp, its playback side in windrive_playback.cpp; the
// layout checks in windrive_layout.cpp.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace windrive {

constexpr DWORD kWaitMs = 30000;  // bound of every wait for content
constexpr DWORD kPollMs = 20;

struct StepRow;

struct Step {
  int line;
  std::vector<std::string> words;  // the step's word, then its arguments
  const StepRow *row = nullptr;    // what runs it (set when the script is read)
};

// When a step runs: before the opening step on the main thread, as the
// opening step (the dialog or control is made; the script thread starts),
// or after it on the script thread.
enum StepPhase { STEP_BEFORE_OPEN, STEP_OPENING, STEP_SCRIPT };

constexpr int kAnyCount = 1 << 20;  // max_args of a step taking a list

// One step word: how many arguments follow it, when it runs, its usage
// (the arguments, then what it does) and what runs it. A handler fails the
// step with Fail; the counts are checked before the script starts.
struct StepRow {
  const char *word;
  int min_args, max_args;
  StepPhase phase;
  const char *args;  // "ID TEXT"; "" for none
  const char *what;
  void (*run)(const Step &s);
};

struct StepTable {
  const StepRow *rows;
  size_t count;
};
template <size_t N>
constexpr StepTable StepsOf(const StepRow (&rows)[N]) {
  return StepTable{rows, N};
}

// The step tables of the step files; the script looks a word up in all.
extern const StepTable kDialogSteps;    // windrive_dialog.cpp
extern const StepTable kControlSteps;   // windrive_control.cpp
extern const StepTable kPlaybackSteps;  // windrive_playback.cpp
extern const StepTable kLayoutSteps;    // windrive_layout.cpp

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;  // top-down
  const uint8_t *At(int x, int y) const { return &bgra[((size_t)y * width + x) * 4]; }
};

extern HWND g_window;          // the window the script's control ids refer to
extern HANDLE g_dialogEnded;   // set when the opened dialog (or control) ended
extern DWORD g_guiThread;

[[noreturn]] void Fail(int line, const std::string &why);
// Polls pred every kPollMs until it holds (true) or kWaitMs passed (false).
bool Poll(const std::function<bool()> &pred);
// A module's path as Windows takes it: a path of this computer through drive Z:.
std::string ModulePath(const std::string &path);
// UTF-8 to Windows' UTF-16 and back (len < 0: up to the terminator).
std::u16string Widen(const std::string &utf8);
std::string Utf8(const WCHAR *w, int len = -1);
// Argument i of a step as a number (decimal, 0x hex, 0 octal), failing the
// step when it is none; Arg: argument i as written.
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
// A picture of width x height drawn by draw into a 32-bit memory picture
// (compatible with like, cleared to black first), read back.
Picture Painted(HDC like, int width, int height, const std::function<void(HDC)> &draw);
// A window's picture as it is on the screen now; whole: with its frame.
Picture Copy(HWND h, bool whole);
// The same, painted again first.
Picture Grab(HWND h, bool whole);
bool SavePng(const Picture &p, const std::string &path);
// The opening step's run: the steps after it run on the script thread
// while dialog() runs on this one; then the ended event is set and the
// script awaited.
void RunScriptBeside(const std::function<void()> &dialog);
// Logs out of the recorder the login step logged in to, if it did
// (windrive_dialog.cpp).
void Logout();
// A pane of the shown grid, its picture as shown now, and how many pixels
// of two pictures differ clearly (windrive_control.cpp).
HWND PaneOf(int line, int id);
Picture PaneSnap(HWND pane);
size_t PaneDiffering(const Picture &a, const Picture &b);

}  // namespace windrive
