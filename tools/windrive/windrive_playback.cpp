// The driver's steps for the viewing control's playback side: the month
// calendar's day, the result list's rows (also as the screen shows them
// while the control's thread is busy), their selection, clicks (with
// Ctrl or Shift) and a double click on one, the position slider read,
// awaited (also through the owner's reports) and dragged (also held across
// a report), the download's progress bar and the system's open and save
// dialogs answered with a path. Every wait polls for content, with a bound.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/windrive/windrive.h"

namespace windrive {
namespace {

constexpr int kFileNameBox = 1148;  // the file dialogs' name box (cmb13)
constexpr int kFileNameEdit = 1152;  // its older single edit (edt1)
constexpr DWORD kStillMs = 600;      // a picture unchanged this long is held
constexpr size_t kStepPixels = 20;   // a step changes at least the frame counter
constexpr uint8_t kInkLevel = 100;   // a text pixel of a list's row is darker than this

std::vector<Picture> &g_still = *new std::vector<Picture>;  // the pictures await-still saw held; never freed

int SliderPos(HWND h) { return (int)SendMessageW(h, TBM_GETPOS, 0, 0); }

// The owner's position reports to a slider: posted messages of one number
// to the window holding it, counted as the dialog thread takes them.
std::atomic<HWND> g_reportWindow{nullptr};
std::atomic<UINT> g_reportMessage{0};
std::atomic<unsigned> g_reports{0};
HHOOK g_reportHook = nullptr;

LRESULT CALLBACK ReportHook(int code, WPARAM removed, LPARAM lParam) {
  const MSG *m = reinterpret_cast<const MSG *>(lParam);
  if (code == HC_ACTION && removed == PM_REMOVE && m->hwnd == g_reportWindow.load() &&
      m->message == g_reportMessage.load())
    g_reports++;
  return CallNextHookEx(nullptr, code, removed, lParam);
}

// Counts from now the reports `message` that the slider's window takes.
void WatchReports(int line, HWND slider, UINT message) {
  if (!g_reportHook) g_reportHook = SetWindowsHookExW(WH_GETMESSAGE, ReportHook, nullptr, g_guiThread);
  if (!g_reportHook) Fail(line, "no message hook on the dialog thread");
  g_reportWindow = GetParent(slider);
  g_reportMessage = message;
  g_reports = 0;
}

// The visible file dialog of the control (it holds the name box).
HWND FileDialog(HWND *nameBox) {
  for (HWND top : TopWindows()) {
    if (!IsWindowVisible(top) || ClassOf(top) != "#32770") continue;
    for (HWND c : Descendants(top)) {
      const int id = GetDlgCtrlID(c);
      if (id == kFileNameBox || id == kFileNameEdit) {
        *nameBox = c;
        return top;
      }
    }
  }
  return nullptr;
}

void AwaitStill(const Step &s) {
  std::vector<HWND> panes;
  for (size_t i = 1; i < s.words.size(); i++) panes.push_back(PaneOf(s.line, Num(s, i)));
  std::vector<Picture> last;
  for (HWND p : panes) last.push_back(PaneSnap(p));
  DWORD since = GetTickCount();
  if (!Poll([&] {
        for (size_t i = 0; i < panes.size(); i++) {
          Picture now = PaneSnap(panes[i]);
          if (PaneDiffering(now, last[i]) > kStepPixels) {
            last[i] = std::move(now);
            since = GetTickCount();
          }
        }
        return GetTickCount() - since >= kStillMs;
      })) {
    Fail(s.line, "the panes keep moving");
  }
  g_still = std::move(last);
}

void AwaitStepped(const Step &s) {
  if (g_still.size() + 1 != s.words.size()) Fail(s.line, "not the panes of await-still");
  int changed = 0;
  if (!Poll([&] {
        changed = 0;
        for (size_t i = 1; i < s.words.size(); i++)
          if (PaneDiffering(PaneSnap(PaneOf(s.line, Num(s, i))), g_still[i - 1]) > kStepPixels) changed++;
        return changed > 0;
      })) {
    Fail(s.line, "no pane changed");
  }
  printf("stepped %d\n", changed);
}

void PickHidden(const Step &s) {
  HWND h = nullptr;
  for (HWND c : Descendants(g_window))
    if (GetDlgCtrlID(c) == Num(s, 1)) h = c;
  if (!h || SendMessageW(h, CB_SETCURSEL, Num(s, 2), 0) != Num(s, 2)) Fail(s.line, "no list item " + Arg(s, 2));
  SendMessageW(GetParent(h), WM_COMMAND, MAKEWPARAM(Num(s, 1), CBN_SELCHANGE), reinterpret_cast<LPARAM>(h));
}

void Calendar(const Step &s) {
  SYSTEMTIME day = {};
  day.wYear = (WORD)Num(s, 2);
  day.wMonth = (WORD)Num(s, 3);
  day.wDay = (WORD)Num(s, 4);
  if (!SendMessageW(NeedControl(s.line, Num(s, 1)), MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&day)))
    Fail(s.line, "the calendar refuses the day");
}

void Cells(const Step &s) {
  HWND list = NeedControl(s.line, Num(s, 1));
  const int n = (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  printf("cells %d %d\n", Num(s, 1), n);
  for (int row = 0; row < n; row++)
    printf("row %d %s | %s | %s\n", row, CellText(list, row, 0).c_str(), CellText(list, row, 1).c_str(),
           CellText(list, row, 2).c_str());
}

// Selects row N of a report list; a double click on it when asked.
void PickRow(const Step &s, bool doubleClick) {
  HWND list = NeedControl(s.line, Num(s, 1));
  const int row = Num(s, 2);
  LVITEMW state = {};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  if (!SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state))) Fail(s.line, "no row " + Arg(s, 2));
  if (doubleClick) {
    RECT r = {};
    r.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // The list's own double click, which tells its parent NM_DBLCLK.
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(list, WM_LBUTTONUP, 0, at);
    PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(list, WM_LBUTTONUP, 0, at);
  }
  Sync(list);
}

