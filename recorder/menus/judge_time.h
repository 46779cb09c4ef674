// Checks of the date and time texts typed into the menus, and the start
// time of a record file read from its path. Accepted values go into the
// global UserSetTime. Entered by the menu thread only.
#pragma once
#include <ctime>

// Date and time last accepted (JudgeDate writes year, month, day only;
// JudgeTime hour, minute, second only; a refused text writes nothing).
extern struct tm UserSetTime;

// Date text in the date format (0 Y/M/D, 1 D/M/Y, 2 and others M/D/Y):
// 0 valid and stored, 1 wrong year (outside the years the board clock keeps,
// 2000-2037), 2 wrong month, 3 wrong day;
// 1 for a missing text or one of 100 characters or more (nothing examined).
int JudgeDate(const char *text, int date_format);
// HH:MM:SS: 0 valid and stored, 1 wrong hour, 2 wrong minute, 3 wrong
// second; 1 for a missing or over-long text.
int JudgeTime(const char *text);
// Start time of a record file from "/hdd<x>/YYYYMMDD_hhmmss...": the six
// fields into *out (other fields untouched). A missing or over-long path
// leaves *out untouched. Result 0.
int getTimeFromFilename(const char *path, struct tm *out);
