// Alarm set-up page: the working copy and its way into the setup object's
// copy, the value texts and check states, the pictures of the tabs and
// sub-pages composed from the controller's rows, their drawing, the tab
// hit test and the console report. Entered by the menu thread (the report
// by the console thread under SetupMenuMutex). Never indexes a record with
// a value outside 0-16; an option index outside its list shows the first.
#include "recorder/menus/osd_event.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/settings_table.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_motion_area.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"

// The page's working copy, owned here: OSD_InitEventSetupField allocates it and
// OSD_ClearEventSetupField frees it. Null means the page is closed, and the public functions that
// use it test for that first; the Fill helpers below rely on their caller's test.
EventMenuParam *pEventMenuParam = nullptr;

namespace {

void *Calloc(size_t bytes) { return std::calloc(1, bytes); }

constexpr int kSubItems = MENU_SUB_ITEMS_EVENT;
// Tab i starts at 8 + 114 x i and is 112 wide, which leaves two pixels between tabs. The lit tab
// stands four pixels higher than the others.
constexpr int kTabX = 8, kTabPitch = 114, kTabY = 40, kTabLitY = 36, kTabW = 112, kTabH = 38;
constexpr int kTabCaptionX = 15, kTabCaptionPitch = 113, kTabCaptionLitY = 44, kTabCaptionY = 46;
constexpr int kRuleTop = 78, kRuleBottomInputs = 464, kRuleBottom = 472;
constexpr int kListCaptionY = 96, kListChooseY = 132;

// Sub-page of each sub-state (the grid has none) and the tab a sub-state belongs to.
constexpr int kSubPage[EVENT_SUB_STATES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1, 16, 17, 18};
// The sub-page, tab and body tables are indexed by the same sub-state and must change together.
// Sub-state 9, for example, has sub-page 10, belongs to tab 0 and uses BODY_PTZ.
constexpr int kTabOf[EVENT_SUB_STATES] = {0, 1, 2, 3, 4, 0, 1, 0, 1, 0, 0, 1, 2, 3, 4, 1, 0, 1, 4};

// Pictures kept in unused items of sub-page 0: the tab strip's two tabs,
// the check boxes, and the bodies of the sub-pages (page background with
// their fixed captions and boxes).
enum Body : int { BODY_LIST = 0, BODY_PTZ, BODY_POPUP, BODY_EMAIL, BODY_COUNT, BODY_NONE = -1 };
// The four bodies take items 5 to 8 of sub-page 0. Items 1 and 2 are taken as well: ComposeBody
// reads the list captions from them.
constexpr int kTabsItem = 3, kChecksItem = 4, kBodyItem = 5;
constexpr Body kBodyOf[EVENT_SUB_STATES] = {BODY_NONE, BODY_NONE, BODY_NONE, BODY_NONE, BODY_NONE, BODY_LIST,
                                            BODY_LIST, BODY_LIST, BODY_LIST, BODY_PTZ,  BODY_POPUP, BODY_POPUP,
                                            BODY_LIST, BODY_LIST, BODY_LIST, BODY_NONE, BODY_EMAIL, BODY_EMAIL,
                                            BODY_LIST};
// The sub-state whose rows give a body its boxes and captions.
constexpr int kBodyRows[BODY_COUNT] = {EVENT_SENSOR_OUT, EVENT_SENSOR_PTZ, EVENT_SENSOR_POPUP, EVENT_SENSOR_EMAIL};

bool IsTab(int s) { return s >= 0 && s < EVENT_TABS; }
// The grid is refused because it has neither a sub-page nor a body; both tables hold -1 for it.
bool ValidSub(int s) { return s >= 0 && s < EVENT_SUB_STATES && s != EVENT_AREA; }

// Indexes kSubPage without a check, so s must have passed ValidSub or be a tab number.
MENU_ITEM &Base(int s) { return OSD_EventItem(kSubPage[s], OSD_EventBaseItem(kSubPage[s])); }
// Keeps a record number within 0 to EVENT_ALL, the last record of the arrays; anything else
// becomes record 0.
int Record(int v) { return v >= 0 && v <= EVENT_ALL ? v : 0; }
// A missing state thread or an input count outside 1 to EVENT_CHANNELS counts as the full number
// of channels.
int VideoInputs() {
  const int n = gp_state_thread ? (int)gp_state_thread->state_main.DevInfo.VideoInNum : EVENT_CHANNELS;
  return n > 0 && n <= EVENT_CHANNELS ? n : EVENT_CHANNELS;
}

void SetValue(MENU_ITEM &m, const char *text) { std::snprintf(m.menu_value, MENU_TEXT_SIZE, "%s", text ? text : ""); }
// A check box keeps its state as the byte 1 or 0 in menu_value[0], not as a digit character. The
// memset removes any text left from before.
void SetCheck(MENU_ITEM &m, int on) {
  std::memset(m.menu_value, 0, sizeof m.menu_value);
  m.menu_value[0] = on ? 1 : 0;
}
// Text first + v, v within 0..n-1 (else the first).
const char *Choice(int first, uint32_t v, uint32_t n) { return Language_Text(first + (int)(v < n ? v : 0)); }
// A pop-up or PTZ channel, or none (a value outside the choices shows none).
const char *ChannelOrNone(uint32_t ch) {
  // The range test comes first because a larger value would turn negative in the cast and could
  // match a wrong choice.
  const SettingChoice *c = ch <= INT32_MAX ? Settings_ChoiceOf(&kSettingChannels, (int32_t)ch) : nullptr;
  return Language_Text(c ? (int)c->text : (int)kTextNoChannel);
}

// The hold time as the option list names it.
void HoldValue(MENU_ITEM &m, uint32_t index) {
  char text[MENU_TEXT_SIZE];
  SetValue(m, OSD_SettingText(&kSettingHoldTimes, index, text));
}
void PopupValue(MENU_ITEM &m, uint32_t main, uint32_t spot) {
  std::snprintf(m.menu_value, MENU_TEXT_SIZE, "Main %s/Spot %s", ChannelOrNone(main), ChannelOrNone(spot));
}
void RecordValue(MENU_ITEM &m, const uint8_t flags[17]) { OSD_EventRecordText(flags, m.menu_value, MENU_TEXT_SIZE); }
void OutputValue(MENU_ITEM &m, const uint8_t flags[4]) { OSD_EventOutputText(flags, m.menu_value, MENU_TEXT_SIZE); }
void OnOff(MENU_ITEM &m, uint8_t v) {
  char text[MENU_TEXT_SIZE];
  SetValue(m, OSD_SettingText(&kSettingOffOn, v, text));
}

// A flag ticks its box only when it is exactly 1, while `all` ticks every box whatever the flags
// say. n must not exceed the length of flags.
void FillChecks(int subpage, const uint8_t *flags, int n, bool all) {
  for (int k = 0; k < n; k++) SetCheck(OSD_EventItem(subpage, k), all || flags[k] == 1);
}

// Fills the tab (sub-page 1) and its sub-pages 6, 8, 10, 11 and 16 from the one record b, so the
// summary on the tab matches the detail pages. b and target must lie within 0-16.
void FillSensor(int b, int target) {
  const SensorMenuParam &s = pEventMenuParam->Sensor[b];
  // Adding b relies on the channel texts having consecutive ids from kTextChannelNumber1 on.
  SetValue(OSD_EventItem(1, 1), Language_Text(kTextChannelNumber1 + b));
  char text[MENU_TEXT_SIZE];
  SetValue(OSD_EventItem(1, 2), OSD_SettingText(&kSettingSensorTypes, s.SensorType, text));
  RecordValue(OSD_EventItem(1, 4), s.RecordChannel);
  OutputValue(OSD_EventItem(1, 5), s.AlarmOut);
  OnOff(OSD_EventItem(1, 6), s.Beep);
  MENU_ITEM &ptz = OSD_EventItem(1, 7);
  // PTZ channels count from 1 here. With 0 or a number above EVENT_CHANNELS the presets are left
  // out, though sub-page 10 still shows them.
  if (s.PtzChannel == 0 || s.PtzChannel > EVENT_CHANNELS) SetValue(ptz, Language_Text(kTextNoChannel));
  else std::snprintf(ptz.menu_value, MENU_TEXT_SIZE, "%s/Prtset %d/Curset %d", ChannelOrNone(s.PtzChannel),
                     s.PtzPresetBefore, s.PtzPresetAfter);
  PopupValue(OSD_EventItem(1, 8), s.MainChannel, s.SpotChannel);
  HoldValue(OSD_EventItem(1, 9), s.ContinueTime);
  SetValue(OSD_EventItem(1, 10), Language_Text(kTextChannelNumber1 + target));
  // One box more than there are channels: the last one is the "all" flag, and when it is set the
  // single channels show as ticked too.
  FillChecks(6, s.RecordChannel, EVENT_CHANNELS + 1, s.RecordChannel[EVENT_ALL] == 1);
  FillChecks(8, s.AlarmOut, EVENT_OUTPUTS, false);
  SetValue(OSD_EventItem(10, 0), ChannelOrNone(s.PtzChannel));
  std::snprintf(OSD_EventItem(10, 1).menu_value, MENU_TEXT_SIZE, "%d", s.PtzPresetBefore);
  std::snprintf(OSD_EventItem(10, 2).menu_value, MENU_TEXT_SIZE, "%d", s.PtzPresetAfter);
  SetValue(OSD_EventItem(11, 0), ChannelOrNone(s.MainChannel));
  SetValue(OSD_EventItem(11, 1), ChannelOrNone(s.SpotChannel));
  SetCheck(OSD_EventItem(16, 0), s.Email == 1);
}

// Motion's counterpart of FillSensor, for sub-pages 2, 7, 9, 12 and 17. It can also change the
// working copy: an unknown sensitivity is written back as 0, not merely displayed so.
void FillMotion(const sp_setup_object *pso, int b, int target) {
  MotionMenuParam &m = pEventMenuParam->Motion[b];
  if (!Settings_ChoiceOf(&kSettingSensitivities, m.Sensitivity)) m.Sensitivity = 0;  // shown, and kept, as off
  char text[MENU_TEXT_SIZE];
  SetValue(OSD_EventItem(2, 1), Language_Text(kTextChannelNumber1 + b));
  SetValue(OSD_EventItem(2, 2), OSD_SettingText(&kSettingSensitivities, m.Sensitivity, text));
  // AreaCustom belongs to the setup object, not to the working copy. 0 gives the whole-picture
  // text and 1 the text after it; without a setup object the whole picture is shown.
  SetValue(OSD_EventItem(2, 3), Choice(kTextWholePicture, pso ? pso->AreaCustom[b] : 0, 2));
  RecordValue(OSD_EventItem(2, 5), m.RecordChannel);
  OutputValue(OSD_EventItem(2, 6), m.AlarmOut);
  OnOff(OSD_EventItem(2, 7), m.Beep);
  PopupValue(OSD_EventItem(2, 8), m.MainChannel, m.SpotChannel);
  HoldValue(OSD_EventItem(2, 9), m.ContinueTime);
  SetValue(OSD_EventItem(2, 10), Language_Text(kTextChannelNumber1 + target));
  FillChecks(7, m.RecordChannel, EVENT_CHANNELS + 1, m.RecordChannel[EVENT_ALL] == 1);
  FillChecks(9, m.AlarmOut, EVENT_OUTPUTS, false);
  SetValue(OSD_EventItem(12, 0), ChannelOrNone(m.MainChannel));
  SetValue(OSD_EventItem(12, 1), ChannelOrNone(m.SpotChannel));
  SetCheck(OSD_EventItem(17, 0), m.Email == 1);
}

// An alarm's four values from item `first` of a tab and its outputs list.
void FillAlarm(int tab_page, int first, int list_page, const AlarmMenuParam &a) {
  // The four values take consecutive items: outputs, beep, hold time and e-mail. With first 7 on
  // sub-page 5 they are items 7 to 10.
  OutputValue(OSD_EventItem(tab_page, first), a.AlarmOut);
  OnOff(OSD_EventItem(tab_page, first + 1), a.Beep);
  HoldValue(OSD_EventItem(tab_page, first + 2), a.ContinueTime);
  SetCheck(OSD_EventItem(tab_page, first + 3), a.Email == 1);
  FillChecks(list_page, a.AlarmOut, EVENT_OUTPUTS, false);
}

// ---- composition --------------------------------------------------------------

bool HasBox(const MENU_ITEM &m) { return m.right[MENU_RECT_VALUE] > m.left[MENU_RECT_VALUE]; }
// An item whose rectangle has no width has no button, so the rows must be laid out before these
// tests mean anything.
bool HasButton(const MENU_ITEM &m) { return m.right[MENU_RECT_BUTTON] > m.left[MENU_RECT_BUTTON]; }

// Collects what OSD_ComposePage is to draw. Pieces beyond 64 of a kind are dropped without a
// message. Only pointers to the pictures and texts are kept, so these must stay valid until the
// page is composed.
struct Pieces {
  static constexpr int kMax = 64;
  PageBlit blits[kMax];
  PageText texts[kMax];
  int nb = 0, nt = 0;
  void Blit(const TDE_SURFACE *s, int x, int y) {
    if (nb < kMax) blits[nb++] = {s, x, y};
  }
  void Text(int x, int y, const MENU_ITEM &m, const char *text, int room, bool centred = false) {
    if (nt < kMax) texts[nt++] = {x, y, m.fg_color, m.bg_color, text, room, centred};
  }
};

// The boxes and captions of a sub-state's rows, and its buttons.
void RowPieces(const EventSubRows &sub, Pieces &p, bool buttons) {
  // The box and button pictures come from item 0 of sub-page 0, the positions from each row's own
  // item. OSD_LayoutDescribedPage must therefore have run for these rows.
  const MENU_ITEM &z = OSD_EventItem(0, 0);
  for (int k = 0; k < sub.count; k++) {
    const PageRow &r = sub.rows[k];
    const MENU_ITEM &m = pevent_set_menu[r.item];
    if (r.kind == ROW_NONE || r.kind == ROW_TAB) continue;
    // A negative cx means the row has no caption here. Where cw is 0 the caption may run as far as
    // OSD_CaptionRoom allows up to the page's right edge.
    if (r.place.cx >= 0 && r.kind != ROW_CHECK)
      p.Text(m.list_x, m.list_y, m, m.menu_title,
             r.place.cw > 0 ? r.place.cw : OSD_CaptionRoom(m, m.list_x, MenuStartX + PAGE_WIDTH));
    // Labels are finished with their caption. Check boxes are left out of the fixed picture
    // because their look depends on their state.
    if (r.kind == ROW_LABEL || r.kind == ROW_CHECK) continue;
    if (HasBox(m)) {
      // An item with both a value box and a button gets only the box.
      p.Blit(&z.image[MENU_IMAGE_BOX], m.left[MENU_RECT_VALUE], m.top[MENU_RECT_VALUE]);
    } else if (buttons && HasButton(m)) {
      p.Blit(&z.image[MENU_IMAGE_NORMAL], m.left[MENU_RECT_BUTTON], m.top[MENU_RECT_BUTTON]);
      if (p.nt < Pieces::kMax) p.texts[p.nt++] = OSD_ButtonCaption(m);
    }
  }
}

// Builds the complete frame of tab t: the strip with t lit, the two rules, the title, the tab
// names and the tab's own rows. The result goes into the background picture of the tab's base
// item, so each tab needs its own copy of the page background.
int ComposeTab(const EventSubRows &sub, int t) {
  const int x = MenuStartX, y = MenuStartY, page = t + 1;
  const MENU_ITEM &z = OSD_EventItem(0, 0), &tabs = OSD_EventItem(0, kTabsItem);
  Pieces p;
  for (int i = 0; i < EVENT_TABS; i++) {
    const bool lit = i == t;
    p.Blit(&tabs.image[lit ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL], x + kTabX + kTabPitch * i, y + (lit ? kTabLitY : kTabY));
  }
  p.Blit(&z.image[MENU_IMAGE_EXTRA], x, y + kRuleTop);
  p.Blit(&z.image[MENU_IMAGE_EXTRA], x, y + (t == 0 ? kRuleBottomInputs : kRuleBottom));
  p.Text(x, y + PAGE_TITLE_Y, z, z.menu_title, PAGE_WIDTH, true);
  for (int k = 1; k <= EVENT_TABS; k++) {
    const MENU_ITEM &label = OSD_EventItem(k, 0);
    // The captions step by 113 and the tabs by 114, so the inset shrinks slowly: 15 - 8 = 7 pixels
    // in the first tab, 467 - 464 = 3 in the fifth. The room of 112 - 7 = 105 still ends inside
    // each tab.
    p.Text(x + (k - 1) * kTabCaptionPitch + kTabCaptionX, y + (k == page ? kTabCaptionLitY : kTabCaptionY), label,
           label.menu_title, kTabW - (kTabCaptionX - kTabX));
  }
  // The first caption of the error and video tabs belongs to no cursor position.
  if (t >= EVENT_DISK) {
    const MENU_ITEM &label = OSD_EventItem(page, 1);
    p.Text(x + EVENT_CAPTION_X, y + EVENT_ROW_Y + 5, label, label.menu_title, PAGE_WIDTH - 2 * EVENT_CAPTION_X);
  }
  RowPieces(sub, p, true);
  return OSD_ComposePage(Base(t).image[MENU_IMAGE_BACKGROUND], x, y, p.blits, p.nb, p.texts, p.nt);
}

TDE_SURFACE &BodyPicture(int body) { return OSD_EventItem(0, kBodyItem + body).image[MENU_IMAGE_BACKGROUND]; }

int ComposeBody(const EventSubRows &sub, int body) {
  const int x = MenuStartX, y = MenuStartY;
  Pieces p;
  if (body == BODY_LIST) {
    for (int i : {1, 2}) {
      const MENU_ITEM &m = OSD_EventItem(0, i);
      p.Text(x + EVENT_CAPTION_X, y + (i == 1 ? kListCaptionY : kListChooseY), m, m.menu_title,
             PAGE_WIDTH - 2 * EVENT_CAPTION_X);
    }
  }
  // The buttons are the tab's (the body leaves the bottom rows as they are).
  RowPieces(sub, p, false);
  // Composed at full page size although only the middle is shown later; this way the rows keep
  // their page coordinates and BodyClear cuts the piece out.
  return OSD_ComposePage(BodyPicture(body), x, y, p.blits, p.nb, p.texts, p.nt);
}

// The body of a sub-page: the rows between the tab strip and the buttons of
// its body picture.
TDE_SURFACE BodyClear(int body) {
  // Copies the descriptor only. Moving the address down by EVENT_BODY_TOP rows of u32Stride bytes
  // makes a window into the body picture, so it shares that picture's memory and stays valid only
  // as long as the picture does.
  TDE_SURFACE s = BodyPicture(body);
  s.u32PhyAddr += EVENT_BODY_TOP * s.u32Stride;
  s.u32Height = PAGE_HEIGHT - EVENT_BODY_TOP - EVENT_BODY_BOTTOM;
  return s;
}

}  // namespace

