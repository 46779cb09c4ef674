// Playback control bar handler (page 81): transport keys and buttons that
// write the decoder's play mode (fast forward and rewind by powers of two,
// pause, single steps), the layout buttons and their panels, sound on and
// off, the full-screen toggle of a double click, hiding the bar on the idle
// key, and the end of playback that waits for the decoder and goes back to
// the search page over the live pictures. The bar and its panels are
// sub-pages of the page engine; the transport keys act from any button and
// stay the bar's own.
// Entered by the menu thread only; steers the decoder only
// through state_dec.
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/key_code.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "platform/mpp_vdec.h"
#include "platform/mpp_video_api.h"
#include "recorder/core/main_state.h"
#include "recorder/core/pthread_create.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/media/mpp_video.h"
#include "recorder/menus/osd_playback.h"
#include "recorder/menus/osd_record_search.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_live.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/playback/pthread_dec.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kSpeedSteps = 6;      // 1x .. 32x
constexpr int kBoxX = 200, kBoxY = 200;
constexpr int kFrameRatePal = 25, kFrameRateNtsc = 30;  // live pictures a second

enum SubState : int { SUB_BAR = 0, SUB_CHANNELS = 1, SUB_GROUP4 = 2, SUB_GROUP9 = 3 };

// Play direction state (kept for the life of the program; reset when
// playback ends, so the next playback starts forward at x1).
struct PlayState {
  int forward = 1, rewind = 0, step = 0;  // exactly one set after any transport press
  int forward_step = 0, rewind_step = 0;  // speed exponents
  char speed[8] = "x1";
  int saved_split = SPLIT_16, saved_group = 0;  // layout before a full-screen double click
};
PlayState g;

StateDec &Dec() { return gp_state_thread->state_dec; }
StateMain &Main() { return gp_state_thread->state_main; }
void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }
int16_t &BarCursor(sp_setup_object *pso) { return pso->cur_loc[SETUP_PLAYBACK]; }

void ResetPlayState() {
  g.forward_step = g.rewind_step = 0;
  g.step = g.rewind = 0;
  g.forward = 1;
  std::snprintf(g.speed, sizeof g.speed, "x1");
}

