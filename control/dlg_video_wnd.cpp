// The video grid base (dlg_video_wnd.h): layout, paging, selection,
// drag-swap, zoom, full screen and the context menu's greying.
// User-interface thread only.
#include "control/dlg_video_wnd.h"

#include <windowsx.h>

#include <cstdio>

#include "control/client_session.h"
#include "control/picture_pump.h"
#include "control/resource.h"
#include "control/tamo_logic.h"
#include "control/tamo_messages.h"

namespace {

// English texts of the context menu, by position.
const char *const kLiveMenuEnglish[] = {"LiveVideo", "BiAudio", "Record", "VideoColor"};
const char *const kAudioMenuEnglish[] = {"Open", "Close"};

// MIIM_STRING limits the change to the caption, so the item keeps its command id, state and
// submenu. TRUE makes the lookup go by position.
void SetItemText(HMENU menu, UINT position, const char *text) {
  const WideText w = Text_Widen(text);
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = const_cast<WCHAR *>(Text_Ptr(w));
  SetMenuItemInfoW(menu, position, TRUE, &info);
}

// A lookup by command id also searches submenus, so the context menu's own handle is enough to
// reach the channel and audio items.
void Grey(HMENU menu, UINT command) { EnableMenuItem(menu, command, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED); }

}  // namespace

const MsgMapEntry CDlgVideoWnd::messageEntries[] = {
    Msg_Message<&CDlgVideoWnd::OnPaint>(WM_PAINT),
    Msg_Message<&CDlgVideoWnd::OnLButtonDown>(WM_LBUTTONDOWN),
    Msg_Message<&CDlgVideoWnd::OnLButtonUp>(WM_LBUTTONUP),
    Msg_Message<&CDlgVideoWnd::OnLButtonDblClk>(WM_LBUTTONDBLCLK),
    Msg_Message<&CDlgVideoWnd::OnRButtonDown>(WM_RBUTTONDOWN),
    Msg_Message<&CDlgVideoWnd::OnKillFocus>(WM_KILLFOCUS),
    Msg_Message<&CDlgVideoWnd::OnSetFocus>(WM_SETFOCUS),
    Msg_Message<&CDlgVideoWnd::OnDestroy>(WM_DESTROY),
};
IMPLEMENT_MESSAGE_MAP(CDlgVideoWnd, CDialog)

CDlgVideoWnd::CDlgVideoWnd(int live) : CDialog(IDD_VIDEO_WND, nullptr), isLive(live) {
  // Both orders are filled before the window exists, so a position between 0 and 15 yields a pane
  // from the start.
  for (int k = 0; k < kPanes; k++) paneOrder[k] = initialOrder[k] = &panes[k];
}

BOOL CDlgVideoWnd::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int k = 0; k < kPanes; k++) {
    panes[k].SubclassDlgItem(IDC_PANE_FIRST + k, this);
    paneOrder[k] = &panes[k];
  }
  parentWnd = GetParent(m_hWnd);
  // Laying out all sixteen fills every entry of paneRects once. It also leaves split at 16,
  // whatever its initial value was.
  LayoutPanes(16, 0);
  zoomed = 0;
  for (int k = 0; k < kPanes; k++) {
    initialOrder[k] = paneOrder[k];
    paneWindows[k] = paneOrder[k]->m_hWnd;
    // The library draws into the pane by its handle; the pump shows it.
    if (m_pump && m_pump->Adopt(panes[k].m_hWnd)) panes[k].pump = m_pump;
  }
  return TRUE;
}

// The panes are given back while their window handles still exist, since a parent gets WM_DESTROY
// before its children go. Only panes the pump adopted carry a pump pointer, and clearing it
// prevents a second release.
LRESULT CDlgVideoWnd::OnDestroy(WPARAM wParam, LPARAM lParam) {
  for (CStaticEx &p : panes) {
    if (p.pump) p.pump->Release(p.m_hWnd);
    p.pump = nullptr;
  }
  return Default(WM_DESTROY, wParam, lParam);
}

int CDlgVideoWnd::PositionOf(const CStaticEx *pane) const {
  for (int k = 0; k < kPanes; k++)
    if (paneOrder[k] == pane) return k;
  return -1;
}

