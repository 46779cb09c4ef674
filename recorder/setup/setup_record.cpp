// Record page (page 2): three tabs over the Record section's working copy.
// Basic: per channel resolution, quality, frame rate (offered and kept
// within the record frame budget), audio input and pre-event rate, copy to
// another channel or to all (save id 3: a new resolution rebuilds the
// encoder). Advanced: overwrite when full and the date/time overlay (save
// id 4). Schedule: the weekly 7 x 24 grid of record types painted by keys
// and mouse (save id 5). A tab switch reloads the stored section and shows
// channel 1. Every value shown is looked up with its bounds checked: a
// stored value no option names shows "--" and stays as stored. The page is
// its description below; entered by the menu thread only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/dvrsetup.h"
#include "common/settings_table.h"
#include "base/key_code.h"
#include "platform/clock.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/settings/setup_change.h"
#include "recorder/settings/setup_check.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_page.h"
#include "recorder/menus/osd_record.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_tde.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_camera.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_thread.h"

namespace {

enum RecordTab : int { TAB_BASIC = 0, TAB_ADVANCED = 1, TAB_PLAN = 2 };
constexpr int kSlotTab = 2, kSlotBasic = 3, kSlotAdvanced = 4, kSlotPlan = 5;
// Schedule tab rows (the channel choice is row 0).
constexpr int kPlanLegend = 1, kPlanDay = 5, kPlanCopyTo = 12;
constexpr int kRateLevelMin = (int)RATE_LEVEL_FIRST;
constexpr uint32_t kResolutionsAll = 7, kResolutionsTwo = 5;  // DevInfo ResolutionType
constexpr int kNoticeMs = 1000;
int g_composed = -1;  // the tab whose picture the work page's surfaces hold
int g_hour = 0;       // the schedule's grid cursor: the hour on the day row under the cursor

void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }
int Channels() { return gp_state_thread->state_main.DevInfo.VideoInNum; }
int Entries() { return Channels() < SETUP_CHANNEL_ENTRIES ? Channels() : SETUP_CHANNEL_ENTRIES - 1; }
// The entry of the channel shown (the all-channels entry for all).
int ShownEntry(const sp_setup_object *pso) { return pso->cur_ch < Entries() ? pso->cur_ch : Entries(); }
REC_BASIC &Shown(sp_setup_object *pso) { return pso->RecordCopy.RecBasic[ShownEntry(pso)]; }

// A stored value as its setting's choice reads (a level 1 reads as 2).
const char *Named(const SettingOptions &o, int64_t v) {
  static char texts[8][MENU_TEXT_SIZE];  // menu thread only; one per value box
  static int next = 0;
  next = (next + 1) % 8;
  return OSD_SettingText(&o, v, texts[next]);
}
const char *RateText(uint32_t level) { return Named(kSettingRecordRates, level == 1 ? kRateLevelMin : level); }
// The value of list place k of a setting's choices; -1 outside.
int32_t ChoiceValue(const SettingOptions &o, int k) {
  const SettingChoice *c = Settings_ListChoice(&o, k);
  return c ? c->value : -1;
}

void Set(MENU_ITEM *table, int item, const char *text) {
  if (table) std::snprintf(table[item].menu_value, sizeof table[item].menu_value, "%s", text);
}

// The value texts of all three tabs for the channel shown.
void ShowValues(sp_setup_object *pso) {
  const REC_BASIC &b = Shown(pso);
  Set(precord_menu, 4, Setup_ChannelText(pso->cur_ch));
  Set(precord_menu, 5, Named(kSettingResolutions, b.Resolution));
  Set(precord_menu, 6, Named(kSettingQualities, b.Quality));
  Set(precord_menu, 7, RateText(b.FrameRate));
  Set(precord_menu, 8, Named(kSettingAudioInputs, b.AudioChannel));
  Set(precord_menu, 9, RateText(b.PreFrameRate));
  Set(precord_menu, 11, Setup_ChannelText(pso->copy_ch));
  Set(precord_advanced_menu, 4, Named(kSettingNoYes, pso->RecordCopy.Overwrite));
  Set(precord_advanced_menu, 5, Named(kSettingNoYes, pso->RecordCopy.TimeStamp));
  Set(precord_plan_menu, 4, Setup_ChannelText(pso->cur_ch));
  Set(precord_plan_menu, 16, Setup_ChannelText(pso->copy_ch));
}

