// The playback grid (dlg_playback_wnd.h): one recorder file or one local
// record file played into the panes, the play commands of the control
// panel, the position once a second, the sound of the selected pane and
// snapshots of its channel. User-interface thread only; m_lock is held
// around every use of a player handle, so a timer tick or a command never
// meets a player being closed.
#include "control/dlg_playback_wnd.h"


#include <cstring>
#include <string>

#include "control/client_session.h"
#include "control/picture_pump.h"
#include "control/resource.h"
#include "control/tamo_file_dialog.h"
#include "control/tamo_host_path.h"
#include "control/tamo_logic.h"
#include "control/tamo_messages.h"
#include "control/tamo_play_logic.h"

#include <commdlg.h>

namespace {

// The remote and the local player share this one timer id, so opening either file restarts the
// same timer.
constexpr UINT_PTR kPositionTimer = 1000;
constexpr UINT kPositionPeriodMs = 1000;
constexpr DWORD kCloseSettleMs = 100;  // the library's threads let go of the panes

// The library's play-control codes of the panel's commands (0: none).
int LibraryCode(WPARAM command) {
  switch (command) {
    case PLAY_CMD_PLAY: return 3;
    case PLAY_CMD_PAUSE: return 7;
    case PLAY_CMD_FAST: return 4;
    case PLAY_CMD_REVERSE: return 2;
    case PLAY_CMD_STEP: return 6;
    default: return 0;
  }
}

// Indexed by a split command's distance from PLAY_CMD_SPLIT1, so the four split commands must stay
// consecutive and in this order: PLAY_CMD_SPLIT9 is at distance 2 and gives 9 panes.
constexpr int kSplitCounts[] = {1, 4, 9, 16};

// struct tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 0 becomes 2025,
// month 1.
TamoTime LocalNow() {
  const time_t now = time(nullptr);
  struct tm t = {};
  localtime_r(&now, &t);
  return TamoTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// Leaves the lock on each return path. A critical section may be entered again by the thread that
// holds it, and the methods here rely on that: OnPlayCommand holds m_lock while OpenRemoteFile and
// CloseRemoteFile take it again. A copy would leave the lock twice, so copying is deleted.
struct LockScope {
  explicit LockScope(CRITICAL_SECTION *l) : lock(l) { EnterCriticalSection(lock); }
  ~LockScope() { LeaveCriticalSection(lock); }
  LockScope(const LockScope &) = delete;
  LockScope &operator=(const LockScope &) = delete;
  CRITICAL_SECTION *lock;
};

}  // namespace

// Without a session the Chinese text is shown.
int Tamo_MessageBoxText(CWnd *owner, const char *zh, const char *en) {
  ClientSession *s = GetClientSession();
  return owner->MessageBox(s && s->english ? en : zh, "TamoClient", MB_OK);
}

const MsgMapEntry CDlgPlayWnd::messageEntries[] = {
    Msg_Message<&CDlgPlayWnd::OnPlayCommand>(UM_PLAY_COMMAND),
    Msg_Message<&CDlgPlayWnd::OnTimer>(WM_TIMER),
    Msg_Message<&CDlgPlayWnd::OnPaneSelected>(UM_PANE_SELECTED),
    Msg_Message<&CDlgPlayWnd::OnApplyImageInfo>(UM_APPLY_IMAGE_INFO),
    Msg_Message<&CDlgPlayWnd::OnPlayDestroy>(WM_DESTROY),
};
IMPLEMENT_MESSAGE_MAP(CDlgPlayWnd, CDlgVideoWnd)

CDlgPlayWnd::CDlgPlayWnd() : CDlgVideoWnd(0) { InitializeCriticalSection(&m_lock); }

CDlgPlayWnd::~CDlgPlayWnd() { DeleteCriticalSection(&m_lock); }

// The order matters: the timer stops first, both players are closed while their pane windows still
// exist, and the base class's OnDestroy runs after the settling pause.
LRESULT CDlgPlayWnd::OnPlayDestroy(WPARAM wParam, LPARAM lParam) {
  KillTimer(m_hWnd, kPositionTimer);
  CloseRemoteFile();
  CloseLocalFile();
  Sleep(kCloseSettleMs);
  return OnDestroy(wParam, lParam);
}

// Gives the pane at place k channel k, counted from 0, so a newly opened file starts from the
// plain order.
void CDlgPlayWnd::ResetPaneChannels() {
  for (int k = 0; k < kPanes; k++) paneOrder[k]->channel = k;
}

// Posted, not sent, because OnTimer calls this with m_lock held and must not wait for the panel.
void CDlgPlayWnd::PostPosition(WPARAM position) {
  ClientSession *s = GetClientSession();
  if (s && s->hwndPlayPanel) PostMessageW(s->hwndPlayPanel, UM_PLAY_POSITION, position, 0);
}

LRESULT CDlgPlayWnd::OnPlayCommand(WPARAM wParam, LPARAM lParam) {
  // Splits and full screen touch no player handle, so they are handled before the lock is taken.
  if (wParam >= PLAY_CMD_SPLIT1 && wParam <= PLAY_CMD_SPLIT16) {
    LayoutPanes(kSplitCounts[wParam - PLAY_CMD_SPLIT1], 0);
    zoomed = 0;
    return 0;
  }
  if (wParam == PLAY_CMD_FULL_SCREEN) {
    (void)ToggleFullScreen(!fullScreen);
    return 0;
  }
  LockScope lock(&m_lock);
  if (!GetClientSession()) return 0;
  switch (wParam) {
    case PLAY_CMD_OPEN_REMOTE:
      // lParam points into the search panel's own entries. It is used during this call and not
      // kept, which is why the panel sends this command instead of posting it.
      if (!lParam) break;
      CloseRemoteFile();
      if (!OpenRemoteFile(reinterpret_cast<const VEMO_FILE_ENTRY *>(lParam)))
        Tamo_MessageBoxText(this, "播放失败!", "Failed to play file");
      break;
    case PLAY_CMD_STOP:
      // CloseLocalFile also stops the position timer, for a remote file too. The panes are cleared
      // after both closes, so no player is left to draw into them again.
      CloseLocalFile();
      CloseRemoteFile();
      for (CStaticEx &p : panes)
        if (p.pump) p.pump->Clear(p.m_hWnd);
      Invalidate(TRUE);
      break;
    case PLAY_CMD_SNAPSHOT:
      CapturePicture();
      break;
    case PLAY_CMD_SEEK:
      // Both are called; each tests its own handle, so a player that is not open is left alone.
      SeekRemote((int)lParam);
      SeekLocal((int)lParam);
      break;
    default:
      PlayControl(wParam);
      break;
  }
  return 0;
}

// A remote file takes the command before a local one. With neither open, Play asks for a local
// file and the other commands do nothing.
void CDlgPlayWnd::PlayControl(WPARAM command) {
  const int code = LibraryCode(command);
  if (code == 0) return;
  if (remotePlay) {
    (void)VEMO_RemotePlayControl(remotePlay, code);
  } else if (localPlay) {
    (void)VEMO_LocalPlayControl(localPlay, (unsigned)code);
  } else if (command == PLAY_CMD_PLAY) {
    OpenLocalFile();
  }
}

// The caller must have closed the earlier remote file, because the open overwrites remotePlay.
// False makes OnPlayCommand report the failure.
bool CDlgPlayWnd::OpenRemoteFile(const VEMO_FILE_ENTRY *entry) {
  ClientSession *s = GetClientSession();
  if (!s || !s->login || !entry) return false;
  const time_t start = Tamo_EntryStart(*entry), end = Tamo_EntryEnd(*entry);
  if (end < start) return false;
  LockScope lock(&m_lock);
  // Seeking and the position reports both measure against this range, whichever player is open.
  m_start = start;
  m_end = end;
  ResetPaneChannels();
  if (!VEMO_OpenRemotePlay(s->login, Tamo_EntryPath(*entry).c_str(), paneWindows, kPanes, &remotePlay)) {
    // A null handle is how the other methods know that nothing is open, so a failed open must
    // leave it null.
    remotePlay = nullptr;
    return false;
  }
  (void)VEMO_RemotePlayControl(remotePlay, LibraryCode(PLAY_CMD_PLAY));
  // One bit for each visible pane's channel: visible panes with channels 0 to 3 give 1 + 2 + 4 + 8
  // = 15.
  int mask = 0;
  for (int k = 0; k < kPanes; k++)
    if (::IsWindowVisible(paneOrder[k]->m_hWnd)) mask |= 1 << (paneOrder[k]->channel & 15);
  (void)VEMO_SetRemotePlayChannel(remotePlay, mask);
  OnPaneSelected(0, 0);
  SetTimer(m_hWnd, kPositionTimer, kPositionPeriodMs, nullptr);
  return true;
}

void CDlgPlayWnd::CloseRemoteFile() {
  // Forgetting the channel lets the next file start its sound even when the same pane stays
  // selected; FollowSelectedAudio would otherwise return early.
  m_audioChannel = 0;
  {
    LockScope lock(&m_lock);
    if (remotePlay) {
      (void)VEMO_StopRemotePlayAudio(remotePlay, 0);
      (void)VEMO_CloseRemotePlay(remotePlay);
      remotePlay = nullptr;
    }
  }
  PostPosition(0);
}

void CDlgPlayWnd::OpenLocalFile() {
  std::string path;
  if (!Tamo_AskH264File(m_hWnd, false, std::string(), &path)) return;
  const std::string host = Tamo_HostPath(path);
  LockScope lock(&m_lock);
  ResetPaneChannels();
  int start = 0, end = 0;
  if (host.empty() || !VEMO_OpenLocalPlay(host.c_str(), paneWindows, kPanes, &localPlay)) {
    localPlay = nullptr;
    return;
  }
  // A file whose times cannot be read is closed again: it could neither
  // show nor seek a position.
  if (!VEMO_GetDuration(localPlay, &start, &end)) {
    (void)VEMO_CloseLocalPlay(localPlay);
    localPlay = nullptr;
    return;
  }
  // Going through uint32_t keeps a time past the int range positive: -2147483648 becomes
  // 2147483648.
  m_start = (time_t)(uint32_t)start;
  m_end = (time_t)(uint32_t)end;
  ResetPaneChannels();
  (void)VEMO_LocalPlayControl(localPlay, (unsigned)LibraryCode(PLAY_CMD_PLAY));
  // A selection outside the panes falls back to the first one before its sound is started.
  if (selected < 0 || selected >= kPanes) selected = 0;
  FollowSelectedAudio();
  SetTimer(m_hWnd, kPositionTimer, kPositionPeriodMs, nullptr);
}

void CDlgPlayWnd::CloseLocalFile() {
  m_audioChannel = 0;
  KillTimer(m_hWnd, kPositionTimer);
  {
    LockScope lock(&m_lock);
    if (localPlay) {
      (void)VEMO_StopLocalPlayAudio(localPlay, 0);
      (void)VEMO_CloseLocalPlay(localPlay);
      localPlay = nullptr;
    }
  }
  PostPosition(0);
}

void CDlgPlayWnd::SeekRemote(int percent) {
  LockScope lock(&m_lock);
  if (remotePlay) (void)VEMO_SeekRemotePlay(remotePlay, 1, Tamo_SeekRemoteOffset(m_start, m_end, percent), 0);
}

void CDlgPlayWnd::SeekLocal(int percent) {
  LockScope lock(&m_lock);
  if (localPlay)
    (void)VEMO_SeekLocalPlay(localPlay, 1, (int)Tamo_SeekLocalTime((uint32_t)m_start, (uint32_t)m_end, percent), 0);
}

LRESULT CDlgPlayWnd::OnTimer(WPARAM wParam, LPARAM lParam) {
  if (wParam != kPositionTimer) return Default(WM_TIMER, wParam, lParam);
  ClientSession *s = GetClientSession();
  if (!s || !s->hwndPlayPanel) return 0;
  LockScope lock(&m_lock);
  time_t now = 0;
  PlayHandle *player = nullptr;
  int fields[6] = {};
  int localNow = 0;
  // The remote player reports six date and time fields, the local one a count of seconds; both
  // become a time_t. If neither answers, nothing is posted and the slider stays where it is.
  if (remotePlay && VEMO_GetRemotePlayTime(remotePlay, fields)) {
    now = Tamo_RecordTime(fields);
    player = remotePlay;
  } else if (localPlay && VEMO_GetLocalPlayCurTime(localPlay, &localNow)) {
    now = (time_t)(uint32_t)localNow;
    player = localPlay;
  }
  if (!player) return 0;
  PostPosition(Tamo_PlayPosition((uint32_t)now, (uint32_t)m_start, (uint32_t)m_end, VEMO_PlayIsEnd(player)));
  return 0;
}

// m_audioChannel is 0 while no sound has been started. It changes only after a successful start,
// so a failed one is tried again at the next selection.
void CDlgPlayWnd::FollowSelectedAudio() {
  const int channel = SelectedChannel();
  if (channel <= 0 || channel == m_audioChannel) return;
  const bool local = localPlay && VEMO_StartLocalPlayAudio(localPlay, channel);
  if (local || (remotePlay && VEMO_StartRemotePlayAudio(remotePlay, channel))) m_audioChannel = channel;
}

LRESULT CDlgPlayWnd::OnPaneSelected(WPARAM, LPARAM) {
  LockScope lock(&m_lock);
  FollowSelectedAudio();
  return 0;
}

void CDlgPlayWnd::CapturePicture() {
  ClientSession *s = GetClientSession();
  LockScope lock(&m_lock);
  PlayHandle *player = remotePlay ? remotePlay : localPlay;
  const int channel = SelectedChannel();
  // The snapshot button never does nothing silently.
  if (!s || !player) {
    Tamo_MessageBoxText(this, "没有正在回放的录像!", "No recording is playing.");
    return;
  }
  const std::string name = Tamo_SnapshotName(s->snapshotFolder, channel, LocalNow());
  const std::string host = Tamo_HostPath(name);
  // An empty host path counts as a failed snapshot, and the library is not called.
  if (host.empty() || !VEMO_CapturePicture(player, channel, host.c_str())) {
    const std::string zh = "抓拍失败: " + name, en = "Snapshot failed: " + name;
    Tamo_MessageBoxText(this, zh.c_str(), en.c_str());
  }
}
