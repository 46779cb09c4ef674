// The playback side of the main panel: the playback grid (a video grid
// whose panes show the channels of one recorder file or one local record
// file), the play control panel under it and the search and download
// panel beside it. The panels talk to the grid only through UM_PLAY_COMMAND
// and UM_PLAY_POSITION. User-interface thread only; the client library's
// threads draw into the adopted panes and never call into these windows.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "control/dlg_video_wnd.h"
#include "sdk/vemo_records.h"

// Commands of UM_PLAY_COMMAND (wParam).
enum TamoPlayCommand : WPARAM {
  PLAY_CMD_OPEN_REMOTE = 1,  // lParam: the VEMO_FILE_ENTRY to play
  PLAY_CMD_PLAY = 3,
  PLAY_CMD_PAUSE = 4,
  PLAY_CMD_STOP = 5,
  PLAY_CMD_FAST = 6,
  PLAY_CMD_REVERSE = 7,
  PLAY_CMD_STEP = 8,
  PLAY_CMD_SNAPSHOT = 11,
  PLAY_CMD_SEEK = 12,  // lParam: percent 0-100
  PLAY_CMD_SPLIT1 = 296,  // 296-299: 1, 4, 9, 16 panes
  PLAY_CMD_SPLIT4 = 297,
  PLAY_CMD_SPLIT9 = 298,
  PLAY_CMD_SPLIT16 = 299,
  PLAY_CMD_FULL_SCREEN = 300,
};

// A message box of the viewing control owned by window, in the session's language.
int Tamo_MessageBoxText(CWnd *owner, const char *zh, const char *en);

class CDlgPlayWnd : public CDlgVideoWnd {
 public:
  CDlgPlayWnd();
  ~CDlgPlayWnd() override;

  [[nodiscard]] bool OpenRemoteFile(const VEMO_FILE_ENTRY *entry);
  void CloseRemoteFile();
  void OpenLocalFile();
  void CloseLocalFile();
  void SeekRemote(int percent);
  void SeekLocal(int percent);
  void CapturePicture();

 private:
  LRESULT OnPlayCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnTimer(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaneSelected(WPARAM, LPARAM);
  LRESULT OnApplyImageInfo(WPARAM, LPARAM) { return 0; }
  LRESULT OnPlayDestroy(WPARAM wParam, LPARAM lParam);
  void PlayControl(WPARAM command);
  void ResetPaneChannels();
  void PostPosition(WPARAM position);
  // Sound to the selected pane's channel (local player first).
  void FollowSelectedAudio();

  CRITICAL_SECTION m_lock;  // guards remotePlay, localPlay and the calls made with them
  time_t m_start = 0;       // start of the open recording
  time_t m_end = 0;         // its end
  int m_audioChannel = 0;   // channel (1-based) whose sound plays, 0 none
  DECLARE_MESSAGE_MAP()
};

class CDlgPlayControlPanel : public CDialog {
 public:
  CDlgPlayControlPanel() : CDialog(112, nullptr) {}
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  // Shows the panel (English captions when the session says so) or hides
  // it, which stops playback first.
  void ShowPanel(int show);

 private:
  void OnButton(UINT id);
  void OnSliderReleased(NMHDR *, LRESULT *result);
  LRESULT OnPlayPosition(WPARAM wParam, LPARAM);
  DECLARE_MESSAGE_MAP()
};

class CDlgPlaySearchPanel : public CDialog {
 public:
  CDlgPlaySearchPanel();
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void ShowPanel(int show);

 private:
  void OnSearch();
  void OnDownload();
  void OnPlay();
  void OnListDblClk(NMHDR *, LRESULT *result);
  LRESULT OnSearchEnable(WPARAM, LPARAM);
  LRESULT OnTimer(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  void FillTexts(int english);
  void RecordLayout();
  // Ends a download that failed: timer off, the download closed, a message
  // (that the recorder refused it, when it did).
  void DownloadFailed();
  // Draws now what waits to be drawn on the main panel and its children.
  void DrawPending();
  int SelectedRow() const;

  struct Anchored {
    int id;
    RECT rect;  // client rectangle at initialisation
  };
  std::vector<VEMO_FILE_ENTRY> m_entries;  // the last search's result, 1024 entries
  Anchored m_fixed[3] = {};                // calendar and combos: kept in place
  Anchored m_bottomLeft = {};              // download button
  Anchored m_bottomRight[2] = {};          // play button and progress bar
  RECT m_initialClient = {};
  int m_initialised = 0;
  int m_english = 0;             // the language of the texts shown
  std::string m_downloadPath;    // the running download's file, as the user chose it
  DECLARE_MESSAGE_MAP()
};
