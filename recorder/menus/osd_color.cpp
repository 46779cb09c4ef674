// Colour panel pictures, layout, drawing and hit test (page 7). The panel
// shares the PTZ panel's frame picture and position; the tracks and knobs
// are drawn as plain bars. Entered by the menu thread only.
#include "recorder/menus/osd_color.h"

#include <cstdio>

#include "platform/language.h"
#include "platform/menu_item.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_page.h"
#include "recorder/menus/osd_ptz.h"
#include "recorder/osd/osd_draw.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_tde.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"

namespace {

// A slider's caption stands a margin in from the frame and ends a gap
// before its track: room for a ten-letter name ("Saturation") at 24 pixels.
constexpr int kMargin = 12, kCaptionRoom = 120, kCaptionGap = 8;
constexpr int kTrackX = kMargin + kCaptionRoom + kCaptionGap, kTrackY = 60, kTrackPitch = 35, kCaptionDy = 6;
constexpr int kButtonPitch = 116, kButtonY = 218, kTitleDy = 8;
constexpr int kKnobWidth = 10, kKnobHeight = 26, kLine = 2, kDot = 6;
constexpr uint16_t kTrackColour = 0x0842, kTrackLit = 0x001F, kLineColour = 0x7FFF, kKnobColour = 0x7C00;
constexpr uint16_t kWhite = 0x7FFF;
constexpr int kPercentGap = 4;  // between a track and its percentage
// The percentage ("100%") and the margin fit right of the tracks.
constexpr int kPercentRoom = 4 * 12;  // "100%" in the 24-pixel cells
// The sum is 140 + 320 + 4 + 48 + 12 = 524, so six of the panel's 530 pixels stay free for a wider
// caption or track.
static_assert(kTrackX + COLOR_TRACK_WIDTH + kPercentGap + kPercentRoom + kMargin <= COLOR_PANEL_WIDTH);

MENU_ITEM *Menu() { return color_setup_menu; }

// The slider under the cursor has a blue track.
void DrawSlider(int k, uint16_t v, bool lit) {
  // v is not clamped here: it must be 0-260, the track's 320 less its two ends of 30. The knob's
  // left edge is then l + 25 at 0 and l + 285 at 260, which centres it on the two end dots.
  int l = 0, t = 0, r = 0, b = 0;
  OSD_ColorTrack(k, &l, &t, &r, &b);
  const int ll = (int)finfo.line_length;
  (void)OSD_FB_FillRect(l, t, COLOR_TRACK_WIDTH, COLOR_TRACK_HEIGHT, ll, lit ? kTrackLit : kTrackColour);
  const int mid = t + COLOR_TRACK_HEIGHT / 2;
  (void)OSD_FB_FillRect(l + COLOR_TRACK_END, mid - kLine / 2, COLOR_TRACK_WIDTH - 2 * COLOR_TRACK_END, kLine, ll,
                        kLineColour);
  for (int x : {l + COLOR_TRACK_END, r - COLOR_TRACK_END})
    (void)OSD_FB_FillRect(x - kDot / 2, mid - kDot / 2, kDot, kDot, ll, kLineColour);
  (void)OSD_FB_FillRect(l + COLOR_TRACK_END + v - kKnobWidth / 2, t + (COLOR_TRACK_HEIGHT - kKnobHeight) / 2,
                        kKnobWidth, kKnobHeight, ll, kKnobColour);
}

}  // namespace

// Layout, drawing and percentage take a track's edges from here, so they agree. The edges follow
// PanelStartX and PanelStartY at the time of the call. Slider 3 starts 60 + 3 x 35 = 165 below the
// panel's top and ends at 195, clear of the buttons at 218.
void OSD_ColorTrack(int k, int *left, int *top, int *right, int *bottom) {
  *left = PanelStartX + kTrackX;
  *top = PanelStartY + kTrackY + kTrackPitch * k;
  *right = *left + COLOR_TRACK_WIDTH;
  *bottom = *top + COLOR_TRACK_HEIGHT;
}

// Stores absolute positions in the items, so it has to run again after PanelStartX or PanelStartY
// changes; otherwise the buttons stay behind while the tracks, computed at each draw, move.
// Without an item table it does nothing and still returns 0.
int OSD_LayoutColorSetup() {
  MENU_ITEM *m = Menu();
  if (!m) return 0;
  m[0].origin_x = PanelStartX;
  m[0].origin_y = PanelStartY;
  for (int k = 0; k < COLOR_SLIDERS; k++) {
    int l = 0, t = 0, r = 0, b = 0;
    OSD_ColorTrack(k, &l, &t, &r, &b);
    OSD_PlaceValueBox(m[1 + k], l, t, COLOR_TRACK_WIDTH, COLOR_TRACK_HEIGHT);
  }
  for (int i = 0; i < 2; i++) {
    MENU_ITEM &b = m[5 + i];
    // Both buttons take copies of the surface descriptors loaded into item 0, so the pictures must
    // be loaded before the layout runs.
    b.image[MENU_IMAGE_NORMAL] = m[0].image[MENU_IMAGE_NORMAL];
    b.image[MENU_IMAGE_FOCUS] = m[0].image[MENU_IMAGE_FOCUS];
    // The left edges are 530 - 232 = 298 for restore and 530 - 116 = 414 for exit, counted from
    // the panel's left.
    OSD_PlaceButton(b, PanelStartX + COLOR_PANEL_WIDTH - (2 - i) * kButtonPitch, PanelStartY + kButtonY);
  }
  return 0;
}

