// Colour panel (page 7), opened by the camera page: brightness, contrast,
// saturation and hue of the page's channel go to the video decoder chip at
// every change, so the live picture around the panel shows them; the
// values stay in the channel's working record until the camera page's
// Apply or OK saves them. Stepping runs 0-260 in steps of 13 (wrapping),
// dragging a knob sets 0-255, the title strip drags the panel. With all
// channels shown the preview reaches channels 1 .. VideoInNum. The page is
// its description below; entered by the menu thread only.
#include <cstdio>
#include <iterator>

#include "common/dvrsetup.h"
#include "base/key_code.h"
#include "platform/language.h"
#include "recorder/core/main_state.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_color.h"
#include "recorder/menus/osd_ptz.h"
#include "recorder/core/tw2865.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_tde.h"
#include "recorder/setup/setup_camera.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_thread.h"

namespace {

constexpr int kStep = 13, kTop = 260;           // the stepped scale
constexpr uint16_t kDefault = 127;              // restore default
constexpr int kDragMax = 255;

bool g_slider_drag = false, g_panel_drag = false;

void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }
int16_t &Cursor(sp_setup_object *pso) { return pso->cur_loc[SETUP_COLOR]; }

uint16_t *Value(CameraMenuParam &r, int k) {
  uint16_t *v[COLOR_SLIDERS] = {&r.Brightness, &r.Contrast, &r.Saturation, &r.Hue};
  return v[k];
}

int Draw(int *last, int cursor) {
  if (!gp_setup_object) return 0;
  CameraMenuParam &r = Camera_Record(gp_setup_object);
  const uint16_t values[COLOR_SLIDERS] = {r.Brightness, r.Contrast, r.Saturation, r.Hue};
  return OSD_DrawColorSetup(values, last, cursor);
}

// Slider k of the channel's record onto its chip, or onto every channel's.
void ApplySlider(sp_setup_object *pso, int k) {
  int first = 0, end = 0;
  Camera_Channels(pso, &first, &end);
  const uint8_t v = Camera_ChipValue(*Value(Camera_Record(pso), k));
  using Set = int (*)(int, uint8_t);
  const Set set[COLOR_SLIDERS] = {Tw2865_SetBrightness, Tw2865_SetContrast, Tw2865_SetSaturation, Tw2865_SetHue};
  for (int c = first; c < end; c++) (void)set[k](c, v);
}

void Redraw(sp_setup_object *pso) {
  pso->last_item = SETUP_LAST_NONE;
  (void)Draw(&pso->last_item, Cursor(pso));
}

void SetSlider(sp_setup_object *pso, int k, int v, int percent) {
  *Value(Camera_Record(pso), k) = (uint16_t)v;
  ApplySlider(pso, k);
  Redraw(pso);
  OSD_ShowColorPercent(k, percent);
  Show();
}

// One step up or down on the 0-260 scale of 13s; past an end it wraps.
void Step(sp_setup_object *pso, int k, bool up) {
  int v = *Value(Camera_Record(pso), k);
  if (up) {
    v = v / kStep * kStep + kStep;
    if (v > kTop) v = 0;
  } else {
    v = (v + kStep - 1) / kStep * kStep - kStep;
    if (v < 0) v = kTop;
  }
  SetSlider(pso, k, v, v / kStep * 5);
}

void Restore(sp_setup_object *pso, int) {
  for (int k = 0; k < COLOR_SLIDERS; k++) {
    *Value(Camera_Record(pso), k) = kDefault;
    ApplySlider(pso, k);
  }
  Redraw(pso);
  Show();
}

void Leave(sp_setup_object *pso) {
  g_slider_drag = g_panel_drag = false;
  PanelStartX = PTZ_PANEL_START_X;
  PanelStartY = PTZ_PANEL_START_Y;
  Setup_ReturnToCamera(pso);
}
void Exit(sp_setup_object *pso, int) { Leave(pso); }

bool Key(sp_setup_object *pso, uint16_t key) {
  const bool right = key == KEY_RIGHT || key == KEY_RIGHT2, left = key == KEY_LEFT || key == KEY_LEFT2;
  if (!right && !left) return false;
  const int c = Cursor(pso);
  if (c >= 0 && c < COLOR_SLIDERS) Step(pso, c, right);
  return true;
}