// The result is released with std::free, so a replacement must return memory that std::free
// accepts. A null result makes OSD_InitEventSetupField fail.
void *(*OSD_EventAllocate)(size_t bytes) = Calloc;

// The table is flat: item i of a sub-page is at subpage x kSubItems + i. An index outside it
// yields one shared spare item rather than null, so callers need no check, but what they write
// there reaches no page and the next such caller sees it.
MENU_ITEM &OSD_EventItem(int subpage, int i) {
  static MENU_ITEM none{};
  if (!pevent_set_menu || subpage < 0 || subpage >= MENU_ITEMS_EVENT / kSubItems || i < 0 || i >= kSubItems) return none;
  return pevent_set_menu[subpage * kSubItems + i];
}

int OSD_EventSubPage(int s) { return s >= 0 && s < EVENT_SUB_STATES ? kSubPage[s] : -1; }

// The record shown and the copy target are kept as raw bytes 0 and 1 of the menu_value of the
// tab's item 0. That item must not be given a value text. Any sub-state except EVENT_MOTION itself
// means the sensor tab, so a motion sub-page has to pass EVENT_MOTION.
int OSD_EventShown(int s) { return Record(OSD_EventItem(s == EVENT_MOTION ? 2 : 1, 0).menu_value[0]); }
int OSD_EventCopyTarget(int s) { return Record(OSD_EventItem(s == EVENT_MOTION ? 2 : 1, 0).menu_value[1]); }
void OSD_SetEventShown(int s, int record) { OSD_EventItem(s == EVENT_MOTION ? 2 : 1, 0).menu_value[0] = (char)Record(record); }
void OSD_SetEventCopyTarget(int s, int record) {
  OSD_EventItem(s == EVENT_MOTION ? 2 : 1, 0).menu_value[1] = (char)Record(record);
}

