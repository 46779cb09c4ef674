// Option list (widget 3): a column of text rows, whole when it has at most
// four rows, otherwise a window of four rows with a scroll bar. The rows
// are the texts handed to set_list (kept by the caller while the list is
// open). Entered by the menu thread.
#pragma once

constexpr int OPTION_LIST_VISIBLE = 4;   // rows of a scrolling list's window
constexpr int OPTION_LIST_ROW_H = 34;

// Height of a list of n rows as drawn (a scrolling list: its frame).
int OSD_OptionListHeight(int rows);
int OSD_TDE_CreateOptionListSurface(int widget, int x, int y);
int OSD_OptionListSetPos(int widget, int x, int y);
// Draws rows: a short list's rows once after set_list, then the previous row plain and the
// current row highlighted; a scrolling list's window, thumb and the current
// row's highlight. 0, -1 (no job, or a current row outside 0-3 of a
// scrolling list).
int OSD_OptionListDrawRows(int widget, int previous, int current);
// Row 0-3 (0 .. rows - 1 of a short list), 0x99 outside, 0x55 page up,
// 0xCC page down, 0x77 one row up, 0x66 one row down, -1 elsewhere.
int OSD_OptionListHitTest(int widget, int x, int y);
