// The live grid (dlg_video_wnd.h): the panes' live streams after a login,
// the context menu's channel and audio commands, snapshots and local
// recordings of the selected pane, overlay settings to every stream. A
// channel the recorder refuses for want of the user's live right is told
// in a box, at the login as from the menu. User-interface thread only; the
// client library draws into the panes.
#include <ctime>
#include <string>

#include "control/client_session.h"
#include "control/dlg_video_wnd.h"
#include "control/picture_pump.h"
#include "control/resource.h"
#include "control/tamo_host_path.h"
#include "control/tamo_messages.h"
#include "sdk/vemo_records.h"

// The range entry sends every command from ID_LIVE_CLOSE to ID_AUDIO_ON to one handler; a new menu
// command needs an id inside that span or an entry of its own.
const MsgMapEntry CDlgLiveWnd::messageEntries[] = {
    Msg_Message<&CDlgLiveWnd::OnLoginDone>(UM_LOGIN_DONE),
    Msg_Message<&CDlgLiveWnd::OnApplyImageInfo>(UM_APPLY_IMAGE_INFO),
    Msg_Message<&CDlgLiveWnd::OnRecordToggle>(UM_RECORD_TOGGLE),
    Msg_CommandRange<&CDlgLiveWnd::OnMenuCommand>(0, ID_LIVE_CLOSE, ID_AUDIO_ON),
};
IMPLEMENT_MESSAGE_MAP(CDlgLiveWnd, CDlgVideoWnd)