void Notice(int text) {
  (void)OSD_ShowNoticeBox(Language_Text(text));
  Show();
  Clock_SleepMs(kNoticeMs);
}

// ---- drawing ------------------------------------------------------------------

MENU_ITEM *TabTable(int tab) {
  return tab == TAB_BASIC ? precord_menu : tab == TAB_ADVANCED ? precord_advanced_menu : precord_plan_menu;
}

constexpr PageLook kLook{.background = OSD_IMG_PAGE_BG, .button = OSD_IMG_BUTTON108,
                         .button_focus = OSD_IMG_BUTTON108_FOCUS, .box = OSD_IMG_EDIT_BOX, .rule = OSD_IMG_SEPARATOR};

// The grid overlay of the schedule tab for the cursor.
void DrawPlan(const sp_setup_object *pso, int cursor) {
  const int legend = cursor >= kPlanLegend && cursor < kPlanDay ? cursor - kPlanLegend : -1;
  const int day = cursor >= kPlanDay && cursor < kPlanDay + RECORD_DAYS ? cursor - kPlanDay : -1;
  (void)OSD_DrawRecordPlan(pso->RecordCopy.RecBasic[ShownEntry(pso)].Schedule, pso->plan_type, legend, day, g_hour);
}

int Rates(const sp_setup_object *pso, const char **rows, int max);
constexpr int kRateRowsMax = 8;  // more than any resolution's list of frame rates

// The basic tab's notes: the resolution is one for every channel, and the
// frame rates offered end where the resolution or the budget the channels
// share ends (whichever is lower), so the user sees why the list changed.
void DrawNotes(const sp_setup_object *pso) {
  const char *rows[kRateRowsMax] = {};
  const int n = Rates(pso, rows, kRateRowsMax);
  char rate[MENU_TEXT_SIZE] = {};
  if (n > 0) {
    const bool budget = pso->frame_limit < (int)Settings_RecordRateTop(pso->RecordCopy.RecBasic[ShownEntry(pso)].Resolution);
    std::snprintf(rate, sizeof rate, "%s%s%s", Language_Text(kTextRateUpTo), rows[n - 1],
                  Language_Text(budget ? kTextRateByBudget : kTextRateByResolution));
  }
  (void)OSD_DrawRecordNotes(Language_Text(kTextResolutionForAll), rate);
}

// The schedule's drag under way: its last point (-1: none), or a press off
// the grid that moved (below).
int g_drag_x = -1, g_drag_y = -1;
bool g_drag_off = false;

// A tab: composed when another tab was shown last, then the rows, and on
// the schedule tab the grid.
int DrawTab(int tab, int *last, int cursor) {
  MENU_ITEM *table = TabTable(tab);
  const PageSub &sub = kRecordPage.subs[tab];
  // The schedule's grid takes drags (the other tabs take clicks only).
  gp_state_thread->state_input.MenuDrags.store(tab == TAB_PLAN ? 1 : 0);
  if (g_composed != tab) {
    g_drag_x = g_drag_y = -1;  // a drag ends with the tab it began on
    g_drag_off = false;
    CurOnShow.store(OSD_PAGE_WORK);
    OSD_FB_ClearPage(OSD_PAGE_WORK);
    if (OSD_CreateDescribedPage(table, kLook, sub.rows, sub.count) != 0) return -1;
    if (OSD_ComposeRecordTab(table, tab) != 0) return -1;
    g_composed = tab;
    *last = SETUP_LAST_NONE;
  }
  if (gp_setup_object) gp_setup_object->sub_page = (uint16_t)tab;
  const bool whole = *last == SETUP_LAST_NONE;
  const int r = OSD_DrawDescribedPage(table, kLook, sub.rows, sub.count, last, cursor);
  if (tab == TAB_PLAN && gp_setup_object) DrawPlan(gp_setup_object, cursor);
  if (tab == TAB_BASIC && whole && gp_setup_object) DrawNotes(gp_setup_object);
  return r;
}
int DrawBasic(int *last, int cursor) { return DrawTab(TAB_BASIC, last, cursor); }
int DrawAdvanced(int *last, int cursor) { return DrawTab(TAB_ADVANCED, last, cursor); }
int DrawPlanTab(int *last, int cursor) { return DrawTab(TAB_PLAN, last, cursor); }

