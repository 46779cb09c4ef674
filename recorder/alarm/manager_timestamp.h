// Date and time stamps burnt into the recorded channel pictures: created,
// refreshed once a second and removed as the Record section's time-stamp
// switch says. Entered by the input thread only (its housekeeping); the
// stamp state is that thread's alone.
#pragma once

// Once per new second of Time: switch 0 removes the stamps (once); switch 1
// creates them when missing, recreates them when a channel's resolution
// changed, and renders the current time into them.
void Manager_UpdateTimeStamp();
