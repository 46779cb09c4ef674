// CDlgVideoWnd: the sixteen-pane video grid of live view and playback. It
// lays out 1, 4, 9 or 16 panes with one-pixel gaps, pages through the panes
// when the same split is chosen again (the 9-split pages by 7 and then 9
// panes, and holds the two leftover panes stopped), marks the selected pane
// with a frame, swaps two panes on a drag, zooms a pane over the grid on a
// double click, and takes the grid full screen and back. After every layout
// it tells the client library which panes are seen. CDlgLiveWnd adds the
// live streams of the panes (the session's streamByPane), the context
// menu's commands, snapshots and local recordings. User-interface thread
// only; the panes' pictures are drawn by the control's picture pump.
#pragma once
#include <string>

#include "control/skin_button.h"
#include "classlib/classlib.h"
#include "sdk/vemosdk.h"

class PicturePump;
struct ClientSession;

constexpr int kPanes = 16;

class CDlgVideoWnd : public CDialog {
 public:
  explicit CDlgVideoWnd(int live);
  BOOL OnInitDialog() override;
  // Enter and Escape never close a grid.
  void OnOK() override {}
  void OnCancel() override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void MoveTo(const RECT &r);
  void LayoutPanes(int count, int rotate);
  void ZoomPane(int on);
  int ToggleFullScreen(int on);
  CStaticEx *HitTest(int x, int y);
  int SelectedChannel();
  void UpdateMenuState(HMENU menu);
  // The pump that draws the panes (set before the window is made).
  void SetPump(PicturePump *pump) { m_pump = pump; }
  // Position of a pane in the current order, -1 when absent.
  int PositionOf(const CStaticEx *pane) const;
  // The selected position (0-15) and its pane.
  int SelectedPosition() const { return selected < 0 || selected >= kPanes ? 0 : selected; }
  CStaticEx *SelectedPane() { return paneOrder[SelectedPosition()]; }
  // The stream of a pane in the session (none without a session or stream).
  static CDeviceStream *StreamOf(HWND pane);

  int isLive;
  CStaticEx *paneOrder[kPanes];
  CStaticEx *initialOrder[kPanes];
  CStaticEx panes[kPanes];
  RECT paneRects[kPanes] = {};
  CStaticEx *pressedPane = nullptr;
  int selected = 0;
  int fullScreen = 0;
  HWND parentWnd = nullptr;
  int zoomed = 0;
  int skipButtonUp = 0;
  WINDOWPLACEMENT savedPlacement = {};
  int nineToggle = 1;
  HWND paneWindows[kPanes] = {};
  PlayHandle *remotePlay = nullptr;
  PlayHandle *localPlay = nullptr;
  int split = 4;

 protected:
  // Plays or stops the live stream of every position (visible(k): seen).
  template <typename Seen>
  void ApplyVisibility(Seen seen);
  void DrawFrames();
  void DrawSelection();
  void DrawOutline(HDC dc, const RECT &r);
  void LeaveFullScreen();
  // The grid's parent and placement of before full screen again.
  void BackToParent();
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonDblClk(WPARAM wParam, LPARAM lParam);
  LRESULT OnRButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetFocus(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);

  PicturePump *m_pump = nullptr;
  DECLARE_MESSAGE_MAP()
};

class CDlgLiveWnd : public CDlgVideoWnd {
 public:
  CDlgLiveWnd() : CDlgVideoWnd(1) {}
  void CapturePicture();
  void ShowGrid(int show);
  // Closes every pane's stream, then the window.
  void DestroyGrid();

 private:
  LRESULT OnLoginDone(WPARAM, LPARAM);
  LRESULT OnApplyImageInfo(WPARAM, LPARAM);
  LRESULT OnRecordToggle(WPARAM, LPARAM);
  void OnMenuCommand(UINT command);
  void ClosePaneStream(CStaticEx *pane);
  void ShowChannel(CStaticEx *pane, int channel);
  void AudioOn(CDeviceStream *stream);
  int MessageBoxText(const char *zh, const char *en);
  DECLARE_MESSAGE_MAP()
};
