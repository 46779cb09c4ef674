// What the alarm manager shows on the live view: the automatic channel
// sequence of display 0. Entered by the alarm manager thread only
// (tests call it directly).
#pragma once
#include <atomic>
#include <ctime>

// Start of the running sequence interval (state clock seconds), -1 none.
extern std::atomic<time_t> MainRoundStart;

// One step of display 0's channel sequence: outside live view 0; with the
// sequence off the interval is dropped; otherwise, once the state clock has
// gone more than the Display section's interval past the interval's start,
// the channel steps forward and a new interval begins. Result 1 in live view.
int Manager_MainRound();
