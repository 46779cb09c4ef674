// The driver's layout steps: whether every text a window shows fits the
// control that shows it (statics, buttons, check boxes, group boxes, list
// boxes of combo boxes, list view columns and cells, tree items), measured
// with the control's own font as the control draws it; which controls lie
// over another; which face a font name gives. Entered by the script thread; the controls are only
// read (texts, fonts, rectangles), never changed.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/windrive/windrive.h"

namespace windrive {
namespace {

// Room a control's frame and padding take from its text, in pixels, as
// the common controls draw them.
constexpr int kButtonPadding = 8;      // push button: edges and the text's margin
constexpr int kCheckBoxRoom = 17;      // check box or radio button: the box and its gap
constexpr int kGroupBoxRoom = 14;      // group box: the title's indent on both sides
constexpr int kComboArrowPadding = 6;  // combo box: the edit's margins beside the arrow
constexpr int kListPadding = 12;       // list view: a cell's or a title's margins

struct Overflow {
  HWND control;
  std::string text;
  int need, have;
};

HFONT FontOf(HWND h) {
  DWORD_PTR font = 0;
  SendMessageTimeoutW(h, WM_GETFONT, 0, 0, SMTO_NORMAL, kWaitMs, &font);
  return reinterpret_cast<HFONT>(font);
}

// The rectangle text takes in h's font: one line, or wrapped within width.
RECT Measure(HWND h, const std::string &text, UINT flags, int width) {
  RECT r = {0, 0, width, 0};
  HDC dc = GetDC(h);
  HFONT font = FontOf(h);
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  const std::u16string w = Widen(text);
  DrawTextW(dc, reinterpret_cast<const WCHAR *>(w.c_str()), (int)w.size(), &r, flags | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return r;
}

int TextWidth(HWND h, const std::string &text) { return Measure(h, text, DT_SINGLELINE, 0).right; }

RECT ClientOf(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  return r;
}

// A text in a box of width x height: on one line, or wrapped at blanks.
void Check(HWND h, const std::string &text, bool wrap, int width, int height, UINT extra,
           std::vector<Overflow> *out) {
  if (text.empty()) return;
  const RECT need = wrap ? Measure(h, text, DT_WORDBREAK | DT_EXPANDTABS | extra, width)
                         : Measure(h, text, DT_SINGLELINE | extra, 0);
  if (need.right > width) out->push_back({h, text, (int)need.right, width});
  else if (need.bottom > height) out->push_back({h, text + " (height)", (int)need.bottom, height});
}

void CheckStatic(HWND h, std::vector<Overflow> *out) {
  const LONG style = GetWindowLongW(h, GWL_STYLE);
  const LONG type = style & SS_TYPEMASK;
  const UINT prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
  const RECT c = ClientOf(h);
  if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) {
    Check(h, TextOf(h), true, c.right, c.bottom, prefix, out);
  } else if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) {
    Check(h, TextOf(h), false, c.right, c.bottom, prefix, out);
  }
}

void CheckButton(HWND h, std::vector<Overflow> *out) {
  const LONG style = GetWindowLongW(h, GWL_STYLE);
  if (style & (BS_BITMAP | BS_ICON)) return;
  const LONG type = style & BS_TYPEMASK;
  const bool wrap = (style & BS_MULTILINE) != 0;
  const RECT c = ClientOf(h);
  switch (type) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
      Check(h, TextOf(h), wrap, c.right - kButtonPadding, c.bottom - 2, 0, out);
      break;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON:
      if (style & BS_PUSHLIKE) Check(h, TextOf(h), wrap, c.right - kButtonPadding, c.bottom - 2, 0, out);
      else Check(h, TextOf(h), wrap, c.right - kCheckBoxRoom, c.bottom, 0, out);
      break;
    case BS_GROUPBOX:
      Check(h, TextOf(h), false, c.right - kGroupBoxRoom, c.bottom, 0, out);
      break;
    default:
      break;  // owner-drawn and user buttons draw what they draw
  }
}

std::string ComboItem(HWND h, int i) {
  const LRESULT n = SendMessageW(h, CB_GETLBTEXTLEN, i, 0);
  if (n <= 0) return {};
  std::vector<WCHAR> buf((size_t)n + 1, 0);
  SendMessageW(h, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf.data()));
  return Utf8(buf.data());
}

