// Alarm set-up page (page 8), on the page engine: five tabs (alarm inputs,
// motion, disk error, password error, video) with their check lists of
// record channels and alarm outputs, the linked PTZ, pop-up and e-mail
// sub-pages, and the full-screen motion area grid. The rows edit the page's
// working copy (recorder/menus/osd_event.h); Apply and OK take the part of
// their sub-page into the setup object's copy and save it with the
// sub-page's save id; Copy copies the record shown to another (or every
// other) input or channel. Entered by the menu thread only. A working copy
// that cannot be had ends the visit with a notice; a preset that is no
// number from 0 to 255 is refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "common/settings_table.h"
#include "base/key_code.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/main_state.h"
#include "recorder/media/live_view.h"
#include "recorder/settings/setup_change.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_event.h"
#include "recorder/menus/osd_motion_area.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_msgbox.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/setup/para_menu.h"
#include "recorder/setup/setup_handlers.h"
#include "recorder/settings/setup_object.h"
#include "recorder/setup/setup_page.h"
#include "recorder/setup/setup_thread.h"
#include "recorder/setup/setup_widget.h"

namespace {

constexpr int kPresetMessageX = 200, kPresetMessageY = 220;
constexpr int kPresetDigits = 3;
// Entry of cur_loc that holds the grid's cell cursor. OpenGrid, GridKey and the Grid description
// must agree on it, and no other sub-page in kSubs uses 61 as its slot.
constexpr int kGridSlot = 61;
constexpr int kNoticeMs = 1000;  // the "copied" notice stays this long

// The page engine gets this through kTabs.shown; it goes back to the first tab both on entry and
// on leaving.
int g_tab_shown = 0;  // the tab last chosen with the mouse

void Show() { (void)OSD_FB_PanDisplay(SetupOsdFd); }
const DevInfo &Dev() { return gp_state_thread->state_main.DevInfo; }

// ---- the records the rows edit ------------------------------------------------

SensorMenuParam &Sensor() { return pEventMenuParam->Sensor[OSD_EventShown(EVENT_SENSOR)]; }
// OSD_EventShown gives 0-15 for one channel and EVENT_ALL for the "all" record, so the array needs
// an entry behind the last channel. Sensor works the same way, and both need pEventMenuParam to be
// set.
MotionMenuParam &Motion() { return pEventMenuParam->Motion[OSD_EventShown(EVENT_MOTION)]; }
// The disk, password, video-loss or video-cover alarm of a tab's cursor.
AlarmMenuParam &Alarm(const sp_setup_object *pso, int cursor) {
  // The sub-state alone decides, except on the video tab, which shows two alarms. There rows 0-3
  // belong to video loss and the later ones to cover: cursor 1 reaches the video-loss beep, cursor
  // 6 the cover beep. The video-loss output list has no case of its own and takes the default.
  switch (pso->sub_state) {
    case EVENT_DISK: case EVENT_DISK_OUT: return pEventMenuParam->Alarm[ALARM_MENU_DISK];
    case EVENT_PASSWORD: case EVENT_PASSWORD_OUT: return pEventMenuParam->Alarm[ALARM_MENU_PASSWORD];
    case EVENT_COVER_OUT: return pEventMenuParam->Alarm[ALARM_MENU_COVER];
    case EVENT_VIDEO: return pEventMenuParam->Alarm[cursor < 4 ? ALARM_MENU_VIDEOLOSS : ALARM_MENU_COVER];
    default: return pEventMenuParam->Alarm[ALARM_MENU_VIDEOLOSS];
  }
}
bool OnSensor(const sp_setup_object *pso) {
  // The input tab and its five sub-pages. Callers take a false answer to mean motion, so they may
  // ask only on sub-pages that belong to one of these two.
  const int s = pso->sub_state;
  return s == EVENT_SENSOR || s == EVENT_SENSOR_RECORD || s == EVENT_SENSOR_OUT || s == EVENT_SENSOR_PTZ ||
         s == EVENT_SENSOR_POPUP || s == EVENT_SENSOR_EMAIL;
}
uint8_t *RecordFlags(const sp_setup_object *pso) {
  // Seventeen flags, one per channel and the "all" flag at EVENT_ALL.
  return OnSensor(pso) ? Sensor().RecordChannel : Motion().RecordChannel;
}
uint8_t *OutputFlags(const sp_setup_object *pso) {
  // The lists of disk, password, video loss and cover end in Alarm, which ignores the cursor for
  // these sub-states; that is why 0 will do.
  const int s = pso->sub_state;
  if (s == EVENT_SENSOR_OUT) return Sensor().AlarmOut;
  if (s == EVENT_MOTION_OUT) return Motion().AlarmOut;
  return Alarm(pso, 0).AlarmOut;
}
// Each store ends here, even when it refused the answer, so that the shown texts are taken again
// from the working copy.
void Refill(sp_setup_object *pso) { OSD_FillEventSetupFields(pso); }

// A channel list's cell: the channel (1-16), or 0 for the last cell (none).
uint8_t ChannelOfCell(int cell) { return cell >= 0 && cell < Dev().VideoInNum ? (uint8_t)(cell + 1) : 0; }
// An input or channel list's cell: the record (0-15), 16 for "all".
int RecordOfCell(const sp_setup_object *pso, int cell) {
  // Only the input tab counts sensor inputs; the motion tab counts video channels. The cell behind
  // the last real one means "all": with 8 inputs, cell 3 gives record 3 and cell 8 gives
  // EVENT_ALL.
  const int n = pso->sub_state == EVENT_SENSOR ? Dev().SensorInNum : Dev().VideoInNum;
  return cell >= 0 && cell < n ? cell : EVENT_ALL;
}

// ---- stores of the widgets' answers -------------------------------------------

void StoreShown(sp_setup_object *pso, int, int cell, const char *) {
  // Choosing the record already shown changes nothing and skips the refill. Otherwise the rows
  // edit the new record from now on, because Sensor and Motion look the shown index up at each
  // call.
  const int record = RecordOfCell(pso, cell);
  if (record == OSD_EventShown(pso->sub_state)) return;
  OSD_SetEventShown(pso->sub_state, record);
  std::printf("p3->menu_value[0] = %d\n", record);
  Refill(pso);
}
void StoreTarget(sp_setup_object *pso, int, int cell, const char *) {
  // Only remembers the destination; the records are copied when the Copy button is pressed.
  OSD_SetEventCopyTarget(pso->sub_state, RecordOfCell(pso, cell));
  std::printf("p3->menu_value[1] = %d\n", OSD_EventCopyTarget(pso->sub_state));
  Refill(pso);
}
// The value of the choice at list place k of a setting's options (the
// list's rows are the table's); -1 for a place outside them.
int32_t ChoiceValue(const SettingOptions &o, int k) {
  // A list place is not the stored value, so it is translated through the table. The callers tell
  // a bad place by the negative result, which works only as long as no choice has a negative value
  // of its own.
  const SettingChoice *c = Settings_ListChoice(&o, k);
  return c ? c->value : -1;
}

void StoreSensorType(sp_setup_object *pso, int, int choice, const char *) {
  // A place outside the list leaves the type as it was.
  const int32_t v = ChoiceValue(kSettingSensorTypes, choice);
  if (v >= 0) Sensor().SensorType = (uint8_t)v;
  Refill(pso);
}
void StoreSensitivity(sp_setup_object *pso, int, int choice, const char *) {
  const int32_t v = ChoiceValue(kSettingSensitivities, choice);
  if (v >= 0) Motion().Sensitivity = (uint8_t)v;
  Refill(pso);
}
void StoreBeep(sp_setup_object *pso, int cursor, int choice, const char *) {
  // One store serves the beep rows of all five tabs. The cursor matters only on the video tab,
  // where it separates the video-loss row from the cover row.
  const int32_t c = ChoiceValue(kSettingOffOn, choice);
  if (c < 0) return Refill(pso);
  const uint8_t v = (uint8_t)c;
  if (pso->sub_state == EVENT_SENSOR) Sensor().Beep = v;
  else if (pso->sub_state == EVENT_MOTION) Motion().Beep = v;
  else Alarm(pso, cursor).Beep = v;
  Refill(pso);
}
void StoreHold(sp_setup_object *pso, int cursor, int choice, const char *) {
  // Picks its record in the same way as StoreBeep, but the value is kept as 32 bits.
  const int32_t c = ChoiceValue(kSettingHoldTimes, choice);
  if (c < 0) return Refill(pso);
  const uint32_t v = (uint32_t)c;
  if (pso->sub_state == EVENT_SENSOR) Sensor().ContinueTime = v;
  else if (pso->sub_state == EVENT_MOTION) Motion().ContinueTime = v;
  else Alarm(pso, cursor).ContinueTime = v;
  Refill(pso);
}
void StorePtzChannel(sp_setup_object *pso, int, int cell, const char *) {
  // Stored counting from 1, with 0 for the last cell (no camera). A 0 here also locks the two
  // preset fields, see PresetKey.
  Sensor().PtzChannel = ChannelOfCell(cell);
  Refill(pso);
}
void StoreMain(sp_setup_object *pso, int, int cell, const char *) {
  (OnSensor(pso) ? Sensor().MainChannel : Motion().MainChannel) = ChannelOfCell(cell);
  // The input and the motion pop-up sub-pages share this store and StoreSpot; the sub-state says
  // whose record is written.
  Refill(pso);
}
void StoreSpot(sp_setup_object *pso, int, int cell, const char *) {
  (OnSensor(pso) ? Sensor().SpotChannel : Motion().SpotChannel) = ChannelOfCell(cell);
  Refill(pso);
}

// A preset: one to three digits, at most 255; anything else is refused
// with its message and the field keeps its value.
bool PresetOk(sp_setup_object *pso, int, const char *text) {
  // The count stops at four characters, which is enough to tell that a text is too long. A null
  // text counts as empty and is refused.
  const size_t n = text ? strnlen(text, kPresetDigits + 1) : 0;
  bool ok = n > 0 && n <= (size_t)kPresetDigits;
  // With one to three digits and nothing else, atoi below can neither overflow nor stop early:
  // "007" gives 7, while "12a" and "-1" are refused here.
  for (size_t i = 0; ok && i < n; i++) ok = text[i] >= '0' && text[i] <= '9';
  // The upper limit comes from the settings table. If the table has no such row, the preset is
  // refused rather than taken unchecked.
  const SettingRow *row = Settings_Find(SETUP_ID_EVENT, "Prtset");
  if (ok && row && std::atoi(text) <= row->max) return true;
  Event_Write("setup", "alarm page: preset refused");
  Setup_ShowMessage(pso, kPresetMessageX, kPresetMessageY, Language_Text(kTextInvalidInput));
  return false;
}
void StorePreset(sp_setup_object *pso, int cursor, int, const char *text) {
  (cursor == 1 ? Sensor().PtzPresetBefore : Sensor().PtzPresetAfter) = (uint8_t)std::atoi(text);
  // Row 1 of kPtzRows is the preset before and row 2 the one after. The conversion has no check of
  // its own and relies on PresetOk having accepted the text, since a number above 255 would be cut
  // to its low byte.
  Refill(pso);
}

// ---- check boxes ----------------------------------------------------------------

void ToggleRecord(sp_setup_object *pso, int cursor) {
  // The cursor is used directly as the index of the flag, so the boxes must stay the first
  // seventeen rows of kChannelRows, in channel order.
  uint8_t *f = RecordFlags(pso);
  if (cursor == EVENT_ALL) {
    const uint8_t v = f[EVENT_ALL] == 1 ? 0 : 1;
    // The "all" box sets or clears every flag, its own included, and also those of channels the
    // device does not have.
    std::memset(f, v, EVENT_CHANNELS + 1);
  } else {
    // A flag holding anything but 1 counts as unchecked, so it becomes 1.
    f[cursor] = f[cursor] == 1 ? 0 : 1;
    uint8_t all = 1;
    // The "all" flag follows the channels the device really has. With 4 channels and flags 1, 1,
    // 1, 0, checking the fourth turns "all" on; clearing any of the four turns it off again.
    for (int k = 0; k < Dev().VideoInNum && k < EVENT_CHANNELS; k++) all &= f[k] == 1 ? 1 : 0;
    f[EVENT_ALL] = all;
  }
  Refill(pso);
}
void ToggleOutput(sp_setup_object *pso, int cursor) {
  uint8_t *f = OutputFlags(pso);
  // The row number is the output's index, so the output boxes must stay the first rows of
  // kOutputRows.
  f[cursor] = f[cursor] == 1 ? 0 : 1;
  Refill(pso);
}
void ToggleEmail(sp_setup_object *pso, int cursor) {
  const int s = pso->sub_state;
  // The inputs and motion have a sub-page with one e-mail box, while the disk, password and video
  // tabs carry the box themselves. On the video tab cursor 3 is the video-loss box and cursor 8
  // the cover box.
  uint8_t &e = s == EVENT_SENSOR_EMAIL ? Sensor().Email : s == EVENT_MOTION_EMAIL ? Motion().Email
                                                                                  : Alarm(pso, cursor).Email;
  e = e == 1 ? 0 : 1;
  Refill(pso);
}

// ---- buttons --------------------------------------------------------------------

template <int Sub>
void Open(sp_setup_object *pso, int) {
  // The target is a template argument because a row's action is a plain function pointer with no
  // room for one: each Open<...> is a function of its own.
  Setup_PageShowSub(pso, kEventPage, Sub, -1);
}
void Copy(sp_setup_object *pso, int) {
  // Works on the page's records, from the one shown to the target StoreTarget remembered.
  OSD_CopyEventSetupRecord(pso, pso->sub_state);
  Refill(pso);
  (void)OSD_ShowNoticeBox(Language_Text(kTextCopied));
  Show();
  // The menu thread sleeps here, so no key is handled while the notice stands. The page is then
  // shown again with the cursor where it was.
  Clock_SleepMs(kNoticeMs);
  Setup_PageShowSub(pso, kEventPage, pso->sub_state, pso->cur_loc[kEventPage.subs[pso->sub_state].slot]);
}
// The fields the sub-page's save stores go from the page's records into the copy.
void Commit(sp_setup_object *pso) {
  // The sub-state is checked before it indexes the description, whose save id tells
  // Para_CommitEvent which fields to take.
  if (!pEventMenuParam || pso->sub_state < 0 || pso->sub_state >= EVENT_SUB_STATES) return;
  Para_CommitEvent(pso, *pEventMenuParam, kEventPage.subs[pso->sub_state].save_id, OSD_EventShown(EVENT_SENSOR),
                   OSD_EventShown(EVENT_MOTION));
}
void Apply(sp_setup_object *pso, int cursor) {
  // The commit has to come first: the save works on the setup object's copy, and without this step
  // it would store the values from before the edits.
  Commit(pso);
  Page_Apply(pso, cursor);
}
void Ok(sp_setup_object *pso, int cursor) {
  // Same order as in Apply, for the same reason.
  Commit(pso);
  Page_Ok(pso, cursor);
}

// ---- the motion area ------------------------------------------------------------

// The live layout the grid replaced (split 0: the grid is not open).
uint32_t g_grid_split = 0, g_grid_group = 0;
bool g_grid_drag = false;  // a drag over the grid is under way

// The grid lies over the picture it marks: the motion tab's camera (all
// channels: camera 1) full screen while the grid is open.
void ShowGridCamera() {
  const DisplayState &d = gp_state_thread->state_sysmanage.LiveDisplay[0];
  // The layout is remembered only when none is held yet. A second call with the grid open would
  // otherwise remember the single picture and lose the user's layout.
  if (g_grid_split == 0) {
    g_grid_split = d.SplitMode.load();
    g_grid_group = d.CurChannel.load();
  }
  const int ch = OSD_EventShown(EVENT_MOTION);
  // Cameras are counted from 1 here: motion record 2 shows camera 3, and the "all" record falls
  // back to camera 1.
  Main_ShowLiveLayout(SPLIT_1, (uint32_t)(ch >= 0 && ch < Dev().VideoInNum ? ch + 1 : 1));
}
void RestoreLiveLayout() {
  // Does nothing when no layout is held. Setting the split back to 0 afterwards lets the next
  // opening remember the layout afresh.
  if (g_grid_split == 0) return;
  Main_ShowLiveLayout(g_grid_split, g_grid_group);
  g_grid_split = g_grid_group = 0;
}

void OpenGrid(sp_setup_object *pso) {
  // The menu is taken off the screen before the camera goes full screen, so the grid is drawn over
  // the picture alone.
  Setup_CloseAllWidgets();
  Setup_ClearScreens();
  ShowGridCamera();
  g_grid_drag = false;
  Show();
  pso->last_item = 0;
  pso->cur_loc[kGridSlot] = 0;
  // From here on the engine finds the grid's description for keys, mouse and drawing, because the
  // sub-state is the index into kSubs.
  pso->sub_state = EVENT_AREA;
  (void)OSD_InitMotionArea();
  (void)OSD_DrawMotionArea(&pso->last_item, 0);
  Show();
  // Marks the shown record as having an area of its own; choosing the whole picture in AreaChosen
  // sets this back to 0.
  pso->AreaCustom[OSD_EventShown(EVENT_MOTION)] = 1;
  gp_state_thread->state_main.MainState.store(MAIN_MOTION_AREA);
}

// The grid left: the menus' main state again and the screens cleared.
void CloseGrid(sp_setup_object *pso) {
  // The sub-state stays EVENT_AREA here, so the caller has to see that another sub-page follows:
  // GridKey does it itself for the menu key and leaves it to the engine for the split key.
  gp_state_thread->state_main.MainState.store(MAIN_MENU);
  // With no last item the next draw is a full one, which the cleared screens need.
  pso->last_item = SETUP_LAST_NONE;
  Setup_ClearScreens();
  RestoreLiveLayout();
  Show();
}

// The detection-area list closed with a choice: the whole picture, or the grid.
bool AreaChosen(sp_setup_object *pso, uint16_t key, uint16_t answer) {
  constexpr int kAreaCursor = 2;
  // Row 2 of kMotionRows is the detection area. The check uses the row's place, so moving that row
  // means changing kAreaCursor too.
  if (key != KEY_WIDGET_CLOSED || pso->cur_loc[kEventPage.subs[EVENT_MOTION].slot] != kAreaCursor) return false;
  // The low byte of the answer tells whether the list was left without a choice; then the area
  // stays as it is. The high byte is the place chosen, 0 for the whole picture and 1 for the grid.
  if (pso->widget_index != OPTION_LIST_WIDGET || (answer & 0xFF) == WIDGET_LIST_LEFT) return false;
  const int ch = OSD_EventShown(EVENT_MOTION);
  if ((answer >> 8) == 1) {
    OpenGrid(pso);
    // True tells the engine that the key is dealt with. Going on would draw the motion tab over
    // the grid just opened.
    return true;
  }
  pso->AreaCustom[ch] = 0;
  OSD_SetWholeMotionArea(ch);
  Refill(pso);
  return false;  // the engine draws the tab again
}

bool GridKey(sp_setup_object *pso, uint16_t key) {
  int16_t &cell = pso->cur_loc[kGridSlot];
  const int n = OSD_MotionAreaCells();
  // Handled ahead of the state store below, because CloseGrid has just set the main state to the
  // menus and it must stay so.
  if (key == KEY_SPLIT) {
    CloseGrid(pso);
    return false;  // the engine goes on to the next tab
  }
  gp_state_thread->state_main.MainState.store(MAIN_MOTION_AREA);
  if (n <= 0) return true;
  int step = 0;
  if (key == KEY_UP || key == KEY_UP2) step = -MENU_MOTION_COLUMNS;
  else if (key == KEY_DOWN || key == KEY_DOWN2) step = MENU_MOTION_COLUMNS;
  else if (key == KEY_RIGHT || key == KEY_RIGHT2) step = 1;
  else if (key == KEY_LEFT || key == KEY_LEFT2) step = -1;
  if (step != 0) {
    // Wraps at both ends. The added n is needed because the remainder of a negative number is
    // negative in C++: with 10 cells, one step left from cell 0 gives (-1 % 10 + 10) % 10 = 9.
    cell = (int16_t)(((cell + step) % n + n) % n);
    (void)OSD_DrawMotionArea(&pso->last_item, cell);
    Show();
  } else if (key == KEY_ENTER) {
    // A cursor outside the grid is put on the first cell before it is used to select one.
    if (cell < 0 || cell >= n) cell = 0;
    (void)OSD_SelectMotionAreaCell(cell);
    (void)OSD_DrawMotionArea(&pso->last_item, cell);
    Show();
  } else if (key == KEY_MENU) {
    CloseGrid(pso);
    // The motion tab comes back with its cursor where it was when the grid was opened.
    Setup_PageShowSub(pso, kEventPage, EVENT_MOTION, pso->cur_loc[kEventPage.subs[EVENT_MOTION].slot]);
  }
  return true;
}

bool GridMouse(sp_setup_object *pso, uint16_t &key, int x, int y) {
  if (key == MOUSE_RIGHT_KEY) {
    // The key is passed by reference: the right click becomes the menu key, and false lets it go
    // on as a key, so GridKey is the one place that closes the grid.
    key = KEY_MENU;
    return false;
  }
  gp_state_thread->state_main.MainState.store(MAIN_MOTION_AREA);
  const int cell = OSD_HitTestMotionArea(x, y);
  if (key == MOUSE_LEFT_DOWN_MOVE && !g_grid_drag) {
    // A drag's rectangle starts where the button went down, however far the
    // pointer had moved by the first report of the drag.
    const StateInput &in = gp_state_thread->state_input;
    const int start = OSD_HitTestMotionArea(in.PressX.load(), in.PressY.load());
    // Say the button went down on cell 40 and the first report comes from cell 43: cell 40 is
    // clicked first, then 43 below, so the rectangle spans both. If both are the same cell, the
    // click below is enough.
    if (start >= 0 && start != cell) {
      (void)OSD_ClickMotionArea(&pso->last_item, start, key);
      pso->last_item = start;
    }
    // A drag counts as begun only once the press or the pointer is on the grid. Until then each
    // report looks at the press point again.
    g_grid_drag = start >= 0 || cell >= 0;
  }
  if (key == MOUSE_LEFT_KEY || key == MOUSE_LEFT_DOWN_MOVE) {
    // A click or drag off the grid is swallowed and leaves the last cell as it was.
    if (cell < 0) return true;
    (void)OSD_ClickMotionArea(&pso->last_item, cell, key);
    if (key == MOUSE_LEFT_DOWN_MOVE) pso->last_item = cell;
    Show();
  } else if (key == MOUSE_LEFT_UP) {
    // The release is passed on even when the pointer is off the grid, and the next drag looks up
    // its own starting cell.
    g_grid_drag = false;
    (void)OSD_ClickMotionArea(&pso->last_item, cell, key);
    Show();
  }
  return true;
}

int GridDraw(int *last, int cell) {
  // A full draw marks the record's area for redrawing first; moving the cursor leaves the mark
  // alone.
  if (*last == SETUP_LAST_NONE && pEventMenuParam)
    pEventMenuParam->Motion[OSD_EventShown(EVENT_MOTION)].AreaState = AREA_STATE_REDRAW;
  return OSD_DrawMotionArea(last, cell);
}

// ---- rules of the rings ----------------------------------------------------------

bool SkipChannel(const sp_setup_object *, int c) { return c < EVENT_CHANNELS && c >= Dev().VideoInNum; }
// Only the check boxes can be skipped. Rows from EVENT_OUTPUTS on are buttons and stay reachable
// however few outputs the device has; SkipChannel does the same for the channel boxes.
bool SkipOutput(const sp_setup_object *, int c) { return c < EVENT_OUTPUTS && c >= Dev().SensorOutNum; }
// The presets are edited only with a linked camera.
bool PresetKey(sp_setup_object *pso, uint16_t key) {
  const int c = pso->cur_loc[kEventPage.subs[EVENT_SENSOR_PTZ].slot];
  // True swallows the key, so Enter opens no editor on rows 1 and 2 while no camera is linked.
  // Other keys pass, and the cursor can still move over the fields.
  return key == KEY_ENTER && (c == 1 || c == 2) && Sensor().PtzChannel == 0;
}

// ---- the description ---------------------------------------------------------------

constexpr int16_t Item(int subpage, int i) { return (int16_t)(subpage * MENU_SUB_ITEMS_EVENT + i); }
constexpr int16_t RowY(int row) { return (int16_t)(EVENT_ROW_Y + EVENT_ROW_PITCH * row); }
constexpr PagePlace Box(int row, int cx) {
  return PagePlace{PAGE_BOX_X, RowY(row), PAGE_BOX_WIDTH, PAGE_BOX_HEIGHT, (int16_t)cx, (int16_t)(RowY(row) + 5)};
}
constexpr PageRow ValueButton(int item, int row, int cx, PageAct act) {
  return {.kind = ROW_BUTTON, .item = (int16_t)item, .place = Box(row, cx), .act = act};
}
constexpr PageRow Option(int item, int row, int cx, const PageOptions *o, PageStore store) {
  return {.kind = ROW_OPTION, .item = (int16_t)item, .place = Box(row, cx), .options = o, .store = store};
}
constexpr PageRow Channel(int item, int row, bool sensors, int all_text, PageStore store) {
  // The list shows sensor inputs or video channels, with all_text naming its last cell. That text
  // has to fit the store: "all" goes with RecordOfCell, "no channel" with ChannelOfCell.
  return {.kind = ROW_CHANNEL, .item = (int16_t)item, .place = Box(row, EVENT_CAPTION_X),
          .sensor_cells = (uint8_t)(sensors ? 1 : 0), .all_text = (int16_t)all_text, .store = store};
}
constexpr PageRow Preset(int item, int row) {
  // The accept function checks the typed text and the store writes it; StorePreset does no
  // checking of its own.
  return {.kind = ROW_NUMBER, .item = (int16_t)item, .place = Box(row, EVENT_CAPTION_X), .edit_type = EDIT_TYPE_TEXT,
          .max_len = kPresetDigits, .store = StorePreset, .accept = PresetOk};
}
constexpr PageRow Label(int item, int row) {
  return {.kind = ROW_LABEL, .item = (int16_t)item, .place = {0, 0, 0, 0, EVENT_CAPTION_X, (int16_t)(RowY(row) + 5)}};
}
constexpr PageRow Check(int item, int x, int y, int cx, int cy, PageAct act, int cw = 0) {
  return {.kind = ROW_CHECK, .item = (int16_t)item,
          .place = {(int16_t)x, (int16_t)y, 0, 0, (int16_t)cx, (int16_t)cy, (int16_t)cw}, .act = act};
}
constexpr PageRow TabCheck(int item, int row) {
  return Check(item, PAGE_BOX_X, RowY(row), EVENT_CAPTION_X, RowY(row) + 5, ToggleEmail);
}
constexpr PageRow Side(int item, int j, PageAct act) {
  return {.kind = ROW_BUTTON, .item = (int16_t)item,
          .place = {EVENT_SIDE_X, (int16_t)(EVENT_SIDE_Y + EVENT_ROW_PITCH * j)}, .act = act};
}
constexpr PageRow Bottom(int item, int j, PageAct act) {
  return {.kind = ROW_BUTTON, .item = (int16_t)item, .place = PAGE_FormButton(j, 3), .act = act};
}

constexpr PageOptions kSensorTypes{.setting = &kSettingSensorTypes};
constexpr PageOptions kOnOff{.setting = &kSettingOffOn};
constexpr PageOptions kSensitivity{.setting = &kSettingSensitivities};
// Two fixed texts instead of a settings table, because the choice is not stored as a setting:
// place 0 is the whole picture, place 1 the grid.
constexpr PageOptions kArea{.first_text = kTextWholePicture, .count = 2};
constexpr PageOptions kHold{.setting = &kSettingHoldTimes};

constexpr int S1 = 1, S2 = 2, G = EVENT_GROUP_X, C = EVENT_CAPTION_X;
// A row's place in this table is its cursor number, one less than its item here: item 15, Exit, is
// cursor 14, where the tab is entered.
constexpr PageRow kSensorRows[] = {
    Channel(Item(S1, 1), 0, true, kTextAll, StoreShown),
    Option(Item(S1, 2), 1, C, &kSensorTypes, StoreSensorType),
    Label(Item(S1, 3), 2),
    ValueButton(Item(S1, 4), 3, G, Open<EVENT_SENSOR_RECORD>),
    ValueButton(Item(S1, 5), 4, G, Open<EVENT_SENSOR_OUT>),
    Option(Item(S1, 6), 5, G, &kOnOff, StoreBeep),
    ValueButton(Item(S1, 7), 6, G, Open<EVENT_SENSOR_PTZ>),
    ValueButton(Item(S1, 8), 7, G, Open<EVENT_SENSOR_POPUP>),
    Option(Item(S1, 9), 8, C, &kHold, StoreHold),
    Channel(Item(S1, 10), 9, true, kTextAll, StoreTarget),
    Side(Item(S1, 11), 0, Open<EVENT_SENSOR_EMAIL>),
    Side(Item(S1, 12), 1, Copy),
    Bottom(Item(S1, 13), 0, Apply),
    Bottom(Item(S1, 14), 1, Ok),
    Bottom(Item(S1, 15), 2, Page_Exit),
};
// The area row has no store, as AreaChosen deals with its answer when the list closes. That
// function counts on this row staying at place 2.
constexpr PageRow kMotionRows[] = {
    Channel(Item(S2, 1), 0, false, kTextAll, StoreShown),
    Option(Item(S2, 2), 1, C, &kSensitivity, StoreSensitivity),
    Option(Item(S2, 3), 2, C, &kArea, nullptr),
    Label(Item(S2, 4), 3),
    ValueButton(Item(S2, 5), 4, G, Open<EVENT_MOTION_RECORD>),
    ValueButton(Item(S2, 6), 5, G, Open<EVENT_MOTION_OUT>),
    Option(Item(S2, 7), 6, G, &kOnOff, StoreBeep),
    ValueButton(Item(S2, 8), 7, G, Open<EVENT_MOTION_POPUP>),
    Option(Item(S2, 9), 8, C, &kHold, StoreHold),
    Channel(Item(S2, 10), 9, false, kTextAll, StoreTarget),
    Side(Item(S2, 11), 0, Open<EVENT_MOTION_EMAIL>),
    Side(Item(S2, 12), 1, Copy),
    Bottom(Item(S2, 13), 0, Apply),
    Bottom(Item(S2, 14), 1, Ok),
    Bottom(Item(S2, 15), 2, Page_Exit),
};
// The disk-error and password-error tabs (sub-pages 3 and 4).
template <int Page, int Outputs>
constexpr PageRow kErrorRows[] = {
    ValueButton(Item(Page, 2), 1, G, Open<Outputs>),
    Option(Item(Page, 3), 2, G, &kOnOff, StoreBeep),
    Option(Item(Page, 4), 3, C, &kHold, StoreHold),
    TabCheck(Item(Page, 5), 4),
    Bottom(Item(Page, 6), 0, Apply),
    Bottom(Item(Page, 7), 1, Ok),
    Bottom(Item(Page, 8), 2, Page_Exit),
};
constexpr int S5 = 5;
// Alarm divides this table at cursor 4: the four rows before the label belong to video loss, the
// four after it to cover. The items start at 2, so the cursor is two less than the item.
constexpr PageRow kVideoRows[] = {
    ValueButton(Item(S5, 2), 1, G, Open<EVENT_VIDEOLOSS_OUT>),
    Option(Item(S5, 3), 2, G, &kOnOff, StoreBeep),
    Option(Item(S5, 4), 3, C, &kHold, StoreHold),
    TabCheck(Item(S5, 5), 4),
    Label(Item(S5, 6), 5),
    ValueButton(Item(S5, 7), 6, G, Open<EVENT_COVER_OUT>),
    Option(Item(S5, 8), 7, G, &kOnOff, StoreBeep),
    Option(Item(S5, 9), 8, C, &kHold, StoreHold),
    TabCheck(Item(S5, 10), 9),
    Bottom(Item(S5, 11), 0, Apply),
    Bottom(Item(S5, 12), 1, Ok),
    Bottom(Item(S5, 13), 2, Page_Exit),
};

// A check box of a list: its label above it ("1" to "9" a little further
// right) in its column; the last ("all") up to the page's margin.
constexpr PageRow ListBox(int page, int i, PageAct act) {
  // A label of one digit (boxes 0-8) is moved 6 to the right; those from "10" on start at the
  // box's edge.
  const int x = EVENT_CHECK_X + EVENT_CHECK_PITCH * i, cx = x + (i <= 8 ? 6 : 0);
  // The width is what is left of the column after that move: the pitch less 6 for box 3, the whole
  // pitch for box 12. The last box has no neighbour, so its longer text may run on to the page's
  // margin.
  const int cw = i == EVENT_CHANNELS ? PAGE_WIDTH - EVENT_CAPTION_X / 2 - cx : x + EVENT_CHECK_PITCH - cx;
  return Check(Item(page, i), x, EVENT_CHECK_Y, cx, EVENT_CHECK_Y - EVENT_LABEL_DY, act, cw);
}
template <int Page>
constexpr PageRow kChannelRows[] = {
    ListBox(Page, 0, ToggleRecord),  ListBox(Page, 1, ToggleRecord),  ListBox(Page, 2, ToggleRecord),
    ListBox(Page, 3, ToggleRecord),  ListBox(Page, 4, ToggleRecord),  ListBox(Page, 5, ToggleRecord),
    ListBox(Page, 6, ToggleRecord),  ListBox(Page, 7, ToggleRecord),  ListBox(Page, 8, ToggleRecord),
    ListBox(Page, 9, ToggleRecord),  ListBox(Page, 10, ToggleRecord), ListBox(Page, 11, ToggleRecord),
    ListBox(Page, 12, ToggleRecord), ListBox(Page, 13, ToggleRecord), ListBox(Page, 14, ToggleRecord),
    ListBox(Page, 15, ToggleRecord), ListBox(Page, 16, ToggleRecord), Bottom(Item(Page, 17), 0, Apply),
    Bottom(Item(Page, 18), 1, Ok),   Bottom(Item(Page, 19), 2, Page_Exit),
};
template <int Page>
constexpr PageRow kOutputRows[] = {
    ListBox(Page, 0, ToggleOutput),   ListBox(Page, 1, ToggleOutput), ListBox(Page, 2, ToggleOutput),
    ListBox(Page, 3, ToggleOutput),   Bottom(Item(Page, 4), 0, Apply), Bottom(Item(Page, 5), 1, Ok),
    Bottom(Item(Page, 6), 2, Page_Exit),
};
// StorePreset and PresetKey know the two preset rows by their cursors, 1 and 2, so the channel row
// has to stay ahead of them.
constexpr PageRow kPtzRows[] = {
    Channel(Item(10, 0), 1, false, kTextNoChannel, StorePtzChannel),
    Preset(Item(10, 1), 2),
    Preset(Item(10, 2), 3),
    Bottom(Item(10, 3), 0, Apply),
    Bottom(Item(10, 4), 1, Ok),
    Bottom(Item(10, 5), 2, Page_Exit),
};
template <int Page>
constexpr PageRow kPopupRows[] = {
    Channel(Item(Page, 0), 1, false, kTextNoChannel, StoreMain),
    Channel(Item(Page, 1), 2, false, kTextNoChannel, StoreSpot),
    Bottom(Item(Page, 2), 0, Apply),
    Bottom(Item(Page, 3), 1, Ok),
    Bottom(Item(Page, 4), 2, Page_Exit),
};
template <int Page>
constexpr PageRow kEmailRows[] = {
    Check(Item(Page, 0), EVENT_CHECK_X, EVENT_CHECK_Y, EVENT_CAPTION_X, 96, ToggleEmail),
    Bottom(Item(Page, 1), 0, Apply),
    Bottom(Item(Page, 2), 1, Ok),
    Bottom(Item(Page, 3), 2, Page_Exit),
};

template <int Page>
constexpr PageLook kLook{.base = Item(Page, OSD_EventBaseItem(Page))};

// Rows and look of each sub-state (the grid has neither).
template <const auto &Rows, int Page>
constexpr EventSubRows Sub() {
  return {Rows, (int)std::size(Rows), &kLook<Page>};
}
// Indexed by sub-state. The page number inside is the place plus one up to the pop-ups and the
// video-loss outputs (place 14 is page 15); the grid at place 15 has no page number, so from place
// 16 on the two are equal.
constexpr EventSubRows kRowsOf[EVENT_SUB_STATES] = {
    Sub<kSensorRows, 1>(),        Sub<kMotionRows, 2>(),         Sub<kErrorRows<3, EVENT_DISK_OUT>, 3>(),
    Sub<kErrorRows<4, EVENT_PASSWORD_OUT>, 4>(), Sub<kVideoRows, 5>(), Sub<kChannelRows<6>, 6>(),
    Sub<kChannelRows<7>, 7>(),    Sub<kOutputRows<8>, 8>(),      Sub<kOutputRows<9>, 9>(),
    Sub<kPtzRows, 10>(),          Sub<kPopupRows<11>, 11>(),     Sub<kPopupRows<12>, 12>(),
    Sub<kOutputRows<13>, 13>(),   Sub<kOutputRows<14>, 14>(),    Sub<kOutputRows<15>, 15>(),
    {nullptr, 0, nullptr},        Sub<kEmailRows<16>, 16>(),     Sub<kEmailRows<17>, 17>(),
    Sub<kOutputRows<18>, 18>(),
};

// Drawing and hit test of sub-state S: a tab's full draw first takes back
// what its sub-pages left unsaved.
template <int S>
int Draw(int *last, int cursor) {
  // Only a full draw of a tab reads it again. A draw that merely moves the cursor keeps the tab's
  // own unsaved edits.
  if (S < EVENT_TABS && *last == SETUP_LAST_NONE && gp_setup_object) OSD_RereadEventSetupTab(gp_setup_object, S);
  return OSD_DrawEventSetupSub(kRowsOf[S], S, last, cursor);
}
bool Skipped(int s, int c) {
  // The mouse side of the skip functions the sub-pages give for the keys. A new list needs an
  // entry in both, or keys and mouse would disagree on what can be reached.
  if (s == EVENT_SENSOR_RECORD || s == EVENT_MOTION_RECORD) return SkipChannel(nullptr, c);
  const bool outputs = s == EVENT_SENSOR_OUT || s == EVENT_MOTION_OUT || s == EVENT_DISK_OUT ||
                       s == EVENT_PASSWORD_OUT || s == EVENT_VIDEOLOSS_OUT || s == EVENT_COVER_OUT;
  return outputs && SkipOutput(nullptr, c);
}
template <int S>
int Hit(int x, int y) {
  const int c = OSD_HitTestDescribedPage(pevent_set_menu, kRowsOf[S].rows, kRowsOf[S].count, x, y);
  // A lacking box gives the same -1 as a point outside every row.
  return c >= 0 && Skipped(S, c) ? -1 : c;  // a channel or output the device lacks takes no click
}

constexpr PageTabs kTabs{.first = EVENT_SENSOR, .count = EVENT_TABS, .slot = SETUP_EVENT, .shown = &g_tab_shown,
                         .hit = OSD_HitTestEventSetupTab};
constexpr uint16_t kFlags = SUB_CLEAR_ON_CLOSE;

template <int S>
constexpr PageSub Tab(int16_t slot, int16_t entry, int16_t save_id) {
  // The slot is the cur_loc entry in which this sub-page keeps its cursor, and the save id decides
  // which fields Apply and OK store.
  return {.rows = kRowsOf[S].rows, .count = (int16_t)kRowsOf[S].count, .slot = slot, .entry = entry,
          .save_id = save_id, .flags = kFlags, .tabs = &kTabs, .draw = Draw<S>, .hit = Hit<S>};
}
template <int S>
constexpr PageSub Under(int16_t slot, int16_t entry, int16_t parent, int16_t save_id,
                        bool (*skip)(const sp_setup_object *, int) = nullptr) {
  // A sub-page is a tab's description with a parent and, for the check lists, a skip function
  // added.
  PageSub s = Tab<S>(slot, entry, save_id);
  s.parent = parent;
  s.skip = skip;
  return s;
}

constexpr PageSub Ptz() {
  PageSub s = Under<EVENT_SENSOR_PTZ>(57, 5, EVENT_SENSOR, SAVE_SENSOR_PTZ);
  s.flags |= SUB_EDIT_EMPTY;
  s.key = PresetKey;
  return s;
}
constexpr PageSub MotionTab() {
  PageSub s = Tab<EVENT_MOTION>(45, 14, SAVE_MOTION_MAIN);
  // The hook that turns the closed area list into the whole picture or the grid.
  s.widget = AreaChosen;
  return s;
}
constexpr PageSub Grid() {
  // It has no rows and no save id: the cells are drawn and hit by functions of their own, and what
  // was marked is saved from the motion tab.
  return {.slot = kGridSlot, .parent = EVENT_MOTION, .tabs = &kTabs, .draw = GridDraw, .key = GridKey,
          .mouse = GridMouse};
}

// The sub-state is the index here, as it is in kRowsOf, so both tables must keep the same order.
// Commit takes its save id, Copy its cursor slot and the report its cursor from the entry at that
// index.
constexpr PageSub kSubs[EVENT_SUB_STATES] = {
    Tab<EVENT_SENSOR>(44, 14, SAVE_SENSOR_MAIN),
    MotionTab(),
    Tab<EVENT_DISK>(46, 6, SAVE_HARDDISK_PAGE),
    Tab<EVENT_PASSWORD>(47, 6, SAVE_PASSWORD_PAGE),
    Tab<EVENT_VIDEO>(48, 10, SAVE_VIDEO_PAGE),
    Under<EVENT_SENSOR_RECORD>(49, 19, EVENT_SENSOR, SAVE_SENSOR_RECORD, SkipChannel),
    Under<EVENT_MOTION_RECORD>(50, 19, EVENT_MOTION, SAVE_MOTION_RECORD, SkipChannel),
    Under<EVENT_SENSOR_OUT>(51, 6, EVENT_SENSOR, SAVE_SENSOR_OUT, SkipOutput),
    Under<EVENT_MOTION_OUT>(52, 6, EVENT_MOTION, SAVE_MOTION_OUT, SkipOutput),
    Ptz(),
    Under<EVENT_SENSOR_POPUP>(58, 4, EVENT_SENSOR, SAVE_SENSOR_POPUP),
    Under<EVENT_MOTION_POPUP>(59, 4, EVENT_MOTION, SAVE_MOTION_POPUP),
    Under<EVENT_DISK_OUT>(53, 6, EVENT_DISK, SAVE_HARDDISK_OUT, SkipOutput),
    Under<EVENT_PASSWORD_OUT>(54, 6, EVENT_PASSWORD, SAVE_PASSWORD_OUT, SkipOutput),
    Under<EVENT_VIDEOLOSS_OUT>(55, 6, EVENT_VIDEO, SAVE_VIDEOLOSS_OUT, SkipOutput),
    Grid(),
    Under<EVENT_SENSOR_EMAIL>(62, 3, EVENT_SENSOR, SAVE_SENSOR_EMAIL),
    Under<EVENT_MOTION_EMAIL>(63, 3, EVENT_MOTION, SAVE_MOTION_EMAIL),
    Under<EVENT_COVER_OUT>(56, 6, EVENT_VIDEO, SAVE_COVER_OUT, SkipOutput),
};

void Create(sp_setup_object *) {
  // A failure is only printed, and the entry into the page goes on.
  if (OSD_TDE_CreateEventSetupSurface(kRowsOf, EVENT_SUB_STATES) != 0)
    std::printf("%s:%d:alarm page pictures: not composed\n", __func__, __LINE__);
}

void Leave(sp_setup_object *pso) {
  // Open widgets are closed before the page's field is cleared, and the main menu comes last. The
  // tab goes back to the first for the next visit.
  Setup_CloseAllWidgets();
  g_tab_shown = 0;
  pso->cur_loc[SETUP_EVENT] = 0;
  OSD_ClearEventSetupField();
  Setup_ReturnToMainMenu(pso);
}

}  // namespace