// Opens the page's data: clears the fields, replaces any older working copy with a fresh one of
// pso->EventCopy and fills the texts. If the allocation fails it returns -1 with pEventMenuParam
// null, as if the page were closed.
int OSD_InitEventSetupField(sp_setup_object *pso) {
  if (!pevent_set_menu || !pso) return -1;
  // This also puts the shown record and the copy target of both tabs back to 0, the first channel.
  for (int i = 0; i < MENU_ITEMS_EVENT; i++) std::memset(pevent_set_menu[i].menu_value, 0, MENU_TEXT_SIZE);
  OSD_ClearEventSetupField();
  pEventMenuParam = static_cast<EventMenuParam *>(OSD_EventAllocate(sizeof(EventMenuParam)));
  if (!pEventMenuParam) {
    std::printf("%s:%d:working copy of %zu bytes: not allocated\n", __func__, __LINE__, sizeof(EventMenuParam));
    return -1;
  }
  std::memcpy(pEventMenuParam, &pso->EventCopy, sizeof(EventMenuParam));
  // A mark of 0 allows OSD_RereadEventSetupTab to refresh the record from the setup object's copy.
  for (SensorMenuParam &s : pEventMenuParam->Sensor) s.CopyMark = 0;
  for (MotionMenuParam &m : pEventMenuParam->Motion) {
    m.CopyMark = 0;
    m.AreaState = AREA_STATE_REDRAW;
  }
  OSD_FillEventSetupFields(pso);
  return 0;
}

