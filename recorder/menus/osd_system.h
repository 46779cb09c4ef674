// System page (page id 16, table system_setup_menu): the capacity text of
// a disk row and the column headings of the disk tab. The page itself is
// its description (setup_system_page.cpp). Entered by the menu thread only.
#pragma once
#include <cstddef>

#include "common/diskstate.h"
#include "platform/menu_item.h"

// "N/A", "ERROR", "UNFORMATTED", or the total gigabytes and, in brackets,
// what recordings can still take (OSD_RecordableText).
void OSD_SysDiskText(const DiskState &d, char (&out)[MENU_TEXT_SIZE]);
// What recordings can still take on a disk (Diskm_RecordableMb) in
// gigabytes with one decimal, rounded down ("11.9GB"); OSD_SIZE_TEXT bytes
// hold any.
constexpr size_t OSD_SIZE_TEXT = 24;
void OSD_RecordableText(const DiskState &d, char *out, size_t size);
// The disk tab's column headings (disk, capacity, recordable) drawn into
// the composed tab of table's item `base` (its picture and origin), in the
// colours of the first disk row's title. 0, or -1 when drawing failed.
int OSD_ComposeDiskHeadings(MENU_ITEM *table, int base, int first_row);
