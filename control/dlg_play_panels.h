// The playback side of the main panel: the playback grid (a video grid
// whose panes show a remote or local player's channels), the play control
// panel and the search and download panel. Their windows exist from the
// main panel's creation so that the layout and the mode switch place them;
// playback, its controls and the record search come with their own panels.
#pragma once
#include "control/dlg_video_wnd.h"

class CDlgPlayWnd : public CDlgVideoWnd {
 public:
  CDlgPlayWnd() : CDlgVideoWnd(0) {}
};

class CDlgPlayControlPanel : public CDialog {
 public:
  CDlgPlayControlPanel() : CDialog(112, nullptr) {}
  void OnOK() override {}
  void OnCancel() override {}
  void ShowPanel(int show) { ShowWindow(show ? SW_SHOW : SW_HIDE); }
};

class CDlgPlaySearchPanel : public CDialog {
 public:
  CDlgPlaySearchPanel() : CDialog(111, nullptr) {}
  void OnOK() override {}
  void OnCancel() override {}
  void ShowPanel(int show) { ShowWindow(show ? SW_SHOW : SW_HIDE); }
};