void OSD_ClearEventSetupField() {
  std::free(pEventMenuParam);
  // The functions above and below take null as "closed", so the pointer must not keep its old
  // value after the free.
  pEventMenuParam = nullptr;
}

// Lists the flagged channels counted from 1: flags 0, 2 and 4 build "1/3/5/" and give "1/3/5".
// Channels beyond the device's video inputs are left out even when flagged, and the "all" flag
// replaces the list by one word.
void OSD_EventRecordText(const uint8_t flags[17], char *out, size_t size) {
  char v[MENU_TEXT_SIZE] = {};
  const bool all = flags[EVENT_ALL] == 1;
  for (int k = 0; k < VideoInputs() && !all; k++) {
    if (flags[k] != 1) continue;
    const size_t n = std::strlen(v);
    std::snprintf(v + n, sizeof v - n, "%d/", k + 1);
  }
  const size_t n = std::strlen(v);
  constexpr size_t kShort = 20, kCutFrom = 18;
  if (all) {
    std::snprintf(v, sizeof v, "%s", Language_Text(kTextAll));
  } else if (n == 0) {
    std::snprintf(v, sizeof v, "%s", Language_Text(kTextNoChannel));
  } else if (n < kShort) {
    // Drops the closing slash. The empty list was handled before, so n - 1 is a valid position.
    v[n - 1] = 0;
  } else {
    // A long list ends in "..." after the last whole number before position 18.
    for (size_t i = kCutFrom; i >= 1; i--) {
      // With sixteen channels flagged one by one, positions 18 and 19 hold the "10", so the slash
      // found is at 17 and the text becomes "1/2/3/4/5/6/7/8/9...". The four bytes copied include
      // the terminating zero.
      if (v[i] != '/') continue;
      std::memcpy(v + i, "...", 4);
      break;
    }
  }
  std::snprintf(out, size, "%s", v);
}

