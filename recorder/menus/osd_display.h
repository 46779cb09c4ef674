// Display set-up page (page id 32, table pdisp_set_menu): the main and spot
// sequence intervals, whether video loss is ignored and the VGA resolution,
// each a value box with an option list, and Apply, OK, Exit. The page
// edits its own 12-byte working copy of the Display section. Entered by the
// menu thread only.
#pragma once

struct sp_setup_object;

// Cursor positions; position 7 highlights nothing (the page opens there).
enum DisplayField : int {
  DISPLAY_MAIN_INTERVAL = 0,
  DISPLAY_SPOT_INTERVAL = 1,
  DISPLAY_IGNORE_LOSS = 2,
  DISPLAY_VGA_MODE = 3,
  DISPLAY_APPLY = 4,
  DISPLAY_OK = 5,
  DISPLAY_EXIT = 6,
  DISPLAY_NONE = 7,
  DISPLAY_CURSORS = 8,
};
constexpr int DISPLAY_VALUES = 4;

// Init_Para_Menu(27), then the working copy, the option lists 0-3 and the
// four value texts from it (a VGA mode outside 7-9 shows the first text).
void OSD_InitDisplaySetupField(sp_setup_object *pso);
// Forgets the working copy.
void OSD_ClearDisplaySetupField();
// The working copy into the setup object's Display copy (nothing without one).
void OSD_SaveDisplaySetupField(sp_setup_object *pso);
// Option `index` of value `field` into the working copy and its value text.
void OSD_UpdateDisplaySetupField(int index, int field);
// The VGA mode the working copy holds (0 without one).
int OSD_DisplaySetupVgaMode();
// Rows of the option list of value `field` (pointers into pFiled_list).
int OSD_DisplaySetupOptions(int field, const char **rows, int max);
int OSD_TDE_CreateDisplaySetupSurface();
int OSD_LayoutDisplaySetup();
int OSD_DrawDisplaySetup(int *last, int item);
// Value box 0-3 or button 4-6 strictly holding (x, y), or -1.
int OSD_HitTestDisplaySetup(int x, int y);
