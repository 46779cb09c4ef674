// Main loop of vigil and the live-view control: key messages from mailbox 0
// dispatched by MainState, the live-view keys (channels, split layouts,
// stepping, live audio, manual recording, zoom, spot) and the hand-over of
// keys to the menu controller. Entered by the main thread; Main_StepChannel
// also by the alarm manager's channel sequence.
#pragma once
#include <atomic>
#include <cstdint>

#include "common/pthread_signal.h"
#include "recorder/media/live_view.h"


// A key forwarded to a busy menu controller looks this often whether the
// menus still take keys (it waits as long as they do).
constexpr int MAIN_FORWARD_WAIT_MS = 1000;

// 1 while the menus' mailbox keeps a move they have not taken yet: it goes
// in before the next key that is not a move. Any thread.
int Main_MoveOwed();
// Periods of MAIN_FORWARD_WAIT_MS that forwarded keys have waited for the
// menus' mailbox since start. Any thread.
uint64_t Main_ForwardLooks();
// The main loop: takes key messages from mailbox 0 until an orderly stop.
void Main_Loop();
// One message of the main loop, dispatched by MainState. Result 1, 0 for an
// unknown main state (message printed).
int Main_HandleMessage(const PTHREAD_SIGNAL *msg);
// Live-view key handling (MAIN_IDLE). Result 1.
int Main_ControlIdle(uint16_t key);
// Shows the channel of a channel key full screen (keys of channels above
// the board's inputs change nothing).
void Main_ShowChannel(int key);
// A channel key puts its channel on the spot output; other keys nothing.
void Main_SelectSpotChannel(int key);
// Channel 1-16 of a channel key, 0 for any other key.
int Main_KeyToChannel(int key);
// Start values of the module state (start-up and tests).
void Main_ResetLiveView();
