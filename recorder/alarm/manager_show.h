// What the alarm manager shows: one-letter alarm marks in the live windows,
// the main monitor switched to an alarmed channel and back, the main
// monitor's channel sequence, the spot monitor's alarmed channel and the
// live clock. Entered by the alarm manager thread; a redraw of the live grid
// by any thread clears the record, input and motion letters and the clock,
// which the manager sees by the grid's redraw count (Mpp_GridRedraws) and
// draws anew. Draws only in live view and never while the menus hold the
// screen.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

// Letter kinds: 'R' record, 'I' alarm input, 'M' motion, 'H' disk.
enum WarnKind : int {
  WARN_RECORD = 0,
  WARN_SENSOR = 1,
  WARN_MOTION = 2,
  WARN_DISK = 3,
  WARN_KINDS = 4,
};

// 1 while display 0 shows its own layout, 0 while an alarm shows a channel
// full screen on it. The live view allows the double-click zoom only while
// it is 1.
extern std::atomic<int> VgaRoundIdle;
// Start of the running sequence interval (state clock seconds), -1 none.
extern std::atomic<time_t> MainRoundStart;

// Shows the letters of one kind for the channels in mask (bit c = channel
// c+1): in live view only the differences to what is shown are drawn or
// erased; outside it a mask of 0 forgets the letters and others wait.
void Manager_UpdateWarnOSD(int kind, uint32_t mask);
// Draws (draw 1) or erases (0) the letter of a kind in window w of a split.
void Manager_DrawWarnLetter(int kind, int draw, uint32_t split, int window);
// The letters drawn so far of a kind (mask as above).
uint32_t Manager_WarnShown(int kind);
// True when the clock is on the live overlay as the grid now stands (or
// the monitor's mode has no place for it).
bool Manager_ClockShown();
// True while the live view (or picture in picture, for the clock) lacks
// what the manager is to draw on it: the clock, or letters asked for and
// not yet drawn, as after a redraw of the grid that cleared them. Any
// thread; the key path's account waits for it.
bool Manager_LiveMarksOwed();
// Start values: no letters, no alarm view, no sequence interval, no clock
// second, the spot monitor's channel unknown.
void Manager_ShowInit();

// The lowest channel an alarm wants on the spot monitor goes there. 1.
int Manager_SpotRound();
// The channel sequence, then the alarm switching of the main monitor (a
// pulse's channel first, else a held one; lowest channel wins) and its
// restore when no alarm wants it. 1.
int VGARound();
// One step of display 0's channel sequence: outside live view 0; with the
// sequence off the interval is dropped; otherwise, once the state clock has
// gone more than the Display section's interval past the interval's start,
// the channel steps forward and a new interval begins. Result 1 in live view.
int Manager_MainRound();
// Writes the clock into the live view once per new second, in the System
// section's date format.
void Manager_ShowClock();
// The clock text of a time in a date format (0 Y/M/D, 1 D/M/Y, 2 M/D/Y;
// others as 0): "YYYY/MM/DD hh:mm:ss" and its orders.
constexpr size_t MANAGER_CLOCK_TEXT = 80;  // room for any struct tm
void Manager_ClockText(const struct tm &tm, uint32_t format, char out[MANAGER_CLOCK_TEXT]);
// The channel the main monitor was last switched to by an alarm, 255 none.
uint16_t Manager_AlarmMainChannel();
