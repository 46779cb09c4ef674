// System page helpers: the capacity text of a disk row and the disk tab's
// column headings. Entered by the menu thread only.
#include "recorder/menus/osd_system.h"

#include <cstdio>
#include <iterator>

#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/media/pthread_diskm.h"
#include "recorder/menus/osd_page.h"

namespace {

constexpr uint32_t kMbPerGb = 1024;
// Heading row and columns of the disk tab, from the menu area's origin.
constexpr int kHeadingY = 124, kDiskColumnX = 60, kCapacityColumnX = 150, kRecordableColumnX = 325;

}  // namespace

// Works in tenths of a gigabyte with integer division, so the figure is cut and never rounded up:
// 12200 MB gives 122000 / 1024 = 119, printed as "11.9GB".
void OSD_RecordableText(const DiskState &d, char *out, size_t size) {
  const uint32_t mb = Diskm_RecordableMb(d);
  // The product is formed in 64 bits because mb * 10 would wrap in 32 bits above 429496729 MB; the
  // quotient fits 32 bits again.
  const uint32_t tenths = (uint32_t)((uint64_t)mb * 10 / kMbPerGb);
  std::snprintf(out, size, "%u.%uGB", tenths / 10, tenths % 10);
}

void OSD_SysDiskText(const DiskState &d, char (&out)[MENU_TEXT_SIZE]) {
  switch (d.Status) {
    case DS_NODISK: std::snprintf(out, sizeof out, "N/A"); return;
    case DS_ERROR: std::snprintf(out, sizeof out, "ERROR"); return;
    case DS_UNFORMAT: std::snprintf(out, sizeof out, "UNFORMATTED"); return;
    default: {
      char recordable[OSD_SIZE_TEXT];
      OSD_RecordableText(d, recordable, sizeof recordable);
      // Whole gigabytes only, the remainder dropped: a TotalSize of 476940 prints as "465GB".
      std::snprintf(out, sizeof out, "%uGB         (%s)", d.TotalSize / kMbPerGb, recordable);
      return;
    }
  }
}

// Both indexes count from the start of table. The headings go straight into the tab's background
// picture, so the tab must already be composed there and composing it anew loses them.
int OSD_ComposeDiskHeadings(MENU_ITEM *table, int base, int first_row) {
  if (!table) return -1;
  MENU_ITEM &b = table[base];
  const MENU_ITEM &row = table[first_row];
  const int y = b.origin_y + kHeadingY;
  const PageText texts[] = {
      {b.origin_x + kDiskColumnX, y, row.fg_color, row.bg_color, Language_Text(kTextDiskColumn)},
      {b.origin_x + kCapacityColumnX, y, row.fg_color, row.bg_color, Language_Text(kTextCapacityColumn)},
      {b.origin_x + kRecordableColumnX, y, row.fg_color, row.bg_color, Language_Text(kTextRecordableColumn)},
  };
  // There are no pictures to blit, only the three texts, hence the null list with count 0.
  return OSD_ComposePage(b.image[MENU_IMAGE_BACKGROUND], b.origin_x, b.origin_y, nullptr, 0, texts,
                         (int)std::size(texts));
}
