// Display 0's live view as the main loop, the menus and the alarm manager
// change it: its layout and channel on the VGA and the TV output, stepping
// channels and window groups, the next screen, a channel's live audio with
// its window framed in red, manual recording of every channel, and the
// live view's module state. Entered by the main thread, the menu thread
// (short-cut list, alarm page) and the alarm manager's channel sequence.
#pragma once
#include <atomic>
#include <cstdint>

// Module state of the live view (process-wide).
extern std::atomic<int> SelectedWindow;  // live window last clicked (1-based), 0 none
extern std::atomic<int> ZoomFromMenu;    // 1: the short-cut menu opened the zoom; writer menus, main loop
extern std::atomic<int> ZoomActive;      // 1 while a zoom window is applied
// Steps display 0's channel (single window) or window group: 1 forward,
// anything else back; wraps. Nothing for sixteen windows.
void Main_StepChannel(int direction);
// Lays display 0's layout out on the VGA and the TV output; flip 1 also
// refreshes the overlay and shows the page.
void Main_ApplyLayout(int flip);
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
// Pieces the main loop shares: window groups of a layout on this board (at
// least 1); the linked audio input (1-4) of channel ch (1-based), 0 none;
// the live audio of channel ch (0 started, -1 no link or a media error);
// the event-log line of the layout shown; a full refresh and flip of the
// OSD; window w (1-based) framed in colour (0 erases); a record item of the
// system log.
int Live_GroupsOf(uint32_t split);
int Live_AudioLinkOf(int ch);
int Live_StartAudio(int ch);
void Live_LogLayout();
void Live_RefreshAndFlip();
void Live_FrameWindow(int w, uint16_t colour);
void Live_WriteRecordLog(uint16_t type);
