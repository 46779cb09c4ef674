// What the alarm manager shows on the live view: the alarm letters of the
// windows, the main monitor's alarm switching and channel sequence, the spot
// monitor's alarmed channel and the live clock. Runs in the alarm manager
// thread. Drawing happens only in live view, with the menu mutex taken
// without waiting (a busy menu owns the screen) and LiveOsdMutex held; the
// layout changes keep apart from the main loop through MainState (only
// MAIN_IDLE switches, under MAIN_STEP). What is drawn and what is owed is
// kept in atomics, which the console's threads read.
#include "recorder/alarm/manager_show.h"

#include <cstdio>
#include <mutex>

#include "common/dvrsetup.h"
#include "common/settings_table.h"
#include "platform/language.h"
#include "recorder/alarm/manager_state.h"
#include "recorder/core/menu_mutex.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/live_view.h"
#include "recorder/media/mpp_split_osd.h"
#include "recorder/media/mpp_video.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_live.h"

std::atomic<int> VgaRoundIdle{1};
std::atomic<time_t> MainRoundStart{-1};

namespace {

constexpr uint16_t kNoAlarmChannel = 255;
constexpr int32_t kNoSpotChannel = 255;
// A letter sits 100 pixels left of its window's right edge, just above the
// window's lowest eighth, where cameras print their caption strip (counter,
// name): a letter there would hide its digits. Each kind has its own column.
constexpr int kLetterInsetX = 100;
constexpr int kCaptionShare = 8;                 // the lowest 1/8 of a window
constexpr int kLetterHeight = 24, kLetterGap = 4;
constexpr struct {
  const char *text;
  int dx;
} kLetters[WARN_KINDS] = {{"R", 0}, {"I", 64}, {"M", 32}, {"H", -32}};
constexpr uint16_t kClockBackground = 3;
constexpr int kClockY = 5;
constexpr int kClockHalfOffset800 = 130;  // 800 x 600: the clock's x is W - W/2 - 130

std::atomic<uint32_t> g_warn_shown[WARN_KINDS];   // letters drawn, per kind
std::atomic<uint32_t> g_warn_wanted[WARN_KINDS];  // letters last asked for, per kind
std::atomic<uint16_t> g_alarm_main{kNoAlarmChannel};  // AlarmMainChannel
time_t g_clock_second = -1;                        // second the clock shows, -1 none
// The live grid's redraw count when the letters, and the clock, were last
// drawn: a redraw since then has cleared the record, input and motion
// letters and the clock (kNoGrid: the clock never drawn).
constexpr uint32_t kNoGrid = UINT32_MAX;
std::atomic<uint32_t> g_letters_grid{0};
std::atomic<uint32_t> g_clock_grid{kNoGrid};

constexpr int kGridClears[] = {WARN_RECORD, WARN_SENSOR, WARN_MOTION};

bool ClearedByGrid(int kind) {
  for (int k : kGridClears) {
    if (k == kind) return true;
  }
  return false;
}

// The letters a redraw of the grid has cleared are forgotten (under
// LiveOsdMutex, so no redraw comes in between).
void ForgetClearedLetters() {
  const uint32_t now = Mpp_GridRedraws();
  if (g_letters_grid.exchange(now) == now) return;
  for (int k : kGridClears) g_warn_shown[k].store(0);
}

StateThread *St() { return gp_state_thread; }
DisplayState &D0() { return gp_state_thread->state_sysmanage.LiveDisplay[0]; }

// The screen for the manager's drawing: the menus are not using it (their
// mutex is free) and the main state is one of the allowed ones. Holds both
// locks while it lives.
class LiveDraw {
 public:
  explicit LiveDraw(bool pip_too) : menu_(SetupMenuMutex, std::try_to_lock) {
    if (!menu_.owns_lock()) return;
    live_ = std::unique_lock<std::recursive_mutex>(LiveOsdMutex);
    const uint32_t s = St()->state_main.MainState.load();
    ok_ = s == MAIN_IDLE || (pip_too && s == MAIN_PIP);
  }
  bool ok() const { return ok_; }

