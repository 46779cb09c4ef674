// Key translation of the input thread: the "+10" prefix, the remote's code
// table, the mouse button state machine with click counting, and posting of
// key messages to the main loop's mailbox. Entered by the input thread only
// (tests call it while no input thread runs); its state is that thread's.
#pragma once
#include <cstdint>

// Panel key value v as read from the port: prefix handling, then posted.
void Input_PanelKey(uint8_t v);
// Posts a key to PTHREAD_MAIN (start_id PTHREAD_INPUT). A full mailbox
// keeps it in order behind the key it holds (a move: the newest of a run
// of moves), so the only wait is for room among those kept. Result 1
// posted or kept, 0 dropped because that room stayed full.
int Input_PostKey(int32_t key, uint16_t source);
// 1 while the main loop's mailbox keeps a move it has not taken yet. Any thread.
int Input_MoveOwed();
// Forgets prefix, mouse state and clicks; pointer to the middle.
void Input_ResetKeys();
// Places the pointer at (x, y) and moves the cursor layer there.
void Input_PlaceCursor(int x, int y);
// Pointer position on the OSD layer, screen pixels (board console source).
void Input_PointerNow(int *x, int *y);
// 1 while a mouse button is down as far as the packets handled go (a press
// waits for its release, a drag or a hold goes on). Any thread.
int Input_MouseButtonDown();
// Clicks counted toward a double click (cleared by a pause of
// INPUT_WAIT_MS, or at once outside live view and playback). Any thread.
int Input_PendingClicks();