namespace {

constexpr int kAudioInputs = 4;  // channels 1-4 have the recorder's audio inputs

// struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes year 2024,
// month 1.
TamoTime LocalNow() {
  const time_t now = time(nullptr);
  struct tm t = {};
  localtime_r(&now, &t);
  return TamoTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// A view of the session's own bytes, not a copy: it shows the settings as they are at the time of
// the call and is valid only while the session lives.
const VEMO_IMAGE_INFO *ImageInfo(const ClientSession *s) {
  return reinterpret_cast<const VEMO_IMAGE_INFO *>(s->imageInfo);
}

}  // namespace

// Callers pass both texts and the session picks one; without a session the Chinese text is shown.
// The box is modal, so the caller goes on only after the user closes it.
int CDlgLiveWnd::MessageBoxText(const char *zh, const char *en) {
  ClientSession *s = GetClientSession();
  return MessageBox(s && s->english ? en : zh, "TamoClient", MB_OK);
}

LRESULT CDlgLiveWnd::OnLoginDone(WPARAM, LPARAM) {
  ClientSession *s = GetClientSession();
  if (!s || !s->login) return 0;
  int refused = 0;
  // Channel c goes to paneWindows[c - 1], so channel 1 opens in the first window; the selected
  // pane plays no part here.
  for (int c = 1; c <= kPanes; c++) {
    HWND window = paneWindows[c - 1];
    CDeviceStream *stream = nullptr;
    const bool opened = VEMO_OpenRealStream(s->login, 0, 0, c, window, &stream);
    // The stream must be recorded before PlayPane, which looks it up by window. A failed open that
    // left stream null removes the pane's entry.
    s->SetPaneStream(window, stream);
    if (opened) {
      s->PlayPane(window);
      s->channelOpen[c] = 1;
    } else if (VEMO_GetLastError() == VEMO_ERR_NO_RIGHT) {
      refused++;
    }
  }
  // Panes the recorder refused for want of the user's live right are not
  // left black without a word: one box tells it for all of them.
  if (refused == kPanes) {
    MessageBoxText("DVR拒绝了预览: 该用户没有远程视频权限!",
                   "The recorder refused the live video: this user has no remote live video right.");
  } else if (refused > 0) {
    const std::string n = std::to_string(refused);
    // With 3 panes refused the text speaks of 3 channels. The joined strings are temporaries that
    // live until the whole call ends, so the c_str pointers hold while the box is open.
    MessageBoxText(("DVR拒绝了" + n + "个通道的预览: 该用户没有这些通道的远程视频权限!").c_str(),
                   ("The recorder refused the live video of " + n +
                    " channels: this user has no remote live video right to them.")
                       .c_str());
  }
  return 0;
}

void CDlgLiveWnd::ClosePaneStream(CStaticEx *pane) {
  ClientSession *s = GetClientSession();
  CDeviceStream *stream = StreamOf(pane->m_hWnd);
  if (!s || !stream) return;
  // The channel number is asked for before the close, as the stream cannot be queried afterwards.
  const int c = VEMO_GetRealChnnl(stream);
  // The range check guards the index into channelOpen, whose entries in use begin at 1.
  if (c >= 1 && c <= kPanes) s->channelOpen[c] = 0;
  (void)VEMO_CloseRealStream(stream);
  // Only the pointer's value is compared here, the closed stream is not used. Left in place, it
  // would make the next AudioOn stop the audio of a stream that is gone.
  if (stream == s->audioStream) s->audioStream = nullptr;
  s->SetPaneStream(pane->m_hWnd, nullptr);
  if (pane->pump) pane->pump->Clear(pane->m_hWnd);  // an empty pane is black
}

// Uses the session and its login without a check: the caller, OnMenuCommand, has made sure of
// both.
void CDlgLiveWnd::ShowChannel(CStaticEx *pane, int channel) {
  ClientSession *s = GetClientSession();
  CDeviceStream *stream = StreamOf(pane->m_hWnd);
  // Choosing the channel already on show changes nothing, so its picture is not interrupted by a
  // new open.
  if (stream && VEMO_GetRealChnnl(stream) == channel) return;
  // The old stream has to be closed first, because SetPaneStream merely overwrites the entry and
  // the stream would stay open with nothing pointing to it.
  if (stream) ClosePaneStream(pane);
  CDeviceStream *opened = nullptr;
  const bool ok = VEMO_OpenRealStream(s->login, 0, 0, channel, pane->m_hWnd, &opened);
  s->SetPaneStream(pane->m_hWnd, opened);
  if (ok) {
    s->PlayPane(pane->m_hWnd);
    s->channelOpen[channel] = 1;
  }
  if (opened) {
    (void)VEMO_SetImageInfo(reinterpret_cast<PlayHandle *>(opened), 0, ImageInfo(s));
  } else if (VEMO_GetLastError() == VEMO_ERR_NO_RIGHT) {
    MessageBoxText("DVR拒绝了预览: 该用户没有该通道的远程视频权限!",
                   "The recorder refused the live video: this user has no remote live video right to this channel.");
  } else {
    MessageBoxText("打开预览失败!", "Failed to open the live video!");
  }
}

void CDlgLiveWnd::AudioOn(CDeviceStream *stream) {
  ClientSession *s = GetClientSession();
  const int c = VEMO_GetRealChnnl(stream);
  // One stream at a time has live audio, so the old one stops first, even when the new channel has
  // no audio input: with channel 2 playing and channel 7 chosen, channel 2 falls silent and
  // audioStream ends null.
  if (s->audioStream) {
    (void)VEMO_StopRealAudio(s->audioStream);
    s->audioStream = nullptr;
  }
  if (c < 1 || c > kAudioInputs) return;
  if (VEMO_PlayRealAudio(stream)) {
    // Set only after a successful start, so a failed one leaves audioStream null.
    s->audioStream = stream;
  } else {
    MessageBoxText("打开现场声音失败!", "Failed to open the live audio!");
  }
}

// Menu commands of the context menu (code 0, no control window).
void CDlgLiveWnd::OnMenuCommand(UINT command) {
  ClientSession *s = GetClientSession();
  if (!s) return;
  CStaticEx *pane = SelectedPane();
  CDeviceStream *stream = StreamOf(pane->m_hWnd);
  if (command == ID_AUDIO_OFF) {
    if (stream) {
      (void)VEMO_StopRealAudio(stream);
      s->audioStream = nullptr;
    }
  } else if (command == ID_AUDIO_ON) {
    // Only the channel commands need a login, since ShowChannel opens streams with it; the audio
    // commands need just a stream in the pane.
    if (stream) AudioOn(stream);
  } else if (command >= ID_LIVE_CLOSE && command <= ID_LIVE_CHANNEL_LAST && s->login) {
    // The distance from ID_LIVE_CLOSE is the channel: ID_LIVE_CLOSE itself gives 0 and closes the
    // pane, ID_LIVE_CLOSE + 5 gives 5 and shows channel 5.
    const int target = (int)(command - ID_LIVE_CLOSE);
    if (target == 0) {
      ClosePaneStream(pane);
    } else {
      ShowChannel(pane, target);
    }
  }
}

LRESULT CDlgLiveWnd::OnApplyImageInfo(WPARAM, LPARAM) {
  ClientSession *s = GetClientSession();
  if (!s || !s->login) return 0;
  // Panes without a stream are skipped, and the result of each call is ignored, so one failure
  // does not keep the settings from the remaining streams.
  for (HWND w : paneWindows) {
    CDeviceStream *stream = StreamOf(w);
    if (stream) (void)VEMO_SetImageInfo(reinterpret_cast<PlayHandle *>(stream), 0, ImageInfo(s));
  }
  return 0;
}

void CDlgLiveWnd::CapturePicture() {
  ClientSession *s = GetClientSession();
  CDeviceStream *stream = StreamOf(SelectedPane()->m_hWnd);
  // The snapshot button never does nothing silently.
  if (!s || !stream) {
    MessageBoxText("当前窗口没有视频!", "The selected pane shows no video.");
    return;
  }
  const std::string name = Tamo_SnapshotName(s->snapshotFolder, VEMO_GetRealChnnl(stream), LocalNow());
  const std::string host = Tamo_HostPath(name);
  // An empty host path counts as a failed snapshot and the library is not called. The box names
  // the file by the name built from the snapshot folder, not by the host path.
  if (host.empty() || !VEMO_CapturePicture(reinterpret_cast<PlayHandle *>(stream), 0, host.c_str())) {
    const std::string zh = "抓拍失败: " + name, en = "Snapshot failed: " + name;
    MessageBoxText(zh.c_str(), en.c_str());
  }
}

LRESULT CDlgLiveWnd::OnRecordToggle(WPARAM, LPARAM) {
  ClientSession *s = GetClientSession();
  CDeviceStream *stream = StreamOf(SelectedPane()->m_hWnd);
  if (!s || !s->login || !stream) return 0;
  // The library's own state decides between start and stop. No flag is kept here that could
  // disagree with it after a stream was closed or replaced.
  if (VEMO_IsRecording(stream)) {
    (void)VEMO_SaveRealDataStop(stream);
    return 0;
  }
  const int c = VEMO_GetRealChnnl(stream);
  VEMO_DEVICE_INFO info{};
  // The file name needs the device name, so without the device information no recording starts.
  if (!VEMO_GetDeviceInfo(s->login, &info)) return 0;
  const std::string name = Tamo_RecordName(s->recordFolder, info.DeviceName, sizeof info.DeviceName, c, LocalNow());
  const std::string host = Tamo_HostPath(name);
  if (!host.empty()) (void)VEMO_SaveRealDataStart(stream, host.c_str());
  return 0;
}

void CDlgLiveWnd::ShowGrid(int show) {
  if (show) {
    ShowWindow(SW_SHOW);
    LayoutPanes(split, 1);
    return;
  }
  ShowWindow(SW_HIDE);
  ClientSession *s = GetClientSession();
  // Hiding stops the streams but closes none: they stay in streamByPane with their channels still
  // marked open, so playing them again needs no new open.
  for (int k = 0; k < kPanes && s; k++) s->StopPane(paneOrder[k]->m_hWnd);
}

void CDlgLiveWnd::DestroyGrid() {
  ClientSession *s = GetClientSession();
  // Without a session the loop does not run and only the window is destroyed.
  for (int k = 0; k < kPanes && s; k++) {
    CDeviceStream *stream = StreamOf(paneOrder[k]->m_hWnd);
    if (!stream) continue;
    (void)VEMO_CloseRealStream(stream);
    // Removing the entry keeps the session from holding a closed stream, and makes a second call
    // skip this pane.
    s->SetPaneStream(paneOrder[k]->m_hWnd, nullptr);
  }
  // The window goes last, because the library draws into its panes until their streams are closed.
  // The leading :: picks the Windows function, not a member of the class.
  if (m_hWnd) ::DestroyWindow(m_hWnd);
}
