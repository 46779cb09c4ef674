// Playback control bar handler (page 81): transport keys and buttons that
// write the decoder's play mode (fast forward and rewind by powers of two,
// pause, single steps), the layout buttons and their panels, sound on and
// off, the full-screen toggle of a double click, hiding the bar on the idle
// key, and the end of playback that waits for the decoder and goes back to
// the search page. Entered by the menu thread only; steers the decoder only
// through state_dec.
#include <cstdio>
#include <cstring>

#include "common/key_code.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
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
#include "recorder/setup/setup_object.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kBarCursors = 11;     // keyboard positions 0-10 (the close button only by mouse)
constexpr int kSpeedSteps = 6;      // 1x .. 32x
constexpr int kBoxX = 200, kBoxY = 200;

// The second code of each arrow (keys 64-67 of the remote).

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
  (void)OSD_DrawSplitChannelNames(Dec().split_mode.load());
  pso->cur_id = SETUP_PLAYBACK;
  pso->sub_state = SUB_BAR;
  RedrawBar(pso, BarCursor(pso));
}

void HideBar() {
  Setup_ClearScreens();
  (void)OSD_DrawSplitChannelNames(Dec().split_mode.load());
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

// The search page where playback was started from.
void BackToSearch(sp_setup_object *pso) {
  Setup_CloseAllWidgets();
  Main().MainState.store(MAIN_SEARCH);
  pso->last_item = SETUP_LAST_NONE;
  Setup_ClearScreens();
  (void)OSD_TDE_CreateRecordSearchSurface();
  pso->cur_id = SETUP_SEARCH;
  if (pso->search_origin == SETUP_SEARCH_LIST) {
    pso->sub_state = 1;
    (void)OSD_DrawRecordSearchList(&pso->last_item, 0);
  } else {
    pso->sub_state = 0;
    pso->cur_loc[SETUP_SEARCH] = SEARCH_PLAY_BUTTON;
    (void)OSD_DrawRecordSearch(&pso->last_item, SEARCH_PLAY_BUTTON);
  }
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

void BarKey(sp_setup_object *pso, uint16_t key) {
  int16_t &c = BarCursor(pso);
  switch (key) {
    case KEY_REW:
      RewindPress();
      c = PLAY_BTN_REWIND;
      RedrawBar(pso, c);
      return;
    case KEY_STEP_BACK:
      Dec().ModePlay.store(STEP_B_REQ);
      StepModeSet();
      c = PLAY_BTN_STEP_BACK;
      RedrawBar(pso, c);
      return;
    case KEY_PLAY:
      Dec().ModePlay.store(PLAY_STOP);
      StepModeSet();
      c = PLAY_BTN_STOP;
      RedrawBar(pso, c);
      return;
    case KEY_STEP_FORWARD:
      Dec().ModePlay.store(STEP_F_REQ);
      StepModeSet();
      c = PLAY_BTN_STEP;
      RedrawBar(pso, c);
      return;
    case KEY_FF:
      ForwardPress();
      c = PLAY_BTN_FORWARD;
      RedrawBar(pso, c);
      return;
    case KEY_ENTER: return BarButton(pso, c);
    case KEY_MENU: return EndPlayback(pso);
    case KEY_AUDIO: Dec().muteFlag.store(Dec().muteFlag.load() ? 0 : 1); return;
    default:
      break;
  }
  if (Setup_IsPreviousKey(key) || Setup_IsNextKey(key)) {
    c = (int16_t)(Setup_IsPreviousKey(key) ? (c + kBarCursors - 1) % kBarCursors : (c + 1) % kBarCursors);
    RedrawBar(pso, c);
  }
}

// The three panels: their cursor slot, size, drawing and layout on Enter.
struct PanelInfo {
  int slot, count;
  int (*draw)(int *, int);
  int split;
  const char *other;  // console line for keys the panel does not take
};
const PanelInfo &PanelOf(int sub) {
  static const PanelInfo kPanels[4] = {
      {0, 0, nullptr, 0, ""},
      {SETUP_PLAY_CHANNEL, 16, OSD_DrawPlayBackChannel, SPLIT_1, "\tpthread_setup:PLAYBACK 1 SPLIT\n"},
      {SETUP_PLAY_GROUP4, 4, OSD_DrawPlayBackGroup4, SPLIT_4, "\tpthread_setup:PLAYBACK 4 SPLIT\n"},
      {SETUP_PLAY_GROUP9, 2, OSD_DrawPlayBackGroup9, SPLIT_9, "\tpthread_setup:PLAYBACK 9 SPLIT\n"},
  };
  return kPanels[sub];
}

// Cursor moves of a panel: the channels as four rows of four, the groups in a ring.
int PanelMove(int sub, int c, uint16_t key) {
  if (sub == SUB_CHANNELS) {
    switch (key) {
      case KEY_UP: case KEY_UP2: std::printf("you print  up key\n"); return c < 4 ? c + 12 : c - 4;
      case KEY_DOWN: case KEY_DOWN2: std::printf("you print down key\n"); return c >= 12 ? c - 12 : c + 4;
      case KEY_RIGHT: case KEY_RIGHT2: std::printf("you print right key\n"); return c / 4 * 4 + (c + 1) % 4;
      case KEY_LEFT: case KEY_LEFT2: std::printf("you print left key\n"); return c / 4 * 4 + (c + 3) % 4;
      default: return -1;
    }
  }
  const int n = PanelOf(sub).count;
  if (sub == SUB_GROUP9 && (Setup_IsPreviousKey(key) || Setup_IsNextKey(key))) return (c + 1) % n;
  if (Setup_IsPreviousKey(key)) return (c + n - 1) % n;
  if (Setup_IsNextKey(key)) return (c + 1) % n;
  return -1;
}

void PanelKey(sp_setup_object *pso, uint16_t key) {
  const PanelInfo &p = PanelOf(pso->sub_state);
  int16_t &c = pso->cur_loc[p.slot];
  if (key == KEY_ENTER) {
    if (c >= 0 && c < p.count) ApplyLayout(p.split, c);
    BackToBar(pso);
    return;
  }
  const int moved = PanelMove(pso->sub_state, c, key);
  if (moved < 0) {
    std::printf("%s", p.other);
    std::fflush(stdout);
    return;
  }
  c = (int16_t)moved;
  (void)p.draw(&pso->last_item, c);
  Show();
}

// The bar's band on the screen, edges included.
bool OnBarBand(int y) { return y >= MenuStartY + PLAY_BAR_TOP && y <= MenuStartY + PLAY_BAR_TOP + PLAY_BAR_HEIGHT; }
bool InsideBar(int x, int y) {
  return MenuStartX < x && x < MenuStartX + PLAY_BAR_WIDTH && MenuStartY + PLAY_BAR_TOP < y &&
         y < MenuStartY + PLAY_BAR_TOP + PLAY_BAR_HEIGHT;
}

// Mouse events; 1 when the key was handled, else the key to go on with.
bool MouseKey(sp_setup_object *pso, uint16_t *key) {
  const int x = SetupMouseXY[0] = gp_state_thread->state_input.MouseX.load();
  const int y = SetupMouseXY[1] = gp_state_thread->state_input.MouseY.load();
  const bool bar = pso->sub_state == SUB_BAR;
  auto panel_hit = [&]() {
    switch (pso->sub_state) {
      case SUB_CHANNELS: return OSD_HitTestPlayBackChannel(x, y);
      case SUB_GROUP4: return OSD_HitTestPlayBackGroup4(x, y);
      default: return OSD_HitTestPlayBackGroup9(x, y);
    }
  };
  switch (*key) {
    case MOUSE_LEFT_KEY: {
      if (bar) {
        const int hit = OSD_HitTestPlayBack(x, y);
        if (hit < 0) return true;
        BarCursor(pso) = (int16_t)hit;
      } else {
        pso->cur_loc[PanelOf(pso->sub_state).slot] = (int16_t)panel_hit();
      }
      *key = KEY_ENTER;
      return false;
    }
    case MOUSE_RIGHT_KEY:
      std::printf("In Play Back Right Key \n");
      if (bar) EndPlayback(pso);
      return true;
    case MOUSE_MOVE: {
      const int hit = bar ? OSD_HitTestPlayBack(x, y) : panel_hit();
      if (hit < 0 || hit == pso->last_item) return true;
      if (bar) {
        BarCursor(pso) = (int16_t)hit;
        const int shown = hit == PLAY_BTN_SOUND_MUTED && !Dec().muteFlag.load() ? PLAY_BTN_SOUND_ON : hit;
        RedrawBar(pso, shown);
      } else {
        pso->cur_loc[PanelOf(pso->sub_state).slot] = (int16_t)hit;
        (void)PanelOf(pso->sub_state).draw(&pso->last_item, hit);
        Show();
      }
      return true;
    }
    case MOUSE_DLEFT_KEY:
      std::printf("this is MOUSE_DLEFT_KEY\n");
      if (!bar) std::printf("%s", PanelOf(pso->sub_state).other);
      else if (!InsideBar(x, y)) FullScreenToggle(pso);
      return true;
    case KEY_NOACTION:
      if (!bar) std::printf("%s", PanelOf(pso->sub_state).other);
      else if (!OnBarBand(y)) HideBar();
      return true;
    default:
      return true;
  }
}

// The playback set-up taken back when its decoder could not be started:
// the live layout on both outputs, the search state and screen, and a
// message. A decoder that still runs from before is left alone.
void UndoStart(sp_setup_object *pso, int origin) {
  DisplayState *d = gp_state_thread->state_sysmanage.LiveDisplay;
  (void)Mpp_SetSplitMode((int)d[0].SplitMode.load(), VO_DEV_VGA, (int)d[0].CurChannel.load() - 1);
  (void)Mpp_SetSplitMode((int)d[1].SplitMode.load(), VO_DEV_TV, (int)d[1].CurChannel.load() - 1);
  ResetPlayState();
  pso->search_origin = (uint8_t)origin;
  BackToSearch(pso);
  Setup_OpenWidget(pso, MSGBOX_OK_WIDGET, kBoxX, kBoxY, 0, nullptr, Language_Text(kTextOperationFailed));
}

}  // namespace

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
  (void)OSD_DrawSplitChannelNames(split);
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

int PlayBack(sp_setup_object *pso) {
  uint16_t key = pso->key;
  if (pso->key_param == SETUP_KEY_MOUSE && MouseKey(pso, &key)) return 1;
  if (pso->sub_state == SUB_BAR) BarKey(pso, key);
  else PanelKey(pso, key);
  return 1;
}