// A click on row N of a report list, with Ctrl or Shift held when asked, as
// a person selects rows.
void ClickRow(const Step &s) {
  HWND list = NeedControl(s.line, Num(s, 1));
  WPARAM keys = MK_LBUTTON;
  if (s.words.size() > 3) {
    if (Arg(s, 3) == "ctrl") keys |= MK_CONTROL;
    else if (Arg(s, 3) == "shift") keys |= MK_SHIFT;
    else Fail(s.line, "no key " + Arg(s, 3) + " (ctrl or shift)");
  }
  RECT r = {};
  r.left = LVIR_LABEL;
  if (!SendMessageW(list, LVM_GETITEMRECT, Num(s, 2), reinterpret_cast<LPARAM>(&r))) Fail(s.line, "no row " + Arg(s, 2));
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  PostMessageW(list, WM_LBUTTONDOWN, keys, at);
  PostMessageW(list, WM_LBUTTONUP, keys & ~(WPARAM)MK_LBUTTON, at);
  Sync(list);
}

// The selected rows of a report list; with rows named, once they are
// exactly those.
void SelectedRows(const Step &s) {
  HWND list = NeedControl(s.line, Num(s, 1));
  std::string want, rows;
  for (size_t i = 2; i < s.words.size(); i++) want += " " + std::to_string(Num(s, i));
  const auto selected = [&] {
    rows.clear();
    for (int i = -1; (i = (int)SendMessageW(list, LVM_GETNEXTITEM, (WPARAM)i, LVNI_SELECTED)) >= 0;)
      rows += " " + std::to_string(i);
    return rows;
  };
  if (s.words.size() > 2 && !Poll([&] { return selected() == want; })) Fail(s.line, "selected rows:" + rows);
  if (s.words.size() <= 2) selected();
  printf("selected-rows %d%s\n", Num(s, 1), rows.c_str());
}

