// The colour panel (page 7): a small panel floating over the live video at
// (PanelStartX, PanelStartY) with four sliders (brightness, contrast,
// saturation, hue; slider values 0-260, the knob at value pixels from the
// track's start) and the restore-default and exit buttons. Its pictures,
// layout, drawing and hit test. Entered by the menu thread only.
#pragma once
#include <cstdint>

constexpr int COLOR_PANEL_WIDTH = 530, COLOR_PANEL_HEIGHT = 260, COLOR_TITLE_STRIP = 40;
constexpr int COLOR_SLIDERS = 4;
constexpr int COLOR_RESTORE = 4, COLOR_EXIT = 5, COLOR_TITLE = 6;  // cursors beside the sliders 0-3
constexpr int COLOR_TRACK_WIDTH = 320, COLOR_TRACK_HEIGHT = 30, COLOR_TRACK_END = 30;

// Clears the work page (the live video shows), loads the panel's pictures,
// lays it out and composes it at its position. 0, -1.
int OSD_TDE_CreateColorSetupSurface();
// Lays the items out at the panel's position. 0.
int OSD_LayoutColorSetup();
// The panel with the four values and cursor highlighted (a button; a slider
// or the title strip highlights nothing); *last = cursor. 0, -1.
int OSD_DrawColorSetup(const uint16_t values[COLOR_SLIDERS], int *last, int cursor);
// 0-3 a slider's track, 4 restore default, 5 exit, 6 the title strip, -1.
int OSD_HitTestColorSetup(int x, int y);
// Slider k's track: left, top, right, bottom on the work page.
void OSD_ColorTrack(int k, int *left, int *top, int *right, int *bottom);
// The percentage beside slider k.
void OSD_ShowColorPercent(int k, int percent);
