// Login dialog drawing: the message boxes' background with two 120 x 35
// value boxes and two buttons, captured once; the generic item drawing puts
// the values and the highlight over it with the password masked. Entered by
// the menu thread only. Never draws a password's characters.
#include "recorder/menus/osd_login.h"

#include <cstdio>
#include <cstring>

#include "platform/language.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_widget.h"

namespace {

constexpr int kTitleDy = 1;                       // title below the dialog's top
constexpr int kLabelX = 280, kNameY = 220, kPasswordY = 280, kLabelDy = 2;
constexpr int kBoxX = 410, kBoxW = 120, kBoxH = 35;
constexpr int kOkX = 338, kCancelX = 454, kButtonY = 358;
// One bit per element, handed to the item drawing by OSD_DrawLogin: LOGIN_PASSWORD is 1, so the
// mask is 2 and the name, bit 0, stays readable.
constexpr uint32_t kMasked = 1u << LOGIN_PASSWORD;

MENU_ITEM *LoginMenu() { return login_menu; }

}  // namespace

// Works on the shared login_menu table and does not test it for null; OSD_TDE_CreateLoginSurface
// does so before calling. Element e lives in item 1 + e, because item 0 holds the dialog itself.
int OSD_LayoutLogin() {
  MENU_ITEM *m = LoginMenu();
  m[0].origin_x = LOGIN_X;
  m[0].origin_y = LOGIN_Y;
  OSD_PlaceValueBox(m[1 + LOGIN_NAME], kBoxX, kNameY, kBoxW, kBoxH);
  OSD_PlaceValueBox(m[1 + LOGIN_PASSWORD], kBoxX, kPasswordY, kBoxW, kBoxH);
  // Both buttons take over item 0's picture descriptors, so those must be loaded before the layout
  // runs; a layout done earlier would copy stale ones.
  for (int e : {LOGIN_OK, LOGIN_CANCEL}) {
    m[1 + e].image[MENU_IMAGE_NORMAL] = m[0].image[MENU_IMAGE_NORMAL];
    m[1 + e].image[MENU_IMAGE_FOCUS] = m[0].image[MENU_IMAGE_FOCUS];
  }
  OSD_PlaceButton(m[1 + LOGIN_OK], kOkX, kButtonY);
  OSD_PlaceButton(m[1 + LOGIN_CANCEL], kCancelX, kButtonY);
  return 0;
}

int OSD_TDE_CreateLoginSurface() {
  MENU_ITEM *m = LoginMenu();
  if (!m) return -1;
  OSD_ClearShownPages();
  MENU_ITEM &z = m[0];
  const PageImage images[] = {
      {OSD_IMG_MSGBOX_BG, &z.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_BUTTON108, &z.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_BUTTON108_FOCUS, &z.image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_EDIT_BOX_LOGIN, &z.image[MENU_IMAGE_BOX]},
  };
  if (OSD_LoadPageImages(images, (int)(sizeof images / sizeof images[0])) != 0) return -1;
  (void)OSD_LayoutLogin();
  const MENU_ITEM &name = m[1 + LOGIN_NAME], &password = m[1 + LOGIN_PASSWORD];
  const MENU_ITEM &ok = m[1 + LOGIN_OK], &cancel = m[1 + LOGIN_CANCEL];
  // Only what never changes goes into the composed page: both buttons in their normal look and two
  // empty boxes. Values and highlight are left to OSD_DrawLogin, so moving the cursor needs no new
  // composition.
  const PageBlit blits[] = {
      {&z.image[MENU_IMAGE_NORMAL], ok.left[0], ok.top[0]},
      {&z.image[MENU_IMAGE_NORMAL], cancel.left[0], cancel.top[0]},
      {&z.image[MENU_IMAGE_BOX], kBoxX, kNameY},
      {&z.image[MENU_IMAGE_BOX], kBoxX, kPasswordY},
  };
  // Each label starts 2 pixels below the top of its box, at y 222 for the name and 282 for the
  // password.
  const PageText texts[] = {
      {OSD_CentreText(LOGIN_X, MSGBOX_WIDTH, z.menu_title), LOGIN_Y + kTitleDy, z.fg_color, z.bg_color, z.menu_title},
      OSD_ButtonCaption(ok),
      OSD_ButtonCaption(cancel),
      {kLabelX, kNameY + kLabelDy, name.fg_color, name.bg_color, name.menu_title},
      {kLabelX, kPasswordY + kLabelDy, password.fg_color, password.bg_color, password.menu_title},
  };
  return OSD_ComposePage(z.image[MENU_IMAGE_BACKGROUND], LOGIN_X, LOGIN_Y, blits, (int)(sizeof blits / sizeof blits[0]),
                         texts, (int)(sizeof texts / sizeof texts[0]));
}

int OSD_DrawLogin(int *last, int element) {
  if (!LoginMenu()) return -1;
  return OSD_DrawPageItems(LoginMenu(), 1, LOGIN_ELEMENTS, last, element, kMasked);
}

int OSD_HitTestLogin(int x, int y) { return LoginMenu() ? OSD_HitTestMenuItem(LoginMenu(), x, y, LOGIN_ELEMENTS) : -1; }

// Changes the table only; the new value shows at the next OSD_DrawLogin. A null or empty text
// counts as no answer: it returns 0 and keeps the old value, so a field cannot be emptied through
// here. A button element gives -1.
int OSD_UpdateLoginField(const char *text, int element) {
  if (!LoginMenu() || (element != LOGIN_NAME && element != LOGIN_PASSWORD)) return -1;
  if (!text || !text[0]) return 0;
  MENU_ITEM &m = LoginMenu()[1 + element];
  // The clear must come before the copy, which brings no terminator along: "admin" written
  // straight over "operator" would read "admintor". Text past LOGIN_FIELD_MAX characters is
  // dropped silently.
  std::memset(m.menu_value, 0, sizeof m.menu_value);
  std::memcpy(m.menu_value, text, strnlen(text, LOGIN_FIELD_MAX));
  return 0;
}