void Drag(sp_setup_object *pso, int x, int y) {
  const int c = Cursor(pso);
  int l = 0, t = 0, r = 0, b = 0;
  OSD_ColorTrack(0, &l, &t, &r, &b);
  if (!g_panel_drag && c >= 0 && c < COLOR_SLIDERS && l <= x && x <= r && y >= t) {
    g_slider_drag = true;
    const int v = (x - l) * kDragMax / COLOR_TRACK_WIDTH;
    SetSlider(pso, c, v, v * 100 / kDragMax);
    return;
  }
  if (g_slider_drag || OSD_HitTestColorSetup(x, y) != COLOR_TITLE) return;
  g_panel_drag = true;
  const int wd = (int)mDisp_info.width, hd = (int)mDisp_info.height;
  int x0 = x - (wd - COLOR_PANEL_WIDTH) / 2, y0 = y - 20;
  if (x0 <= 0 || x0 > wd) x0 = 0;
  if (x0 > wd - COLOR_PANEL_WIDTH) x0 = wd - COLOR_PANEL_WIDTH;
  if (y0 <= 0 || y0 > hd) y0 = 20;
  if (y0 > hd - COLOR_PANEL_HEIGHT) y0 = hd - COLOR_PANEL_HEIGHT;
  PanelStartX = (uint16_t)x0;
  PanelStartY = (uint16_t)y0;
  (void)OSD_LayoutColorSetup();
}

// Clicks on a track's ends step, drags move a knob or the panel, the
// release composes the panel at its new place.
bool Mouse(sp_setup_object *pso, uint16_t &key, int x, int y) {
  switch (key) {
    case MOUSE_LEFT_KEY: {
      const int hit = OSD_HitTestColorSetup(x, y);
      if (hit < 0) return true;
      Cursor(pso) = (int16_t)hit;
      if (hit < COLOR_SLIDERS) {
        int l = 0, t = 0, r = 0, b = 0;
        OSD_ColorTrack(hit, &l, &t, &r, &b);
        if (x < l + COLOR_TRACK_END) Step(pso, hit, false);
        else if (x > r - COLOR_TRACK_END) Step(pso, hit, true);
        return true;
      }
      if (hit == COLOR_TITLE) return true;
      key = KEY_ENTER;
      return false;
    }
    case MOUSE_MOVE: {
      const int hit = OSD_HitTestColorSetup(x, y);
      if (hit < 0 || hit == COLOR_TITLE || hit == pso->last_item) return true;
      Cursor(pso) = (int16_t)hit;
      (void)Draw(&pso->last_item, hit);
      Show();
      return true;
    }
    case MOUSE_LEFT_DOWN_MOVE:
      Drag(pso, x, y);
      return true;
    case MOUSE_LEFT_UP:
      g_slider_drag = g_panel_drag = false;
      (void)OSD_TDE_CreateColorSetupSurface();
      Redraw(pso);
      Show();
      return true;
    default:
      return false;  // the right click leaves through the menu key
  }
}

void Create(sp_setup_object *) { (void)OSD_TDE_CreateColorSetupSurface(); }

constexpr PageRow kRows[] = {
    {.kind = ROW_NONE, .item = 1}, {.kind = ROW_NONE, .item = 2},
    {.kind = ROW_NONE, .item = 3}, {.kind = ROW_NONE, .item = 4},
    {.kind = ROW_BUTTON, .item = 5, .act = Restore}, {.kind = ROW_BUTTON, .item = 6, .act = Exit},
};

constexpr PageSub kSubs[] = {{.rows = kRows, .count = std::size(kRows), .slot = SETUP_COLOR, .entry = COLOR_RESTORE,
                              .draw = Draw, .hit = OSD_HitTestColorSetup, .key = Key, .mouse = Mouse,
                              .back = Leave}};

}  // namespace

constinit const PageDesc kColorPage{.id = SETUP_COLOR, .table = &color_setup_menu, .subs = kSubs,
                                    .sub_count = std::size(kSubs), .create = Create, .leave = Leave};

void Setup_EnterColor(sp_setup_object *pso) {
  g_slider_drag = g_panel_drag = false;
  gp_state_thread->state_main.MainState.store(MAIN_COLOR);
  std::printf("will come in setup color\n");
  Setup_EnterDescribedPage(pso, kColorPage, COLOR_RESTORE);
}