void OSD_EventOutputText(const uint8_t flags[4], char *out, size_t size) {
  char v[MENU_TEXT_SIZE] = {};
  for (int k = 0; k < EVENT_OUTPUTS; k++) {
    if (flags[k] != 1) continue;
    const size_t n = std::strlen(v);
    std::snprintf(v + n, sizeof v - n, "%d/", k + 1);
  }
  const size_t n = std::strlen(v);
  // The empty case must be told apart first, as v[n - 1] would lie before the array. Outputs 1 and
  // 3 build "1/3/" and end as "1/3".
  if (n == 0) std::snprintf(v, sizeof v, "%s", Language_Text(kTextNoChannel));
  else v[n - 1] = 0;
  std::snprintf(out, size, "%s", v);
}

// Rewrites the texts and check states of all five tabs and their sub-pages from the working copy,
// whichever is on screen. It draws nothing.
void OSD_FillEventSetupFields(sp_setup_object *pso) {
  if (!pEventMenuParam || !pevent_set_menu) return;
  FillSensor(OSD_EventShown(EVENT_SENSOR), OSD_EventCopyTarget(EVENT_SENSOR));
  FillMotion(pso, OSD_EventShown(EVENT_MOTION), OSD_EventCopyTarget(EVENT_MOTION));
  const AlarmMenuParam *a = pEventMenuParam->Alarm;
  FillAlarm(3, 2, 13, a[ALARM_MENU_DISK]);
  FillAlarm(4, 2, 14, a[ALARM_MENU_PASSWORD]);
  // The video tab carries two alarms on sub-page 5: video loss in items 2 to 5 with output list
  // 15, cover in items 7 to 10 with output list 18.
  FillAlarm(5, 2, 15, a[ALARM_MENU_VIDEOLOSS]);
  FillAlarm(5, 7, 18, a[ALARM_MENU_COVER]);
}

