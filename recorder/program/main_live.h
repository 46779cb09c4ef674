// Main loop of vigil and the live-view control: key messages from mailbox 0
// dispatched by MainState, the live-view keys (channels, split layouts,
// stepping, live audio, manual recording, zoom, spot) and the hand-over of
// keys to the menu controller. Entered by the main thread; Main_StepChannel
// also by the alarm manager's channel sequence.
#pragma once
#include <atomic>
#include <cstdint>

#include "common/pthread_signal.h"

// Module state of the live view (process-wide).
extern std::atomic<int> SelectedWindow;  // live window last clicked (1-based), 0 none
extern std::atomic<int> ZoomFromMenu;    // 1: the short-cut menu opened the zoom; writer menus, main loop
extern std::atomic<int> ZoomActive;      // 1 while a zoom window is applied

// Longest wait for the menu controller to take a forwarded key.
constexpr int MAIN_FORWARD_WAIT_MS = 1000;

// The main loop: takes key messages from mailbox 0 until an orderly stop.
void Main_Loop();
// One message of the main loop, dispatched by MainState. Result 1, 0 for an
// unknown main state (message printed).
int Main_HandleMessage(const PTHREAD_SIGNAL *msg);
// Live-view key handling (MAIN_IDLE). Result 1.
int Main_ControlIdle(uint16_t key);
// Steps display 0's channel (single window) or window group: 1 forward,
// anything else back; wraps. Nothing for sixteen windows.
void Main_StepChannel(int direction);
// Shows the channel of a channel key full screen (keys of channels above
// the board's inputs change nothing).
void Main_ShowChannel(int key);
// A channel key puts its channel on the spot output; other keys nothing.
void Main_SelectSpotChannel(int key);
// Channel 1-16 of a channel key, 0 for any other key.
int Main_KeyToChannel(int key);
// Lays display 0's layout out on the VGA and the TV output; flip 1 also
// refreshes the overlay and shows the page.
void Main_ApplyLayout(int flip);
// Start values of the module state (start-up and tests).
void Main_ResetLiveView();
// Manual recording of every channel on or off, with its system-log item
// (48 start, 49 stop).
void Main_ToggleManualRecord();
// Live audio of channel ch (1-based) from its linked input, the window
// framed in red while it plays; a channel without a linked input stops the
// live audio. 0 playing, -1 not.
int Main_PlayChannelAudio(int ch);
// Both outputs in one window on channel ch with its live audio; channels
// beyond the board's inputs change nothing.
void Main_ShowLiveChannel(int ch);
// Both outputs in layout split showing group (1-based); live audio stops.
void Main_ShowLiveLayout(uint32_t split, uint32_t group);
// The next screen of the live layout: one window steps to the next channel
// (wrapping, with its audio), four and nine windows to the next group, any
// other layout shows sixteen windows, group 1.
void Main_NextScreen();
