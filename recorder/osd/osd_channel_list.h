// Channel list (widget 2): a grid of six 34-pixel cells a row with the
// channel numbers and a last cell for all channels (cells = channels + 1).
// Entered by the menu thread only.
#pragma once
#include "platform/menu_item.h"

constexpr int CHANNEL_LIST_CELLS = MENU_ITEMS_CHANNEL_LIST;  // 16 channels and all
constexpr int CHANNEL_LIST_WIDTH = 204, CHANNEL_LIST_HEIGHT = 103;  // the list's picture
constexpr int CHANNEL_LIST_ALL = 16;    // index the last cell answers

int OSD_TDE_CreateChannelListSurface(int widget, int x, int y);
int OSD_ChannelListSetPos(int widget, int x, int y);
// set_list of both lists: channel list: the last cell's title = texts[0];
// option list: the shown row texts of a short list.
int OSD_ListSetContent(int widget, const char *const *texts);
int OSD_ChannelListDraw(int widget, int focus);
// Cell index, 0x99 outside the list, -1 between cells.
int OSD_ChannelListHitTest(int widget, int x, int y);