// The row of tab `tab` whose box holds the point, or -1.
int HitRows(int tab, int x, int y) {
  const PageSub &sub = kRecordPage.subs[tab];
  return OSD_HitTestDescribedPage(TabTable(tab), sub.rows, sub.count, x, y);
}
int HitBasic(int x, int y) { return HitRows(TAB_BASIC, x, y); }
int HitAdvanced(int x, int y) { return HitRows(TAB_ADVANCED, x, y); }
int HitPlan(int x, int y) {
  const int legend = OSD_HitTestRecordLegend(x, y);
  if (legend >= 0) return kPlanLegend + legend;
  int hour = 0;
  const int day = OSD_HitTestRecordDay(x, y, &hour);
  if (day >= 0) return kPlanDay + day;
  return HitRows(TAB_PLAN, x, y);
}

// The tab shown, whole, with its cursor.
void Redraw(sp_setup_object *pso) {
  const int tab = pso->sub_state;
  Setup_PageShowSub(pso, kRecordPage, tab, pso->cur_loc[kRecordPage.subs[tab].slot]);
}

// ---- the budget and the channel -------------------------------------------------

void Recompute(sp_setup_object *pso) { pso->frame_limit = Setup_FrameLimit(pso); }

void StoreChannel(sp_setup_object *pso, int, int choice, const char *) {
  if (choice < 0 || choice > Channels()) return;
  pso->cur_ch = (uint16_t)choice;
  Recompute(pso);
  ShowValues(pso);
}

void StoreCopyTo(sp_setup_object *pso, int, int choice, const char *) {
  if (choice < 0 || choice > Channels()) return;
  pso->copy_ch = (uint16_t)choice;
  ShowValues(pso);
}

// ---- basic tab -------------------------------------------------------------------

// The resolutions the board makes: all three, the first two, or none.
int Resolutions(const sp_setup_object *, const char **rows, int max) {
  const uint32_t type = gp_state_thread->state_main.DevInfo.ResolutionType;
  const int n = type == kResolutionsAll ? kSettingResolutions.count : type == kResolutionsTwo ? 2 : 0;
  return OSD_SettingRows(&kSettingResolutions, rows, max, 0, n);
}

// Levels 2 .. the highest the resolution allows, and no higher than the budget.
int Rates(const sp_setup_object *pso, const char **rows, int max) {
  const REC_BASIC &b = pso->RecordCopy.RecBasic[ShownEntry(pso)];
  int top = (int)Settings_RecordRateTop(b.Resolution);
  if (top == 0) return 0;
  if (pso->frame_limit < top) top = pso->frame_limit < kRateLevelMin ? kRateLevelMin : pso->frame_limit;
  return OSD_SettingRows(&kSettingRecordRates, rows, max, 0, top - kRateLevelMin + 1);
}

void StoreResolution(sp_setup_object *pso, int, int choice, const char *) {
  const int32_t res = ChoiceValue(kSettingResolutions, choice);
  if (res < 0) return;
  if (res != Shown(pso).Resolution) {
    // Every channel takes the new resolution at the highest rate it allows.
    const uint32_t level = Settings_RecordRateTop((uint32_t)res);
    for (int e = 0; e <= Entries(); e++) {
      pso->RecordCopy.RecBasic[e].Resolution = (uint8_t)res;
      pso->RecordCopy.RecBasic[e].FrameRate = level;
    }
  }
  Recompute(pso);
  ShowValues(pso);
}

void StoreQuality(sp_setup_object *pso, int, int choice, const char *) {
  const int32_t v = ChoiceValue(kSettingQualities, choice);
  if (v < 0) return;
  Shown(pso).Quality = (uint32_t)v;
  ShowValues(pso);
}

// A level above the budget is lowered to it; when not even the lowest
// level fits the lowest the page offers is kept (never a level it cannot show).
void StoreRate(sp_setup_object *pso, int, int choice, const char *) {
  int level = ChoiceValue(kSettingRecordRates, choice);
  if (level < 0) return;
  if (level > pso->frame_limit) level = pso->frame_limit;
  if (level < kRateLevelMin) level = kRateLevelMin;
  Shown(pso).FrameRate = (uint32_t)level;
  ShowValues(pso);
}

