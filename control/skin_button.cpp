// Skin buttons and video panes (skin_button.h). User-interface thread only.
#include "control/skin_button.h"

#include <windowsx.h>

#include <algorithm>
#include <vector>

#include "control/picture_pump.h"
#include "control/tamo_logic.h"
#include "control/tamo_messages.h"

namespace {

// Id 0 means no picture and gives null, which the drawing code handles. The caller owns the
// returned bitmap.
HBITMAP LoadSkin(UINT id) {
  return id ? LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)) : nullptr;
}

// A null bitmap gives 0 by 0, because the structure is zeroed beforehand.
SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP bm = {};
  GetObjectW(bitmap, sizeof bm, &bm);
  return SIZE{bm.bmWidth, bm.bmHeight};
}

// The coordinates are read as signed: under mouse capture the pointer can be left of or above the
// window, and 0xFFFB must mean -5, not 65531. The right and bottom edges count as outside.
bool PointOver(HWND window, LPARAM lParam) {
  RECT r;
  GetClientRect(window, &r);
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  return PtInRect(&r, pt) != 0;
}

// Uses the live cursor position, for drawing, where no mouse message supplies coordinates.
bool CursorOver(HWND window) {
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(window, &pt);
  RECT r;
  GetClientRect(window, &r);
  return PtInRect(&r, pt) != 0;
}

}  // namespace

// ---- CxSkinButton --------------------------------------------------------------

const MsgMapEntry CxSkinButton::messageEntries[] = {
    Msg_Message<&CxSkinButton::OnEraseBkgnd>(WM_ERASEBKGND),
    Msg_Message<&CxSkinButton::OnLButtonDown>(WM_LBUTTONDOWN),
    Msg_Message<&CxSkinButton::OnLButtonUp>(WM_LBUTTONUP),
    Msg_Message<&CxSkinButton::OnMouseMove>(WM_MOUSEMOVE),
    Msg_Message<&CxSkinButton::OnLButtonDblClk>(WM_LBUTTONDBLCLK),
    Msg_Message<&CxSkinButton::OnKillFocus>(WM_KILLFOCUS),
    Msg_Message<&CxSkinButton::OnKeyDown>(WM_KEYDOWN),
    Msg_Message<&CxSkinButton::OnMouseLeave>(WM_MOUSELEAVE),
    Msg_Message<&CxSkinButton::OnUncheck>(UM_SKIN_UNCHECK),
    Msg_Message<&CxSkinButton::OnSetCheck>(BM_SETCHECK),
    Msg_Message<&CxSkinButton::OnGetCheck>(BM_GETCHECK),
};
IMPLEMENT_MESSAGE_MAP(CxSkinButton, CWnd)

CxSkinButton::CxSkinButton() : m_textColour(GetSysColor(COLOR_BTNTEXT)) {}

CxSkinButton::~CxSkinButton() {
  DeleteBitmaps();
  // A region handed to its window belongs to the window from then on.
  if (m_region && !m_hWnd) DeleteObject(m_region);
}

// Clearing each handle after deletion lets a skin be set again and lets the destructor run later
// without deleting a bitmap twice.
void CxSkinButton::DeleteBitmaps() {
  for (HBITMAP *b : {&m_normal, &m_down, &m_disabled, &m_mask, &m_over, &m_focus}) {
    if (*b) DeleteObject(*b);
    *b = nullptr;
  }
}

// PreSubclassWindow needs m_hWnd, and it must run before the subclassing: its BM_GETCHECK has to
// reach the button's own procedure, not OnGetCheck, which would answer from the still unset
// m_checked.
void CxSkinButton::SubclassDlgItem(int id, CWnd *parent) {
  m_hWnd = parent->GetDlgItem(id);
  PreSubclassWindow();
  SubclassOwnWindow(m_hWnd);
}

void CxSkinButton::PreSubclassWindow() {
  const LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
  // Tests the type bits of the style: an automatic check box is 3, so 3 & 3 is 3. An automatic
  // radio button is 9; 9 & 3 is 1, so it falls to the second test. A plain push button is 0 and
  // matches neither.
  if ((style & 3) == 3) {
    m_kind = KIND_CHECK;
  } else if ((style & 9) == 9) {
    m_kind = KIND_RADIO;
  } else {
    m_kind = KIND_PUSH;
  }
  m_checked = m_kind != KIND_PUSH && SendMessageW(m_hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
  // Owner draw replaces the type bits, so the kind and check state had to be read first. From here
  // on m_kind and m_checked are the record of both.
  SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~BS_TYPEMASK) | BS_OWNERDRAW);
}

