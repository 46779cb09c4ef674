// Main menu (page id 1, table main_menu): nine icons in a 3 x 3 grid
// (record, alarm, camera, network, users, system, display, log, exit) over
// the page background, their titles under them. Creation, layout, highlight
// drawing and hit test; the keys are the main menu handler's. Entered by
// the menu thread only.
#pragma once

constexpr int MAIN_MENU_ICONS = 9;       // cursor 0-8
constexpr int MAIN_MENU_EXIT_BUTTON = 9; // cursor of the exit button (never reached by the keys)

// Loads the page's pictures, lays it out, composes the static page (icons
// and titles) and keeps it as the background snapshot. 0, -1.
int OSD_TDE_CreateMainMenuSurface();
int OSD_LayoutMainMenu();
// Highlights cursor `item` (*last 5000: the whole page first, else the old
// icon back to normal); *last = item. Nothing for a negative item. 0, -1.
int OSD_DrawMainMenu(int *last, int item);
// Cursor 0-8 of the icon strictly holding (x, y), or -1.
int OSD_HitTestMainMenu(int x, int y);