// Copies the shown record to the target, or to every other record when the target is EVENT_ALL:
// from 2 to 16 it writes records 0, 1 and 3 to 16. The texts are not refilled here.
void OSD_CopyEventSetupRecord(sp_setup_object *pso, int s) {
  if (!pso || !pEventMenuParam || (s != EVENT_SENSOR && s != EVENT_MOTION)) return;
  const int b = OSD_EventShown(s), t = OSD_EventCopyTarget(s);
  std::fprintf(stderr, "p3->menu_value[0]  = %d p3->menu_value[1] = %d\n", b, t);
  if (t == b) return;
  for (int i = 0; i <= EVENT_ALL; i++) {
    if (i == b || (t != EVENT_ALL && i != t)) continue;
    if (s == EVENT_SENSOR) {
      // The working record goes to both copies, so a later reread of the target does not bring
      // back its old values. Its CopyMark travels along.
      pEventMenuParam->Sensor[i] = pEventMenuParam->Sensor[b];
      pso->EventCopy.Sensor[i] = pEventMenuParam->Sensor[b];
    } else {
      pEventMenuParam->Motion[i] = pEventMenuParam->Motion[b];
      pso->EventCopy.Motion[i] = pEventMenuParam->Motion[b];
      // There is no working copy of this flag; the setup object's is the only one.
      pso->AreaCustom[i] = pso->AreaCustom[b];
    }
  }
}

