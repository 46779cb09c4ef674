// The driver's layout steps: whether every text a window shows fits the
// control that shows it (statics, buttons, check boxes, group boxes, list
// boxes of combo boxes, list view columns and cells, tree items), measured
// with the control's own font as the control draws it, and whether a
// button's label shows whole on the screen (a disabled label is drawn
// through a monochrome picture of the measured width, whose glyphs may run
// wider than the measure and lose their last letters); which controls lie
// over another; which face a font name gives. Entered by the script thread; the controls are only
// read (texts, fonts, rectangles), never changed.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
// A label's ink: pixels at least this far (sum over red, green, blue) from
// the face behind them show a label at all; a label shows whole when its
// ink is as wide as the text drawn uncut less this many pixels; a label of
// this many colours at most (face, shadow, light) is a monochrome picture.
constexpr int kInkDistance = 96;
constexpr int kInkSlack = 1;
constexpr size_t kMonoTones = 3;
constexpr int kButtonFrame = 3;   // a push button's edges, left and right
constexpr int kCheckBoxGap = 3;   // the gap between a check box's box and its text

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

// Where a one-line label's ink lies in a picture: the columns between x0
// and x1 (from the right edge) whose pixels, in the rows of a line of text
// centred in the picture, differ from the face (the colour most of those
// pixels have) by a third of the most any differs; and whether the label is
// drawn in two tones (a monochrome picture of it), not anti-aliased.
struct Ink {
  int width = 0;
  bool mono = false;
};
Ink InkOf(const Picture &p, int x0, int x1, int line_height) {
  const int top = std::max(0, (p.height - line_height) / 2), bottom = std::min(p.height, top + line_height);
  const int end = p.width - x1;
  std::map<uint32_t, int> colours;
  for (int y = top; y < bottom; y++)
    for (int x = x0; x < end; x++) {
      uint32_t c;
      std::memcpy(&c, p.At(x, y), sizeof c);
      colours[c & 0xFFFFFF]++;
    }
  Ink ink;
  if (colours.empty()) return ink;
  uint32_t face = 0;
  int most = 0;
  for (const auto &[c, n] : colours)
    if (n > most) face = c, most = n;
  auto distance = [&](uint32_t c) {
    return std::abs((int)(c & 0xFF) - (int)(face & 0xFF)) + std::abs((int)(c >> 8 & 0xFF) - (int)(face >> 8 & 0xFF)) +
           std::abs((int)(c >> 16 & 0xFF) - (int)(face >> 16 & 0xFF));
  };
  int farthest = 0;
  for (const auto &[c, n] : colours) farthest = std::max(farthest, distance(c));
  if (farthest < kInkDistance) return ink;
  int first = -1, last = -1;
  for (int x = x0; x < end; x++)
    for (int y = top; y < bottom; y++) {
      uint32_t c;
      std::memcpy(&c, p.At(x, y), sizeof c);
      if (distance(c & 0xFFFFFF) * 3 < farthest) continue;
      if (first < 0) first = x;
      last = x;
      break;
    }
  ink.width = first < 0 ? 0 : last - first + 1;
  ink.mono = colours.size() <= kMonoTones;
  return ink;
}

// The ink width of text drawn in h's font on one line, in a monochrome or
// an anti-aliased picture, nothing cut.
int DrawnWidth(HWND h, const std::string &text, bool mono, int width, int height) {
  HDC screen = GetDC(h);
  HFONT font = FontOf(h);
  const std::u16string w = Widen(text);
  auto draw = [&](HDC dc) {
    HGDIOBJ oldFont = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    RECT r = {0, 0, width, height};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, reinterpret_cast<const WCHAR *>(w.c_str()), (int)w.size(), &r, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP);
    SelectObject(dc, oldFont);
  };
  const Picture p = Painted(screen, width, height, [&](HDC mem) {
    if (!mono) return draw(mem);
    // Drawn in a picture of one bit a pixel, as a disabled label is, then copied.
    HDC one = CreateCompatibleDC(mem);
    HBITMAP bits = CreateBitmap(width, height, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(one, bits);
    draw(one);
    BitBlt(mem, 0, 0, width, height, one, 0, 0, SRCCOPY);
    SelectObject(one, old);
    DeleteObject(bits);
    DeleteDC(one);
  });
  ReleaseDC(h, screen);
  return InkOf(p, 0, 0, height).width;
}

// A one-line label that fits its box shows whole on the screen: its ink
// between x0 and x1 (from the right edge) is as wide as the text drawn in
// the same manner (a monochrome picture, as a disabled label is drawn, or
// anti-aliased) with nothing cut. A page just shown may not have painted
// its controls yet on a busy machine: the screen is read again, after the
// control's owner was asked to paint what it owes, until the label shows
// whole or the wait ends; a cut label stays cut and is told.
void CheckDrawn(HWND h, const std::string &text, int x0, int x1, std::vector<Overflow> *out) {
  if (text.empty()) return;
  const RECT need = Measure(h, text, DT_SINGLELINE, 0);
  Ink drawn;
  int whole = 0;
  (void)Poll([&] {
    RedrawWindow(h, nullptr, nullptr, RDW_UPDATENOW);
    Sync(h);
    drawn = InkOf(Copy(h, false), x0, x1, need.bottom);
    whole = DrawnWidth(h, text, drawn.mono, 2 * need.right + kInkSlack, need.bottom);
    return drawn.width >= whole - kInkSlack;
  });
  if (drawn.width < whole - kInkSlack) out->push_back({h, text + " (drawn)", whole, drawn.width});
}

void CheckButton(HWND h, std::vector<Overflow> *out) {
  const LONG style = GetWindowLongW(h, GWL_STYLE);
  if (style & (BS_BITMAP | BS_ICON)) return;
  const LONG type = style & BS_TYPEMASK;
  const bool wrap = (style & BS_MULTILINE) != 0;
  const RECT c = ClientOf(h);
  const size_t before = out->size();
  const std::string text = TextOf(h);
  switch (type) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
      Check(h, text, wrap, c.right - kButtonPadding, c.bottom - 2, 0, out);
      if (!wrap && out->size() == before) CheckDrawn(h, text, kButtonFrame, kButtonFrame, out);
      break;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON:
      if (style & BS_PUSHLIKE) Check(h, text, wrap, c.right - kButtonPadding, c.bottom - 2, 0, out);
      else Check(h, text, wrap, c.right - kCheckBoxRoom, c.bottom, 0, out);
      if (!wrap && out->size() == before) {
        if (style & BS_PUSHLIKE) CheckDrawn(h, text, kButtonFrame, kButtonFrame, out);
        else CheckDrawn(h, text, kCheckBoxRoom - kCheckBoxGap, 0, out);
      }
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
     "texts of the current window (or of the window holding a control) that do not fit, and button labels "
     "that do not show whole",
     Fits},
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
