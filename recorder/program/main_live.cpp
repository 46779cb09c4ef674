// Main loop and live-view control: the main thread takes every key message
// of mailbox 0 and acts on it by MainState; in live view it switches
// channels, layouts, live audio, manual recording, zoom and the spot output
// (the live view's steps shared with the menus are recorder/media/
// live_view.cpp) and opens the menus by starting the menu controller, to
// which it then forwards keys. Entered by the main thread (the alarm manager's channel
// sequence calls Main_StepChannel while MainState is MAIN_IDLE). Waits for
// another thread only for the menus while they take keys, or a time limit.
#include "recorder/program/main_live.h"

#include <cstdio>
#include <mutex>

#include "common/dvrsetup.h"
#include "common/settings_table.h"
#include "common/log_format.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "recorder/alarm/manager_show.h"
#include "base/key_code.h"
#include "recorder/program/main.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/pthread_signal.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"
#include "recorder/media/mpp_audio.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/media/mpp_video.h"
#include "recorder/media/mpp_zoom.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_live.h"
#include "recorder/setup/setup_thread.h"

namespace {

// Channel keys in channel order: channel 1, 2-8, 9, 10-16.
constexpr int kChannelKeys[] = {KEY_1,   KEY_2,    KEY_3,    KEY_4,    KEY_5,    KEY_6,    KEY_7,    KEY_8,
                                KEY_9,   KEY_CH10, KEY_CH11, KEY_CH12, KEY_CH13, KEY_CH14, KEY_CH15, KEY_CH16};

StateThread *St() { return gp_state_thread; }
DisplayState &D0() { return gp_state_thread->state_sysmanage.LiveDisplay[0]; }
int VideoInNum() { return gp_state_thread->state_main.DevInfo.VideoInNum; }
void SetState(uint32_t s) { gp_state_thread->state_main.MainState.store(s); }

// Erases window w's frame and redraws the grid of display 0's layout.
void UnframeWindow(int w) {
  Live_FrameWindow(w, 0);
  (void)OSD_DrawSplitGrid((int)D0().SplitMode.load());
  Live_RefreshAndFlip();
}

// Main states whose keys go to the menu controller.
bool MenusTakeKeys(uint32_t state) {
  switch (state) {
    case MAIN_MENU: case MAIN_SEARCH: case MAIN_SHORTCUT: case MAIN_LOG: case MAIN_PLAYBACK:
    case MAIN_SYSINFO: case MAIN_MOTION_AREA: case MAIN_COLOR: case MAIN_LOGIN: case MAIN_DISK_NOTICE:
    case MAIN_PTZ:
      return true;
    default:
      return false;
  }
}

// Look periods keys spent waiting for a busy menu (main thread writes).
std::atomic<uint64_t> g_forward_looks{0};

// Hands a key to the menu controller. A move never waits (a full mailbox
// keeps it before the next key of another kind); no other key is dropped
// for a busy menu: it waits for the mailbox as long as the menus take keys,
// looking every MAIN_FORWARD_WAIT_MS whether they still do and whether a
// stop was asked. A key whose visit ended meanwhile is the main loop's
// again, handled in the state live view is in now. Result 1.
int Main_ForwardToSetup(const PTHREAD_SIGNAL *msg) {
  while (pthread_send_signal_within(msg, PTHREAD_SETUP, MAIN_FORWARD_WAIT_MS) != 1) {
    g_forward_looks.fetch_add(1);
    if (Thread_StopRequested()) return 1;
    if (MenusTakeKeys(St()->state_main.MainState.load())) {
      if (Thread_SetupRunning()) continue;
      std::printf("%s:%d:key %u dropped: no menu thread takes it\n", "main", __LINE__, msg->m_value);
      return 1;
    }
    return Main_HandleMessage(msg);
  }
  return 1;
}

// The channel the user looks at on display 0: the channel shown full
// screen; among several windows the one last clicked when it is shown, else
// the first of the group.
int Main_ViewedChannel() {
  int windows = 0, first = 0;
  if (Mpp_GetSplitLayout((int)D0().SplitMode.load(), (int)D0().CurChannel.load() - 1, &windows, &first) != 0)
    return 1;
  const int w = SelectedWindow.load();
  if (windows > 1 && w > first && w <= first + windows && w <= VideoInNum()) return w;
  return first + 1;
}

// A visit to the menus in main state `state`: the menu controller starts
// and draws the state's first page.
void Main_StartVisit(uint32_t state) {
  SetState(state);
  if (!pthread_create_setup()) {
    std::printf("%s:%d:create setup thread error\n", "Main_ControlIdle", __LINE__);
    SetState(MAIN_IDLE);
  }
}

// Opens the menu that belongs to a menu key (only in live view).
void Main_OpenMenu(uint16_t key) {
  if (St()->state_main.MainState.load() != MAIN_IDLE) return;
  uint32_t state = MAIN_SHORTCUT;
  switch (key) {
    case KEY_MENU: case MOUSE_RIGHT_KEY: state = MAIN_SHORTCUT; break;
    case KEY_ENTER: state = MAIN_PTZ; break;
    case KEY_PLAY: state = MAIN_SEARCH; break;
    case KEY_INFO: case KEY_IR_INFO: state = MAIN_SYSINFO; break;
    default: state = MAIN_LOG; break;  // KEY_LOG, KEY_IR_LOG
  }
  // The short-cut menu opens even while the menus are locked; every other
  // menu asks for a login first.
  if (key != MOUSE_RIGHT_KEY && St()->state_main.SysIsLocked.load() == 1) state = MAIN_LOGIN;
  // The PTZ page opened from live view drives the channel being watched.
  if (state == MAIN_PTZ) St()->state_diskm.state_ptz.PTZChannel.store((uint8_t)Main_ViewedChannel());
  Main_StartVisit(state);
}

// A live-view action the user has no right to: the refusal notice for its
// while, then the live overlay again. Meanwhile the main state keeps the
// alarm manager's drawing and layout switches away.
void Main_RefuseRight(const char *what) {
  SetState(MAIN_STEP);
  const int fd = St()->state_main.OsdLayerFd.load();
  {
    std::lock_guard<std::recursive_mutex> lock(LiveOsdMutex);
    Setup_ShowNoRight(fd);
  }
  Event_Write("main", "no right: %s", what);
  (void)Thread_WaitStop(Setup_NoRightMs());
  Mpp_RedrawSplitOsd((int)D0().SplitMode.load());
  (void)OSD_FB_PanDisplay(fd);
  SetState(MAIN_IDLE);
}

// The record key does what the short-cut list's manual-record entry does:
// while the menus are locked it asks for a login, without the right it is
// refused, else manual recording goes on or off.
void Main_RecordKey() {
  if (St()->state_main.SysIsLocked.load() == 1) return Main_StartVisit(MAIN_LOGIN);
  if (!Setup_UserHasRight('R')) return Main_RefuseRight("manual record");
  Main_ToggleManualRecord();
}

void Main_NextSplit() {
  SetState(MAIN_SPLIT);
  DisplayState &d = D0();
  uint32_t split = d.SplitMode.load();
  uint32_t group = d.CurChannel.load();
  if (split == SPLIT_1) {
    split = SPLIT_4;
    group = 1;
  } else if (split == SPLIT_4 || split == SPLIT_9) {
    if ((int)group < Live_GroupsOf(split)) {
      group++;
    } else {
      split = split == SPLIT_4 ? SPLIT_9 : SPLIT_16;
      group = 1;
    }
  } else {
    // Sixteen windows (or a damaged code) become one window on channel 1;
    // the layout left is saved for the double click.
    d.PrevSplit.store(SPLIT_16);
    d.PrevChannel.store(group);
    split = SPLIT_1;
    group = 1;
  }
  if (split != SPLIT_1) (void)Mpp_StopAudioOut();
  d.SplitMode.store(split);
  d.CurChannel.store(group);
  for (int dev : {VO_DEV_VGA, VO_DEV_TV}) (void)Mpp_SetSplitMode((int)split, dev, (int)group - 1);
  if (split == SPLIT_1 && Live_StartAudio((int)group) == 0) {
    Live_FrameWindow((int)group, OSD_COLOR_RED);
    (void)OSD_TDE_RefreshPage(OSD_REFRESH_FULL);
  }
  (void)OSD_FB_PanDisplay(St()->state_main.OsdLayerFd.load());
  SetState(MAIN_IDLE);
  Live_LogLayout();
}

// Live audio of the selected window on or off (key 37).
void Main_ToggleAudio() {
  const int w = SelectedWindow.load();
  if (w < 1 || w > STATE_LIVE_WINDOWS) return;
  std::atomic<uint32_t> &on = St()->state_main.LiveAudioOn[w - 1];
  on.store(on.load() == 1 ? 0 : 1);
  if (on.load() == 1) {
    if (Live_StartAudio(w) == 0) {
      Live_FrameWindow(w, OSD_COLOR_RED);
      Live_RefreshAndFlip();
    }
  } else {
    (void)Mpp_StopAudioOut();
    UnframeWindow(w);
  }
}

// Left click: selects the window under the pointer and switches its audio.
void Main_LeftClick() {
  const int w = OSD_GetLiveWindowAtCursor();
  if (w < 1 || w > VideoInNum()) return;
  const int old = SelectedWindow.load();
  if (w != old) {
    if (old >= 1 && old <= STATE_LIVE_WINDOWS) {
      if (Live_AudioLinkOf(old) != 0) UnframeWindow(old);
      St()->state_main.LiveAudioOn[old - 1].store(0);
    }
    St()->state_main.LiveAudioOn[w - 1].store(1);
    SelectedWindow.store(w);
    Event_Write("main", "window %d selected", w);
  } else {
    std::atomic<uint32_t> &on = St()->state_main.LiveAudioOn[w - 1];
    on.store(on.load() == 1 ? 0 : 1);
  }
  if (St()->state_main.LiveAudioOn[w - 1].load() == 1 && Live_AudioLinkOf(w) != 0) {
    if (Live_StartAudio(w) == 0) {
      Live_FrameWindow(w, OSD_COLOR_RED);
      Live_RefreshAndFlip();
    }
  } else {
    (void)Mpp_StopAudioOut();
    UnframeWindow(w);
  }
}

// Double click: a window full screen, or back to the saved layout.
void Main_DoubleClick() {
  if (VgaRoundIdle.load() != 1) return;  // an alarm shows its channel full screen
  St()->state_main.OsdOutput.store(0);
  DisplayState &d = D0();
  if (d.SplitMode.load() == SPLIT_1) {
    (void)Mpp_StopAudioOut();
    uint32_t split = d.PrevSplit.load();
    uint32_t group = d.PrevChannel.load();
    if (group == 0) group = 1;
    if (Mpp_SplitWindows((int)split) == 0) split = SPLIT_16;
    if ((int)group > Live_GroupsOf(split)) group = 1;
    d.SplitMode.store(split);
    d.CurChannel.store(group);
  } else {
    const int w = OSD_GetWindowAtCursor();
    // A window without a channel (the empty cells of the second nine-window
    // group) keeps the layout rather than leaving a channel that does not exist.
    if (w < 1 || w > VideoInNum()) return;
    d.PrevSplit.store(d.SplitMode.load());
    d.PrevChannel.store(d.CurChannel.load());
    d.CurChannel.store((uint32_t)w);
    d.SplitMode.store(SPLIT_1);
    std::printf("group = %d this ai = %d\n", w, Live_AudioLinkOf(w));
  }
  const int ch = (int)d.CurChannel.load();
  if (ch > VideoInNum()) return;
  Main_ApplyLayout(0);
  if (d.SplitMode.load() == SPLIT_1 && Live_AudioLinkOf(ch) != 0 && Live_StartAudio(ch) == 0) Live_FrameWindow(ch, OSD_COLOR_RED);
  Live_RefreshAndFlip();
  Live_LogLayout();
}

// Back from the zoom to live view, or to the short-cut menu that opened it.
void Main_LeaveZoom(const PTHREAD_SIGNAL *msg) {
  if (ZoomFromMenu.load() == 1) {
    ZoomFromMenu.store(0);
    SetState(MAIN_SHORTCUT);
    (void)Main_ForwardToSetup(msg);
  } else {
    SetState(MAIN_IDLE);
    Main_ApplyLayout(1);
    Live_LogLayout();
  }
}

void Main_ControlZoom(const PTHREAD_SIGNAL *msg) {
  const uint32_t key = msg->m_value;
  const int ch = (int)D0().CurChannel.load();
  if (key == MOUSE_RIGHT_KEY || key == KEY_MENU) {
    if (Mpp_RecoverZoom() != 0) std::printf("Channel  %d Zoom recover failed !\n", ch - 1);
    FIRST_XY.store(1);
    ZoomActive.store(0);
    Event_Write("main", "zoom off");
    Main_LeaveZoom(msg);
  } else if (key == MOUSE_LEFT_DOWN_MOVE) {
    std::printf("MAIN_ZOOM  MOUSE_LEFT_DOWN_MOVE FIRST_XY = %d \n", FIRST_XY.load());
    if (ZoomActive.load() == 0 && Mpp_DrawZoomFrame() != 0) std::printf("Channel  %d Zoom Start  failed !\n", ch - 1);
  } else if (key == MOUSE_LEFT_UP) {
    FIRST_XY.store(1);
    std::printf("FIRST_XY = %d \n", FIRST_XY.load());
    if (ZoomActive.load() != 0) return;
    if (Mpp_SetZoom() == 0) {
      ZoomActive.store(1);
      Event_Write("main", "zoom channel %d", ch);
      return;
    }
    std::printf("Channel  %d Zoom failed !\n", ch - 1);
    Main_LeaveZoom(msg);
  }
}

void Main_ReArmAutoLock() {
  if (!gp_setup_param) return;
  const int32_t seconds = Settings_AutoLockSeconds(gp_setup_param->System.AutoLock);
  if (seconds > 0) St()->state_sysmanage.AutoLockLeft.store(seconds);
}

}  // namespace

