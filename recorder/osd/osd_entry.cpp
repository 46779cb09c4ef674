// Small entry points of the display framework (see the header). Entered by
// the menu thread; the value edit never writes past the item's field.
#include "recorder/osd/osd_entry.h"

#include <cstring>

#include "recorder/setup/setup_object.h"

namespace {
constexpr int kEventItems = 21, kLogItems = 38;   // items a sub-page of the alarm and log pages
constexpr int kEventDropY = 36;                  // the keypad under the alarm page's box
constexpr char kIgnored = 5, kDelete = 20;

int PositionOf(const MENU_ITEM *page, int item, int drop, int out[2]) {
  out[0] = page[item].left[MENU_RECT_VALUE];
  out[1] = page[item].top[MENU_RECT_VALUE] + drop;
  return 0;
}
}  // namespace

int OSD_GetEditItemPos(sp_setup_object *pso, int out[2]) {
  if (!pso || !out) return -1;
  const int s = pso->sub_state;
  if (pso->cur_id == SETUP_EVENT) {
    if (!pevent_set_menu) return 0;
    int item = -1;
    if (s == 0 || s == 1 || s == 5) item = (s + 1) * kEventItems + pso->cur_loc[44 + s] + 1;
    else if (s >= 2 && s <= 4) item = (s + 1) * kEventItems + pso->cur_loc[44 + s] + 2;
    else if (s >= 9 && s <= 11) item = (s + 1) * kEventItems + pso->cur_loc[48 + s];
    if (item < 0 || item >= Menu_PageItems(&pevent_set_menu)) return 0;
    return PositionOf(pevent_set_menu, item, kEventDropY, out);
  }
  if (pso->cur_id == SETUP_LOG_QUERY) {
    if (!plog_query_menu || (s != 0 && s != 1)) return 0;
    const int item = (s + 1) * kLogItems + pso->cur_loc[28 + s] + 3;
    if (item < 0 || item >= Menu_PageItems(&plog_query_menu)) return 0;
    return PositionOf(plog_query_menu, item, 0, out);
  }
  return -1;
}

int OSD_EditItemValue(MENU_ITEM *item, const char key[2], unsigned maximum) {
  if (!item || !key || key[0] == kIgnored) return -1;
  char *v = item->menu_value;
  size_t len = strnlen(v, MENU_TEXT_SIZE - 1);
  v[len] = 0;
  if (key[0] == kDelete) {
    if (len > 0) v[len - 1] = 0;
    return 0;
  }
  for (int i = 0; i < 2; i++) {
    if (key[i] && len + 1 < MENU_TEXT_SIZE) {
      v[len++] = key[i];
      v[len] = 0;
    }
  }
  if (len > maximum) std::memset(v, 0, MENU_TEXT_SIZE);
  return 0;
}

int OSD_NoOp01() { return 0; }
int OSD_NoOp03() { return 0; }
int OSD_NoOp05() { return 0; }
int OSD_NoOp06(int) { return 0; }
int OSD_NoOp07() { return 0; }
int OSD_NoOp08(int) { return 0; }
int OSD_NoOp09(int, int, int, int) { return 0; }
int OSD_NoOp10(int) { return 0; }
int OSD_NoOp11() { return 0; }
int OSD_NoOp12(int) { return 0; }
int OSD_NoOp13(int, int, int, int) { return 0; }
int OSD_NoOp16() { return 0; }
int OSD_NoOp19(int, int, int, int) { return 0; }
int OSD_NoOp24() { return 0; }
int OSD_NoOp25() { return 0; }
int OSD_NoOp27() { return 0; }
int OSD_NoOp35() { return 0; }
int OSD_NoOp36(int) { return 0; }
int OSD_NoOp39(int) { return 0; }
int OSD_NoOp40(int) { return 0; }
int OSD_NoOp41() { return 0; }
int OSD_NoOp42(int) { return 0; }
int OSD_NoOp45() { return 0; }
