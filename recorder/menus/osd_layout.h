// Screen rows of the status texts by video standard: the first status row
// (search, backup and log texts add their offsets to it) and the middle row
// (lock-screen texts). Set once at start-up; read by any drawing thread.
#pragma once

extern int osdTopRow;  // 60 PAL, 11 NTSC
extern int osdMidRow;  // 240 PAL, 192 NTSC

// Sets both rows from the run-time state's video standard (1 PAL, anything
// else NTSC). Result 1.
int OSD_InitLayout();
