// Values of MainState, the main state of the user interface: which screen the
// main loop serves and where it sends keys. In-memory codes only; never stored
// or sent. Written by the main loop, the menu controller and the alarm manager.
#pragma once
#include <cstdint>

enum MainStateValue : uint32_t {
  MAIN_MENU = 0,          // a menu page; keys go to the setup thread
  MAIN_SEARCH = 1,        // record search page
  MAIN_SHORTCUT = 2,      // short-cut (right-click) menu
  MAIN_LOG = 3,           // log query page
  MAIN_PTZ = 4,           // PTZ page; channel keys pick PTZChannel
  MAIN_SPOT_SELECT = 5,   // next channel key picks the spot output
  MAIN_IDLE = 8,          // live view
  MAIN_SPLIT = 10,        // layout change in progress; keys ignored
  MAIN_PLAYBACK = 12,     // playback
  MAIN_SYSINFO = 13,      // system information page
  MAIN_STEP = 14,         // channel step in progress; keys ignored
  MAIN_MOTION_AREA = 15,  // motion-area editor
  MAIN_COLOR = 16,        // colour editor
  MAIN_PIP = 17,          // picture-in-picture
  MAIN_ZOOM = 18,         // digital zoom
  MAIN_LOGIN = 19,        // login page
  MAIN_DISK_NOTICE = 20,  // start-up notices (an unformatted disk, a backup cut short)
};

// 1 in the states in which a menu page or playback owns the on-screen
// display (the setup thread is visiting): the live overlay is not drawn then.
inline int MainState_MenusShown(uint32_t state) {
  switch (state) {
    case MAIN_MENU: case MAIN_SEARCH: case MAIN_SHORTCUT: case MAIN_LOG: case MAIN_PTZ: case MAIN_PLAYBACK:
    case MAIN_SYSINFO: case MAIN_MOTION_AREA: case MAIN_COLOR: case MAIN_LOGIN: case MAIN_DISK_NOTICE:
      return 1;
    default:
      return 0;
  }
}
