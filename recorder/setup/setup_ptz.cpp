// PTZ control page handler: keys move the highlight over the panel by fixed
// tables, enter and clicks send the highlighted button's command (a click
// or the release of a long press stops it again), the speed list and the
// preset keypad feed the speed and the preset commands, a drag on the title
// strip moves the panel, a channel key (taken by the main loop as the
// controlled channel) redraws the panel naming the new channel. The panel
// is a sub-page of the page engine. Entered by
// the menu thread only; never waits but for PTZ_control's frames.
#include "recorder/setup/setup_ptz.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <cstdlib>

#include "base/key_code.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/alarm/ptz.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_ptz.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

uint16_t PtzPageCommand = 0, PtzPageParam = 0;
int PtzStopBlocked = 1;

namespace {

int g_shown_channel = 0;  // the channel the panel's title strip names

// Cursor moves by key, indexed by the cursor 0-15.
constexpr int8_t kMoveUp[PTZ_FIELDS] = {1, 12, 12, 0, 12, 13, 5, 6, 13, 8, 9, 15, 3, 7, 11, 14};
constexpr int8_t kMoveDown[PTZ_FIELDS] = {3, 0, 12, 12, 12, 6, 7, 13, 9, 10, 13, 14, 1, 5, 15, 11};
constexpr int8_t kMoveRight[PTZ_FIELDS] = {2, 5, 6, 7, 0, 8, 9, 10, 14, 15, 3, 12, 13, 11, 1, 4};
constexpr int8_t kMoveLeft[PTZ_FIELDS] = {4, 14, 0, 10, 15, 1, 2, 3, 5, 6, 7, 13, 11, 12, 8, 9};
// Command of the pad and the plus and minus buttons, by field 0-10.
constexpr uint32_t kFieldCommand[PTZ_FIELD_IRIS_CLOSE + 1] = {
    PTZ_CMD_AUTO_PAN, PTZ_CMD_TILT_UP,   PTZ_CMD_PAN_RIGHT,  PTZ_CMD_TILT_DOWN, PTZ_CMD_PAN_LEFT, PTZ_CMD_ZOOM_IN,
    PTZ_CMD_FOCUS_NEAR, PTZ_CMD_IRIS_OPEN, PTZ_CMD_ZOOM_OUT, PTZ_CMD_FOCUS_FAR, PTZ_CMD_IRIS_CLOSE};
constexpr int kSpeedListUp = 144;   // the speed list opens this far above the speed box
constexpr int kKeypadUp = 110;      // the keypad this far above a preset box
constexpr int kDragTitleDy = 20;    // the pointer's row in the title strip while dragging
constexpr int kMinPanelY = 20;

int16_t &Cursor(sp_setup_object *pso) { return pso->cur_loc[SETUP_PTZ]; }
bool Moves(int field) { return field >= PTZ_FIELD_UP && field <= PTZ_FIELD_IRIS_CLOSE; }
uint8_t Channel() { return gp_state_thread->state_diskm.state_ptz.PTZChannel.load(); }

void Send(uint32_t command, uint32_t param) {
  PtzPageCommand = (uint16_t)command;
  PtzPageParam = (uint16_t)param;
  (void)PTZ_control(Channel(), PtzPageCommand, PtzPageParam);
}

void Pan() { (void)OSD_FB_PanDisplay(SetupOsdFd); }

void Draw(sp_setup_object *pso) {
  (void)OSD_DrawPtzControl(&pso->last_item, Cursor(pso));
  Pan();
}

void Leave(sp_setup_object *pso) {
  PtzStopBlocked = 1;
  PanelStartX = PTZ_PANEL_START_X;
  PanelStartY = PTZ_PANEL_START_Y;
  OSD_ClearPtzControlField(0);
  pso->cur_id = SETUP_SHORTCUT;
  pso->sub_state = 0;
  ShortCutShown = 0;
  Pan();
  pso->exit_to_live = 1;
}

// Drag of the title strip: the panel follows the pointer, kept on the work
// page (the pointer's coordinates are the work page's).
void Drag(int x, int y) {
  const int W = mDisp_info.work_width, H = mDisp_info.work_height;
  uint16_t px = (uint16_t)(x - (W - PTZ_PANEL_WIDTH) / 2);
  uint16_t py = (uint16_t)(y - kDragTitleDy);
  if (px == 0 || px > W) px = 0;
  if (px >= W - PTZ_PANEL_WIDTH) px = (uint16_t)(W - PTZ_PANEL_WIDTH);
  if (py == 0 || py > H) py = kMinPanelY;
  if (py >= H - PTZ_PANEL_HEIGHT) py = (uint16_t)(H - PTZ_PANEL_HEIGHT);
  PanelStartX = px;
  PanelStartY = py;
  (void)OSD_LayoutPtzControl();
}

// A widget closed: the chosen speed stored, the page drawn again, a preset
// number sent.
void WidgetClosed(sp_setup_object *pso, uint16_t answer) {
  const int c = Cursor(pso);
  if (c == PTZ_FIELD_SPEED && (answer & 0xFF) != WIDGET_LIST_LEFT) {
    const uint32_t index = answer >> 8;
    (void)PTZ_SetSpeed(Channel(), index);
    char text[8];
    std::snprintf(text, sizeof text, "%u", index);
    OSD_SetPtzControlValue(PTZ_FIELD_SPEED, text);
  }
  pso->last_item = SETUP_LAST_NONE;
  (void)OSD_UpdatePtzControlField(Channel() - 1, "", c);
  const bool preset = c == PTZ_FIELD_CALL_PRESET || c == PTZ_FIELD_SET_PRESET;
  const int number = preset ? std::atoi(OSD_PtzControlValue(c)) : 0;
  if (preset && number > PTZ_PRESET_MAX) {
    // Out of range: refused with its message, nothing sent (never a nearby preset).
    OSD_SetPtzControlValue(c, "");
    Draw(pso);
    Setup_ShowMessage(pso, PanelStartX + (PTZ_PANEL_WIDTH - MSGBOX_WIDTH) / 2 - MenuStartX,
                      PanelStartY + (PTZ_PANEL_HEIGHT - MSGBOX_HEIGHT) / 2 - MenuStartY,
                      Language_Text(kTextInvalidInput));
    return;
  }
  Draw(pso);
  if (c == PTZ_FIELD_CALL_PRESET) Send(PTZ_CMD_GOTO_PRESET, (uint32_t)number);
  if (c == PTZ_FIELD_SET_PRESET) Send(PTZ_CMD_SET_PRESET, (uint32_t)number);
}

// A channel key on the page (the main loop has taken it as PTZChannel)
// names the new channel in the panel's title strip.
void FollowChannel(sp_setup_object *pso) {
  if (Channel() == g_shown_channel || pso->widget_open) return;
  g_shown_channel = Channel();
  OSD_SetPtzControlChannel(g_shown_channel - 1);
  (void)OSD_TDE_CreatePtzControlSurface();
  pso->last_item = SETUP_LAST_NONE;
  Draw(pso);
}

// The panel's own mouse: a click on the pad or a plus or minus button is a
// short nudge (the command, then the stop), a press held keeps the camera
// moving until the release, the pad's centre starts auto pan, a drag of
// the title strip moves the panel. Clicks on the boxes and buttons, moves
// and the right click go the engine's way.
bool Mouse(sp_setup_object *pso, uint16_t &key, int x, int y) {
  const int hit = OSD_HitTestPtzControl((unsigned)x, (unsigned)y);
  switch (key) {
    case MOUSE_LEFT_KEY:
      PtzStopBlocked = 0;
      if (hit >= PTZ_FIELD_SPEED) {
        Cursor(pso) = (int16_t)hit;
        key = KEY_ENTER;
        return false;
      }
      if (Moves(hit)) {
        Cursor(pso) = (int16_t)hit;
        Send(kFieldCommand[hit], 0);
        key = KEY_PTZ_ENTER;
        return false;
      }
      if (hit == PTZ_FIELD_AUTO) Send(PTZ_CMD_AUTO_PAN, 0);
      return true;
    case MOUSE_LEFT_DOWN_MOVE:
      if (hit == PTZ_HIT_TITLE) Drag(x, y);
      return true;
    case MOUSE_LEFT_UP:
      pso->last_item = SETUP_LAST_NONE;
      (void)OSD_TDE_CreatePtzControlSurface();
      Draw(pso);
      return true;
    case MOUSE_LEFT_HOLD:
      PtzStopBlocked = 0;
      if (Moves(hit)) {
        Cursor(pso) = (int16_t)hit;
        Send(kFieldCommand[hit], 0);  // the camera keeps moving until the release
      }
      return true;
    case MOUSE_HOLD_UP:
      if (Cursor(pso) == PTZ_FIELD_AUTO) {
        Send(PTZ_CMD_AUTO_PAN, 0);
        return true;
      }
      PtzStopBlocked = 0;
      key = KEY_PTZ_ENTER;
      return false;
    default:
      return false;
  }
}

int Hit(int x, int y) { return OSD_HitTestPtzControl((unsigned)x, (unsigned)y); }

// The highlight moves over the panel by fixed tables.
int Step(const sp_setup_object *, int c, uint16_t key) {
  if (c < 0 || c >= PTZ_FIELDS) return c;
  switch (key) {
    case KEY_UP: case KEY_UP2: return kMoveUp[c];
    case KEY_DOWN: case KEY_DOWN2: return kMoveDown[c];
    case KEY_RIGHT: case KEY_RIGHT2: return kMoveRight[c];
    case KEY_LEFT: case KEY_LEFT2: return kMoveLeft[c];
    default: return -1;
  }
}

// A cursor key leaves the stop key nothing to stop (left draws the panel
// whole); Enter may start a move; the remote's enter stops it.
bool Key(sp_setup_object *pso, uint16_t key) {
  if (Setup_IsPreviousKey(key) || Setup_IsNextKey(key)) {
    PtzStopBlocked = 1;
    if (key == KEY_LEFT || key == KEY_LEFT2) pso->last_item = SETUP_LAST_NONE;
    return false;
  }
  if (key == KEY_ENTER) {
    PtzStopBlocked = 0;
    return false;
  }
  if (key != KEY_PTZ_ENTER) return false;
  if (Moves(Cursor(pso)) && PtzStopBlocked == 0) Send(PTZ_CMD_STOP, 0);
  return true;
}

// The pad and the plus and minus buttons: the camera keeps moving until a
// stop; the pad's centre starts auto pan.
void SendField(sp_setup_object *, int c) { Send(c == PTZ_FIELD_AUTO ? PTZ_CMD_AUTO_PAN : kFieldCommand[c], 0); }

void OpenPresetKeypad(sp_setup_object *pso, int c) {
  OSD_SetPtzControlValue(c, "");
  pso->cur_loc[SETUP_KEYPAD] = 0;
  const MENU_ITEM &box = ptz_control_menu[c + 1];
  SetupWidgetXY[0] = box.left[0];
  SetupWidgetXY[1] = box.top[0] - kKeypadUp;
  Setup_OpenWidget(pso, KEYPAD_WIDGET, SetupWidgetXY[0], SetupWidgetXY[1], 0, nullptr, nullptr);
}

void LeaveAct(sp_setup_object *pso, int) { Leave(pso); }

// The speed list opens right of the speed box's picture, above it.
void SpeedPlace(sp_setup_object *, int c, int *x, int *y) {
  const MENU_ITEM &speed = ptz_control_menu[c + 1];
  *x = PanelStartX + (int)speed.image[MENU_IMAGE_NORMAL].u32Width;
  *y = (int)speed.top[0] - kSpeedListUp;
}

// The keypad's digits go to the preset box; a closed widget stores the
// chosen speed, draws the panel again and sends a typed preset.
bool Widget(sp_setup_object *pso, uint16_t key, uint16_t answer) {
  if (key == KEY_WIDGET_INPUT) {
    const char typed[2] = {(char)(answer & 0xFF), 0};
    (void)OSD_UpdatePtzControlField(Channel() - 1, typed, Cursor(pso));
    Pan();
  } else if (pso->widget_index == MSGBOX_OK_WIDGET) {
    pso->last_item = SETUP_LAST_NONE;  // a refusal's message acknowledged (OK or the menu key)
    Draw(pso);
  } else if (key == KEY_WIDGET_CLOSED) {
    WidgetClosed(pso, answer);
  }
  return true;
}

constexpr PageOptions kSpeeds{.table = pSETUP_PTZ_RATE, .count = PTZ_RATE_OPTIONS};

constexpr std::array<PageRow, PTZ_FIELDS> kRows = [] {
  auto r = Page_RowsOf<PTZ_FIELDS>(ROW_BUTTON, SendField);
  r[PTZ_FIELD_SPEED] = {.kind = ROW_OPTION, .options = &kSpeeds};
  r[PTZ_FIELD_CALL_PRESET] = {.kind = ROW_BUTTON, .act = OpenPresetKeypad};
  r[PTZ_FIELD_SET_PRESET] = {.kind = ROW_BUTTON, .act = OpenPresetKeypad};
  r[PTZ_FIELD_AUX].act = nullptr;
  r[PTZ_FIELD_EXIT] = {.kind = ROW_BUTTON, .act = LeaveAct};
  return r;
}();

// Sub-state 1 is the panel; sub-state 0 takes no keys.
constexpr PageSub kSubs[] = {
    {},
    {.rows = kRows.data(), .count = PTZ_FIELDS, .slot = SETUP_PTZ, .entry = PTZ_FIELD_UP, .flags = SUB_HOVER_DIRECT,
     .draw = OSD_DrawPtzControl, .hit = Hit, .place = SpeedPlace, .key = Key, .mouse = Mouse, .widget = Widget,
     .back = Leave, .step = Step},
};

}  // namespace