void AwaitSlider(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  if (!Poll([&] { return SliderPos(h) >= Num(s, 2) && SliderPos(h) <= Num(s, 3); }))
    Fail(s.line, "slider stays at " + std::to_string(SliderPos(h)));
}

void AwaitSliderReport(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  WatchReports(s.line, h, (UINT)Num(s, 4));
  // A report is counted as it is taken, before it is handled: once a
  // second one is taken, the first has set the slider.
  if (!Poll([&] { return g_reports.load() >= 2 && SliderPos(h) >= Num(s, 2) && SliderPos(h) <= Num(s, 3); }))
    Fail(s.line, "reports leave the slider at " + std::to_string(SliderPos(h)));
  printf("slider %d reported %d\n", Num(s, 1), SliderPos(h));
}

void DragSlider(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  RECT thumb = {}, channel = {};
  SendMessageW(h, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  SendMessageW(h, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  const int y = (thumb.top + thumb.bottom) / 2;
  const int x = channel.left + (channel.right - channel.left) * Num(s, 2) / 100;
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((thumb.left + thumb.right) / 2, y));
  SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
  if (s.words.size() > 3) {
    // A person's drag takes longer than the owner's reporting period.
    WatchReports(s.line, h, (UINT)Num(s, 3));
    if (!Poll([&] { return g_reports.load() >= 2; })) Fail(s.line, "no report while the thumb is held");
  }
  printf("slider %d held at %d\n", Num(s, 1), SliderPos(h));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  Sync(GetParent(h));
}

// Ink of a report list's rows as the screen shows it now: dark pixels (its
// rows' text) below its header. Asks nothing of the list's thread, so it
// tells what a search that keeps that thread waiting left on the screen.
size_t RowInk(HWND list) {
  const Picture p = Copy(list, false);
  int top = 0;
  for (HWND c : Descendants(list)) {
    if (ClassOf(c) != "SysHeader32" || !IsWindowVisible(c)) continue;
    RECT r;
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, list, reinterpret_cast<POINT *>(&r), 2);
    top = std::max(top, (int)r.bottom);
  }
  size_t n = 0;
  for (int y = top; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const uint8_t *c = p.At(x, y);
      if (c[0] < kInkLevel && c[1] < kInkLevel && c[2] < kInkLevel) n++;
    }
  return n;
}

void AwaitBareList(const Step &s) {
  HWND list = NeedControl(s.line, Num(s, 1));
  size_t ink = 0;
  if (!Poll([&] { return (ink = RowInk(list)) == 0; }))
    Fail(s.line, "the list still shows rows (" + std::to_string(ink) + " pixels of ink)");
  // The current window as the screen shows it then (no paint asked of it).
  if (s.words.size() > 2 && !SavePng(Copy(g_window, false), Arg(s, 2))) Fail(s.line, "cannot write " + Arg(s, 2));
  printf("bare-list %d\n", Num(s, 1));
}

int Progress(HWND h) { return (int)SendMessageW(h, PBM_GETPOS, 0, 0); }

void AwaitProgress(const Step &s) {
  HWND h = NeedControl(s.line, Num(s, 1));
  if (!Poll([&] { return Progress(h) >= Num(s, 2); })) Fail(s.line, "progress stays at " + std::to_string(Progress(h)));
  printf("progress %d %d\n", Num(s, 1), Progress(h));
}

void AnswerFileDialog(const Step &s) {
  HWND box = nullptr, dialog = nullptr;
  if (!Poll([&] { return (dialog = FileDialog(&box)) != nullptr; })) Fail(s.line, "no file dialog");
  Sync(dialog);
  printf("file-dialog \"%s\" offers \"%s\"\n", TextOf(dialog).c_str(), TextOf(box).c_str());
  if (Arg(s, 1) == "-") {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  } else {
    const std::string path = Arg(s, 1);
    SetWindowTextA(box, path.c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  }
  if (!Poll([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); })) Fail(s.line, "the file dialog stays");
  if (g_window) Sync(g_window);
}