// Takes the values that sub-pages edit back from the setup object's copy and refills the texts.
// Sensor type, sensitivity, beep and hold time keep their working values, as does the motion grid.
void OSD_RereadEventSetupTab(sp_setup_object *pso, int s) {
  if (!pso || !pEventMenuParam) return;
  EventMenuParam &w = *pEventMenuParam;
  const EventMenuParam &c = pso->EventCopy;
  if (s == EVENT_SENSOR) {
    const int b = OSD_EventShown(s);
    SensorMenuParam &m = w.Sensor[b];
    const SensorMenuParam &k = c.Sensor[b];
    // A marked record keeps its working values, and the return also skips the refill below.
    if (m.CopyMark != 0) return;
    std::memcpy(m.RecordChannel, k.RecordChannel, sizeof m.RecordChannel);
    std::memcpy(m.AlarmOut, k.AlarmOut, sizeof m.AlarmOut);
    m.MainChannel = k.MainChannel;
    m.SpotChannel = k.SpotChannel;
    m.PtzChannel = k.PtzChannel;
    m.PtzPresetBefore = k.PtzPresetBefore;
    m.PtzPresetAfter = k.PtzPresetAfter;
    m.Email = k.Email;
  } else if (s == EVENT_MOTION) {
    const int b = OSD_EventShown(s);
    MotionMenuParam &m = w.Motion[b];
    const MotionMenuParam &k = c.Motion[b];
    if (m.CopyMark != 0) return;
    std::memcpy(m.RecordChannel, k.RecordChannel, sizeof m.RecordChannel);
    std::memcpy(m.AlarmOut, k.AlarmOut, sizeof m.AlarmOut);
    m.MainChannel = k.MainChannel;
    m.SpotChannel = k.SpotChannel;
    m.Email = k.Email;
  } else if (s == EVENT_DISK || s == EVENT_PASSWORD) {
    const int a = s == EVENT_DISK ? ALARM_MENU_DISK : ALARM_MENU_PASSWORD;
    // Only the outputs have a sub-page of their own here; an alarm's beep, hold time and e-mail
    // sit on the tab itself and keep their working values.
    std::memcpy(w.Alarm[a].AlarmOut, c.Alarm[a].AlarmOut, sizeof w.Alarm[a].AlarmOut);
  } else if (s == EVENT_VIDEO) {
    for (int a : {ALARM_MENU_VIDEOLOSS, ALARM_MENU_COVER})
      std::memcpy(w.Alarm[a].AlarmOut, c.Alarm[a].AlarmOut, sizeof w.Alarm[a].AlarmOut);
  } else {
    return;
  }
  OSD_FillEventSetupFields(pso);
}