int OSD_TDE_CreateColorSetupSurface() {
  MENU_ITEM *m = Menu();
  if (!m) return -1;
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
  (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
  const PageImage images[] = {{OSD_IMG_COLOR_PANEL, &m[0].image[MENU_IMAGE_BACKGROUND]},
                              {OSD_IMG_BUTTON108, &m[0].image[MENU_IMAGE_NORMAL]},
                              {OSD_IMG_BUTTON108_FOCUS, &m[0].image[MENU_IMAGE_FOCUS]}};
  if (OSD_LoadPageImages(images, 3) != 0) return -1;
  (void)OSD_LayoutColorSetup();
  const int px = PanelStartX, py = PanelStartY;
  PageBlit blits[2];
  PageText texts[1 + COLOR_SLIDERS + 2];
  int nt = 0;
  texts[nt++] = {px, py + kTitleDy, m[0].fg_color, m[0].bg_color, m[0].menu_title, COLOR_PANEL_WIDTH, true};
  for (int k = 0; k < COLOR_SLIDERS; k++) {
    const MENU_ITEM &s = m[1 + k];
    texts[nt++] = {px + kMargin, s.top[MENU_RECT_VALUE] + kCaptionDy, s.fg_color, s.bg_color, s.menu_title,
                   kCaptionRoom};
  }
  for (int i = 0; i < 2; i++) {
    const MENU_ITEM &b = m[5 + i];
    blits[i] = {&b.image[MENU_IMAGE_NORMAL], b.left[MENU_RECT_BUTTON], b.top[MENU_RECT_BUTTON]};
    texts[nt++] = OSD_ButtonCaption(b);
  }
  // The frame, the captions and the unlit buttons end up in item 0's background picture, which
  // OSD_DrawColorSetup copies to the screen as one piece.
  return OSD_ComposePage(m[0].image[MENU_IMAGE_BACKGROUND], px, py, blits, 2, texts, nt);
}

int OSD_DrawColorSetup(const uint16_t values[COLOR_SLIDERS], int *last, int cursor) {
  MENU_ITEM *m = Menu();
  if (!m || !last || cursor < 0) return 0;
  CurOnShow.store(OSD_PAGE_WORK);
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  // Each draw starts from the whole composed panel, which wipes the old knobs and highlight. That
  // is why *last is only written here and its old value is not used.
  if (OSD_TDE_QuickCopy(m[0].image[MENU_IMAGE_BACKGROUND], PanelStartX, PanelStartY, job) != 0) return -1;
  for (int c : {COLOR_RESTORE, COLOR_EXIT}) {
    const MENU_ITEM &b = m[1 + c];
    const TDE_SURFACE &s = b.image[c == cursor ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL];
    if (OSD_TDE_Bitblit(&s, b.left[MENU_RECT_BUTTON], b.top[MENU_RECT_BUTTON], job) != 0) return -1;
  }
  if (OSD_End_Job(job) != 0) {
    std::printf("end job faile  IN, %s\n", "OSD_DrawColorSetup");
    return 0;
  }
  // Captions and sliders go on after the job has ended, since the copied panel and buttons would
  // otherwise cover them.
  for (int c : {COLOR_RESTORE, COLOR_EXIT}) {
    OSD_DrawPageText(OSD_ButtonCaption(m[1 + c]));
  }
  for (int k = 0; k < COLOR_SLIDERS; k++) DrawSlider(k, values[k], k == cursor);
  *last = cursor;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_HitTestColorSetup(int x, int y) {
  MENU_ITEM *m = Menu();
  if (!m) return -1;
  // Cursor c belongs to item 1 + c: the sliders are items 1-4, the buttons 5 and 6. A point
  // exactly on an edge misses.
  for (int c = 0; c <= COLOR_EXIT; c++) {
    const MENU_ITEM &it = m[1 + c];
    if (it.box_left < x && x < it.box_right && it.box_top < y && y < it.box_bottom) return c;
  }
  if (PanelStartX < x && x < PanelStartX + COLOR_PANEL_WIDTH && PanelStartY < y && y < PanelStartY + COLOR_TITLE_STRIP)
    return COLOR_TITLE;
  return -1;
}

void OSD_ShowColorPercent(int k, int percent) {
  int l = 0, t = 0, r = 0, b = 0;
  OSD_ColorTrack(k, &l, &t, &r, &b);
  char text[20];
  // In the room passed below PanelStartX cancels out: 530 - 12 - 464 = 54 pixels, enough for the
  // 48 of "100%".
  std::snprintf(text, sizeof text, "%d%%", percent);
  (void)OSD_PrintTextIn(r + kPercentGap, t, PanelStartX + COLOR_PANEL_WIDTH - kMargin - (r + kPercentGap), kWhite, 0,
                        text);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}
