// Notice box of the OSD: a box without buttons on the menu page with one
// text centred in it, shown at once (before a restart: video-standard
// change, disk format). Entered by the thread about to restart the unit,
// while no other page is drawn.
#pragma once

// Draws the box with text (GB2312 or ASCII) on the work page, refreshes the
// menu area and pans the OSD layer. A null text draws an empty box.
void OSD_ShowNoticeBox(const char *text);
