// System page (page id 16, table system_setup_menu): the capacity text of
// a disk row on its disk tab. The page itself is its description
// (setup_system_page.cpp). Entered by the menu thread only.
#pragma once
#include "common/diskstate.h"
#include "platform/menu_item.h"

// "N/A", "ERROR", "UNFORMATTED", or the total and free gigabytes: a disk
// low on space shows 0 free; otherwise free is 1 with 8192 MB or less left,
// else (left - 4096) / 1024. Used above total leaves nothing (no wrap).
void OSD_SysDiskText(const DiskState &d, char (&out)[MENU_TEXT_SIZE]);