 private:
  std::unique_lock<std::mutex> menu_;
  std::unique_lock<std::recursive_mutex> live_;
  bool ok_ = false;
};

// Bit of channel c's letter in window w of the current layout; -1 none.
int WindowBit(uint32_t split, uint32_t group, int w) {
  switch (split) {
    case SPLIT_1: return w == 0 ? (int)group - 1 : -1;
    case SPLIT_4: return w < 4 ? 4 * ((int)group - 1) + w : -1;
    case SPLIT_9:
      if (group == 1) return w < 9 ? w : -1;
      if (group == 2) return w < 7 ? 9 + w : -1;
      return -1;
    case SPLIT_16: return w < 16 ? w : -1;
    default: return -1;
  }
}

// Union of bit (channel - 1) over the non-zero channel values of every alarm
// input and motion record, picked by `field`.
uint32_t Channels(uint8_t AlarmSource::*field) {
  uint32_t m = 0;
  for (const AlarmSource *table : {g_manager.Sensor, g_manager.Motion}) {
    for (int i = 0; i < MANAGER_SOURCES; i++) {
      const uint8_t ch = table[i].*field;
      if (ch >= 1 && ch <= 32) m |= 1u << (ch - 1);
    }
  }
  return m;
}

int LowestBit(uint32_t m) { return __builtin_ctz(m); }

// Applies a layout to display 0 and both outputs under MAIN_STEP, saving
// the layout it leaves when asked; false when a key took the main state
// first.
bool SwitchLayout(uint32_t split, uint32_t channel, bool save, bool pan) {
  uint32_t idle = MAIN_IDLE;
  if (!St()->state_main.MainState.compare_exchange_strong(idle, MAIN_STEP)) return false;
  if (save) {
    D0().PrevSplit.store(D0().SplitMode.load());
    D0().PrevChannel.store(D0().CurChannel.load());
  }
  D0().SplitMode.store(split);
  D0().CurChannel.store(channel);
  (void)Mpp_SetSplitMode((int)split, VO_DEV_VGA, (int)channel - 1);
  (void)Mpp_SetSplitMode((int)split, VO_DEV_TV, (int)channel - 1);
  if (pan) (void)OSD_FB_PanDisplay(St()->state_main.OsdLayerFd.load());
  uint32_t step = MAIN_STEP;
  St()->state_main.MainState.compare_exchange_strong(step, MAIN_IDLE);
  return true;
}

}  // namespace

void Manager_ShowInit() {
  for (auto &w : g_warn_shown) w.store(0);
  for (auto &w : g_warn_wanted) w.store(0);
  g_clock_grid.store(kNoGrid);
  g_alarm_main.store(kNoAlarmChannel);
  VgaRoundIdle.store(1);
  MainRoundStart.store(-1);
  g_clock_second = -1;
  St()->state_sysmanage.SpotChannel.store(kNoSpotChannel);
}

uint32_t Manager_WarnShown(int kind) {
  if (kind < 0 || kind >= WARN_KINDS) return 0;
  if (ClearedByGrid(kind) && g_letters_grid.load() != Mpp_GridRedraws()) return 0;
  return g_warn_shown[kind].load();
}

bool Manager_ClockShown() { return g_clock_grid.load() == Mpp_GridRedraws(); }

bool Manager_LiveMarksOwed() {
  const uint32_t s = St()->state_main.MainState.load();
  if (s != MAIN_IDLE && s != MAIN_PIP) return false;
  if (gp_setup_param && !Manager_ClockShown()) return true;
  if (s != MAIN_IDLE) return false;  // letters only in live view
  for (int k = 0; k < WARN_KINDS; k++)
    if (Manager_WarnShown(k) != g_warn_wanted[k].load()) return true;
  return false;
}

uint16_t Manager_AlarmMainChannel() { return g_alarm_main.load(); }