constinit const PageDesc kEventPage{.id = SETUP_EVENT, .table = &pevent_set_menu, .subs = kSubs,
                                    .sub_count = EVENT_SUB_STATES, .create = Create, .leave = Leave};

void Setup_EnterEvent(sp_setup_object *pso, int, int) {
  (void)Init_Para_Menu(pso, PARA_EVENT);
  // The Event section is loaded before this, since the working copy is made from the setup object.
  if (OSD_InitEventSetupField(pso) != 0) {
    // Without its working copy the page can show nothing: the visit ends.
    Event_Write("setup", "alarm page: no working copy");
    Setup_EnterNotice(pso, Language_Text(kTextOperationFailed));
    return;
  }
  g_tab_shown = 0;
  pso->cur_loc[SETUP_EVENT] = 0;
  Setup_EnterDescribedPage(pso, kEventPage);
}

int Setup_Event(sp_setup_object *pso) {
  // Sets the grid's main state again before the key is handled, so GridKey and CloseGrid can still
  // change it to the menus' state in the same call.
  if (pso->sub_state == EVENT_AREA) gp_state_thread->state_main.MainState.store(MAIN_MOTION_AREA);
  return Setup_PageKey(pso, kEventPage);
}

std::string Setup_EventReport(const sp_setup_object *pso) {
  std::string out = OSD_EventSetupReport(pso);
  // The sub-state is checked before it picks the slot. The line added reads, for example,
  // "event_cursor 14" with the cursor on the input tab's Exit.
  if (pso && pso->sub_state >= 0 && pso->sub_state < EVENT_SUB_STATES)
    out += "event_cursor " + std::to_string(pso->cur_loc[kSubs[pso->sub_state].slot]) + "\n";
  return out;
}
