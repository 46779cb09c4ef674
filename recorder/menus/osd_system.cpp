// System page helpers: the capacity text of a disk row. Entered by the
// menu thread only.
#include "recorder/menus/osd_system.h"

#include <cstdio>

namespace {

constexpr uint32_t kMbPerGb = 1024, kSmallLeftMb = 8192, kReservedMb = 4096;

}  // namespace

void OSD_SysDiskText(const DiskState &d, char (&out)[MENU_TEXT_SIZE]) {
  const uint32_t total = d.TotalSize, used = d.UsedSize;
  switch (d.Status) {
    case DS_NODISK: std::snprintf(out, sizeof out, "N/A"); return;
    case DS_ERROR: std::snprintf(out, sizeof out, "ERROR"); return;
    case DS_UNFORMAT: std::snprintf(out, sizeof out, "UNFORMATTED"); return;
    case DS_LOWSPACE: std::snprintf(out, sizeof out, "%uGB         (0GB)", total / kMbPerGb); return;
    default: {
      const uint32_t left = total > used ? total - used : 0;
      const uint32_t free_gb = left <= kSmallLeftMb ? 1 : (left - kReservedMb) / kMbPerGb;
      std::snprintf(out, sizeof out, "%uGB         (%uGB)", total / kMbPerGb, free_gb);
      return;
    }
  }
}
