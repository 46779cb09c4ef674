// Main menu drawing: the icons and their titles are part of the composed
// snapshot, so a highlight move blits two icons and prints nothing. Entered
// by the menu thread only. Never draws the exit button unless it is the
// cursor.
#include "recorder/menus/osd_main_menu.h"

#include <cstring>

#include "platform/language.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"

namespace {

constexpr int kPageW = 650, kPageH = 520;
// Offsets from the page's corner to the first icon, then the column and row pitch. Icon 4 is
// column 1, row 1, so it sits at 100 + 190 = 290 across and 70 + 140 = 210 down.
constexpr int kIconLeft = 100, kIconTop = 70, kIconDx = 190, kIconDy = 140, kTitleDrop = 5;
constexpr int kExitRight = 8, kExitBottom = 10, kTitleTop = 2;
constexpr int kExitItem = 1 + MAIN_MENU_EXIT_BUTTON;
constexpr int kTitleRoom = kIconDx - 10;  // an icon's title, inside its column

MENU_ITEM *MainMenu() { return main_menu; }

// Estimates the width as half the font height for each byte, without measuring glyphs: at a height
// of 24, four bytes give 48 pixels. A character stored in several bytes counts once for each of
// them.
int TextWidth(const char *t) { return (int)std::strlen(t) * FONT_24.load() / 2; }

}  // namespace

// Takes every rectangle's size from the loaded normal pictures, so it has to run after
// OSD_LoadPageImages. Normal and focus rectangles are identical, which lets one picture replace
// the other in place.
int OSD_LayoutMainMenu() {
  MENU_ITEM *m = MainMenu();
  const int x0 = MenuStartX, y0 = MenuStartY;
  for (int i = 0; i < MAIN_MENU_ICONS; i++) {
    MENU_ITEM &it = m[i + 1];
    const int w = (int)it.image[MENU_IMAGE_NORMAL].u32Width, h = (int)it.image[MENU_IMAGE_NORMAL].u32Height;
    const int left = x0 + kIconLeft + kIconDx * (i % 3), top = y0 + kIconTop + kIconDy * (i / 3);
    OSD_SetItemRect(it, MENU_RECT_BUTTON, left, top, w, h);
    OSD_SetItemRect(it, MENU_RECT_FOCUS, left, top, w, h);
    // Goes negative relative to the icon when the title is wider than the picture, so the text
    // then starts left of it. The composed page uses only text_y and works out its own x.
    it.text_x = left + (w - TextWidth(it.menu_title)) / 2;
    it.text_y = top + h + kTitleDrop;
  }
  MENU_ITEM &b = m[kExitItem];
  const int bw = (int)b.image[MENU_IMAGE_NORMAL].u32Width, bh = (int)b.image[MENU_IMAGE_NORMAL].u32Height;
  // The exit button is placed from the page's right and bottom edges, so a picture of another size
  // still keeps the 8 and 10 pixel margins.
  const int left = x0 + kPageW - bw - kExitRight, top = y0 + kPageH - bh - kExitBottom;
  OSD_SetItemRect(b, MENU_RECT_BUTTON, left, top, bw, bh);
  OSD_SetItemRect(b, MENU_RECT_FOCUS, left, top, bw, bh);
  b.text_x = left + (bw - TextWidth(b.menu_title)) / 2;
  b.text_y = top + (bh - FONT_24.load()) / 2;
  for (int i = 0; i <= kExitItem; i++) {
    m[i].origin_x = x0;
    m[i].origin_y = y0;
  }
  return 0;
}