void SpeedText() {
  if (!g.rewind && !g.forward) return;
  int x = 0, y = 0;
  OSD_PlayBackSpeedTextPos(g.rewind != 0, &x, &y);
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_24print((uint16_t)x, (uint16_t)y, OSD_COLOR_WHITE, 0, g.speed);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

// The bar drawn whole with the cursor's button (the sound button by its
// state when it is the cursor), then the speed text, then shown.
void RedrawBar(sp_setup_object *pso, int button) {
  pso->last_item = SETUP_LAST_NONE;
  (void)OSD_DrawPlayBack(&pso->last_item, button);
  SpeedText();
  Show();
}

void ApplyLayout(int split, int group) {
  Dec().split_mode.store((uint8_t)split);
  Dec().DecQuadGroup.store((uint16_t)group);
  (void)Mpp_SetSplitMode(split, VO_DEV_VGA, group);
  (void)Mpp_SetSplitMode(split, VO_DEV_TV, group);
}

// Back to the bar: panels removed, the channel names of the layout, the bar.
void BackToBar(sp_setup_object *pso) {
  Setup_ClearScreens();
  (void)Mpp_DrawPlaybackOverlay(Dec().split_mode.load());
  pso->cur_id = SETUP_PLAYBACK;
  pso->sub_state = SUB_BAR;
  RedrawBar(pso, BarCursor(pso));
}

void HideBar() {
  Setup_ClearScreens();
  (void)Mpp_DrawPlaybackOverlay(Dec().split_mode.load());
  Show();
}

void StepModeSet() {
  g.step = 1;
  g.forward_step = g.rewind_step = 0;
  g.forward = g.rewind = 0;
}

void RewindPress() {
  g.rewind = 1;
  if (g.step || g.forward) {
    g.step = g.forward = 0;
    Dec().ModePlay.store(PLAY_MINUS_0);
  } else {
    Dec().ModePlay.store(PLAY_MINUS_0 + g.rewind_step);
  }
  g.forward_step = 0;
  std::snprintf(g.speed, sizeof g.speed, "x%d", 1 << g.rewind_step);
  g.rewind_step = (g.rewind_step + 1) % kSpeedSteps;
}

void ForwardPress() {
  g.rewind_step = 0;
  g.forward = 1;
  if (g.step || g.rewind) {
    g.step = g.rewind = 0;
    Dec().ModePlay.store(PLAY_PLUS_0);
  } else {
    g.forward_step = (g.forward_step + 1) % kSpeedSteps;
    Dec().ModePlay.store(g.forward_step == 0 ? PLAY_PLUS_0 : PLAY_PLUS_1 - 1 + g.forward_step);
  }
  std::snprintf(g.speed, sizeof g.speed, "x%d", 1 << g.forward_step);
}

// A step or pause button: the bar is redrawn only to remove a speed text.
void StepButton(sp_setup_object *pso, int32_t mode) {
  const bool had_text = g.forward || g.rewind;
  Dec().ModePlay.store(mode);
  StepModeSet();
  if (had_text) RedrawBar(pso, BarCursor(pso));
}

// The search page where playback was started from, over the live
// pictures: the list with the cursor where it was (the file played), or
// the form on its play button.
void BackToSearch(sp_setup_object *pso) {
  Setup_CloseAllWidgets();
  Main().MainState.store(MAIN_SEARCH);
  Setup_LivePicturesBack();
  Setup_ClearScreens();
  if (pso->search_origin == SETUP_SEARCH_LIST) return Setup_ReturnToSearchList(pso);
  pso->last_item = SETUP_LAST_NONE;
  (void)OSD_TDE_CreateRecordSearchSurface();
  pso->cur_id = SETUP_SEARCH;
  pso->sub_state = 0;
  pso->cur_loc[SETUP_SEARCH] = SEARCH_PLAY_BUTTON;
  (void)OSD_DrawRecordSearch(&pso->last_item, SEARCH_PLAY_BUTTON);
  Show();
}

// The end of playback: the decoder asked to stop and waited for, the play
// state reset, the search page where playback was started from.
void EndPlayback(sp_setup_object *pso) {
  std::printf("let pthread_dec exit!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
  Dec().ModePlay.store(PLAY_STOP);
  Dec().DecExit.store(1);
  ResetPlayState();
  if (!pthread_cancel_dec()) std::printf("PlayBack: the decoder did not stop in %d ms\n", DEC_STOP_WAIT_MS);
  BackToSearch(pso);
}

// Double click outside the bar: one window full screen and back.
void FullScreenToggle(sp_setup_object *pso) {
  const int split = Dec().split_mode.load();
  int new_split = SPLIT_1, group = 0;
  if (split == (int)SPLIT_1) {
    new_split = g.saved_split;
    group = g.saved_group;
  } else {
    group = OSD_GetWindowAtCursor() - 1;
  }
  // A window without a channel changes nothing.
  if (group < 0 || group >= (int)Main().DevInfo.VideoInNum) return;
  if (split != (int)SPLIT_1) {
    g.saved_split = split;
    g.saved_group = Dec().DecQuadGroup.load();
  }
  ApplyLayout(new_split, group);
  BackToBar(pso);
}

void BarButton(sp_setup_object *pso, int button) {
  switch (button) {
    case PLAY_BTN_REWIND:
      RewindPress();
      RedrawBar(pso, BarCursor(pso));
      return;
    case PLAY_BTN_STEP_BACK: return StepButton(pso, STEP_B_REQ);
    case PLAY_BTN_STOP: return StepButton(pso, PLAY_STOP);
    case PLAY_BTN_STEP:
      std::printf("in fun %s , this si setp_f\n", "PlayBack");
      return StepButton(pso, STEP_F_REQ);
    case PLAY_BTN_FORWARD:
      ForwardPress();
      RedrawBar(pso, BarCursor(pso));
      return;
    case PLAY_BTN_SPLIT16:
      ApplyLayout(SPLIT_16, 0);
      BackToBar(pso);
      return;
    case PLAY_BTN_SPLIT9:
      pso->sub_state = SUB_GROUP9;
      pso->last_item = SETUP_LAST_NONE;
      pso->cur_loc[SETUP_PLAY_GROUP9] = 0;
      (void)OSD_DrawPlayBackGroup9(&pso->last_item, 0);
      Show();
      return;
    case PLAY_BTN_SPLIT4:
      pso->sub_state = SUB_GROUP4;
      pso->last_item = SETUP_LAST_NONE;
      pso->cur_loc[SETUP_PLAY_GROUP4] = 0;
      (void)OSD_DrawPlayBackGroup4(&pso->last_item, 0);
      Show();
      return;
    case PLAY_BTN_SPLIT1:
      pso->sub_state = SUB_CHANNELS;
      pso->last_item = SETUP_LAST_NONE;
      pso->cur_loc[SETUP_PLAY_CHANNEL] = 0;
      (void)OSD_DrawPlayBackChannel(&pso->last_item, 0);
      Show();
      return;
    case PLAY_BTN_SOUND_MUTED: {
      const int muted = Dec().muteFlag.load() ? 0 : 1;
      Dec().muteFlag.store(muted);
      std::printf("muteFlag = %d\n", muted);
      RedrawBar(pso, muted ? PLAY_BTN_SOUND_MUTED : PLAY_BTN_SOUND_ON);
      return;
    }
    case PLAY_BTN_CLOSE: return EndPlayback(pso);
    default: return;
  }
}

// The transport keys of the remote and the panel act at once, whatever
// button the cursor is on, and put the cursor on their button.
bool TransportKey(sp_setup_object *pso, uint16_t key) {
  int16_t &c = BarCursor(pso);
  switch (key) {
    case KEY_REW:
      RewindPress();
      c = PLAY_BTN_REWIND;
      break;
    case KEY_STEP_BACK:
      Dec().ModePlay.store(STEP_B_REQ);
      StepModeSet();
      c = PLAY_BTN_STEP_BACK;
      break;
    case KEY_PLAY:
      Dec().ModePlay.store(PLAY_STOP);
      StepModeSet();
      c = PLAY_BTN_STOP;
      break;
    case KEY_STEP_FORWARD:
      Dec().ModePlay.store(STEP_F_REQ);
      StepModeSet();
      c = PLAY_BTN_STEP;
      break;
    case KEY_FF:
      ForwardPress();
      c = PLAY_BTN_FORWARD;
      break;
    case KEY_AUDIO:
      Dec().muteFlag.store(Dec().muteFlag.load() ? 0 : 1);
      return true;
    default:
      return false;
  }
  RedrawBar(pso, c);
  return true;
}

void BarAct(sp_setup_object *pso, int c) { BarButton(pso, c); }

// The bar drawn whole with the cursor's button, then the speed text.
int DrawBar(int *last, int button) {
  *last = SETUP_LAST_NONE;
  const int r = OSD_DrawPlayBack(last, button);
  SpeedText();
  return r;
}

// Only the mouse reaches the close button.
bool CloseByMouseOnly(const sp_setup_object *, int c) { return c == PLAY_BTN_CLOSE; }

// The three panels: their layout and the console line for keys they do not take.
struct PanelInfo {
  int split;
  const char *other;
};
const PanelInfo &PanelOf(int sub) {
  static const PanelInfo kPanels[4] = {
      {0, ""},
      {SPLIT_1, "\tpthread_setup:PLAYBACK 1 SPLIT\n"},
      {SPLIT_4, "\tpthread_setup:PLAYBACK 4 SPLIT\n"},
      {SPLIT_9, "\tpthread_setup:PLAYBACK 9 SPLIT\n"},
  };
  return kPanels[sub >= SUB_CHANNELS && sub <= SUB_GROUP9 ? sub : 0];
}
void PrintOther(const sp_setup_object *pso) {
  std::printf("%s", PanelOf(pso->sub_state).other);
  std::fflush(stdout);
}

// Enter on a panel's button: that layout on both outputs, back to the bar.
void ChooseLayout(sp_setup_object *pso, int c) {
  ApplyLayout(PanelOf(pso->sub_state).split, c);
  BackToBar(pso);
}

// A panel takes only the arrows and Enter.
bool PanelKey(sp_setup_object *pso, uint16_t key) {
  if (Setup_IsPreviousKey(key) || Setup_IsNextKey(key) || key == KEY_ENTER) return false;
  PrintOther(pso);
  return true;
}

// The bar's band on the screen, edges included.
bool OnBarBand(int y) { return y >= MenuStartY + PLAY_BAR_TOP && y <= MenuStartY + PLAY_BAR_TOP + PLAY_BAR_HEIGHT; }
bool InsideBar(int x, int y) {
  return MenuStartX < x && x < MenuStartX + PLAY_BAR_WIDTH && MenuStartY + PLAY_BAR_TOP < y &&
         y < MenuStartY + PLAY_BAR_TOP + PLAY_BAR_HEIGHT;
}

// The bar's own mouse: a move lights the sound button by the sound's
// state, a double click outside the bar toggles full screen, the idle
// key hides the bar while the pointer is off its band.
bool BarMouse(sp_setup_object *pso, uint16_t &key, int x, int y) {
  switch (key) {
    case MOUSE_MOVE: {
      const int hit = OSD_HitTestPlayBack(x, y);
      if (hit < 0 || hit == pso->last_item) return true;
      BarCursor(pso) = (int16_t)hit;
      RedrawBar(pso, hit == PLAY_BTN_SOUND_MUTED && !Dec().muteFlag.load() ? PLAY_BTN_SOUND_ON : hit);
      return true;
    }
    case MOUSE_DLEFT_KEY:
      std::printf("this is MOUSE_DLEFT_KEY\n");
      if (!InsideBar(x, y)) FullScreenToggle(pso);
      return true;
    case KEY_NOACTION:
      if (!OnBarBand(y)) HideBar();
      return true;
    case MOUSE_RIGHT_KEY:
      std::printf("In Play Back Right Key \n");
      return false;
    default:
      return false;
  }
}

// A click beside a panel closes it; a right click leaves it open.
bool PanelMouse(sp_setup_object *pso, uint16_t &key, int x, int y) {
  switch (key) {
    case MOUSE_LEFT_KEY: {
      const PageDesc &page = kPlaybackPage;
      const PageSub &sub = page.subs[pso->sub_state];
      if (sub.hit(x, y) >= 0) return false;
      pso->cur_loc[sub.slot] = -1;
      BackToBar(pso);
      return true;
    }
    case MOUSE_DLEFT_KEY:
    case KEY_NOACTION:
      PrintOther(pso);
      return true;
    case MOUSE_RIGHT_KEY:
      std::printf("In Play Back Right Key \n");
      return true;
    default:
      return false;
  }
}

// The bar's buttons; position 10 (the sound button lit as sound on) does nothing.
constexpr std::array<PageRow, PLAY_BTN_CLOSE + 1> kBarRows = [] {
  auto r = Page_RowsOf<PLAY_BTN_CLOSE + 1>(ROW_BUTTON, BarAct);
  r[PLAY_BTN_SOUND_ON] = {};
  return r;
}();
constexpr std::array<PageRow, PLAY_GROUP4_ITEM - PLAY_CHANNEL_ITEM> kLayoutRows =
    Page_RowsOf<PLAY_GROUP4_ITEM - PLAY_CHANNEL_ITEM>(ROW_LIST, ChooseLayout);
constexpr int kChannelColumns = 4, kGroups4 = 4, kGroups9 = 2;

constexpr PageSub kSubs[] = {
    {.rows = kBarRows.data(), .count = std::size(kBarRows), .slot = SETUP_PLAYBACK, .entry = PLAY_BTN_FORWARD,
     .flags = SUB_HOVER_DIRECT, .skip = CloseByMouseOnly, .draw = DrawBar, .hit = OSD_HitTestPlayBack,
     .key = TransportKey, .mouse = BarMouse, .back = EndPlayback},
    {.rows = kLayoutRows.data(), .count = std::size(kLayoutRows), .slot = SETUP_PLAY_CHANNEL, .columns = kChannelColumns,
     .flags = SUB_HOVER_DIRECT | SUB_GRID_ROWS, .draw = OSD_DrawPlayBackChannel, .hit = OSD_HitTestPlayBackChannel,
     .key = PanelKey, .mouse = PanelMouse},
    {.rows = kLayoutRows.data(), .count = kGroups4, .slot = SETUP_PLAY_GROUP4, .flags = SUB_HOVER_DIRECT,
     .draw = OSD_DrawPlayBackGroup4, .hit = OSD_HitTestPlayBackGroup4, .key = PanelKey, .mouse = PanelMouse},
    {.rows = kLayoutRows.data(), .count = kGroups9, .slot = SETUP_PLAY_GROUP9, .flags = SUB_HOVER_DIRECT,
     .draw = OSD_DrawPlayBackGroup9, .hit = OSD_HitTestPlayBackGroup9, .key = PanelKey, .mouse = PanelMouse},
};

// The playback set-up taken back when its decoder could not be started:
// the live pictures, the search state and screen, and a message. A decoder
// that still runs from before is left alone (its pictures no longer shown).
void UndoStart(sp_setup_object *pso, int origin) {
  ResetPlayState();
  pso->search_origin = (uint8_t)origin;
  BackToSearch(pso);
  Setup_OpenWidget(pso, MSGBOX_OK_WIDGET, kBoxX, kBoxY, 0, nullptr, Language_Text(kTextOperationFailed));
}

}  // namespace

constinit const PageDesc kPlaybackPage{.id = SETUP_PLAYBACK, .table = &play_back, .subs = kSubs,
                                       .sub_count = std::size(kSubs), .leave = EndPlayback};

int Setup_StartPlayback(sp_setup_object *pso, int origin, bool watch) {
  int split = Dec().split_mode.load();
  switch (Main().DevInfo.VideoInNum) {
    case 16: split = SPLIT_16; break;
    case 8: split = SPLIT_9; break;
    case 4: split = SPLIT_4; break;
    default: break;
  }
  Dec().DecQuadGroup.store(0);
  Dec().split_mode.store((uint8_t)split);
  Dec().ModePlay.store(PLAY_PLUS_0);
  Dec().DecExit.store(0);
  ResetPlayState();
  Main().MainState.store(MAIN_PLAYBACK);
  (void)Mpp_SetSplitMode(split, VO_DEV_VGA, 0);
  (void)Mpp_SetSplitMode(split, VO_DEV_TV, 0);
  pso->sub_state = SUB_BAR;
  pso->last_item = SETUP_LAST_NONE;
  BarCursor(pso) = PLAY_BTN_FORWARD;
  (void)OSD_TDE_CreatePlayBackSurface();
  pso->search_origin = (uint8_t)origin;
  pso->cur_id = SETUP_PLAYBACK;
  Setup_ClearScreens();
  (void)Mpp_DrawPlaybackOverlay(split);
  (void)OSD_DrawPlayBack(&pso->last_item, BarCursor(pso));
  SpeedText();
  if (!pthread_create_dec()) {
    std::printf("event search pthread_create_dec failure!\n");
    std::fflush(stdout);
    UndoStart(pso, origin);
    return 0;
  }
  if (watch && !pthread_create_just_no_action()) {
    std::printf("%s:%d:create pthread_create_just_no_action thread error\n", "Setup_RecordSearch", __LINE__);
    std::fflush(stdout);
  }
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  Show();
  return 1;
}

int PlayBack(sp_setup_object *pso) { return Setup_PageKey(pso, kPlaybackPage); }

void Setup_LivePicturesBack() {
  const int n = Main().DevInfo.VideoInNum;
  for (int c = 0; c < n; c++) (void)HI_MPI_VDEC_UnbindOutput(c);
  (void)Mpp_BindViToVo(n, VO_DEV_VGA);
  (void)Mpp_BindViToVo(n, VO_DEV_TV);
  const int rate = Main().VideoType.load() == 1 ? kFrameRatePal : kFrameRateNtsc;
  for (int dev : {VO_DEV_VGA, VO_DEV_TV}) {
    for (int r : {0, rate}) {
      for (int c = 0; c < n; c++) {
        if (HI_MPI_VO_SetChnFrameRate(dev, c, r) != HI_SUCCESS)
          std::printf("%s:%d:VO %d channel %d: frame rate %d not set\n", "Setup_LivePicturesBack", __LINE__, dev, c, r);
      }
    }
  }
  for (int c = 0; c < n; c++) {
    (void)HI_MPI_VO_ChnResume(VO_DEV_VGA, c);
    (void)HI_MPI_VO_ChnResume(VO_DEV_TV, c);
  }
  DisplayState *d = gp_state_thread->state_sysmanage.LiveDisplay;
  d[1].SplitMode.store(d[0].SplitMode.load());
  d[1].CurChannel.store(d[0].CurChannel.load());
  (void)Mpp_SetSplitMode((int)d[1].SplitMode.load(), VO_DEV_TV, (int)d[1].CurChannel.load() - 1);
  (void)Mpp_SetSplitMode((int)d[0].SplitMode.load(), VO_DEV_VGA, (int)d[0].CurChannel.load() - 1);
  (void)OSD_FB_PanDisplay(Main().OsdLayerFd.load());
}
