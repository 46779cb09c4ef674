// Screen-row positions of the menu pages for the video standard.
#pragma once

// Sets the start-up row positions for VideoType; 1.
int OSD_InitLayout();