// Prepares the page in a fixed order: load the pictures, share them out and lay out the rows,
// compose the tabs and bodies, then point the sub-pages at their bodies. Composing reads the
// positions from the layout, so it cannot come earlier. subs must hold one entry per sub-state, in
// order.
int OSD_TDE_CreateEventSetupSurface(const EventSubRows *subs, int count) {
  if (!pevent_set_menu || !subs || count != EVENT_SUB_STATES) return -1;
  OSD_ClearShownPages();
  if (gp_state_thread) (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
  MENU_ITEM &z = OSD_EventItem(0, 0), &tabs = OSD_EventItem(0, kTabsItem), &checks = OSD_EventItem(0, kChecksItem);
  PageImage images[6 + 2 + 2 + EVENT_TABS + BODY_COUNT] = {
      {OSD_IMG_PAGE_BG, &z.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_BUTTON108, &z.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_BUTTON108_FOCUS, &z.image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_EDIT_BOX, &z.image[MENU_IMAGE_BOX]},
      {OSD_IMG_SEPARATOR, &z.image[MENU_IMAGE_EXTRA]},
      {OSD_IMG_TAB, &tabs.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_TAB_ACTIVE, &tabs.image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_CHECK_OFF, &checks.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_CHECK_ON, &checks.image[MENU_IMAGE_FOCUS]},
  };
  // Must equal the number of entries listed above; the backgrounds for tabs and bodies are
  // appended from here on.
  int n = 9;
  // Each tab, like each body below, loads a page background of its own because composing draws
  // into it.
  for (int t = 0; t < EVENT_TABS; t++) images[n++] = {OSD_IMG_PAGE_BG, &Base(t).image[MENU_IMAGE_BACKGROUND]};
  for (int b = 0; b < BODY_COUNT; b++) images[n++] = {OSD_IMG_PAGE_BG, &BodyPicture(b)};
  if (OSD_LoadPageImages(images, n) != 0) return -1;
  // Sub-page 18 shows the labels of sub-page 15.
  for (int i = 0; i < kSubItems; i++)
    std::memcpy(OSD_EventItem(18, i).menu_title, OSD_EventItem(15, i).menu_title, MENU_TEXT_SIZE);
  for (int s = 0; s < count; s++) {
    if (!ValidSub(s) || !subs[s].look) continue;
    MENU_ITEM &base = Base(s);
    // The background is left out on purpose: a tab has its own and a sub-page gets its body at the
    // end.
    for (int k : {MENU_IMAGE_NORMAL, MENU_IMAGE_FOCUS, MENU_IMAGE_BOX, MENU_IMAGE_EXTRA}) base.image[k] = z.image[k];
    for (int k = 0; k < subs[s].count; k++) {
      if (subs[s].rows[k].kind != ROW_CHECK) continue;
      MENU_ITEM &m = pevent_set_menu[subs[s].rows[k].item];
      m.image[MENU_IMAGE_NORMAL] = checks.image[MENU_IMAGE_NORMAL];
      m.image[MENU_IMAGE_FOCUS] = checks.image[MENU_IMAGE_FOCUS];
    }
    (void)OSD_LayoutDescribedPage(pevent_set_menu, *subs[s].look, subs[s].rows, subs[s].count);
  }
  const int x = MenuStartX, y = MenuStartY;
  for (int t = 0; t < EVENT_TABS; t++) {
    // The rectangle is that of the unlit tab and serves OSD_HitTestEventSetupTab. The third tab,
    // for example, begins at x + 8 + 2 x 114 = x + 236.
    OSD_SetItemRect(Base(t), MENU_RECT_BUTTON, x + kTabX + kTabPitch * t, y + kTabY, kTabW, kTabH);
    if (ComposeTab(subs[t], t) != 0) return -1;
  }
  for (int b = 0; b < BODY_COUNT; b++)
    if (ComposeBody(subs[kBodyRows[b]], b) != 0) return -1;
  // A sub-page's full draw puts its body over its tab's frame.
  for (int s = EVENT_TABS; s < count; s++) {
    if (!ValidSub(s)) continue;
    Base(s).image[MENU_IMAGE_BACKGROUND] = BodyClear(kBodyOf[s]);
    // The body picture starts EVENT_BODY_TOP rows down the page, so its origin must move by the
    // same amount or the rows would appear too high.
    Base(s).origin_y = y + EVENT_BODY_TOP;
  }
  return 0;
}

int OSD_DrawEventSetupSub(const EventSubRows &sub, int s, int *last, int cursor) {
  if (!ValidSub(s) || !sub.look || !last || cursor < 0) return 0;
  // On a full draw a sub-page first restores the frame of its tab, since its own background covers
  // only the middle. A tab needs no such step: its background is the whole frame. This copy must
  // end before the described page is drawn over it.
  if (*last == SETUP_LAST_NONE && !IsTab(s)) {
    const int job = OSD_StartDrawing();
    if (job < 0) return -1;
    if (OSD_TDE_QuickCopy(Base(kTabOf[s]).image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, job) != 0) return -1;
    if (OSD_End_Job(job) != 0) return 0;
  }
  return OSD_DrawDescribedPage(pevent_set_menu, *sub.look, sub.rows, sub.count, last, cursor);
}

int OSD_HitTestEventSetupTab(int x, int y) {
  if (!pevent_set_menu) return -1;
  // The two pixels between neighbouring tabs belong to neither and give -1, and so does the strip
  // by which the lit tab rises.
  for (int t = 0; t < EVENT_TABS; t++)
    if (OSD_InsideRect(Base(t), MENU_RECT_BUTTON, x, y)) return t;
  return -1;
}

// Reads the working copy, so edits not yet stored are in the report. Input and channel are printed
// counted from 1, whereas the records count from 0.
std::string OSD_EventSetupReport(const sp_setup_object *pso) {
  if (!pso || !pEventMenuParam) return "event closed\n";
  const int page = OSD_EventSubPage(pso->sub_state);
  char buf[256];
  const int in = OSD_EventShown(EVENT_SENSOR), ch = OSD_EventShown(EVENT_MOTION);
  const MotionMenuParam &m = pEventMenuParam->Motion[ch];
  std::snprintf(buf, sizeof buf,
                "event_tab %d\nevent_subpage %d\nevent_input %d\nevent_channel %d\nevent_area_custom %d\n"
                "event_area_state %d\nevent_area_fill %u\nevent_area",
                (int)pso->cur_loc[SETUP_EVENT], page, in + 1, ch + 1, (int)pso->AreaCustom[ch], (int)m.AreaState,
                (unsigned)OSD_MotionAreaFill());
  std::string out = buf;
  // The grid of the channel shown as the Event section stores it: a word a
  // row, bit c for column c.
  for (int r = 0; r < MotionAreaRows && r < MENU_MOTION_ROWS; r++) {
    // Columns 0 and 3 set give 1 + 8 = 9, printed as "000009". Rows are joined by commas, with a
    // space before the first.
    uint32_t word = 0;
    for (int c = 0; c < MENU_MOTION_COLUMNS; c++) word |= m.Area[r][c] == 1 ? 1u << c : 0;
    std::snprintf(buf, sizeof buf, "%c%06x", r == 0 ? ' ' : ',', (unsigned)word);
    out += buf;
  }
  return out + "\n";
}
