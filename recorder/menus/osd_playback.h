// Playback control bar (page 81) drawing: the bar of transport, layout,
// sound and close buttons at the bottom of the menu area and the three
// panels that open above it (sixteen channels, four groups of the four-
// window layout, two of the nine-window layout); pictures, templates,
// the moving highlight and the hit tests. Entered by the menu thread only.
#pragma once
#include "platform/menu_item.h"

// Bar buttons (items of play_back).
enum PlayBarButton : int {
  PLAY_BTN_REWIND = 0,
  PLAY_BTN_STEP_BACK = 1,
  PLAY_BTN_STOP = 2,
  PLAY_BTN_STEP = 3,
  PLAY_BTN_FORWARD = 4,
  PLAY_BTN_SPLIT16 = 5,
  PLAY_BTN_SPLIT9 = 6,
  PLAY_BTN_SPLIT4 = 7,
  PLAY_BTN_SPLIT1 = 8,
  PLAY_BTN_SOUND_MUTED = 9,   // the sound button while muted
  PLAY_BTN_SOUND_ON = 10,     // the same place while the sound is on
  PLAY_BTN_CLOSE = 11,
};
constexpr int PLAY_CHANNEL_ITEM = 16;   // channel buttons 16-31
constexpr int PLAY_GROUP4_ITEM = 32;    // four-window groups 32-35
constexpr int PLAY_GROUP9_ITEM = 48;    // nine-window groups 48-49
constexpr int PLAY_BAR_TOP = 500, PLAY_BAR_HEIGHT = 50, PLAY_BAR_WIDTH = 650;  // from the menu origin

// Builds the pictures, the layout and the four templates. 0, -1.
int OSD_TDE_CreatePlayBackSurface();
// The bar with `button` highlighted (*last 5000: the whole bar). 0, -1.
int OSD_DrawPlayBack(int *last, int button);
// A panel with `index` highlighted. 0, -1.
int OSD_DrawPlayBackChannel(int *last, int index);
int OSD_DrawPlayBackGroup4(int *last, int index);
int OSD_DrawPlayBackGroup9(int *last, int index);
// Hit tests (strict insides): bar button 0-9 or 11; panel index; -1 none.
int OSD_HitTestPlayBack(int x, int y);
int OSD_HitTestPlayBackChannel(int x, int y);
int OSD_HitTestPlayBackGroup4(int x, int y);
int OSD_HitTestPlayBackGroup9(int x, int y);
// Where the speed text goes: left of the rewind button (rewind 1) or right
// of the forward button, at the buttons' top.
void OSD_PlayBackSpeedTextPos(bool rewind, int *x, int *y);
