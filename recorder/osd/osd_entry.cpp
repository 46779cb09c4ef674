// Small entry points of the display framework (see the header). Entered by
// the menu thread; the value edit never writes past the item's field.
#include "recorder/osd/osd_entry.h"

#include <cstring>

namespace {
constexpr char kIgnored = 5, kDelete = 20;
}  // namespace

int OSD_EditItemValue(MENU_ITEM *item, const char key[2], unsigned maximum) {
  if (!item || !key || key[0] == kIgnored) return -1;
  char *v = item->menu_value;
  // The scan stops at MENU_TEXT_SIZE - 1, so a field without a NUL is cut there by the next line
  // instead of being read past its end.
  size_t len = strnlen(v, MENU_TEXT_SIZE - 1);
  v[len] = 0;
  if (key[0] == kDelete) {
    if (len > 0) v[len - 1] = 0;
    return 0;
  }
  // A zero byte is skipped, so a one-byte key adds one character. Once len reaches MENU_TEXT_SIZE
  // - 1, further bytes are dropped and the last place stays for the NUL.
  for (int i = 0; i < 2; i++) {
    if (key[i] && len + 1 < MENU_TEXT_SIZE) {
      v[len++] = key[i];
      v[len] = 0;
    }
  }
  // The key just typed is lost too: with maximum 3, "123" and then '4' give len 4 and leave an
  // empty value. A length equal to maximum is kept.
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
