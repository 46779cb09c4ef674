// Intercom page drawing: background, two separator lines, the user box and
// three buttons composed once; the generic item drawing puts the chosen
// name and the highlight over them. Entered by the menu thread only.
#include "recorder/menus/osd_intercom.h"

#include <cstdio>
#include <cstring>

#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"

namespace {

constexpr int kLabelY = 96, kBoxY = 132;  // the label row, the user box one row below

MENU_ITEM *IntercomMenu() { return intercom_setup_menu; }

}  // namespace

int OSD_LayoutIntercom() {
  MENU_ITEM *m = IntercomMenu();
  const int x0 = MenuStartX, y0 = MenuStartY;
  m[0].origin_x = x0;
  m[0].origin_y = y0;
  OSD_PlaceValueBox(m[1 + INTERCOM_USER], x0 + PAGE_BOX_X, y0 + kBoxY, PAGE_BOX_WIDTH, PAGE_BOX_HEIGHT);
  for (int j = 0; j < 3; j++) {
    MENU_ITEM &b = m[1 + INTERCOM_START + j];
    b.image[MENU_IMAGE_NORMAL] = m[0].image[MENU_IMAGE_NORMAL];
    b.image[MENU_IMAGE_FOCUS] = m[0].image[MENU_IMAGE_FOCUS];
    OSD_PlaceButton(b, OSD_PageButtonX(j, 3), y0 + PAGE_BUTTON_Y);
  }
  return 0;
}

int OSD_TDE_CreateIntercomSurface() {
  MENU_ITEM *m = IntercomMenu();
  if (!m) return -1;
  OSD_ClearShownPages();
  MENU_ITEM &z = m[0];
  const PageImage images[] = {
      {OSD_IMG_PAGE_BG, &z.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_BUTTON108, &z.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_BUTTON108_FOCUS, &z.image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_EDIT_BOX, &z.image[MENU_IMAGE_BOX]},
      {OSD_IMG_SEPARATOR, &z.image[MENU_IMAGE_EXTRA]},
  };
  if (OSD_LoadPageImages(images, (int)(sizeof images / sizeof images[0])) != 0) return -1;
  (void)OSD_LayoutIntercom();
  const int x0 = MenuStartX, y0 = MenuStartY;
  const MENU_ITEM &user = m[1 + INTERCOM_USER];
  PageBlit blits[6] = {
      {&z.image[MENU_IMAGE_EXTRA], x0, y0 + PAGE_RULE_TOP_Y},
      {&z.image[MENU_IMAGE_EXTRA], x0, y0 + PAGE_RULE_BOTTOM_Y},
      {&z.image[MENU_IMAGE_BOX], user.left[MENU_RECT_VALUE], user.top[MENU_RECT_VALUE]},
  };
  PageText texts[5] = {
      {OSD_CentreText(x0, PAGE_WIDTH, z.menu_title), y0 + PAGE_TITLE_Y, z.fg_color, z.bg_color, z.menu_title},
      {x0 + PAGE_CAPTION_X, y0 + kLabelY, user.fg_color, user.bg_color, user.menu_title},
  };
  for (int j = 0; j < 3; j++) {
    const MENU_ITEM &b = m[1 + INTERCOM_START + j];
    blits[3 + j] = {&z.image[MENU_IMAGE_NORMAL], b.left[MENU_RECT_BUTTON], b.top[MENU_RECT_BUTTON]};
    texts[2 + j] = OSD_ButtonCaption(b);
  }
  return OSD_ComposePage(z.image[MENU_IMAGE_BACKGROUND], x0, y0, blits, 6, texts, 5);
}

int OSD_DrawIntercom(int *last, int element) {
  return IntercomMenu() ? OSD_DrawPageItems(IntercomMenu(), 1, INTERCOM_ELEMENTS, last, element) : -1;
}

int OSD_HitTestIntercom(int x, int y) { return IntercomMenu() ? OSD_HitTestMenuItem(IntercomMenu(), x, y, INTERCOM_ELEMENTS) : -1; }

int OSD_UpdateIntercomField(const IntercomUserList &list, int index) {
  if (!IntercomMenu() || index < 0 || (uint32_t)index >= list.Count || index >= (int)INTERCOM_USERS_MAX) return -1;
  MENU_ITEM &m = IntercomMenu()[1 + INTERCOM_USER];
  std::snprintf(m.menu_value, sizeof m.menu_value, "%.8s", list.UserName[index]);
  return 0;
}

void OSD_IntercomChosenName(char out[INTERCOM_NAME_LEN]) {
  std::memset(out, 0, INTERCOM_NAME_LEN);
  if (IntercomMenu()) std::memcpy(out, IntercomMenu()[1 + INTERCOM_USER].menu_value, strnlen(IntercomMenu()[1 + INTERCOM_USER].menu_value, INTERCOM_NAME_LEN));
}

void OSD_ClearIntercomName() {
  if (IntercomMenu()) std::memset(IntercomMenu()[1 + INTERCOM_USER].menu_value, 0, sizeof IntercomMenu()[1 + INTERCOM_USER].menu_value);
}
