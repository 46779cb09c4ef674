// Display set-up page: the texts of the interval choices. Entered by the
// menu thread only.
#include "recorder/menus/osd_display.h"

#include <cstdio>

#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/menus/osd_page.h"

namespace {
constexpr int kIntervals = 15;
}  // namespace

int OSD_DisplayIntervalOptions(int field, const char **rows, int max) {
  const uint16_t *seconds = field == DISPLAY_SPOT_INTERVAL ? Setup_Spot_Change : Setup_main_Change;
  int k = 0;
  for (; k < kIntervals && k < max && k < FILED_ENTRIES; k++) {
    char t[FILED_TEXT];
    std::snprintf(t, sizeof t, "%d%s", seconds[k], Language_Text(kTextSecondsUnit));
    OSD_SetFiledEntry(field, k, t);
    rows[k] = pFiled_list[field][k];
  }
  return k;
}