CDeviceStream *CDlgVideoWnd::StreamOf(HWND pane) {
  ClientSession *s = GetClientSession();
  if (!s) return nullptr;
  auto it = s->streamByPane.find(pane);
  return it == s->streamByPane.end() ? nullptr : it->second;
}

// SWP_NOREDRAW is enough here because LayoutPanes invalidates the panes and the grid. The layout
// shows all panes of the split again, so a zoom ends with it.
void CDlgVideoWnd::MoveTo(const RECT &r) {
  SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  if (Tamo_GridSide(split)) LayoutPanes(split, 0);
  zoomed = 0;
}

template <typename Seen>
void CDlgVideoWnd::ApplyVisibility(Seen seen) {
  if (isLive) {
    // Only what changes: a stream that plays on in its pane is not played
    // again (the pane would lose its picture until the next I-frame).
    ClientSession *s = GetClientSession();
    if (!s || !s->login) return;
    for (int k = 0; k < kPanes; k++) {
      if (seen(k)) {
        s->PlayPane(paneOrder[k]->m_hWnd);
      } else {
        s->StopPane(paneOrder[k]->m_hWnd);
      }
    }
    return;
  }
  // The mask has one bit per channel, not per position, so it stays right when panes were paged or
  // swapped. Panes seen with channels 0, 1, 2 and 9 give 0x207. Masking with 31 keeps the shift
  // within the width of the type.
  unsigned mask = 0;
  for (int k = 0; k < kPanes; k++)
    if (seen(k)) mask |= 1u << (paneOrder[k]->channel & 31);
  if (remotePlay) {
    (void)VEMO_SetRemotePlayChannel(remotePlay, mask);
  } else if (localPlay) {
    (void)VEMO_SetLocalPlayChannel(localPlay, mask);
  }
}