void CxSkinButton::SetSkin(UINT normal, UINT down, UINT over, UINT disabled, int margin) {
  DeleteBitmaps();
  m_normal = LoadSkin(normal);
  m_down = LoadSkin(down);
  m_over = LoadSkin(over);
  // Without a disabled picture the normal one is loaded a second time rather than shared, since
  // DeleteBitmaps frees each handle separately.
  m_disabled = LoadSkin(disabled ? disabled : normal);
  m_drawMode = DRAW_COPY;
  m_border = false;
  // The margin insets the text and the focus rectangle; at 0 no focus rectangle is drawn.
  m_margin = margin < 0 ? 0 : margin;
}

void CxSkinButton::SetToolTipText(const char *text) {
  const WideText w = Text_Widen(text);
  TTTOOLINFOW info = {};
  info.cbSize = sizeof info;
  info.uFlags = TTF_IDISHWND;
  info.hwnd = GetParent(m_hWnd);
  info.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
  info.lpszText = const_cast<WCHAR *>(Text_Ptr(w));
  // The tip window is made once; later calls only replace the text of the tool, found again by the
  // same parent and button handle.
  if (m_tooltip) {
    SendMessageW(m_tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    return;
  }
  m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, AfxGetResourceHandle(),
                              nullptr);
  if (!m_tooltip) return;
  SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  SendMessageW(m_tooltip, TTM_ACTIVATE, 1, 0);
}