int Main_KeyToChannel(int key) {
  for (int i = 0; i < (int)(sizeof kChannelKeys / sizeof kChannelKeys[0]); i++) {
    if (kChannelKeys[i] == key) return i + 1;
  }
  return 0;
}

void Main_ShowChannel(int key) {
  const int ch = Main_KeyToChannel(key);
  if (ch == 0 || ch > VideoInNum()) return;
  D0().CurChannel.store((uint32_t)ch);
  D0().SplitMode.store(SPLIT_1);
  Main_ApplyLayout(1);
  (void)Live_StartAudio(ch);
  Live_LogLayout();
}

void Main_SelectSpotChannel(int key) {
  const int ch = Main_KeyToChannel(key);
  if (ch == 0 || ch > VideoInNum()) return;
  if (Mpp_VIO_Spot(ch - 1) != 0) std::printf("%s:%d:spot channel %d not shown\n", "Main_SelectSpotChannel", __LINE__, ch);
}

int Main_ControlIdle(uint16_t key) {
  StateThread *st = St();
  switch (key) {
    case KEY_MENU: case MOUSE_RIGHT_KEY: case KEY_PLAY: case KEY_ENTER:
    case KEY_LOG: case KEY_IR_LOG: case KEY_INFO: case KEY_IR_INFO:
      Main_OpenMenu(key);
      return 1;
    case KEY_SPLIT:
      if (st->state_main.MainState.load() == MAIN_IDLE) Main_NextSplit();
      return 1;
    case KEY_UP:
      st->state_sysmanage.MainSeqOn.store(st->state_sysmanage.MainSeqOn.load() == 1 ? 0 : 1);
      return 1;
    case KEY_RIGHT: case KEY_LEFT:
      SetState(MAIN_STEP);
      Main_StepChannel(key == KEY_RIGHT ? 1 : 0);
      SetState(MAIN_IDLE);
      return 1;
    case KEY_RECORD:
      Main_RecordKey();
      return 1;
    case KEY_AUDIO:
      Main_ToggleAudio();
      return 1;
    case MOUSE_LEFT_KEY:
      Main_LeftClick();
      return 1;
    case MOUSE_DLEFT_KEY:
      Main_DoubleClick();
      return 1;
    case MOUSE_LEFT_DOWN_MOVE:
      if (D0().SplitMode.load() == SPLIT_1 && (int)D0().CurChannel.load() <= VideoInNum()) {
        SetState(MAIN_ZOOM);
        ZoomFromMenu.store(0);
        if (Mpp_DrawZoomFrame() != 0) {
          std::printf("Channel  %d Zoom Start  failed !\n", (int)D0().CurChannel.load() - 1);
          SetState(MAIN_IDLE);
        }
      }
      return 1;
    case KEY_SPOT:
      SetState(MAIN_SPOT_SELECT);
      return 1;
    default:
      if (Main_KeyToChannel(key) != 0) Main_ShowChannel(key);
      return 1;
  }
}

