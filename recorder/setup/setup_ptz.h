// PTZ control page (page 80): its key handler, its entry, and the choice of
// the channel it controls from the short-cut list (the live window under the
// mouse; from live view the main loop chooses the channel being watched, and
// a channel key on the page chooses another, which the title strip names).
// Entered by the menu thread only; commands go out through PTZ_control,
// which serialises them with the network and mobile paths.
#pragma once
#include <cstdint>

struct sp_setup_object;
struct PageDesc;

// The panel's description (the page engine takes its keys).
extern const PageDesc kPtzPage;

// Command and parameter the page issued last; 1 after a cursor key or
// leaving (the stop key then sends nothing), 0 after an action.
extern uint16_t PtzPageCommand, PtzPageParam;
extern int PtzStopBlocked;

// Page handler: one key per call. Result 1.
int PTZ_ControlMenu(sp_setup_object *pso);
// First page of a visit in MAIN_PTZ: the panel at its place with the pad's
// up arm lit.
void Setup_EnterPtz(sp_setup_object *pso, int x, int y);
// Channel (1-based) of the live window under the mouse on the output that
// carries the menus, stored into PTZChannel. A pointer on a window border
// belongs to the window left of or above it; the result stays within the
// board's channels.
int PTZ_GetMouseChannel();
