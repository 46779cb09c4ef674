// Display 0's live view (recorder/media/live_view.h).
#include "recorder/media/live_view.h"

#include <cstdio>

#include "common/dvrsetup.h"
#include "common/log_format.h"
#include "platform/eventlog.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log.h"
#include "recorder/media/mpp_audio.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/media/mpp_video.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_live.h"

// Switches what display 0 shows and keeps its sound and manual recording in step. The layout lives
// in two shared values, SplitMode and CurChannel; the functions that change it store them first
// and then call Main_ApplyLayout, which reads them back and sets both video outputs. CurChannel
// counts from 1 and means a channel in the single layout but a window group in the others. The
// state record must exist before these functions are called.
std::atomic<int> SelectedWindow{0};
std::atomic<int> ZoomFromMenu{0};
std::atomic<int> ZoomActive{0};

namespace {

constexpr uint32_t kManualRecordAll = 0xFFFF;

StateThread *St() { return gp_state_thread; }
DisplayState &D0() { return gp_state_thread->state_sysmanage.LiveDisplay[0]; }
int VideoInNum() { return gp_state_thread->state_main.DevInfo.VideoInNum; }

}  // namespace

// Window groups of a layout on this board (at least 1).
int Live_GroupsOf(uint32_t split) {
  // With 16 inputs the 4-window layout has 4 groups and the 9-window layout 16 / 8 = 2. With 4
  // inputs the latter gives 0, which is raised to 1 so that callers can divide by the result.
  const int n = VideoInNum();
  int g = 1;
  if (split == SPLIT_4) g = n / 4;
  else if (split == SPLIT_9) g = n / 8;
  return g < 1 ? 1 : g;
}

// Linked audio input (1-4) of channel ch (1-based), 0 none.
int Live_AudioLinkOf(int ch) {
  // The range check guards the index ch - 1; a stored link outside 1-4 counts as no link.
  if (!gp_setup_param || ch < 1 || ch > SETUP_CHANNEL_ENTRIES) return 0;
  const int a = gp_setup_param->Record.RecBasic[ch - 1].AudioChannel;
  return a >= 1 && a <= 4 ? a : 0;
}

// Live audio of channel ch; 0 started, -1 no link or a media error.
int Live_StartAudio(int ch) {
  const int a = Live_AudioLinkOf(ch);
  if (a == 0) return -1;
  // Links count from 1 and the media call from 0, so link 3 plays input 2.
  return Mpp_StartLiveAudio(1, a - 1, 0);
}

// The board event log names every layout the main loop has shown, once the
// page is on the screen.
void Live_LogLayout() {
  Event_Write("main", "layout %u group %u", D0().SplitMode.load(), D0().CurChannel.load());
}

void Live_RefreshAndFlip() {
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_FULL);
  (void)OSD_FB_PanDisplay(St()->state_main.OsdLayerFd.load());
}

void Live_FrameWindow(int w, uint16_t colour) {
  CurOnShow.store(OSD_PAGE_WORK);
  (void)OSD_DrawChannelFrame(w - 1, colour);
}

void Live_WriteRecordLog(uint16_t type) {
  LogItem item{};
  item.LogType = type;
  item.Level = LOG_LEVEL_INFO;
  item.Buffer[0] = 0;
  if (!Log_LogPrint(&item)) std::printf("%s:%d:log item %u not written\n", "Main_ControlIdle", __LINE__, type);
}

// Both outputs get the same layout, with the stored group turned from 1-based to 0-based. With
// flip set, the OSD layer is panned once, after both are done; otherwise no pan happens here.
void Main_ApplyLayout(int flip) {
  const int split = (int)D0().SplitMode.load();
  const int group = (int)D0().CurChannel.load() - 1;
  for (int dev : {VO_DEV_VGA, VO_DEV_TV}) {
    if (flip) (void)Mpp_SetSplitMode(split, dev, group);
    else (void)Mpp_SetSplitModeNoFlip(split, dev, group);
  }
  if (flip) (void)OSD_FB_PanDisplay(St()->state_main.OsdLayerFd.load());
}

