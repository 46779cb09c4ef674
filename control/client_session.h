// ClientSession: the one record all windows of the viewing control share
// (the login, the live stream of each pane, open channels, live audio, the
// panels' window handles, the overlay settings and the folders), and the
// settings file tamoquvo.cfg in the system folder that keeps the overlay
// settings and the folders. Created by the module's start, freed when the
// module is unloaded (never at the process's end, whose other threads may
// have stopped in the middle of a change to it); only the user-interface
// thread touches it, so it has no lock.
#pragma once
#include <windows.h>

#include <map>
#include <set>

#include "control/tamo_logic.h"
#include "sdk/vemosdk.h"

struct ClientSession {
  ClientSession();
  ~ClientSession();
  ClientSession(const ClientSession &) = delete;
  ClientSession &operator=(const ClientSession &) = delete;

  // Reads tamoquvo.cfg (defaults when it is missing or short).
  void LoadSettings();
  // Writes tamoquvo.cfg whole (a new file renamed over the old one); 1
  // written, 0 not (the values stay in effect for this run).
  [[nodiscard]] int SaveSettings();
  void SetDefaultSettings();
  // "%s/tamoquvo.cfg" with the system folder.
  std::string SettingsPath() const;

  // The pane's live stream (none: the pane has none); a stream newly set
  // has not been played.
  void SetPaneStream(HWND pane, CDeviceStream *stream);
  // Plays the pane's stream unless it plays already, stops it unless it is
  // stopped: a play again would drop the pane's picture and wait for the
  // stream's next I-frame (seconds), so a pane laid out anew keeps playing.
  void PlayPane(HWND pane);
  void StopPane(HWND pane);

  LoginHandle *login = nullptr;                 // current login, none when logged out
  std::map<HWND, CDeviceStream *> streamByPane;  // live stream drawn in each pane (SetPaneStream)
  std::set<HWND> playingPanes;                  // panes whose stream plays (PlayPane, StopPane)
  int channelOpen[20] = {};                     // [1..16]: 1 while the channel is open in a pane
  CDeviceStream *audioStream = nullptr;         // stream whose live audio plays
  HWND hwndMainPanel = nullptr;
  HWND hwndPlayGrid = nullptr;
  HWND hwndPlayPanel = nullptr;
  HWND hwndSearchPanel = nullptr;
  HWND hwndLiveGrid = nullptr;
  uint8_t imageInfo[TAMO_IMAGE_INFO_SIZE] = {};  // VEMO_IMAGE_INFO handed to the library
  char snapshotFolder[TAMO_FOLDER_SIZE] = {};
  char recordFolder[TAMO_FOLDER_SIZE] = {};
  char systemFolder[TAMO_FOLDER_SIZE] = {};      // empty when it cannot be obtained
  int english = 0;                               // 1: English texts
};

// The process-wide session, made on the first call; none only without memory.
ClientSession *GetClientSession();
// Frees it (the module's unload).
void FreeClientSession();
