// Soft keyboard: the 300 x 110 picture with its 43 key faces in the input
// widget's image slot (the letters in capitals while Caps is on), key
// rectangles in four rows and the red focus frame. Entered by the menu
// thread only.
#include "recorder/osd/osd_keyboard.h"

#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_keypad.h"
#include "recorder/osd/osd_widget.h"

namespace {

constexpr int kWidth = 300, kHeight = 110, kKeyHeight = 26;

// One run of keys in a row: first key, count, left of the first, width.
struct KeyRun {
  int first, count, left, width, top;
};
// left of key j of a run is left + 23 j for the letter and digit runs.
constexpr KeyRun kRuns[] = {
    {0, 11, 6, 23, 3},     {11, 1, 259, 35, 3},                          // @ 1-9 0, BACKSPACE
    {12, 1, 6, 35, 29},    {13, 10, 18 + 23, 23, 29},                    // ESC, q-p
    {23, 1, 6, 39, 55},    {24, 9, 22 + 23, 23, 55},  {33, 1, 252, 39, 55},  // CAPS, a-l, ENTER
    {34, 1, 6, 56, 81},    {35, 7, 39 + 23, 23, 81},  {42, 1, 223, 70, 81},  // INPUT_CHARACTER, z-m, ZH-EN
};
constexpr int kPitch = 23;

// The key faces the slot holds: -1 none (the slot was given to another
// picture), 0 lower case, 1 capitals.
int g_faces = -1;

// The slot holding the faces of the Caps state `caps`. 0, -1.
int LoadFaces(int caps) {
  if (g_faces == caps) return 0;
  g_faces = -1;
  uint32_t at = OSD_WidgetSlot(WIDGET_SLOT_INPUT);
  if (OSD_LoadImageAt(caps ? OSD_IMG_KEYBOARD_CAPS : OSD_IMG_KEYBOARD, &psoft_keyboard[0].image[MENU_IMAGE_BACKGROUND],
                      &at, false) != 0)
    return -1;
  g_faces = caps;
  return 0;
}

}  // namespace

int OSD_TDE_CreateKeyboardSurface(int widget, int x, int y) {
  g_faces = -1;  // the keypad may have used the slot since
  if (LoadFaces(WinWidget[widget].caps ? 1 : 0) != 0) return -1;
  for (int k = 0; k < KEYBOARD_KEYS; k++) {
    psoft_keyboard[k].origin_x = x;
    psoft_keyboard[k].origin_y = y;
  }
  WinWidget[widget].x = (uint16_t)x;
  WinWidget[widget].y = (uint16_t)y;
  return 0;
}

int OSD_KeyboardLayout(int widget) {
  const WIN_WIDGET &w = WinWidget[widget];
  for (const KeyRun &run : kRuns) {
    for (int j = 0; j < run.count; j++) {
      MENU_ITEM &m = psoft_keyboard[run.first + j];
      for (int r : {MENU_RECT_BUTTON, MENU_RECT_FOCUS}) {
        m.left[r] = w.x + run.left + kPitch * j;
        m.top[r] = w.y + run.top;
        m.right[r] = m.left[r] + run.width;
        m.bottom[r] = m.top[r] + kKeyHeight;
      }
    }
  }
  return 0;
}

int OSD_KeyboardDraw(int widget, int focus) {
  if (focus < 0) return 0;
  const WIN_WIDGET &w = WinWidget[widget];
  if (LoadFaces(w.caps ? 1 : 0) != 0) return -1;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(psoft_keyboard[0].image[MENU_IMAGE_BACKGROUND], w.x, w.y, job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  if (focus < KEYBOARD_KEYS) OSD_DrawKeyFocus(psoft_keyboard[focus]);
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_KeyboardHitTest(int widget, int x, int y) {
  const WIN_WIDGET &w = WinWidget[widget];
  return OSD_HitTestKeys(psoft_keyboard, KEYBOARD_KEYS, w.x, w.y, kWidth, kHeight, x, y);
}