// With rotate set, choosing the current split again turns the page, and choosing another one
// starts from the initial order. With rotate 0 the order stays and only sizes and visibility are
// renewed. A count without a grid side changes nothing.
void CDlgVideoWnd::LayoutPanes(int count, int rotate) {
  const int n = Tamo_GridSide(count);
  if (n == 0) return;
  int limit = 0;
  bool paging = false;
  if (rotate) {
    if (count == split) {
      // Sixteen panes have no further page, so choosing this split again just restores the initial
      // order and so undoes drags.
      if (split == 16) {
        for (int k = 0; k < kPanes; k++) paneOrder[k] = initialOrder[k];
      } else {
        int steps = count;
        limit = count;
        // The two nine-pane pages turn by 9 and then by 7, together 16, a full circle. From panes
        // 0-8 the first turn puts 9-15 at positions 0-6 and panes 0 and 1 behind them, which limit
        // 7 keeps from playing. The second turn brings 0-8 back.
        if (count == 9) {
          if (nineToggle == 1) {
            limit = 7, steps = 9, nineToggle = 0;
          } else {
            limit = 9, steps = 7, nineToggle = 1;
          }
        }
        paging = true;
        for (int s = 0; s < steps; s++) {
          CStaticEx *first = paneOrder[0];
          for (int k = 0; k + 1 < kPanes; k++) paneOrder[k] = paneOrder[k + 1];
          paneOrder[kPanes - 1] = first;
        }
      }
    } else {
      // The new split opens on its first page, so the next nine-pane turn must be the one by 9.
      nineToggle = 1;
      for (int k = 0; k < kPanes; k++) paneOrder[k] = initialOrder[k];
    }
  }
  // Stored only now, because the paging test above compares count with the previous split.
  split = count;
  RECT client;
  GetClientRect(&client);
  for (int k = 0; k < count; k++) {
    // The right and bottom edges are the pane's last pixels, hence the + 1 below: edges 0 and 99
    // make a width of 100.
    const TamoRect t = Tamo_PaneRect(count, client.right, client.bottom, k);
    paneRects[k] = RECT{t.left, t.top, t.right, t.bottom};
    SetWindowPos(paneOrder[k]->m_hWnd, nullptr, t.left, t.top, t.right - t.left + 1, t.bottom - t.top + 1,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(paneOrder[k]->m_hWnd, nullptr, TRUE);
  }
  for (int k = 0; k < kPanes; k++) ::ShowWindow(paneOrder[k]->m_hWnd, k < count ? SW_SHOW : SW_HIDE);
  ApplyVisibility([&](int k) { return k < count && (!paging || k < limit); });
  // Posted rather than sent, so the handler runs after this layout is complete.
  if (!isLive) PostMessageW(m_hWnd, UM_PANE_SELECTED, 0, 0);
  Invalidate(TRUE);
}

// Zooming in enlarges the pane last pressed and hides the others of the split. Zooming out is a
// plain layout, which restores sizes and visibility together.
void CDlgVideoWnd::ZoomPane(int on) {
  if (!on) {
    skipButtonUp = 1;
    LayoutPanes(split, 0);
    Invalidate(TRUE);
  } else if (pressedPane) {
    RECT client;
    GetClientRect(&client);
    for (int k = 0; k < split; k++) {
      HWND w = paneOrder[k]->m_hWnd;
      if (paneOrder[k] == pressedPane) {
        SetWindowPos(w, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(w, nullptr, TRUE);
      } else {
        ::ShowWindow(w, SW_HIDE);
      }
    }
    // Visibility is asked of the windows, as position no longer tells it. IsWindowVisible also
    // looks at the parents, so with the grid itself hidden every pane counts as unseen.
    ApplyVisibility([&](int k) { return ::IsWindowVisible(paneOrder[k]->m_hWnd) != 0; });
  }
  zoomed = on;
}

int CDlgVideoWnd::ToggleFullScreen(int on) {
  if (on == fullScreen) return 1;
  // Set before the windows change: on the way back the parent takes the focus, and OnKillFocus
  // would run LeaveFullScreen as well if the flag still stood.
  fullScreen = on;
  if (on) {
    savedPlacement.length = sizeof savedPlacement;
    GetWindowPlacement(m_hWnd, &savedPlacement);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    SetParent(m_hWnd, GetDesktopWindow());
    // A window of the desktop is a pop-up, or it could not take the focus.
    SetWindowLongW(m_hWnd, GWL_STYLE, (GetWindowLongW(m_hWnd, GWL_STYLE) & ~WS_CHILD) | WS_POPUP);
    WINDOWPLACEMENT p = {};
    p.length = sizeof p;
    p.showCmd = SW_SHOWNORMAL;
    p.rcNormalPosition = RECT{0, 0, w, h};
    SetWindowPlacement(m_hWnd, &p);
    SetForegroundWindow(GetDesktopWindow());
    SetForegroundWindow(m_hWnd);
  } else {
    BackToParent();
    SetForegroundWindow(parentWnd);
    ::SetFocus(parentWnd);
  }
  // The client area has a new size either way, so the zoomed pane or the whole grid has to be
  // fitted to it again.
  if (zoomed) {
    ZoomPane(1);
  } else {
    LayoutPanes(split, 0);
  }
  // The grid needs the focus for WindowProc to get the keys that end full screen.
  if (on) SetFocus();
  return 1;
}

// The placement was saved while the grid was a child of parentWnd, so it is applied only once the
// grid is that child again.
void CDlgVideoWnd::BackToParent() {
  SetParent(m_hWnd, parentWnd);
  SetWindowLongW(m_hWnd, GWL_STYLE, (GetWindowLongW(m_hWnd, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
  SetWindowPlacement(m_hWnd, &savedPlacement);
}

void CDlgVideoWnd::LeaveFullScreen() {
  BackToParent();
  SetForegroundWindow(parentWnd);
  fullScreen = 0;
  LayoutPanes(split, 0);
  ClientSession *s = GetClientSession();
  if (isLive && s) PostMessageW(s->hwndMainPanel, UM_SHOW_SIDE_CONTROLS, 1, 0);
}

// Selects the pane under the point as a side effect. A point outside every pane keeps the
// selection, so the result is the selected pane and never null.
CStaticEx *CDlgVideoWnd::HitTest(int x, int y) {
  POINT pt = {x, y};
  for (int k = 0; k < split; k++) {
    if (PtInRect(&paneRects[k], pt)) {
      selected = k;
      break;
    }
  }
  return paneOrder[SelectedPosition()];
}

// Gives the playback channel counted from 1, so a pane with channel 4 answers 5; a live grid
// answers 0. An out-of-range selection is reset to position 0 on the way.
int CDlgVideoWnd::SelectedChannel() {
  if (selected < 0 || selected >= kPanes) selected = 0;
  if (isLive) return 0;
  const CStaticEx *pane = paneOrder[selected];
  for (int k = 0; k < kPanes; k++)
    if (paneOrder[k] == pane) return pane->channel + 1;
  return 1;
}

// The line runs one pixel outside the pane, in the gap, where the pane's picture does not cover
// it. At the grid's left and top edge there is no gap, so it stays at 0.
void CDlgVideoWnd::DrawOutline(HDC dc, const RECT &r) {
  const int left = r.left > 0 ? r.left - 1 : r.left, top = r.top > 0 ? r.top - 1 : r.top;
  const int right = r.right + 1, bottom = r.bottom + 1;
  MoveToEx(dc, left, top, nullptr);
  LineTo(dc, right, top);
  LineTo(dc, right, bottom);
  LineTo(dc, left, bottom);
  LineTo(dc, left, top);
}

void CDlgVideoWnd::DrawFrames() {
  HDC dc = GetDC(m_hWnd);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, pen);
  for (int k = 0; k < split; k++) DrawOutline(dc, paneRects[k]);
  SelectObject(dc, old);
  DeleteObject(pen);
  ReleaseDC(m_hWnd, dc);
}

// Call it after DrawFrames: neighbouring panes share the gap, and white outlines drawn later would
// cover parts of the blue one.
void CDlgVideoWnd::DrawSelection() {
  HDC dc = GetDC(m_hWnd);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HGDIOBJ old = SelectObject(dc, pen);
  DrawOutline(dc, paneRects[SelectedPosition()]);
  SelectObject(dc, old);
  DeleteObject(pen);
  ReleaseDC(m_hWnd, dc);
}

// The default handling comes first, as its background painting would wipe the lines. They are then
// drawn through GetDC, since the update region is already validated.
LRESULT CDlgVideoWnd::OnPaint(WPARAM wParam, LPARAM lParam) {
  const LRESULT r = Default(WM_PAINT, wParam, lParam);
  if (!zoomed) {
    DrawFrames();
    DrawSelection();
  }
  return r;
}

// The pane pressed here is what OnLButtonUp drags and what ZoomPane enlarges.
LRESULT CDlgVideoWnd::OnLButtonDown(WPARAM wParam, LPARAM lParam) {
  if (zoomed) return 0;
  pressedPane = HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  DrawFrames();
  DrawSelection();
  PostMessageW(m_hWnd, UM_PANE_SELECTED, 0, 0);
  return Default(WM_LBUTTONDOWN, wParam, lParam);
}

LRESULT CDlgVideoWnd::OnLButtonUp(WPARAM wParam, LPARAM lParam) {
  if (zoomed) return 0;
  // After a double click that ended a zoom, its last button release arrives with zoomed already 0.
  // Without this flag it could be taken for the end of a drag.
  if (skipButtonUp) {
    skipButtonUp = 0;
    return 0;
  }
  const POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  int k = -1;
  for (int i = 0; i < split && k < 0; i++)
    if (PtInRect(&paneRects[i], pt)) k = i;
  // A release on the selected position or outside the panes is no drag. Dragging from position 0
  // to 3 puts the pressed pane at 3 and the former pane 3 at 0.
  if (k >= 0 && k != selected && pressedPane) {
    const int from = SelectedPosition();
    CStaticEx *other = paneOrder[k];
    paneOrder[k] = pressedPane;
    paneOrder[from] = other;
    std::swap(paneWindows[k], paneWindows[from]);
    auto place = [](CStaticEx *p, const RECT &r) {
      SetWindowPos(p->m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(p->m_hWnd, nullptr, TRUE);
    };
    place(other, paneRects[from]);
    place(pressedPane, paneRects[k]);
    // Selects the drop position, so the selection follows the dragged pane.
    pressedPane = HitTest(pt.x, pt.y);
    DrawFrames();
    DrawSelection();
  }
  return Default(WM_LBUTTONUP, wParam, lParam);
}

// The first click of the pair has already set pressedPane through OnLButtonDown, which ZoomPane(1)
// relies on.
LRESULT CDlgVideoWnd::OnLButtonDblClk(WPARAM wParam, LPARAM lParam) {
  PostMessageW(m_hWnd, UM_PANE_SELECTED, 0, 0);
  if (zoomed) {
    skipButtonUp = 1;
    LayoutPanes(split, 0);
    Invalidate(TRUE);
    zoomed = 0;
  } else {
    ZoomPane(1);
  }
  return Default(WM_LBUTTONDBLCLK, wParam, lParam);
}

LRESULT CDlgVideoWnd::OnRButtonDown(WPARAM wParam, LPARAM lParam) {
  PostMessageW(m_hWnd, UM_PANE_SELECTED, 0, 0);
  if (!zoomed) {
    pressedPane = HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    DrawFrames();
    DrawSelection();
  }
  if (!isLive) return Default(WM_RBUTTONDOWN, wParam, lParam);
  // The menu is loaded anew for each click, so renamed and greyed items never need undoing.
  // Destroying the bar at the end also destroys its submenus.
  HMENU bar = LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MENU_POPUP));
  HMENU menu = bar ? GetSubMenu(bar, 1) : nullptr;
  if (menu) {
    ClientSession *s = GetClientSession();
    if (s && s->english) {
      for (UINT i = 0; i < 4; i++) SetItemText(menu, i, kLiveMenuEnglish[i]);
      HMENU video = GetSubMenu(menu, 0), audio = GetSubMenu(menu, 1);
      SetItemText(video, 0, "Close");
      // Position 0 is the close item, so a channel's position equals its number, from Channel01 to
      // Channel16.
      for (UINT c = 1; c <= 16; c++) {
        char text[16];
        std::snprintf(text, sizeof text, "Channel%02u", c);
        SetItemText(video, c, text);
      }
      for (UINT i = 0; i < 2; i++) SetItemText(audio, i, kAudioMenuEnglish[i]);
    }
    UpdateMenuState(menu);
    POINT pt;
    GetCursorPos(&pt);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, m_hWnd, nullptr);
  }
  if (bar) DestroyMenu(bar);
  return Default(WM_RBUTTONDOWN, wParam, lParam);
}

// Only greys items and never enables any, so it expects a freshly loaded menu. Without a login the
// channels and both audio items go; without a stream, closing and audio go.
void CDlgVideoWnd::UpdateMenuState(HMENU menu) {
  ClientSession *s = GetClientSession();
  if (!s) return;
  CDeviceStream *stream = StreamOf(SelectedPane()->m_hWnd);
  if (!s->login) {
    for (UINT c = ID_LIVE_CHANNEL_FIRST; c <= ID_LIVE_CHANNEL_LAST; c++) Grey(menu, c);
    Grey(menu, ID_AUDIO_OFF);
    Grey(menu, ID_AUDIO_ON);
    return;
  }
  if (!stream) {
    Grey(menu, ID_LIVE_CLOSE);
    Grey(menu, ID_AUDIO_OFF);
    Grey(menu, ID_AUDIO_ON);
  }
  for (int c = 1; c <= 16; c++)
    if (s->channelOpen[c] == 1) Grey(menu, (UINT)(ID_LIVE_CLOSE + c));
  if (!stream) return;
  // The stream being heard can only be switched off. Another one can only be switched on, and only
  // if the library call succeeds and reports a nonzero audio value.
  if (stream == s->audioStream) {
    Grey(menu, ID_AUDIO_ON);
  } else {
    Grey(menu, ID_AUDIO_OFF);
    char audio = 0;
    if (!VEMO_GetRealBiAudio(stream, &audio) || audio == 0) Grey(menu, ID_AUDIO_ON);
  }
}

// The keys are caught ahead of the normal handling, which still follows. Outside full screen
// ToggleFullScreen(0) returns at once, but a live grid posts the side controls message regardless.
LRESULT CDlgVideoWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_LWIN)) {
    ToggleFullScreen(0);
    ClientSession *s = GetClientSession();
    if (isLive && s) PostMessageW(s->hwndMainPanel, UM_SHOW_SIDE_CONTROLS, 1, 0);
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

// The grid keeps the focus itself (the dialog manager would hand it to a
// pane, and the grid would take that for a focus loss).
LRESULT CDlgVideoWnd::OnSetFocus(WPARAM, LPARAM) { return 0; }

// Full screen lasts only as long as the grid has the focus, so switching to another window brings
// the grid back into its parent.
LRESULT CDlgVideoWnd::OnKillFocus(WPARAM wParam, LPARAM lParam) {
  const LRESULT r = Default(WM_KILLFOCUS, wParam, lParam);
  if (fullScreen) LeaveFullScreen();
  return r;
}