void Manager_DrawWarnLetter(int kind, int draw, uint32_t split, int w) {
  if (kind < 0 || kind >= WARN_KINDS) return;
  const int W = mDisp_info.width, H = mDisp_info.height;
  int side = 0;
  switch (split) {
    case SPLIT_1: side = 1; break;
    case SPLIT_4: side = 2; break;
    case SPLIT_9: side = 3; break;
    case SPLIT_16: side = 4; break;
    default: return;
  }
  const int cw = W / side, ch = H / side;
  const int left = (w % side) * cw, top = (w / side) * ch;
  const uint16_t x = (uint16_t)(left + cw - kLetterInsetX + kLetters[kind].dx);
  const uint16_t y = (uint16_t)(top + ch - ch / kCaptionShare - kLetterHeight - kLetterGap);
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_24print(x, y, draw ? OSD_COLOR_WHITE : 0, 0, kLetters[kind].text);
  OSD_FB_24print((uint16_t)(x + 1), (uint16_t)(y + 1), draw ? OSD_COLOR_RED : 0, 0, kLetters[kind].text);
}

void Manager_UpdateWarnOSD(int kind, uint32_t mask) {
  if (kind < 0 || kind >= WARN_KINDS) return;
  g_warn_wanted[kind].store(mask);
  LiveDraw screen(false);
  if (!screen.ok()) {
    if (mask == 0) g_warn_shown[kind].store(0);
    return;
  }
  ForgetClearedLetters();
  const uint32_t shown = g_warn_shown[kind].load();
  if (mask == shown) return;
  const uint32_t split = D0().SplitMode.load(), group = D0().CurChannel.load();
  if (split != SPLIT_1 && split != SPLIT_4 && split != SPLIT_9 && split != SPLIT_16) {
    std::printf("Manager_UpdateWarnOSD(), wrong split=%u\n", split);
  } else {
    for (int w = 0; w < 16; w++) {
      const int bit = WindowBit(split, group, w);
      if (bit < 0 || bit >= 32) continue;
      const bool was = shown >> bit & 1, now = mask >> bit & 1;
      if (was != now) Manager_DrawWarnLetter(kind, now ? 1 : 0, split, w);
    }
  }
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_FULL);
  (void)OSD_FB_PanDisplay(St()->state_main.OsdLayerFd.load());
  g_warn_shown[kind].store(mask);  // shown once on the monitor
}

int Manager_SpotRound() {
  const uint32_t spot = Channels(&AlarmSource::SpotHold);
  if (spot == 0) return 1;  // the spot monitor keeps the last channel it was given
  const int c = LowestBit(spot);
  if (St()->state_sysmanage.SpotChannel.load() != c + 1) {
    St()->state_sysmanage.SpotChannel.store(c + 1);
    if (Mpp_VIO_Spot(c) == -1) std::printf("%s:%d:Error in event spot SetSpotChannel!\n", "Manager_SpotRound", __LINE__);
  }
  return 1;
}

int Manager_MainRound() {
  StateThread *st = St();
  if (st->state_main.MainState.load() != MAIN_IDLE) return 0;
  if (st->state_sysmanage.MainSeqOn.load() != 1) {
    MainRoundStart.store(-1);
    return 1;
  }
  const time_t now = st->state_input.Time.load();
  // A damaged index takes the shortest interval.
  const uint32_t interval = Settings_IntervalSeconds(gp_setup_param ? gp_setup_param->Display.MainInterval : 0);
  if (MainRoundStart.load() == -1) {
    MainRoundStart.store(now);
    return 1;
  }
  if ((uint64_t)(now - MainRoundStart.load()) > interval) {
    MainRoundStart.store(-1);
    uint32_t idle = MAIN_IDLE;
    if (!st->state_main.MainState.compare_exchange_strong(idle, MAIN_STEP)) return 0;  // a key came first
    Main_StepChannel(1);
    // Back to live view unless a key moved the main state meanwhile.
    uint32_t step = MAIN_STEP;
    st->state_main.MainState.compare_exchange_strong(step, MAIN_IDLE);
  }
  return 1;
}

