// Display set-up page (page id 32, table pdisp_set_menu): the main and spot
// sequence intervals, whether video loss is ignored and the VGA resolution,
// each a value box with an option list, and Apply, OK, Exit. Its drawing is
// derived from its description (recorder/setup/setup_display.cpp) and its
// choices are the settings table's; here are its cursor positions.
#pragma once

// Cursor positions; the page opens on Exit.
enum DisplayField : int {
  DISPLAY_MAIN_INTERVAL = 0,
  DISPLAY_SPOT_INTERVAL = 1,
  DISPLAY_IGNORE_LOSS = 2,
  DISPLAY_VGA_MODE = 3,
  DISPLAY_APPLY = 4,
  DISPLAY_OK = 5,
  DISPLAY_EXIT = 6,
};