int Main_HandleMessage(const PTHREAD_SIGNAL *msg) {
  if (msg->start_id != PTHREAD_INPUT) std::printf("%s:%d:signal form invalid thread %u\n", "main", __LINE__, msg->start_id);
  const uint32_t state = St()->state_main.MainState.load();
  const uint16_t key = (uint16_t)msg->m_value;
  if (state != MAIN_PTZ && MenusTakeKeys(state)) {
    return Main_ForwardToSetup(msg);
  }
  switch (state) {
    case MAIN_PTZ: {
      std::atomic<uint8_t> &ptz = St()->state_diskm.state_ptz.PTZChannel;
      const int ch = Main_KeyToChannel(key);
      if (ch != 0) ptz.store((uint8_t)ch);
      if (ptz.load() == 0 || ptz.load() > VideoInNum()) ptz.store(1);
      return Main_ForwardToSetup(msg);
    }
    case MAIN_SPOT_SELECT:
      Main_SelectSpotChannel(key);
      SetState(MAIN_IDLE);
      return 1;
    case MAIN_IDLE:
      Main_ReArmAutoLock();
      return Main_ControlIdle(key);
    case MAIN_SPLIT: case MAIN_STEP:
      return 1;
    case MAIN_PIP:
      if (key != MOUSE_RIGHT_KEY) return 1;
      SetState(MAIN_SHORTCUT);
      D0().SplitMode.store(SPLIT_16);
      D0().CurChannel.store(1);
      Main_ApplyLayout(1);
      Live_LogLayout();
      return Main_ForwardToSetup(msg);
    case MAIN_ZOOM:
      Main_ControlZoom(msg);
      return 1;
    default:
      std::printf("%s:%d:system state error:%u\n", "main", __LINE__, state);
      return 0;
  }
}

void Main_ResetLiveView() {
  SelectedWindow.store(0);
  ZoomFromMenu.store(0);
  ZoomActive.store(0);
  FIRST_XY.store(1);
}

void Main_Loop() {
  while (!Thread_StopRequested()) {
    PTHREAD_SIGNAL msg{};
    if (pthread_receive_signal(&msg, PTHREAD_MAIN, 1) != 1) {
      Thread_WaitStop(100);
      continue;
    }
    if (const char *power = Main_TakePowerRequest()) (void)Main_PowerCommand(power);
    if (Thread_StopRequested()) break;  // the wake-up of an orderly stop is no key
    (void)Main_HandleMessage(&msg);
    pthread_signal_done(PTHREAD_MAIN);  // handled, drawn, forwarded
  }
}

uint64_t Main_ForwardLooks() { return g_forward_looks.load(); }

int Main_MoveOwed() { return pthread_signal_counts(PTHREAD_SETUP).kept_moves != 0; }
