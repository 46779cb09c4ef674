// Numeric keypad: the picture at the widget image base (pgTDEVirt1 stays),
// key rectangles on a 48 x 26 grid and the red focus frame. Entered by the
// menu thread only.
#include "recorder/osd/osd_keypad.h"

#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"

namespace {
constexpr int kWidth = 150, kHeight = 110;
// Pitch exceeds key size by 2 pixels each way, which leaves gaps that belong to no key. The last
// key, 11, spans 99 to 145 across and 81 to 105 down, inside the 150 x 110 picture.
constexpr int kPitchX = 48, kPitchY = 26, kInset = 3, kKeyW = 46, kKeyH = 24, kColumns = 3;
}  // namespace

void OSD_DrawKeyFocus(const MENU_ITEM &k) {
  const int line = (int)finfo.line_length;
  const int l = k.left[0], t = k.top[0], r = k.right[0], b = k.bottom[0];
  OSD_FB_DrawRect(l, t, r - l, 3, line, OSD_COLOR_RED);
  OSD_FB_DrawRect(l, t, 2, b - t, line, OSD_COLOR_RED);
  OSD_FB_DrawRect(l, b, r - l, 3, line, OSD_COLOR_RED);
  // The bottom bar starts at row b and stops before column r, so this side runs 2 rows further
  // down to close the corner.
  OSD_FB_DrawRect(r, t, 2, b - t + 2, line, OSD_COLOR_RED);
}

int OSD_HitTestKeys(const MENU_ITEM *keys, int count, int x, int y, int w, int h, int px, int py) {
  if (px < x || px > x + w || py < y || py > y + h) return -1;
  for (int i = 0; i < count; i++) {
    if (OSD_InsideRect(keys[i], MENU_RECT_BUTTON, px, py)) return i;
  }
  return -1;
}

int OSD_TDE_CreateNumKeypadSurface(int widget, int x, int y) {
  // The soft keyboard loads its faces into this same slot, so creating either one replaces the
  // other's picture.
  uint32_t at = OSD_WidgetSlot(WIDGET_SLOT_INPUT);
  if (OSD_LoadImageAt(OSD_IMG_KEYPAD, &pnum_keypad[0].image[MENU_IMAGE_BACKGROUND], &at, false) != 0) return -1;
  for (int k = 0; k < KEYPAD_KEYS; k++) {
    pnum_keypad[k].origin_x = x;
    pnum_keypad[k].origin_y = y;
  }
  // Layout, drawing and hit testing all take the position from here, so this must run before them.
  WinWidget[widget].x = (uint16_t)x;
  WinWidget[widget].y = (uint16_t)y;
  return 0;
}

int OSD_NumKeypadLayout(int widget) {
  const WIN_WIDGET &w = WinWidget[widget];
  for (int k = 0; k < KEYPAD_KEYS; k++) {
    MENU_ITEM &m = pnum_keypad[k];
    for (int r : {MENU_RECT_BUTTON, MENU_RECT_FOCUS}) {
      // Keys fill row by row: key 10 is column 1, row 3, so its offset is 51, 81.
      m.left[r] = w.x + kPitchX * (k % kColumns) + kInset;
      m.top[r] = w.y + kPitchY * (k / kColumns) + kInset;
      m.right[r] = m.left[r] + kKeyW;
      m.bottom[r] = m.top[r] + kKeyH;
    }
  }
  return 0;
}

int OSD_NumKeypadDraw(int widget, int focus) {
  if (focus < 0) return 0;
  const WIN_WIDGET &w = WinWidget[widget];
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  // Copying the whole picture also wipes the previous focus frame.
  if (OSD_TDE_QuickCopy(pnum_keypad[0].image[MENU_IMAGE_BACKGROUND], w.x, w.y, job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  // A focus of 12 or more shows the keypad without a frame.
  if (focus < KEYPAD_KEYS) OSD_DrawKeyFocus(pnum_keypad[focus]);
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_NumKeypadHitTest(int widget, int x, int y) {
  const WIN_WIDGET &w = WinWidget[widget];
  return OSD_HitTestKeys(pnum_keypad, KEYPAD_KEYS, w.x, w.y, kWidth, kHeight, x, y);
}