void Main_StepChannel(int direction) {
  DisplayState &d = D0();
  const uint32_t split = d.SplitMode.load();
  int count = 0;
  if (split == SPLIT_1) count = VideoInNum();
  else if (split == SPLIT_4 || split == SPLIT_9) count = Live_GroupsOf(split);
  // Layouts other than 1, 4 and 9 windows leave count at 0 and have nothing to step through.
  if (count < 1) return;
  int cur = (int)d.CurChannel.load();
  if (cur < 1 || cur > count) cur = 1;
  // Wraps at both ends. With count 4, forward from 4 gives 4 % 4 + 1 = 1, and back from 1 gives (1
  // + 4 - 2) % 4 + 1 = 4. Any direction other than 1 steps back.
  cur = direction == 1 ? (cur % count) + 1 : (cur + count - 2) % count + 1;
  d.CurChannel.store((uint32_t)cur);
  Main_ApplyLayout(1);
  Live_LogLayout();
}

// The flag decides the direction, and the mask is changed with it so the two agree; any flag value
// other than 1 switches recording on.
void Main_ToggleManualRecord() {
  StateThread *st = St();
  if (st->state_main.ManualRecord.load() == 1) {
    st->state_main.ManualRecord.store(0);
    st->state_record.ManualRecordMask.store(0);
    Live_WriteRecordLog(LOG_MANUAL_RECORD_STOP);
    Event_Write("main", "manual record off");
  } else {
    st->state_main.ManualRecord.store(1);
    st->state_record.ManualRecordMask.store(kManualRecordAll);
    Live_WriteRecordLog(LOG_MANUAL_RECORD_START);
    Event_Write("main", "manual record on");
  }
}

// The red frame is drawn only once the audio has started, so it marks a channel that is being
// heard.
int Main_PlayChannelAudio(int ch) {
  if (Live_AudioLinkOf(ch) == 0) {
    // A channel without a linked input has nothing to play: the live audio stops.
    (void)Mpp_StopAudioOut();
    return -1;
  }
  if (Live_StartAudio(ch) != 0) return -1;
  Live_FrameWindow(ch, OSD_COLOR_RED);
  Live_RefreshAndFlip();
  return 0;
}

void Main_ShowLiveChannel(int ch) {
  if (ch < 1 || ch > VideoInNum()) return;
  D0().SplitMode.store(SPLIT_1);
  D0().CurChannel.store((uint32_t)ch);
  // The layout is applied before the audio so that the frame is drawn over the new picture. A
  // channel without sound is still shown and logged.
  Main_ApplyLayout(1);
  (void)Main_PlayChannelAudio(ch);
  Live_LogLayout();
}

// Groups start at 1 here, because Main_ApplyLayout subtracts one.
void Main_ShowLiveLayout(uint32_t split, uint32_t group) {
  (void)Mpp_StopAudioOut();
  D0().SplitMode.store(split);
  D0().CurChannel.store(group);
  Main_ApplyLayout(1);
  Live_LogLayout();
}

void Main_NextScreen() {
  DisplayState &d = D0();
  const uint32_t split = d.SplitMode.load();
  if (split == SPLIT_1) {
    const int ch = (int)d.CurChannel.load();
    // With 16 inputs, 15 moves to 16 and 16 returns to 1; a stored value out of range also
    // restarts at 1.
    Main_ShowLiveChannel(ch >= 1 && ch < VideoInNum() ? ch + 1 : 1);
    return;
  }
  const uint32_t group = d.CurChannel.load();
  const uint32_t groups = split == SPLIT_4 || split == SPLIT_9 ? (uint32_t)Live_GroupsOf(split) : 1;
  // The 4- and 9-window layouts go round their groups; any other layout becomes 16 windows, group
  // 1.
  Main_ShowLiveLayout(split == SPLIT_4 || split == SPLIT_9 ? split : SPLIT_16, group >= 1 && group < groups ? group + 1 : 1);
}
