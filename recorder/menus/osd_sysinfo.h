// System information page (page id 68, table system_info_menu): version,
// address and MAC, system ID, the span of the recordings and the state of
// each internal disk, read-only, with an Exit button. The page is built and
// shown in one go from a status snapshot. Entered by the menu thread only.
#pragma once
#include <cstddef>

#include "common/sys_status_info.h"

constexpr int SYSINFO_DISK_ROWS = 4;  // disk rows the table has
constexpr int SYSINFO_EXIT_ITEM = 9;

// The value texts of the snapshot written into items 1 to 4 and one item
// per internal disk (at most four); *rows gets the rows shown.
void OSD_FillSysInfoValues(const SYS_STATUS_INFO *info, int *rows);
// Clears the pages, draws the whole page from the snapshot and shows it. 0, -1.
int OSD_TDE_CreateSysInfoSurface(const SYS_STATUS_INFO *info);
// 0 strictly inside the Exit button, -1 elsewhere.
int OSD_HitTestSysInfo(int x, int y);