void StoreAudio(sp_setup_object *pso, int, int choice, const char *) {
  const int32_t v = ChoiceValue(kSettingAudioInputs, choice);
  if (v < 0) return;
  Shown(pso).AudioChannel = (uint8_t)v;
  ShowValues(pso);
}

void StorePre(sp_setup_object *pso, int, int choice, const char *) {
  const int32_t v = ChoiceValue(kSettingPreRates, choice);
  if (v < 0) return;
  Shown(pso).PreFrameRate = (uint32_t)v;
  ShowValues(pso);
}

void CopyChannel(const REC_BASIC &from, REC_BASIC &to) {
  to.Resolution = from.Resolution;
  to.Quality = from.Quality;
  to.FrameRate = from.FrameRate;
  to.AudioChannel = from.AudioChannel;
  to.PreFrameRate = from.PreFrameRate;
}
void CopySchedule(const REC_BASIC &from, REC_BASIC &to) { std::memcpy(to.Schedule, from.Schedule, sizeof to.Schedule); }

// The shown channel's part into the target, or into every record but its own.
void CopyTo(sp_setup_object *pso, int target, void (*copy)(const REC_BASIC &, REC_BASIC &), bool with_all) {
  const REC_BASIC &src = Shown(pso);
  RECORD_SETUP &c = pso->RecordCopy;
  if (target < Channels()) {
    if (&c.RecBasic[target] != &src) copy(src, c.RecBasic[target]);
    return;
  }
  for (int e = 0; e < Entries() + (with_all ? 1 : 0); e++)
    if (&c.RecBasic[e] != &src) copy(src, c.RecBasic[e]);
}

void CopyBasic(sp_setup_object *pso, int) {
  CopyTo(pso, pso->copy_ch, CopyChannel, true);
  Notice(kTextCopied);
  ShowValues(pso);
  Redraw(pso);
}

void ApplyBasic(sp_setup_object *pso, int) {
  if (pso->cur_ch >= Channels()) CopyTo(pso, Channels(), CopyChannel, true);
  Page_Apply(pso, 0);
}
void OkBasic(sp_setup_object *pso, int) {
  if (pso->cur_ch >= Channels()) CopyTo(pso, Channels(), CopyChannel, true);
  Page_Ok(pso, 0);
}

// ---- advanced tab -----------------------------------------------------------------

void StoreOverwrite(sp_setup_object *pso, int, int choice, const char *) {
  const int32_t v = ChoiceValue(kSettingNoYes, choice);
  if (v < 0) return;
  pso->RecordCopy.Overwrite = (uint8_t)v;
  ShowValues(pso);
}
void StoreOverlay(sp_setup_object *pso, int, int choice, const char *) {
  const int32_t v = ChoiceValue(kSettingNoYes, choice);
  if (v < 0) return;
  pso->RecordCopy.TimeStamp = (uint8_t)v;
  ShowValues(pso);
}

// ---- schedule tab -------------------------------------------------------------------

int16_t &PlanCursor(sp_setup_object *pso) { return pso->cur_loc[kSlotPlan]; }

void ShowPlan(sp_setup_object *pso) {
  (void)DrawTab(TAB_PLAN, &pso->last_item, PlanCursor(pso));
  Show();
}

void SetType(sp_setup_object *pso, int cursor) {
  const int k = cursor - kPlanLegend;
  if (k < 0 || k >= RECORD_LEGEND_TYPES) return;
  pso->plan_type = kRecordTypes[k];
  ShowPlan(pso);
}

// Paints the cell under the grid cursor; the hour is kept inside the day.
void Paint(sp_setup_object *pso, int cursor) {
  const int day = cursor - kPlanDay;
  if (day < 0 || day >= RECORD_DAYS) return;
  const int hour = g_hour < 0 ? 0 : g_hour >= RECORD_HOURS ? RECORD_HOURS - 1 : g_hour;
  Shown(pso).Schedule[day][hour] = pso->plan_type;
  ShowPlan(pso);
}

void CopyPlan(sp_setup_object *pso, int) {
  CopyTo(pso, pso->copy_ch, CopySchedule, true);
  Notice(kTextCopied);
  Redraw(pso);
}

