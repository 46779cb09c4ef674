// Intercom page: the user box's value (the chosen network user's name).
// Entered by the menu thread only.
#include "recorder/menus/osd_intercom.h"

#include <cstdio>
#include <cstring>

#include "platform/menu_item.h"

namespace {

MENU_ITEM *UserBox() { return intercom_setup_menu ? &intercom_setup_menu[1 + INTERCOM_USER] : nullptr; }

}  // namespace

int OSD_UpdateIntercomField(const IntercomUserList &list, int index) {
  MENU_ITEM *m = UserBox();
  if (!m || index < 0 || (uint32_t)index >= list.Count || index >= (int)INTERCOM_USERS_MAX) return -1;
  std::snprintf(m->menu_value, sizeof m->menu_value, "%.8s", list.UserName[index]);
  return 0;
}

void OSD_IntercomChosenName(char out[INTERCOM_NAME_LEN]) {
  std::memset(out, 0, INTERCOM_NAME_LEN);
  if (MENU_ITEM *m = UserBox()) std::memcpy(out, m->menu_value, strnlen(m->menu_value, INTERCOM_NAME_LEN));
}

void OSD_ClearIntercomName() {
  if (MENU_ITEM *m = UserBox()) std::memset(m->menu_value, 0, sizeof m->menu_value);
}