constexpr StepRow kRows[] = {
    {"panel", 1, 1, STEP_SCRIPT, "ID", "the window holding control ID is the current window (ids repeat across panels)",
     [](const Step &s) { g_window = GetParent(NeedControl(s.line, Num(s, 1))); }},
    {"await-still", 1, kAnyCount, STEP_SCRIPT, "PANE...", "waits until the panes' pictures stop changing", AwaitStill},
    {"await-stepped", 1, kAnyCount, STEP_SCRIPT, "PANE...",
     "waits until a picture held at await-still changed; how many did", AwaitStepped},
    {"pick-hidden", 2, 2, STEP_SCRIPT, "ID INDEX", "a list that is not shown picks an item (as its owner's code would)",
     PickHidden},
    {"calendar", 4, 4, STEP_SCRIPT, "ID Y M D", "the month calendar's day", Calendar},
    {"cells", 1, 1, STEP_SCRIPT, "ID", "every row of a report list, its cells joined by \" | \"", Cells},
    {"list-ink", 1, 1, STEP_SCRIPT, "ID", "dark pixels of a report list's rows on the screen now (no wait)",
     [](const Step &s) { printf("list-ink %d %zu\n", Num(s, 1), RowInk(NeedControl(s.line, Num(s, 1)))); }},
    {"await-bare-list", 1, 2, STEP_SCRIPT, "ID [SHOT.png]",
     "waits until the screen shows a report list without rows (asks nothing of its thread)", AwaitBareList},
    {"pick-row", 2, 2, STEP_SCRIPT, "ID N", "selects row N of a report list",
     [](const Step &s) { PickRow(s, false); }},
    {"click-row", 2, 3, STEP_SCRIPT, "ID N [ctrl|shift]", "a click on row N of a report list (Ctrl or Shift held)",
     ClickRow},
    {"selected-rows", 1, kAnyCount, STEP_SCRIPT, "ID [N...]",
     "the selected rows of a report list (waits until they are the rows named)", SelectedRows},
    {"dblclick-row", 2, 2, STEP_SCRIPT, "ID N", "selects row N of a report list and double-clicks it",
     [](const Step &s) { PickRow(s, true); }},
    {"slider", 1, 1, STEP_SCRIPT, "ID", "the slider's position",
     [](const Step &s) { printf("slider %d %d\n", Num(s, 1), SliderPos(NeedControl(s.line, Num(s, 1)))); }},
    {"await-slider", 3, 3, STEP_SCRIPT, "ID MIN MAX", "waits until the position comes within MIN..MAX", AwaitSlider},
    {"await-slider-report", 4, 4, STEP_SCRIPT, "ID MIN MAX MSG",
     "waits until a report MSG taken since leaves the position within MIN..MAX", AwaitSliderReport},
    {"drag-slider", 2, 3, STEP_SCRIPT, "ID PERCENT [MSG]",
     "the thumb pressed, moved there (held until a report MSG came), released", DragSlider},
    {"await-progress", 2, 2, STEP_SCRIPT, "ID N", "waits until the progress bar reaches N", AwaitProgress},
    {"progress", 1, 1, STEP_SCRIPT, "ID", "the progress bar's position",
     [](const Step &s) { printf("progress %d %d\n", Num(s, 1), Progress(NeedControl(s.line, Num(s, 1)))); }},
    {"file-dialog", 1, 1, STEP_SCRIPT, "PATH|-", "answers the open or save dialog with PATH (- cancels)",
     AnswerFileDialog},
};

}  // namespace

constinit const StepTable kPlaybackSteps = StepsOf(kRows);

}  // namespace windrive
