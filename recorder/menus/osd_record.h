// Record page (page 2) drawing beside the rows: the strip of three tabs
// (basic, advanced, schedule) over each tab's own page table, and the
// schedule tab's legend of record types and its 7 x 24 grid of hour cells
// with the white frame on the cell under the cursor. Entered by the menu
// thread only.
#pragma once
#include <cstdint>

#include "platform/menu_item.h"

constexpr int RECORD_TABS = 3;
constexpr int RECORD_DAYS = 7, RECORD_HOURS = 24, RECORD_CELL = 20, RECORD_DAY_PITCH = 24;
constexpr int RECORD_LEGEND_TYPES = 4;
// Record types of the schedule cells, in legend order.
constexpr uint8_t kRecordTypes[RECORD_LEGEND_TYPES] = {0, 2, 3, 4};

// Adds the tab strip (tab `tab` selected) to the composed background of
// table and, on the schedule tab, the legend labels, hour and day labels.
// The tab pictures are loaded at pgTDEVirt1 (which then points past them).
// 0, -1.
int OSD_ComposeRecordTab(MENU_ITEM *table, int tab);
// The tab under the point (0-2), or -1.
int OSD_HitTestRecordTab(int x, int y);
// Schedule grid geometry on the work page: the cell of day d, hour h; the
// legend cell k.
void OSD_RecordPlanCell(int d, int h, int *x, int *y);
void OSD_RecordLegendCell(int k, int *x, int *y);
// The legend cell (0-3) or day row (0-6, hour in *hour, 0-23) under the
// point; -1 for neither.
int OSD_HitTestRecordLegend(int x, int y);
int OSD_HitTestRecordDay(int x, int y, int *hour);
// The legend with the tick on the type painted, the grid of a schedule
// (a cell holding no record type shows dark), and the white frame on legend
// cell `legend` (0-3) or on the cell (day, hour) when day is 0-6. Refreshes
// the menu area. 0.
int OSD_DrawRecordPlan(const uint8_t schedule[RECORD_DAYS][RECORD_HOURS], uint8_t plan_type, int legend, int day,
                       int hour);
// The basic tab's two notes in its free rows (under the rows, and under
// "Copy to"): what the resolution is chosen for and what bounds the frame
// rates offered. Fitted to the page's width; refreshes the menu area.
int OSD_DrawRecordNotes(const char *resolution, const char *rate);