// The tool is registered without TTF_SUBCLASS, so the tip sees no mouse input by itself. The mouse
// handlers pass their messages on through here, and without that the tip would not appear.
void CxSkinButton::RelayToTip(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_tooltip) return;
  MSG msg = {m_hWnd, message, wParam, lParam, (DWORD)GetMessageTime(), {}};
  GetCursorPos(&msg.pt);
  SendMessageW(m_tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

// Windows sends WM_DRAWITEM to the parent, not the button; this takes that message's lParam and
// finds the button object. False means the item is not one of these buttons and is left to the
// caller.
bool CxSkinButton::ReflectDrawItem(LPARAM lParam) {
  const DRAWITEMSTRUCT *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
  if (!item || item->CtlType != ODT_BUTTON) return false;
  CxSkinButton *b = dynamic_cast<CxSkinButton *>(CWnd::FromHandlePermanent(item->hwndItem));
  if (!b) return false;
  b->DrawItem(item);
  return true;
}

void CxSkinButton::DrawBitmap(HDC dc, HBITMAP bitmap, const RECT &r, int mode) {
  if (!bitmap) return;
  const SIZE size = BitmapSize(bitmap);
  const int rw = r.right - r.left, rh = r.bottom - r.top;
  HDC src = CreateCompatibleDC(dc);
  HGDIOBJ oldSrc = SelectObject(src, bitmap);
  // Tiling ignores the mask and cuts the last row and column to fit: a 10 pixel tile across 25
  // pixels is drawn 10, 10 and 5 wide.
  if (mode == DRAW_TILE) {
    for (int y = r.top; y < r.bottom; y += size.cy)
      for (int x = r.left; x < r.right; x += size.cx)
        BitBlt(dc, x, y, std::min<int>(size.cx, r.right - x), std::min<int>(size.cy, r.bottom - y), src, 0, 0, SRCCOPY);
  } else if (!m_mask) {
    if (mode == DRAW_STRETCH) {
      StretchBlt(dc, r.left, r.top, rw, rh, src, 0, 0, size.cx, size.cy, SRCCOPY);
    } else {
      BitBlt(dc, r.left, r.top, size.cx, size.cy, src, 0, 0, SRCCOPY);
    }
  } else {
    // Transparent where the mask is white: background XOR skin, AND mask, XOR skin.
    const SIZE ms = BitmapSize(m_mask);
    // The steps are combined off screen, so the half-finished XOR pictures never show in the
    // window.
    HDC work = CreateCompatibleDC(dc);
    HBITMAP canvas = CreateCompatibleBitmap(dc, rw, rh);
    HGDIOBJ oldWork = SelectObject(work, canvas);
    BitBlt(work, 0, 0, rw, rh, dc, r.left, r.top, SRCCOPY);
    HDC maskDc = CreateCompatibleDC(dc);
    HGDIOBJ oldMask = SelectObject(maskDc, m_mask);
    const bool stretch = mode == DRAW_STRETCH;
    auto put = [&](HDC from, SIZE fs, DWORD rop) {
      if (stretch) {
        StretchBlt(work, 0, 0, rw, rh, from, 0, 0, fs.cx, fs.cy, rop);
      } else {
        BitBlt(work, 0, 0, fs.cx, fs.cy, from, 0, 0, rop);
      }
    };
    // Worked on one byte with background 0x0F and skin 0x33: the first XOR gives 0x3C. Under white
    // mask the AND keeps 0x3C and the second XOR restores 0x0F; under black it becomes 0 and the
    // XOR leaves 0x33, the skin.
    put(src, size, SRCINVERT);
    put(maskDc, ms, SRCAND);
    put(src, size, SRCINVERT);
    BitBlt(dc, r.left, r.top, rw, rh, work, 0, 0, SRCCOPY);
    // GDI cannot delete a bitmap that is still selected, so the old objects go back in before
    // anything is deleted.
    SelectObject(maskDc, oldMask);
    DeleteDC(maskDc);
    SelectObject(work, oldWork);
    DeleteObject(canvas);
    DeleteDC(work);
  }
  SelectObject(src, oldSrc);
  DeleteDC(src);
}

void CxSkinButton::DrawItem(const DRAWITEMSTRUCT *item) {
  const bool pushed = (SendMessageW(m_hWnd, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
  // During a mouse press the pushed state must follow the cursor. When the two disagree the state
  // is corrected and this drawing abandoned, because BM_SETSTATE makes the button draw again with
  // the right state.
  if (m_pressed && GetCapture() == m_hWnd) {
    const bool over = CursorOver(m_hWnd);
    if (over && !pushed) {
      SendMessageW(m_hWnd, BM_SETSTATE, 1, 0);
      return;
    }
    if (!over && pushed) {
      SendMessageW(m_hWnd, BM_SETSTATE, 0, 0);
      return;
    }
  }
  HDC dc = item->hDC;
  RECT r = item->rcItem;
  const WideText text = Text_Widen(GetWindowText());
  RECT tr = r;
  tr.left += m_margin + 2;
  tr.right -= m_margin + 2;
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  // A picture copied at its own size may be smaller than the button (its
  // size in dialog units follows the font): the rest shows the parent's
  // background, never what lay there before.
  if (m_drawMode == DRAW_COPY && !m_mask) {
    HBRUSH back = reinterpret_cast<HBRUSH>(
        SendMessageW(GetParent(m_hWnd), WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(m_hWnd)));
    FillRect(dc, &r, back ? back : GetSysColorBrush(COLOR_BTNFACE));
  }
  // A missing picture falls back to a plain button face, so the area is filled either way.
  auto faceOr = [&](HBITMAP bitmap) {
    if (bitmap) {
      DrawBitmap(dc, bitmap, r, m_drawMode);
    } else {
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    }
  };
  if (item->itemState & ODS_DISABLED) {
    faceOr(m_disabled);
    if (m_border) DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    RECT shifted = tr;
    // Disabled text is embossed: a highlight copy first, then grey one pixel up and left.
    // Unchecked, the offsets are 0 and -1; checked, they are 1 and 0, keeping the pressed-in
    // shift.
    if (m_checked) OffsetRect(&shifted, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_3DHILIGHT));
    DrawTextW(dc, Text_Ptr(text), (int)text.size(), &shifted, format);
    OffsetRect(&shifted, -1, -1);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, Text_Ptr(text), (int)text.size(), &shifted, format);
  } else {
    // A checked button looks the same as one being pressed, with its text moved one pixel right
    // and down.
    if ((item->itemState & ODS_SELECTED) || m_checked) {
      faceOr(m_down);
      OffsetRect(&tr, 1, 1);
      if (m_border) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
    } else {
      // Hover wins over focus, and each applies only when its picture exists; otherwise the normal
      // face is used.
      if (m_hovering && m_over) {
        DrawBitmap(dc, m_over, r, m_drawMode);
      } else if ((item->itemState & ODS_FOCUS) && m_focus) {
        DrawBitmap(dc, m_focus, r, m_drawMode);
      } else {
        faceOr(m_normal);
      }
      if (m_border) DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    }
    if ((item->itemState & ODS_FOCUS) && m_margin > 0) {
      RECT fr = r;
      // With a margin of 4, a 60 by 20 button gets a 52 by 12 focus rectangle.
      InflateRect(&fr, -m_margin, -m_margin);
      DrawFocusRect(dc, &fr);
    }
    SetTextColor(dc, m_textColour);
    DrawTextW(dc, Text_Ptr(text), (int)text.size(), &tr, format);
  }
  SetBkMode(dc, oldMode);
}

// Claims the erase is done. DrawItem covers the background itself, and erasing first would
// flicker.
LRESULT CxSkinButton::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

// Shared by both button classes. Leave tracking is cancelled for the press, and m_hovering is
// cleared only if that worked, so a later move without capture can start tracking again.
LRESULT CxSkinButton::DefaultButtonDown(WPARAM wParam, LPARAM lParam) {
  RelayToTip(WM_LBUTTONDOWN, wParam, lParam);
  if (m_hovering) {
    TRACKMOUSEEVENT t = {sizeof t, TME_LEAVE | TME_CANCEL, m_hWnd, 0};
    if (TrackMouseEvent(&t)) m_hovering = false;
  }
  return 0;
}

LRESULT CxSkinButton::OnLButtonDown(WPARAM wParam, LPARAM lParam) {
  DefaultButtonDown(wParam, lParam);
  const LRESULT r = Default(WM_LBUTTONDOWN, wParam, lParam);
  // Set after Default, so drawing that happens inside Default on a fresh press skips the cursor
  // correction in DrawItem.
  m_pressed = true;
  return r;
}

LRESULT CxSkinButton::DefaultButtonUp(WPARAM wParam, LPARAM lParam) {
  // Releasing outside the button changes nothing. Inside, a check box flips while a radio button
  // is only ever set. This runs before Default, so a parent told of the click there already reads
  // the new state through BM_GETCHECK.
  if ((m_kind == KIND_CHECK || m_kind == KIND_RADIO) && PointOver(m_hWnd, lParam)) {
    SendMessageW(m_hWnd, BM_SETCHECK, m_kind == KIND_CHECK ? !m_checked : 1, 0);
  }
  RelayToTip(WM_LBUTTONUP, wParam, lParam);
  m_pressed = false;
  return 0;
}

LRESULT CxSkinButton::OnLButtonUp(WPARAM wParam, LPARAM lParam) {
  DefaultButtonUp(wParam, lParam);
  return Default(WM_LBUTTONUP, wParam, lParam);
}

LRESULT CxSkinButton::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  RelayToTip(WM_MOUSEMOVE, wParam, lParam);
  // While pressed, moving off the button raises it and moving back lowers it; the state is sent
  // only when it differs, to avoid needless redraws. Hover tracking is left alone during this.
  if (m_pressed && GetCapture() == m_hWnd) {
    const bool over = PointOver(m_hWnd, lParam);
    const bool pushed = (SendMessageW(m_hWnd, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
    if (over != pushed) {
      SendMessageW(m_hWnd, BM_SETSTATE, over ? 1 : 0, 0);
      Invalidate(FALSE);
    }
  } else if (!m_hovering) {
    // A leave request is used up by one WM_MOUSELEAVE, so it is made again on the first move after
    // each leave. m_hovering is set only if the request succeeds, since otherwise nothing would
    // clear it.
    TRACKMOUSEEVENT t = {sizeof t, TME_LEAVE, m_hWnd, 0};
    if (TrackMouseEvent(&t)) {
      m_hovering = true;
      Invalidate(FALSE);
    }
  }
  return Default(WM_MOUSEMOVE, wParam, lParam);
}

// The press is sent as a message, not called directly, so a derived class's own handler runs: a
// CPtzSkinButton also tells its parent about the second press.
LRESULT CxSkinButton::OnLButtonDblClk(WPARAM wParam, LPARAM lParam) {
  // A double click counts as one more press.
  SendMessageW(m_hWnd, WM_LBUTTONDOWN, wParam, lParam);
  return 0;
}

LRESULT CxSkinButton::OnKillFocus(WPARAM wParam, LPARAM lParam) {
  // Losing focus in mid-press gives up the capture, so the button does not go on following the
  // mouse as if still held.
  if (GetCapture() == m_hWnd) {
    ReleaseCapture();
    m_pressed = false;
  }
  return Default(WM_KILLFOCUS, wParam, lParam);
}

LRESULT CxSkinButton::OnKeyDown(WPARAM wParam, LPARAM lParam) {
  // Space mirrors the mouse rules: a check box flips, a radio button is set and stays set. Push
  // buttons are left to Default.
  if (wParam == VK_SPACE && m_kind == KIND_CHECK) SendMessageW(m_hWnd, BM_SETCHECK, !m_checked, 0);
  if (wParam == VK_SPACE && m_kind == KIND_RADIO) SendMessageW(m_hWnd, BM_SETCHECK, 1, 0);
  return Default(WM_KEYDOWN, wParam, lParam);
}

LRESULT CxSkinButton::OnMouseLeave(WPARAM, LPARAM) {
  m_hovering = false;
  Invalidate(FALSE);
  return 0;
}

LRESULT CxSkinButton::OnSetCheck(WPARAM wParam, LPARAM) {
  // A push button can never become checked, whatever the message asks.
  m_checked = m_kind != KIND_PUSH && wParam != 0;
  if (m_kind == KIND_RADIO && m_checked) {
    HWND parent = GetParent(m_hWnd);
    // Walks the dialog group in a circle until it is back at this button: with A, B and C,
    // checking B visits C, then A, then stops. The others get UM_SKIN_UNCHECK, which only clears,
    // so no further walk starts from them.
    for (HWND h = GetNextDlgGroupItem(parent, m_hWnd, FALSE); h && h != m_hWnd;
         h = GetNextDlgGroupItem(parent, h, FALSE)) {
      PostMessageW(h, UM_SKIN_UNCHECK, 0, 0);
    }
  }
  Invalidate(FALSE);
  return 0;
}

LRESULT CxSkinButton::OnUncheck(WPARAM, LPARAM) {
  if (m_checked) {
    m_checked = false;
    Invalidate(FALSE);
  }
  return 0;
}

// Answers from m_checked, because OnSetCheck does not pass the state on to Default.
LRESULT CxSkinButton::OnGetCheck(WPARAM, LPARAM) { return m_checked ? BST_CHECKED : BST_UNCHECKED; }

// ---- CPtzSkinButton ------------------------------------------------------------

const MsgMapEntry CPtzSkinButton::messageEntries[] = {
    Msg_Message<&CPtzSkinButton::OnLButtonDown>(WM_LBUTTONDOWN),
    Msg_Message<&CPtzSkinButton::OnLButtonUp>(WM_LBUTTONUP),
};
IMPLEMENT_MESSAGE_MAP(CPtzSkinButton, CxSkinButton)

void CPtzSkinButton::SetSkin(UINT normal, UINT down, UINT over, UINT mask) {
  DeleteBitmaps();
  m_normal = LoadSkin(normal);
  m_down = LoadSkin(down);
  m_over = LoadSkin(over);
  // There is no separate disabled picture for this class, so the normal one is loaded again under
  // its own handle.
  m_disabled = LoadSkin(normal);
  m_drawMode = DRAW_COPY;
  m_border = false;
  m_margin = 0;
  // Without a mask the button stays rectangular and keeps its present size.
  if (!mask) return;
  m_mask = LoadSkin(mask);
  HRGN region = CreateRgnFromBitmap(m_mask);
  if (region) {
    // The window owns the region it is given (the old one is deleted by it).
    SetWindowRgn(m_hWnd, region, TRUE);
    m_region = region;
  }
  const SIZE size = BitmapSize(m_mask);
  // The window takes the mask's pixel size, so region, mask and copied pictures line up one to one
  // whatever size the dialog gave it. Position and stacking order are kept.
  SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns null for no mask, an empty one or a failed read, and the button then stays rectangular.
// A returned region belongs to the caller.
HRGN CPtzSkinButton::CreateRgnFromBitmap(HBITMAP mask) {
  if (!mask) return nullptr;
  const SIZE size = BitmapSize(mask);
  if (size.cx <= 0 || size.cy <= 0) return nullptr;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = size.cx;
  // Negative height asks for the top row first, so y matches window region coordinates.
  bi.bmiHeader.biHeight = -size.cy;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // At 32 bits a pixel the rows have no padding, so a pixel sits at y * width + x: in a mask 20
  // wide, (3, 2) is entry 43.
  std::vector<uint32_t> px((size_t)size.cx * size.cy);
  HDC dc = GetDC(nullptr);
  const int rows = GetDIBits(dc, mask, 0, (UINT)size.cy, px.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  if (rows != size.cy) return nullptr;
  const auto runs = Tamo_MaskRuns(size.cx, size.cy, [&](int x, int y) {
    // Only the colour bytes are compared, because the top byte of a 32-bit BI_RGB pixel is unused.
    return (px[(size_t)y * size.cx + x] & 0xFFFFFF) == 0xFFFFFF;
  });
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (const TamoRun &run : runs) {
    // Right and bottom edges are exclusive: a run with y 5, x0 2 and x1 8 adds pixels 2 to 7 of
    // row 5. The region starts empty and grows by one such strip per run.
    HRGN line = CreateRectRgn(run.x0, run.y, run.x1, run.y + 1);
    CombineRgn(region, region, line, RGN_OR);
    // CombineRgn copies the strip into region, so it can be freed each time round.
    DeleteObject(line);
  }
  return region;
}

LRESULT CPtzSkinButton::OnLButtonDown(WPARAM wParam, LPARAM lParam) {
  DefaultButtonDown(wParam, lParam);
  // The parent gets the control id with 1 for down; OnLButtonUp posts 0. It is posted, so the
  // parent's work does not run inside this handler.
  PostMessageW(GetParent(m_hWnd), UM_PTZ_BUTTON, (WPARAM)GetDlgCtrlID(), 1);
  const LRESULT r = Default(WM_LBUTTONDOWN, wParam, lParam);
  m_pressed = true;
  return r;
}

LRESULT CPtzSkinButton::OnLButtonUp(WPARAM wParam, LPARAM lParam) {
  DefaultButtonUp(wParam, lParam);
  // There is no check that the cursor is still over the button, so a release outside it, delivered
  // through mouse capture, reports 0 as well.
  PostMessageW(GetParent(m_hWnd), UM_PTZ_BUTTON, (WPARAM)GetDlgCtrlID(), 0);
  return Default(WM_LBUTTONUP, wParam, lParam);
}

// ---- CStaticEx -------------------------------------------------------------------

const MsgMapEntry CStaticEx::messageEntries[] = {
    Msg_Message<&CStaticEx::OnPaint>(WM_PAINT),
    Msg_Message<&CStaticEx::OnSize>(WM_SIZE),
    Msg_Message<&CStaticEx::OnEraseBkgnd>(WM_ERASEBKGND),
};
IMPLEMENT_MESSAGE_MAP(CStaticEx, CWnd)

void CStaticEx::SubclassDlgItem(int id, CWnd *parent) { SubclassOwnWindow(parent->GetDlgItem(id)); }

// Skipping the erase keeps the background from flashing between two pictures; OnPaint supplies the
// picture or the black.
LRESULT CStaticEx::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

// The pane's picture as it is now, drawn by the paint itself: a pane laid
// out or uncovered never waits for the pump or the next picture; black
// without one.
LRESULT CStaticEx::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  // BeginPaint also marks the area as painted. Without the pair BeginPaint and EndPaint, Windows
  // would keep sending WM_PAINT.
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (!pump || !pump->Paint(m_hWnd, dc)) {
    RECT r;
    GetClientRect(&r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT CStaticEx::OnSize(WPARAM, LPARAM lParam) {
  // The low word is the width and the high word the height: 0x00F00140 is 320 by 240. A size with
  // a zero side is ignored by the pump, so the picture keeps its last size. The pump may not be
  // set yet when the first sizes arrive.
  if (pump) pump->Resize(m_hWnd, LOWORD(lParam), HIWORD(lParam));
  return 0;
}