int OSD_TDE_CreateMainMenuSurface() {
  MENU_ITEM *m = MainMenu();
  if (!m) return -1;
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
  // Room for 21 entries: the background, then a normal and a focus picture for each of the nine
  // icons and the exit button. Adding a picture below means enlarging this.
  PageImage images[1 + 2 * (MAIN_MENU_ICONS + 1)];
  int n = 0;
  images[n++] = {OSD_IMG_PAGE_BG, &m[0].image[MENU_IMAGE_BACKGROUND]};
  for (int i = 0; i < MAIN_MENU_ICONS; i++) {
    images[n++] = {OSD_MainIconImage(i, false), &m[i + 1].image[MENU_IMAGE_NORMAL]};
    images[n++] = {OSD_MainIconImage(i, true), &m[i + 1].image[MENU_IMAGE_FOCUS]};
  }
  images[n++] = {OSD_IMG_BUTTON108, &m[kExitItem].image[MENU_IMAGE_NORMAL]};
  images[n++] = {OSD_IMG_BUTTON108_FOCUS, &m[kExitItem].image[MENU_IMAGE_FOCUS]};
  if (OSD_LoadPageImages(images, n) != 0) return -1;
  // Items share the page background's descriptor, which is why this copy waits until loading has
  // succeeded.
  for (int i = 1; i <= kExitItem; i++) m[i].image[MENU_IMAGE_BACKGROUND] = m[0].image[MENU_IMAGE_BACKGROUND];
  (void)OSD_LayoutMainMenu();
  // Sized for the icons alone: the exit button is laid out but left out of the snapshot, so it
  // appears only once OSD_DrawMainMenu draws it.
  PageBlit blits[MAIN_MENU_ICONS];
  PageText texts[1 + MAIN_MENU_ICONS];
  const MENU_ITEM &z = m[0];
  texts[0] = {MenuStartX, MenuStartY + kTitleTop, z.fg_color, z.bg_color, z.menu_title, kPageW, true};
  for (int i = 0; i < MAIN_MENU_ICONS; i++) {
    const MENU_ITEM &it = m[i + 1];
    blits[i] = {&it.image[MENU_IMAGE_NORMAL], it.left[MENU_RECT_BUTTON], it.top[MENU_RECT_BUTTON]};
    // A title is centred under its icon in the icon's column.
    const int centre = (it.left[MENU_RECT_BUTTON] + it.right[MENU_RECT_BUTTON]) / 2;
    // The text's room is 180 pixels about the icon's centre. With an icon 100 wide at x 100, the
    // centre is 150 and the room runs from 60 to 240; the next column's starts at 250, so
    // neighbouring titles stay apart.
    texts[i + 1] = {centre - kTitleRoom / 2, it.text_y, it.fg_color, it.bg_color, it.menu_title, kTitleRoom, true};
  }
  return OSD_ComposePage(m[0].image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, blits, MAIN_MENU_ICONS, texts,
                         1 + MAIN_MENU_ICONS);
}

// The caller keeps *last between calls. It is updated only after the job has ended well, so after
// a failed draw the next call still knows which icon was lit.
int OSD_DrawMainMenu(int *last, int item) {
  MENU_ITEM *m = MainMenu();
  if (!m || !last || item < 0) return 0;
  if (item > MAIN_MENU_EXIT_BUTTON) return -1;
  const bool full = *last == SETUP_LAST_NONE;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  // The snapshot holds every icon in its normal look, so after this copy only the lit one needs
  // drawing.
  if (full && OSD_TDE_QuickCopy(m[0].image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, job) != 0) return -1;
  const MENU_ITEM &lit = m[item + 1];
  if (OSD_TDE_Bitblit(&lit.image[MENU_IMAGE_FOCUS], lit.left[MENU_RECT_BUTTON], lit.top[MENU_RECT_BUTTON], job) != 0)
    return -1;
  // Skipped when the cursor has not moved, because the normal picture would then cover the focus
  // picture just drawn. The range test keeps a stray *last from indexing outside the table.
  if (!full && *last >= 0 && *last <= MAIN_MENU_EXIT_BUTTON && *last != item) {
    const MENU_ITEM &old = m[*last + 1];
    if (OSD_TDE_Bitblit(&old.image[MENU_IMAGE_NORMAL], old.left[MENU_RECT_BUTTON], old.top[MENU_RECT_BUTTON], job) !=
        0)
      return -1;
  }
  if (OSD_End_Job(job) != 0) return 0;
  // The icons' titles lie outside their pictures and survive a blit, but the exit caption lies on
  // its button. It is therefore printed after the job, on top of the focus picture.
  if (item == MAIN_MENU_EXIT_BUTTON)
    (void)OSD_PrintTextCentred(lit.left[MENU_RECT_BUTTON], lit.right[MENU_RECT_BUTTON] - lit.left[MENU_RECT_BUTTON],
                               lit.text_y, lit.fg_color, OSD_COLOR_BLUE, lit.menu_title);
  *last = item;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

// Tests the icons only, so the mouse cannot reach the exit button through this function. It relies
// on the rectangles set by OSD_LayoutMainMenu.
int OSD_HitTestMainMenu(int x, int y) {
  MENU_ITEM *m = MainMenu();
  if (!m) return -1;
  for (int i = 0; i < MAIN_MENU_ICONS; i++) {
    if (OSD_InsideRect(m[i + 1], MENU_RECT_BUTTON, x, y)) return i;
  }
  return -1;
}
