// Clock chip wrapper: reads and sets the board's DS1307 and sets the system
// time from it. Entered by start-up (read), the setup thread (set) and the
// status snapshot; one descriptor kept for the process. Reaches the chip
// only through the device-I/O layer.
#pragma once
#include <cstdint>
#include <ctime>

// Opens the clock chip and keeps the descriptor; 0, or -1 ("can't open DS1307").
int RTC_Open();
// Sets the chip to a broken-down local time; 1, or 0 when the request failed.
[[nodiscard]] int RTC_SetTime(const struct tm *tm);
// Reads the chip into *tm (day of year and DST flag 0); 1, or 0 with *tm
// left as it was.
[[nodiscard]] int RTC_GetTime(struct tm *tm);
// Status word of the chip: always 0 on this board.
uint16_t RTC_GetStatus();
// Sets the system (board) time from the chip; unchanged when the chip cannot
// be read. Result 1 set, 0 not.
int Input_SetSysTimeFromRTC();