// Every item of the list: in the closed box beside the arrow, and in the
// dropped list (its own width, less a scroll bar when the items scroll).
void CheckCombo(HWND h, std::vector<Overflow> *out) {
  const RECT c = ClientOf(h);
  const int box = c.right - GetSystemMetrics(SM_CXVSCROLL) - kComboArrowPadding;
  const int count = (int)SendMessageW(h, CB_GETCOUNT, 0, 0);
  const int dropped = (int)SendMessageW(h, CB_GETDROPPEDWIDTH, 0, 0);
  COMBOBOXINFO info = {};
  info.cbSize = sizeof info;
  const bool scrolls = GetComboBoxInfo(h, &info) && info.hwndList &&
                       (GetWindowLongW(info.hwndList, GWL_STYLE) & WS_VSCROLL) && count > 30;
  const int list = (dropped > c.right ? dropped : c.right) - kComboArrowPadding -
                   (scrolls ? GetSystemMetrics(SM_CXVSCROLL) : 0);
  const int have = box < list ? box : list;
  for (int i = 0; i < count; i++) {
    const std::string text = ComboItem(h, i);
    const int need = TextWidth(h, text);
    if (need > have) out->push_back({h, text, need, have});
  }
}

void CheckListView(HWND h, std::vector<Overflow> *out) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(h, LVM_GETHEADER, 0, 0));
  const int columns = header ? (int)SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) : 0;
  const int rows = (int)SendMessageW(h, LVM_GETITEMCOUNT, 0, 0);
  // Columns wider together than the list: the last ones lie past its edge.
  int total = 0;
  for (int col = 0; col < columns; col++) total += (int)SendMessageW(h, LVM_GETCOLUMNWIDTH, col, 0);
  const RECT c = ClientOf(h);
  if (total > c.right) out->push_back({h, "columns together", total, (int)c.right});
  for (int col = 0; col < columns; col++) {
    const int width = (int)SendMessageW(h, LVM_GETCOLUMNWIDTH, col, 0);
    auto check = [&](const std::string &what, const std::string &text) {
      const int need = text.empty() ? 0 : TextWidth(h, text) + kListPadding;
      if (need > width) out->push_back({h, what + " " + text, need, width});
    };
    std::string title;
    if (ColumnTitle(h, col, &title)) check("column " + std::to_string(col), title);
    for (int row = 0; row < rows; row++) check("row " + std::to_string(row), CellText(h, row, col));
  }
}

// Items that reach past the tree's client area, and a horizontal scroll bar.
void CheckTree(HWND h, std::vector<Overflow> *out) {
  const RECT c = ClientOf(h);
  if (GetWindowLongW(h, GWL_STYLE) & WS_HSCROLL) out->push_back({h, "horizontal scroll bar", 1, 0});
  std::vector<HTREEITEM> stack;
  for (HTREEITEM it = TreeView_GetRoot(h); it; it = TreeView_GetNextSibling(h, it)) stack.push_back(it);
  while (!stack.empty()) {
    HTREEITEM it = stack.back();
    stack.pop_back();
    for (HTREEITEM k = TreeView_GetChild(h, it); k; k = TreeView_GetNextSibling(h, k)) stack.push_back(k);
    RECT r;
    static_assert(sizeof r >= sizeof it);
    std::memcpy(&r, &it, sizeof it);  // the item goes in the rectangle's place
    if (!SendMessageW(h, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r))) continue;  // in a closed group
    if (r.right > c.right) out->push_back({h, TreeItemText(h, it), (int)r.right, (int)c.right});
  }
}

std::vector<Overflow> Overflows(HWND top) {
  std::vector<Overflow> out;
  std::vector<HWND> all = Descendants(top);
  all.insert(all.begin(), top);
  for (HWND h : all) {
    if (!IsWindowVisible(h)) continue;
    const std::string cls = ClassOf(h);
    if (cls == "Static") CheckStatic(h, &out);
    else if (cls == "Button") CheckButton(h, &out);
    else if (cls == "ComboBox") CheckCombo(h, &out);
    else if (cls == "SysListView32") CheckListView(h, &out);
    else if (cls == "SysTreeView32") CheckTree(h, &out);
  }
  return out;
}

// What a window covers on the screen: its rectangle, or its window region
// (a shaped button) there.
HRGN ShapeOf(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  if (GetWindowRgn(h, shape) == ERROR) {
    SetRectRgn(shape, r.left, r.top, r.right, r.bottom);
  } else {
    OffsetRgn(shape, r.left, r.top);
  }
  return shape;
}