int VGARound() {
  (void)Manager_MainRound();
  if (St()->state_dec.IsRunning.load() != 0) return 1;  // no switching during playback
  const uint32_t held = Channels(&AlarmSource::MainHold), pulse = Channels(&AlarmSource::MainPulse);
  const uint32_t target = pulse ? pulse : held;
  const bool idle = St()->state_main.MainState.load() == MAIN_IDLE;
  if (target != 0) {
    const int c = LowestBit(target);
    VgaRoundIdle.store(0);
    if ((g_alarm_main.load() != c + 1 || D0().SplitMode.load() != SPLIT_1) && idle &&
        SwitchLayout(SPLIT_1, (uint32_t)c + 1, true, pulse != 0))
      g_alarm_main.store((uint16_t)(c + 1));
    return 1;
  }
  if (VgaRoundIdle.load() != 0) return 1;
  const uint32_t saved = D0().PrevSplit.load();
  if (D0().SplitMode.load() != saved) {
    if (!idle) return 1;
    const uint32_t channel = D0().PrevChannel.load() ? D0().PrevChannel.load() : 1;
    if (!SwitchLayout(saved, channel, false, false)) return 1;
    g_alarm_main.store(kNoAlarmChannel);
  }
  VgaRoundIdle.store(1);
  return 1;
}

void Manager_ClockText(const struct tm &tm, uint32_t format, char out[MANAGER_CLOCK_TEXT]) {
  const int y = tm.tm_year + 1900, mo = tm.tm_mon + 1, d = tm.tm_mday;
  if (format == 1) {
    std::snprintf(out, MANAGER_CLOCK_TEXT, "%02d/%02d/%04d %02d:%02d:%02d", d, mo, y, tm.tm_hour, tm.tm_min, tm.tm_sec);
  } else if (format == 2) {
    std::snprintf(out, MANAGER_CLOCK_TEXT, "%02d/%02d/%04d %02d:%02d:%02d", mo, d, y, tm.tm_hour, tm.tm_min, tm.tm_sec);
  } else {
    std::snprintf(out, MANAGER_CLOCK_TEXT, "%04d/%02d/%02d %02d:%02d:%02d", y, mo, d, tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
}

void Manager_ShowClock() {
  const time_t now = St()->state_input.Time.load();
  if (g_clock_second == -1) {
    g_clock_second = now;
    return;
  }
  if ((now == g_clock_second && Manager_ClockShown()) || !gp_setup_param) return;
  LiveDraw screen(true);
  if (!screen.ok()) return;
  g_clock_second = now;
  // Read under LiveOsdMutex: no redraw of the grid comes before the clock.
  const uint32_t grid = Mpp_GridRedraws();
  const int W = mDisp_info.width;
  int x;
  switch (gp_setup_param->Display.VGAMode) {
    case VGA_MODE_800X600: x = W - W / 2 - kClockHalfOffset800; break;
    case VGA_MODE_1024X768:
    case VGA_MODE_1280X1024: x = W - W / 2 - W / 8; break;
    default:
      g_clock_grid.store(grid);  // no place for a clock on this monitor
      return;
  }
  struct tm tm;
  State_GetCurTm(&tm);
  char text[MANAGER_CLOCK_TEXT];
  Manager_ClockText(tm, gp_setup_param->System.DateFormat, text);
  OSD_FB_ClearTimeStrip(OSD_PAGE_WORK);
  CurOnShow.store(OSD_PAGE_WORK);
  if (gp_setup_param->Display.VGAMode == VGA_MODE_1280X1024)
    OSD_FB_24print((uint16_t)(x + 1), kClockY + 1, OSD_COLOR_WHITE, kClockBackground, text);
  OSD_FB_24print((uint16_t)x, kClockY, OSD_COLOR_WHITE, kClockBackground, text);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_TOPSTRIP);
  (void)OSD_FB_PanDisplay(St()->state_main.OsdLayerFd.load());
  g_clock_grid.store(grid);
}
