// Record backup page (page id 33, table pbackup_menu, 38 items): the main
// view (device, start and end date and time, channels, file form,
// capacity, size, estimated and elapsed time, progress, format, start and
// exit) in the time-range mode or only device, capacity, size and progress
// in the file-list mode; and the channel panel (sixteen check boxes, all,
// OK, exit). Composed once when the page opens. Entered by the menu thread,
// and by a backup worker holding SetupMenuMutex for the progress fields.
#pragma once
#include <cstdint>

struct sp_setup_object;

enum BackupItem : int {
  BACKUP_ITEM_DEVICE = 1,
  BACKUP_ITEM_START_DATE = 2,
  BACKUP_ITEM_START_TIME = 3,
  BACKUP_ITEM_END_DATE = 4,
  BACKUP_ITEM_END_TIME = 5,
  BACKUP_ITEM_CHANNELS = 6,
  BACKUP_ITEM_FORM = 7,
  BACKUP_ITEM_CAPACITY = 8,
  BACKUP_ITEM_SIZE = 9,
  BACKUP_ITEM_ESTIMATE = 10,
  BACKUP_ITEM_ELAPSED = 11,
  BACKUP_ITEM_PROGRESS = 12,
  BACKUP_ITEM_FORMAT = 13,
  BACKUP_ITEM_START = 14,
  BACKUP_ITEM_EXIT = 15,
  BACKUP_ITEM_CHECK = 19,      // channel panel: check boxes 19-34, all 35
  BACKUP_ITEM_ALL = 35,
  BACKUP_ITEM_PANEL_OK = 36,
  BACKUP_ITEM_PANEL_EXIT = 37,
};
constexpr int BACKUP_PANEL_ALL = 16, BACKUP_PANEL_OK = 17, BACKUP_PANEL_EXIT = 18, BACKUP_PANEL_POSITIONS = 19;

// Progress bar of a file-list backup: a 120 x 24 frame in 0x001F, filled
// (percent / 5) x 6 pixels in 0x03E0.
constexpr int BACKUP_BAR_WIDTH = 120, BACKUP_BAR_HEIGHT = 24, BACKUP_BAR_STEP = 6;
constexpr uint16_t BACKUP_BAR_FRAME = 0x001F, BACKUP_BAR_FILL = 0x03E0, BACKUP_FIELD_BG = 0x0844;

// Clears the field texts; item 1 the first device name, item 7 "H264".
void OSD_InitBackupField(sp_setup_object *pso);
// Lays out, composes and saves the main view and the channel panel. 0, -1.
int OSD_TDE_CreateBackupSurface(int mode);
// The main view with item (1-15) highlighted; *last 5000 redraws it whole. 0, -1.
int OSD_DrawBackup(int *last, int item, int mode);
// Value box 1-7 or button 13-15 strictly holding the point, or -1.
int OSD_HitTestBackup(int x, int y);
// The channel panel with position k (0-18) framed; *last 5000 whole. 0, -1.
int OSD_DrawBackupChannel(int *last, int k);
int OSD_HitTestBackupChannel(int x, int y);
// The box under the panel cursor (or all boxes at position 16) set to
// selected; clearing a channel clears "all". 1, -1.
int OSD_UpdateBackupChannelSelect(sp_setup_object *pso, int selected);
// Value text of item 1-7 and its redraw.
void OSD_UpdateBackupField(int item, const char *text);
// Workers' fields: elapsed, estimate (hh:mm:ss) and percentage; the bar.
void OSD_ShowBackupTimes(uint32_t elapsed_s, uint32_t estimate_s, uint32_t percent);
void OSD_ShowBackupBar(uint32_t percent);