void ApplyPlan(sp_setup_object *pso, int) {
  if (pso->cur_ch >= Channels()) CopyTo(pso, Channels(), CopySchedule, false);
  Page_Apply(pso, 0);
}
void OkPlan(sp_setup_object *pso, int) {
  if (pso->cur_ch >= Channels()) CopyTo(pso, Channels(), CopySchedule, false);
  Page_Ok(pso, 0);
}

// On a day row the arrows move the grid cursor: right and left by an hour
// (past the day's end to the next row, before its start to the previous),
// up and down to the neighbouring day at the same hour.
bool PlanKey(sp_setup_object *pso, uint16_t key) {
  int16_t &c = PlanCursor(pso);
  const bool on_day = c >= kPlanDay && c < kPlanDay + RECORD_DAYS;
  const bool right = key == KEY_RIGHT || key == KEY_RIGHT2, left = key == KEY_LEFT || key == KEY_LEFT2;
  const bool up = key == KEY_UP || key == KEY_UP2, down = key == KEY_DOWN || key == KEY_DOWN2;
  if (!on_day) {
    // Into the grid from the legend or the copy-to box: the day's first or last hour.
    if ((right || down) && c == kPlanDay - 1) g_hour = 0;
    if ((left || up) && c == kPlanCopyTo) g_hour = left ? RECORD_HOURS - 1 : 0;
    return false;
  }
  if (right) {
    if (g_hour >= RECORD_HOURS - 1) {
      c = (int16_t)(c + 1);
      g_hour = 0;
    } else {
      g_hour++;
    }
  } else if (left) {
    if (g_hour <= 0) {
      c = (int16_t)(c - 1);
      g_hour = RECORD_HOURS - 1;
    } else {
      g_hour--;
    }
  } else if (up || down) {
    c = (int16_t)(c + (down ? 1 : -1));
  } else {
    return false;
  }
  ShowPlan(pso);
  return true;
}

// A drag paints every cell of the grid its path crosses with the type
// chosen, from where the button went down; the path is followed in steps
// of half a cell, so a pointer that jumped between two reports skips none.

bool PaintCellAt(sp_setup_object *pso, int x, int y) {
  int hour = 0;
  const int day = OSD_HitTestRecordDay(x, y, &hour);
  if (day < 0) return false;
  Shown(pso).Schedule[day][hour] = pso->plan_type;
  PlanCursor(pso) = (int16_t)(kPlanDay + day);
  g_hour = hour;
  return true;
}

void PaintPath(sp_setup_object *pso, int x0, int y0, int x1, int y1) {
  const int dx = x1 - x0, dy = y1 - y0;
  const int span = std::max(std::abs(dx), std::abs(dy));
  const int steps = std::max(1, span / (RECORD_CELL / 2));
  for (int i = 0; i <= steps; i++) (void)PaintCellAt(pso, x0 + dx * i / steps, y0 + dy * i / steps);
}

// A press off the grid that moves before its release (a hand that shook on
// Apply or a tab) is a click where the button comes up, never a lost one.
// False when the key became a click (key rewritten) for the caller to take.
bool PlanDrag(sp_setup_object *pso, uint16_t &key, int x, int y) {
  if (key == MOUSE_LEFT_DOWN_MOVE) {
    if (g_drag_x < 0 && !g_drag_off) {
      const StateInput &in = gp_state_thread->state_input;
      int hour = 0;
      g_drag_off = OSD_HitTestRecordDay(in.PressX.load(), in.PressY.load(), &hour) < 0;
      if (g_drag_off) return true;
      g_drag_x = in.PressX.load();
      g_drag_y = in.PressY.load();
    }
    if (g_drag_off) return true;
    PaintPath(pso, g_drag_x, g_drag_y, x, y);
  } else if (g_drag_off) {
    g_drag_off = false;
    key = MOUSE_LEFT_KEY;
    return false;
  } else if (g_drag_x >= 0) {
    PaintPath(pso, g_drag_x, g_drag_y, x, y);
  }
  g_drag_x = key == MOUSE_LEFT_DOWN_MOVE ? x : -1;
  g_drag_y = key == MOUSE_LEFT_DOWN_MOVE ? y : -1;
  ShowPlan(pso);
  return true;
}

