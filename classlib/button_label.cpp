// Disabled push-button labels drawn whole (classlib.h): a window subclass
// on each push button of a dialog that, after the button's own drawing,
// draws a disabled label again, anti-aliased and embossed. User-interface
// thread only; a button that is enabled, owner-drawn, of a picture or of
// several lines is left to its own drawing.
#include "classlib/classlib.h"

namespace {

constexpr UINT_PTR kSubclassId = 0x4C42;  // "BL"
constexpr int kFrameEdge = 2;             // the raised frame's edges inside the button
constexpr UINT kLabelFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// A push button drawn by Wine whose label is one line of text.
bool PlainPush(HWND h) {
  const LONG style = GetWindowLongW(h, GWL_STYLE);
  const LONG type = style & BS_TYPEMASK;
  return (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) &&
         !(style & (BS_BITMAP | BS_ICON | BS_MULTILINE | BS_FLAT));
}

// The label over the face inside the frame, as a disabled label looks: the
// text in the light colour one pixel down and right, then in the shadow colour.
void DrawDisabledLabel(HWND h) {
  const WideText text = Text_Widen(Text_OfWindow(h));
  if (text.empty()) return;
  RECT r;
  GetClientRect(h, &r);
  if ((GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) InflateRect(&r, -1, -1);  // the default ring
  HDC dc = GetDC(h);
  if (!dc) return;
  RECT face = r;
  InflateRect(&face, -kFrameEdge, -kFrameEdge);
  FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
  const HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  IntersectClipRect(dc, face.left, face.top, face.right, face.bottom);
  RECT lit = r;
  OffsetRect(&lit, 1, 1);
  SetTextColor(dc, GetSysColor(COLOR_3DHILIGHT));
  DrawTextW(dc, Text_Ptr(text), (int)text.size(), &lit, kLabelFormat);
  SetTextColor(dc, GetSysColor(COLOR_3DSHADOW));
  DrawTextW(dc, Text_Ptr(text), (int)text.size(), &r, kLabelFormat);
  SetBkMode(dc, oldMode);
  if (oldFont) SelectObject(dc, oldFont);
  ReleaseDC(h, dc);
}

LRESULT CALLBACK LabelProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
  switch (message) {
    // What the button draws itself after (at once or by a paint).
    case WM_PAINT:
    case WM_ENABLE:
    case WM_SETTEXT:
    case WM_SETFONT:
    case WM_UPDATEUISTATE:
    case BM_SETSTATE:
    case BM_SETSTYLE: {
      const LRESULT r = DefSubclassProc(h, message, wParam, lParam);
      if (!IsWindowEnabled(h) && IsWindowVisible(h) && PlainPush(h)) {
        UpdateWindow(h);  // a paint the message asked for comes first
        DrawDisabledLabel(h);
      }
      return r;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(h, LabelProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(h, message, wParam, lParam);
}

BOOL CALLBACK AdoptChild(HWND h, LPARAM dialog) {
  WCHAR name[16] = {};
  if (GetParent(h) != reinterpret_cast<HWND>(dialog) || !GetClassNameW(h, name, (int)std::size(name))) return TRUE;
  if (lstrcmpiW(name, L"Button") == 0 && PlainPush(h)) SetWindowSubclass(h, LabelProc, kSubclassId, 0);
  return TRUE;
}

}  // namespace

void ButtonLabel_AdoptChildren(HWND dialog) { EnumChildWindows(dialog, AdoptChild, reinterpret_cast<LPARAM>(dialog)); }