constinit const PageDesc kPtzPage{.id = SETUP_PTZ, .table = &ptz_control_menu, .subs = kSubs,
                                  .sub_count = std::size(kSubs), .first_sub = 1, .leave = Leave};

int PTZ_ControlMenu(sp_setup_object *pso) {
  FollowChannel(pso);
  return Setup_PageKey(pso, kPtzPage);
}

void Setup_EnterPtz(sp_setup_object *pso, int, int) {
  pso->cur_id = SETUP_PTZ;
  pso->last_item = SETUP_LAST_NONE;
  pso->sub_state = 1;
  Cursor(pso) = PTZ_FIELD_UP;
  PtzStopBlocked = 1;
  g_shown_channel = Channel();
  OSD_InitPtzControlField(g_shown_channel - 1, pso);
  (void)OSD_TDE_CreatePtzControlSurface();
  Draw(pso);
}

int PTZ_GetMouseChannel() {
  StateThread *st = gp_state_thread;
  const bool tv = st->state_main.OsdOutput.load() == 1;
  const DisplayState &d = st->state_sysmanage.LiveDisplay[tv ? 1 : 0];
  const uint32_t split = d.SplitMode.load();
  const int page = (int)d.CurChannel.load();
  // The pointer is in work-page pixels, which the live windows divide as
  // they divide the screen.
  const OsdDispInfo &info = tv ? mDisp_info_G2 : mDisp_info;
  const int W = info.work_width, H = info.work_height;
  const int x = st->state_input.MouseX.load(), y = st->state_input.MouseY.load();
  const int windows = split == SPLIT_1 ? 1 : split == SPLIT_4 ? 4 : split == SPLIT_9 ? 9 : 16;
  const int n = windows == 1 ? 1 : windows == 4 ? 2 : windows == 9 ? 3 : 4;
  // A point on a border belongs to the cell left of or above it, never to a
  // cell past the last column or row.
  int col = n - 1, row = n - 1;
  for (int i = 0; i < n; i++) {
    if (x <= (W / n) * (i + 1)) {
      col = i;
      break;
    }
  }
  for (int j = 0; j < n; j++) {
    if (y <= (H / n) * (j + 1)) {
      row = j;
      break;
    }
  }
  int channel = row * n + (page - 1) * windows + col + 1;
  const int inputs = st->state_main.DevInfo.VideoInNum;
  if (channel < 1) channel = 1;
  if (channel > inputs) channel = inputs;
  st->state_diskm.state_ptz.PTZChannel.store((uint8_t)channel);
  return channel;
}