// How much of a and b lie over each other: the bounds of the common part, empty for none.
RECT Common(HWND a, HWND b) {
  HRGN ra = ShapeOf(a), rb = ShapeOf(b), both = CreateRectRgn(0, 0, 0, 0);
  RECT box = {0, 0, 0, 0};
  if (CombineRgn(both, ra, rb, RGN_AND) != NULLREGION) GetRgnBox(both, &box);
  DeleteObject(ra);
  DeleteObject(rb);
  DeleteObject(both);
  return box;
}

void PrintOverlap(const char *head, HWND other, const RECT &both) {
  printf("%s %d %s %dx%d\n", head, GetDlgCtrlID(other), ClassOf(other).c_str(), (int)(both.right - both.left),
         (int)(both.bottom - both.top));
}

// Visible siblings of w that lie (partly) over it.
void PrintOverlaps(HWND w, int id) {
  int n = 0;
  const std::string head = "overlap " + std::to_string(id);
  for (HWND s = GetWindow(GetParent(w), GW_CHILD); s; s = GetWindow(s, GW_HWNDNEXT)) {
    if (s == w || !IsWindowVisible(s)) continue;
    const RECT both = Common(w, s);
    if (IsRectEmpty(&both)) continue;
    PrintOverlap(head.c_str(), s, both);
    n++;
  }
  printf("overlaps %d %d\n", id, n);
  fflush(stdout);
}

// Every pair of visible children of parent that lie (partly) one over the other.
void PrintOverlapsWithin(HWND parent) {
  std::vector<HWND> shown;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (IsWindowVisible(c)) shown.push_back(c);
  int n = 0;
  for (size_t i = 0; i < shown.size(); i++)
    for (size_t k = i + 1; k < shown.size(); k++) {
      const RECT both = Common(shown[i], shown[k]);
      if (IsRectEmpty(&both)) continue;
      PrintOverlap(("overlap " + std::to_string(GetDlgCtrlID(shown[i]))).c_str(), shown[k], both);
      n++;
    }
  printf("overlaps within %d\n", n);
  fflush(stdout);
}

void Fits(const Step &s) {
  HWND top = g_window;
  if (s.words.size() > 1) top = GetParent(NeedControl(s.line, Num(s, 1)));
  Sync(top);
  const std::vector<Overflow> found = Overflows(top);
  for (const Overflow &o : found)
    printf("overflow %d %s \"%s\" needs %d has %d\n", GetDlgCtrlID(o.control), ClassOf(o.control).c_str(),
           o.text.c_str(), o.need, o.have);
  printf("fits %s %zu\n", TextOf(top).c_str(), found.size());
}

void FontFace(const Step &s) {
  LOGFONTW lf = {};
  lf.lfHeight = -16;
  lf.lfCharSet = DEFAULT_CHARSET;
  const std::u16string name = Widen(Arg(s, 1));
  lstrcpynW(lf.lfFaceName, reinterpret_cast<const WCHAR *>(name.c_str()), LF_FACESIZE);
  HFONT font = CreateFontIndirectW(&lf);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  WCHAR face[LF_FACESIZE] = {0};
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  printf("font %s %s\n", Arg(s, 1).c_str(), Utf8(face).c_str());
}

constexpr StepRow kRows[] = {
    {"fits", 0, 1, STEP_SCRIPT, "[WINDOW-ID]",
     "texts of the current window (or of the window holding a control) that do not fit", Fits},
    {"font", 1, 1, STEP_SCRIPT, "NAME", "the face the system gives for a font of that name", FontFace},
    {"overlaps", 1, 1, STEP_SCRIPT, "ID", "visible controls over control ID",
     [](const Step &s) { PrintOverlaps(NeedControl(s.line, Num(s, 1)), Num(s, 1)); }},
    {"overlaps-parent", 1, 1, STEP_SCRIPT, "ID", "visible windows over the window holding control ID",
     [](const Step &s) { PrintOverlaps(GetParent(NeedControl(s.line, Num(s, 1))), Num(s, 1)); }},
    {"overlaps-within", 1, 1, STEP_SCRIPT, "ID", "pairs of visible controls beside control ID that overlap",
     [](const Step &s) { PrintOverlapsWithin(GetParent(NeedControl(s.line, Num(s, 1)))); }},
};

}  // namespace

constinit const StepTable kLayoutSteps = StepsOf(kRows);

}  // namespace windrive