// The pointer on a day row sets the grid cursor's hour; a move within the
// row moves the frame; a drag paints, one begun off the grid clicks (above).
bool PlanMouse(sp_setup_object *pso, uint16_t &key, int x, int y) {
  if ((key == MOUSE_LEFT_DOWN_MOVE || key == MOUSE_LEFT_UP) && PlanDrag(pso, key, x, y)) return true;
  if (key != MOUSE_MOVE && key != MOUSE_LEFT_KEY) return false;
  int hour = 0;
  const int day = OSD_HitTestRecordDay(x, y, &hour);
  if (day < 0) return false;
  const bool moved = hour != g_hour || PlanCursor(pso) != kPlanDay + day;
  g_hour = hour;
  if (key == MOUSE_LEFT_KEY) {
    PlanCursor(pso) = (int16_t)(kPlanDay + day);
    key = KEY_ENTER;
    return false;
  }
  if (moved) {
    PlanCursor(pso) = (int16_t)(kPlanDay + day);
    ShowPlan(pso);
  }
  return true;
}

// ---- the page -------------------------------------------------------------------

// A tab switch: the stored section again, channel 1, painting "none".
void Reload(sp_setup_object *pso) {
  for (int id : {PARA_RECORD_CHANNELS, PARA_RECORD_OPTIONS, PARA_RECORD_SCHEDULE}) (void)Init_Para_Menu(pso, id);
  pso->cur_ch = 0;
  pso->plan_type = 0;
  g_hour = 0;
  Recompute(pso);
  ShowValues(pso);
}
void Switched(sp_setup_object *pso, int) { Reload(pso); }

void Create(sp_setup_object *) { g_composed = -1; }

constexpr PageOptions kResolutionOptions{.rows = Resolutions};
constexpr PageOptions kQualityOptions{.setting = &kSettingQualities};
constexpr PageOptions kRateOptions{.rows = Rates};
constexpr PageOptions kAudioOptions{.setting = &kSettingAudioInputs};
constexpr PageOptions kPreOptions{.setting = &kSettingPreRates};
constexpr PageOptions kNoYes{.setting = &kSettingNoYes};

constexpr int kBoxX = 210, kCaptionX = 36, kCaptionDy = 5, kCopyX = 538;
constexpr PagePlace Box(int y) {
  return PagePlace{kBoxX, (int16_t)y, PAGE_BOX_WIDTH, PAGE_BOX_HEIGHT, kCaptionX, (int16_t)(y + kCaptionDy)};
}
constexpr PagePlace Row(int k) { return Box(96 + 36 * k); }

constexpr PageRow kBasicRows[] = {
    {.kind = ROW_CHANNEL, .item = 4, .place = Row(0), .store = StoreChannel},
    {.kind = ROW_OPTION, .item = 5, .place = Row(1), .options = &kResolutionOptions, .store = StoreResolution},
    {.kind = ROW_OPTION, .item = 6, .place = Row(2), .options = &kQualityOptions, .store = StoreQuality},
    {.kind = ROW_OPTION, .item = 7, .place = Row(3), .options = &kRateOptions, .store = StoreRate},
    {.kind = ROW_OPTION, .item = 8, .place = Row(4), .options = &kAudioOptions, .store = StoreAudio},
    {.kind = ROW_OPTION, .item = 9, .place = Row(5), .options = &kPreOptions, .store = StorePre},
    {.kind = ROW_LABEL, .item = 10},
    {.kind = ROW_CHANNEL, .item = 11, .place = Row(7), .store = StoreCopyTo},
    {.kind = ROW_BUTTON, .item = 12, .place = {kCopyX, 96 + 36 * 7}, .act = CopyBasic},
    {.kind = ROW_BUTTON, .item = 13, .place = PAGE_FormButton(0, 3), .act = ApplyBasic},
    {.kind = ROW_BUTTON, .item = 14, .place = PAGE_FormButton(1, 3), .act = OkBasic},
    {.kind = ROW_BUTTON, .item = 15, .place = PAGE_FormButton(2, 3), .act = Page_Exit},
};

