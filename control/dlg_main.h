// CDlgMain: the viewing client's main panel, a child dialog over the whole
// control. It owns the live grid and the playback side (grid, play control
// panel, search panel), a column of skin buttons on the right (splits,
// full screen, snapshot, local recording, talk, the pan-tilt pad with its
// lens buttons, presets) and the "Live", "play" and "Set" buttons at the
// top; it turns the client library's talk notices into talk. User-interface
// thread only, except DvrMessCallBack (the library's receive thread), which
// only leaves a notice with the control's picture pump.
#pragma once
#include <string>

#include "control/dlg_play_panels.h"
#include "control/dlg_video_wnd.h"
#include "control/skin_button.h"

class PicturePump;

class CDlgMain : public CDialog {
 public:
  explicit CDlgMain(PicturePump *pump);
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  // Window creation: the panel, then its children, before its initialisation.
  BOOL CreatePanel(CWnd *parent);
  // The panel at left, top, right, bottom of its parent (never below its
  // least size) and its children in it.
  void Layout(int left, int top, int right, int bottom);
  // The least size at which nothing of the panel lies over another part:
  // the live grid at its least beside the column of buttons, the playback
  // control panel's buttons beside the search panel. In pixels of the
  // dialog font; none before the column is recorded.
  SIZE MinimumSize() const;
  void AnchorRightControls(int record);
  void SetMode(int mode);
  void ShowSideControls(int show);
  // The notice callback of the client library (any thread): user is the
  // panel's slot (DvrMessCallBack_Register).
  static void DvrMessCallBack(int code, LoginHandle *login, char *record, int length, char *address,
                              int port, int user);

  CDlgLiveWnd m_liveGrid;
  CDlgPlayWnd m_playGrid;
  CRITICAL_SECTION m_playLock;
  CDlgPlayControlPanel m_playPanel;
  CDlgPlaySearchPanel m_searchPanel;
  CxSkinButton m_set, m_live, m_play, m_split1, m_split4, m_split9, m_split16, m_fullScreen, m_capture, m_record,
      m_speech;
  CPtzSkinButton m_up, m_down, m_left, m_right, m_auto, m_zoomIn, m_zoomOut, m_focusNear, m_focusFar, m_irisClose,
      m_irisOpen;
  CxSkinButton m_callPreset, m_setPreset;
  CEdit m_setPresetNumber, m_callPresetNumber;
  int initialised = 0;

  ~CDlgMain() override;

 private:
  void ApplySkins();
  // Width of the column of buttons on the right, its margin included.
  int ColumnWidth() const;
  // Where the grids begin: below the top row of buttons.
  int GridTop() const;
  void PlacePad();
  // The column anchored to the right edge, the grids and panels in the rest.
  void PlaceChildren();
  void SetTooltips(bool english);
  void OnLive();
  void OnPlay();
  void OnSet();
  void OnRemoteConfig();
  void OnLocalSettings();
  void OnSplit(UINT id);
  void OnFullScreen();
  void OnCapture();
  void OnRecord();
  void OnSpeech();
  void OnSetPreset();
  void OnCallPreset();
  void OnPresetChange(UINT id);
  void SendPreset(int editId, int command);
  LRESULT OnPtzButton(WPARAM wParam, LPARAM lParam);
  LRESULT OnTalkState(WPARAM wParam, LPARAM lParam);
  LRESULT OnLoginDone(WPARAM, LPARAM);
  LRESULT OnShowSideControls(WPARAM wParam, LPARAM);
  LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM);
  LRESULT OnCtlColor(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  // Talk on (start, say why when it cannot) or off; the check mark follows.
  void TalkOn();
  void TalkOff();
  // The stream of the live grid's selected pane (position rule of PTZ).
  CDeviceStream *SelectedStream();

  struct Anchor {
    int id;
    RECT rect;      // client rectangle when recorded
    int margin;     // client right minus the control's right
  };
  Anchor m_anchors[28] = {};
  int m_anchorsRecorded = 0;
  PicturePump *m_pump;
  int m_slot = 0;  // this panel's slot for the notice callback
  std::string m_setPresetText, m_callPresetText;  // last accepted texts of the preset boxes
  HBRUSH m_background = nullptr;
  DECLARE_MESSAGE_MAP()
};
