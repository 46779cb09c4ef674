// The PTZ control panel (page 80): a small floating panel over the live
// video with the direction pad, zoom, focus and iris buttons, the speed box,
// the call-preset and set-preset boxes, an aux and an exit button. Its
// images, layout, hit test and drawing. Fields are numbered item - 1 (field
// 0 the pad's centre, 1-4 its arms, 5-10 the plus and minus buttons, 11 the
// speed box, 12 and 13 the preset boxes, 14 aux, 15 exit). Entered by the
// menu thread only.
#pragma once
#include <cstdint>

#include "platform/menu_item.h"

constexpr int PTZ_PANEL_WIDTH = 450, PTZ_PANEL_HEIGHT = 260;
constexpr int PTZ_TITLE_STRIP = 40;        // the title strip the panel is dragged by
constexpr int PTZ_PANEL_START_X = 20, PTZ_PANEL_START_Y = 250;
constexpr int PTZ_FIELDS = 16;             // fields 0-15
constexpr int PTZ_ITEMS = 17;              // item 0 (the panel) and the fields' items
constexpr int PTZ_HIT_TITLE = 17;          // hit test: the title strip
constexpr int PTZ_PRESET_DIGITS = 3;       // a preset number keeps at most three digits
constexpr int PTZ_PRESET_MAX = 255;

// Panel fields by role.
enum PtzField : int {
  PTZ_FIELD_AUTO = 0,
  PTZ_FIELD_UP = 1,
  PTZ_FIELD_RIGHT = 2,
  PTZ_FIELD_DOWN = 3,
  PTZ_FIELD_LEFT = 4,
  PTZ_FIELD_ZOOM_IN = 5,
  PTZ_FIELD_FOCUS_NEAR = 6,
  PTZ_FIELD_IRIS_OPEN = 7,
  PTZ_FIELD_ZOOM_OUT = 8,
  PTZ_FIELD_FOCUS_FAR = 9,
  PTZ_FIELD_IRIS_CLOSE = 10,
  PTZ_FIELD_SPEED = 11,
  PTZ_FIELD_CALL_PRESET = 12,
  PTZ_FIELD_SET_PRESET = 13,
  PTZ_FIELD_AUX = 14,
  PTZ_FIELD_EXIT = 15,
};

// Top-left corner of the panel on the work page; (20, 250) at start.
extern uint16_t PanelStartX, PanelStartY;

// Fill: the option lists cleared, the speed box "2", the preset boxes empty,
// the title strip naming channel (the controlled channel less one). pso is
// not used.
void OSD_InitPtzControlField(int channel, void *pso);
// The channel (less one) the title strip names from the next create: its
// camera's title, or "CH-nn" for a camera without one.
void OSD_SetPtzControlChannel(int channel);
// Forgets working-copy pointer n of the panel (it keeps none of its own).
void OSD_ClearPtzControlField(uint16_t n);
// Rectangles and text places of every item from the panel's position. 0.
int OSD_LayoutPtzControl();
// Clears the work page, loads the panel's images after it, lays the panel
// out, composes it at its position and keeps the composed panel as its
// background. 0, -1 when the 2D engine fails.
int OSD_TDE_CreatePtzControlSurface();
// Moves the highlight from field *last to `field` (*last 5000: the whole
// panel); *last then holds field. 0, -1.
int OSD_DrawPtzControl(int *last, int field);
// Field 0-15 under the work-page point, PTZ_HIT_TITLE for the title strip,
// -1 for none. Edges belong to no zone.
int OSD_HitTestPtzControl(unsigned x, unsigned y);
// Applies one typed key (a digit, or the keypad's delete; "" none) to the
// preset box of field 12 or 13 and shows it: at most three digits, a number
// above 255 shows 255, an empty box 0. channel is not used. 0, -1.
int OSD_UpdatePtzControlField(int channel, const char *key, int field);
// The text a field's box shows (speed and preset boxes), "" for others.
const char *OSD_PtzControlValue(int field);
// Writes a field's box text without drawing (the speed box after a choice).
void OSD_SetPtzControlValue(int field, const char *text);