constexpr PageRow kAdvancedRows[] = {
    {.kind = ROW_OPTION, .item = 4, .place = Box(96), .options = &kNoYes, .store = StoreOverwrite},
    {.kind = ROW_OPTION, .item = 5, .place = Box(132), .options = &kNoYes, .store = StoreOverlay},
    {.kind = ROW_BUTTON, .item = 6, .place = PAGE_FormButton(0, 3), .act = Page_Apply},
    {.kind = ROW_BUTTON, .item = 7, .place = PAGE_FormButton(1, 3), .act = Page_Ok},
    {.kind = ROW_BUTTON, .item = 8, .place = PAGE_FormButton(2, 3), .act = Page_Exit},
};

constexpr PageRow kLegend(int item) { return PageRow{.kind = ROW_LIST, .item = (int16_t)item, .act = SetType}; }
constexpr PageRow kDay(int item) { return PageRow{.kind = ROW_LIST, .item = (int16_t)item, .act = Paint}; }

constexpr PageRow kPlanRows[] = {
    {.kind = ROW_CHANNEL, .item = 4, .place = Box(90), .store = StoreChannel},
    kLegend(5), kLegend(6), kLegend(7), kLegend(8),
    kDay(9), kDay(10), kDay(11), kDay(12), kDay(13), kDay(14), kDay(15),
    {.kind = ROW_CHANNEL, .item = 16, .place = Box(384), .store = StoreCopyTo},
    {.kind = ROW_BUTTON, .item = 17, .place = {kCopyX, 384}, .act = CopyPlan},
    {.kind = ROW_BUTTON, .item = 18, .place = PAGE_FormButton(0, 3), .act = ApplyPlan},
    {.kind = ROW_BUTTON, .item = 19, .place = PAGE_FormButton(1, 3), .act = OkPlan},
    {.kind = ROW_BUTTON, .item = 20, .place = PAGE_FormButton(2, 3), .act = Page_Exit},
};

constexpr PageTabs kTabs{.first = 0, .count = RECORD_TABS, .slot = kSlotTab, .hit = OSD_HitTestRecordTab,
                         .switched = Switched};

constexpr uint16_t kFlags = SUB_CLEAR_ON_CLOSE;

constexpr PageSub kSubs[] = {
    {.rows = kBasicRows, .count = std::size(kBasicRows), .slot = kSlotBasic, .entry = std::size(kBasicRows) - 1,
     .save_id = SAVE_RECORD_CHANNELS, .flags = kFlags, .tabs = &kTabs, .table = &precord_menu, .draw = DrawBasic,
     .hit = HitBasic},
    {.rows = kAdvancedRows, .count = std::size(kAdvancedRows), .slot = kSlotAdvanced,
     .entry = std::size(kAdvancedRows) - 1, .save_id = SAVE_RECORD_OPTIONS, .flags = kFlags, .tabs = &kTabs,
     .table = &precord_advanced_menu, .draw = DrawAdvanced, .hit = HitAdvanced},
    {.rows = kPlanRows, .count = std::size(kPlanRows), .slot = kSlotPlan, .entry = std::size(kPlanRows) - 1,
     .save_id = SAVE_RECORD_SCHEDULE, .flags = kFlags | SUB_HOVER_DIRECT, .tabs = &kTabs,
     .table = &precord_plan_menu, .draw = DrawPlanTab, .hit = HitPlan, .key = PlanKey, .mouse = PlanMouse},
};

}  // namespace

constinit const PageDesc kRecordPage{.id = SETUP_RECORD, .table = &precord_menu, .subs = kSubs,
                                     .sub_count = std::size(kSubs), .enter = ShowValues, .create = Create};

int Setup_FrameLimit(const sp_setup_object *pso) {
  if (pso->cur_id != SETUP_RECORD) {
    std::printf("%s,%d:Wrong cur_id=%d\n", "Setup_FrameLimit", __LINE__, pso->cur_id);
    std::fflush(stdout);
    return kRateLevelMin;
  }
  return Settings_RecordRateLimit(pso->RecordCopy, pso->cur_ch, Setup_Board());
}

void Setup_EnterRecordMenu(sp_setup_object *pso, int, int) {
  pso->cur_id = SETUP_RECORD;
  pso->sub_page = TAB_BASIC;
  pso->cur_loc[kSlotTab] = TAB_BASIC;
  pso->copy_ch = 0;
  Reload(pso);
  Setup_EnterDescribedPage(pso, kRecordPage);
}
