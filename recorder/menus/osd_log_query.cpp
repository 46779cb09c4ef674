// Log query page drawing: pictures, the two captured form pictures, the
// result list with its moving highlight, field updates and hit tests.
// Entered by the menu thread only. Reads the log module's rows and
// conditions; never writes a log.
#include "recorder/menus/osd_log_query.h"

#include <cstdio>
#include <iterator>
#include <cstring>
#include <ctime>

#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/log_query.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"

namespace {

// A tab is 112 wide on a pitch of 114, so tab 0 covers x 8 to 120 and tab 1 starts at 122, two
// pixels further. The lit tab stands four pixels higher than the other one, and its caption moves
// up by two.
constexpr int kTabX = 8, kTabPitch = 114, kTabY = 40, kTabLitY = 36, kTabW = 112, kTabH = 38;
constexpr int kTabCaptionX = 16, kTabCaptionPitch = 113, kTabCaptionOwnY = 44, kTabCaptionOtherY = 46;
constexpr int kPageW = 650, kTitleY = 6, kRuleTop = 78, kRuleBottom = 470;
constexpr int kLabelX = 30, kFieldY = 84, kFieldPitch = 36, kBoxX = 210, kBoxW = 320, kBoxH = 34;
constexpr int kButtonY = 478, kButtonW = 108, kButtonH = 36, kCaptionDy = 5, kCaptionGap = 6;
// The three buttons stand 116 apart, at 302, 418 and 534. OSD_LayoutLogQuery derives the result
// list's buttons from the first two numbers, so moving one of them moves that whole row.
constexpr int kSearchX = 418, kExitX = 534, kPreviousX = 302;
// Rows are 26 high on a pitch of 24, so neighbours overlap by two pixels: row 0 covers 88 to 114
// and row 1 starts at 112.
constexpr int kRowX = 10, kItemX = 180, kRowY = 88, kRowPitch = 24, kRowW = 140, kItemW = 150, kRowH = 26;
constexpr int kRowBarDy = 2, kRowTextDx = 8, kPanelY = 76;
constexpr int kStepX = 500, kStepY = 40, kStepW = 75, kStepH = 30, kStepDx = 6, kStepDy = 2, kArrowStrip = 30;
constexpr int kArrowHalf = 15;
constexpr uint16_t kOldRowBg = 0x0048;  // a row left by the highlight
// A field's item is its number plus 3. Search (field 6) and Exit (field 7) must therefore stay
// items 9 and 10, because ComposeForm reads their captions by item while the drawing goes through
// FieldItem.
constexpr int kFirstFieldItem = 3, kSearchItem = 9, kExitItem = 10;
constexpr int kStepItem = 32, kPreviousItem = 33;

// Item 0 of the base sub-page owns the button, row bar and list panel pictures that the other
// sub-pages use.
MENU_ITEM &Base() { return LogPageItem(LOG_SUB_BASE, 0); }
MENU_ITEM &Step() { return LogPageItem(LOG_SUB_RESULT, kStepItem); }
// Item of a form field (0, 1, 6, 7) of form sub-page s.
MENU_ITEM &FieldItem(int s, int field) { return LogPageItem(s, kFirstFieldItem + field); }
// A field that is neither a box nor a button counts as no element: OSD_DrawLogQueryForm neither
// lights nor restores it.
bool IsBox(int field) { return field == LOG_FIELD_CATEGORY || field == LOG_FIELD_STEP; }
bool IsButton(int field) { return field == LOG_FIELD_SEARCH || field == LOG_FIELD_EXIT; }

// A null text becomes an empty value, and a long one is cut to fit with its terminating NUL.
void SetValue(MENU_ITEM &m, const char *text) { std::snprintf(m.menu_value, MENU_TEXT_SIZE, "%s", text ? text : ""); }

// The caption is centred on the button rectangle, so OSD_LayoutLogQuery must have run first.
void PrintCaption(const MENU_ITEM &b) {
  const int w = b.right[MENU_RECT_BUTTON] - b.left[MENU_RECT_BUTTON];
  (void)OSD_PrintTextCentred(b.left[MENU_RECT_BUTTON], w, b.top[MENU_RECT_BUTTON] + kCaptionDy, b.fg_color, b.bg_color,
                             b.menu_title);
}
// The step's number left of the box's arrows.
void PrintStep(uint16_t bg) {
  // The text gets 75 - 30 - 6 = 39 pixels, which keeps a long number off the arrows at the right
  // of the box.
  const MENU_ITEM &s = Step();
  (void)OSD_PrintTextIn(s.left[0] + kStepDx, s.top[0] + kStepDy, kStepW - kArrowStrip - kStepDx, OSD_COLOR_WHITE, bg,
                        s.menu_value);
}
void PrintValue(const MENU_ITEM &m, uint16_t bg) {
  (void)OSD_PrintTextIn(m.text_x, m.text_y, OSD_ValueRoom(m), m.value_fg_color, bg, m.menu_value);
}
// The text column ends as far from the page's right side as the time's
// column begins from its left; the query cuts the texts into its lines.
static_assert(kItemX + kRowTextDx + LOG_QUERY_TEXT_ROOM == PAGE_WIDTH - kRowX - kRowTextDx);
// r counts cells, not lines: the first LOG_QUERY_ROWS cells are the time column and the next ones
// the text column. A time gets 180 - 10 - 8 = 162 pixels, which ends it where the text column's
// cell begins.
void PrintRow(int r, uint16_t bg) {
  const MENU_ITEM &m = LogPageItem(LOG_SUB_RESULT, r);
  const int x = m.left[0] + kRowTextDx;
  (void)OSD_PrintLineIn(x, m.top[0], r < LOG_QUERY_ROWS ? kItemX - kRowX - kRowTextDx : LOG_QUERY_TEXT_ROOM,
                        OSD_COLOR_WHITE, bg, m.menu_value);
}

// A picture with no width is skipped and counts as success, so an item that was never given its
// picture draws nothing and reports no error.
int Blit(const TDE_SURFACE &s, int x, int y, int job) { return s.u32Width ? OSD_TDE_Bitblit(&s, x, y, job) : 0; }

// The form picture of sub-page s (1, 2): frame, tabs, rules, boxes and
// buttons with the page's texts, captured into the sub-page's frame.
int ComposeForm(int s) {
  // j is the tab to light, 0 for the system log and 1 for the event log. With j = 1 the lit
  // picture goes to x 8 + 114 = 122 and the plain one to 8.
  const int x = MenuStartX, y = MenuStartY, j = s - LOG_SUB_SYSTEM;
  // The tab, rule and box pictures are loaded into the system sub-page only, so the event form
  // takes them from there too.
  const MENU_ITEM &tabs = LogPageItem(LOG_SUB_SYSTEM, 0);
  const MENU_ITEM &b = Base();
  const PageBlit blits[] = {
      {&tabs.image[MENU_IMAGE_FOCUS], x + kTabX + kTabPitch * j, y + kTabLitY},
      {&tabs.image[MENU_IMAGE_NORMAL], x + kTabX + kTabPitch * (1 - j), y + kTabY},
      {&tabs.image[MENU_IMAGE_EXTRA], x, y + kRuleTop},
      {&tabs.image[MENU_IMAGE_EXTRA], x, y + kRuleBottom},
      {&b.image[MENU_IMAGE_NORMAL], x + kExitX, y + kButtonY},
      {&b.image[MENU_IMAGE_NORMAL], x + kSearchX, y + kButtonY},
      {&tabs.image[MENU_IMAGE_SECOND], x + kBoxX, y + kFieldY},
      {&tabs.image[MENU_IMAGE_SECOND], x + kBoxX, y + kFieldY + kFieldPitch},
  };
  const MENU_ITEM &t0 = LogPageItem(LOG_SUB_SYSTEM, 0), &t1 = LogPageItem(LOG_SUB_EVENT, 0);
  const MENU_ITEM &l0 = FieldItem(s, LOG_FIELD_CATEGORY), &l1 = FieldItem(s, LOG_FIELD_STEP);
  const MENU_ITEM &search = LogPageItem(s, kSearchItem), &exit = LogPageItem(s, kExitItem);
  // Captions are cut before they reach their neighbour: 112 - 8 = 104 pixels inside a tab, and 210
  // - 30 - 6 = 174 for a label left of its box.
  constexpr int kTabRoom = kTabW - (kTabCaptionX - kTabX), kLabelRoom = kBoxX - kLabelX - kCaptionGap;
  const PageText texts[] = {
      {x, y + kTitleY, b.fg_color, b.bg_color, b.menu_title, kPageW, true},
      {x + kTabCaptionX, y + (j == 0 ? kTabCaptionOwnY : kTabCaptionOtherY), t0.fg_color, t0.bg_color, t0.menu_title,
       kTabRoom},
      {x + kTabCaptionX + kTabCaptionPitch, y + (j == 1 ? kTabCaptionOwnY : kTabCaptionOtherY), t1.fg_color,
       t1.bg_color, t1.menu_title, kTabRoom},
      {x + kLabelX, y + kFieldY + kCaptionDy, l0.fg_color, l0.bg_color, l0.menu_title, kLabelRoom},
      {x + kLabelX, y + kFieldY + kFieldPitch + kCaptionDy, l1.fg_color, l1.bg_color, l1.menu_title, kLabelRoom},
      {x + kSearchX, y + kButtonY + 4, search.fg_color, search.bg_color, search.menu_title, kButtonW, true},
      {x + kExitX, y + kButtonY + 4, exit.fg_color, exit.bg_color, exit.menu_title, kButtonW, true},
  };
  return OSD_ComposePage(LogPageItem(s, 0).image[MENU_IMAGE_BACKGROUND], x, y, blits, (int)std::size(blits), texts,
                         (int)std::size(texts));
}

// The option text of category k of the form's log.
const char *CategoryText(int s, int k) {
  // The option texts of one log have consecutive ids, starting with the text for all categories.
  // Category 3 is the third id after it, so the order of the ids must match the category numbers.
  return Language_Text((s == LOG_SUB_SYSTEM ? kTextSystemLogAll : kTextEventLogAll) + k);
}
// An index outside the table shows entry 0, the same value OSD_UpdateLogQueryField stores for such
// an index.
const char *StepText(int k) { return k >= 0 && k < LOG_PAGE_OPTIONS ? pSEPUP_LOG_PAGE[k] : pSEPUP_LOG_PAGE[0]; }

// The arrows fill the last 30 pixels of the box, upper half up and lower half down. All bounds are
// exclusive: in a box from x 500 to 575 and y 40 to 70, the up arrow takes y 41 to 54, the down
// arrow 56 to 69, and y 55 belongs to neither.
bool Strip(const MENU_ITEM &m, int x, int y, bool upper) {
  if (!(m.right[0] - kArrowStrip < x && x < m.right[0])) return false;
  return upper ? m.top[0] < y && y < m.bottom[0] - kArrowHalf : m.top[0] + kArrowHalf < y && y < m.bottom[0];
}

}  // namespace

// The table is one flat array in which each sub-page takes LOG_PAGE_ITEMS items in a row. The
// table pointer must be set before the call.
MENU_ITEM &LogPageItem(int s, int i) { return plog_query_menu[s * LOG_PAGE_ITEMS + i]; }

// Rectangles are stored in screen coordinates, built from the page origin at the time of the call.
// Drawing and hit tests both read them, so a moved origin needs a new layout.
int OSD_LayoutLogQuery() {
  const int x = MenuStartX, y = MenuStartY;
  for (int s = LOG_SUB_BASE; s <= LOG_SUB_RESULT; s++) {
    LogPageItem(s, 0).origin_x = x;
    LogPageItem(s, 0).origin_y = y;
  }
  // Each tab gets its plain place and, four pixels higher, its lit place. OSD_HitTestLogQueryTab
  // uses the plain one.
  for (int t = 0; t < 2; t++) {
    MENU_ITEM &tab = LogPageItem(LOG_SUB_SYSTEM + t, 0);
    OSD_SetItemRect(tab, MENU_RECT_BUTTON, x + kTabX + kTabPitch * t, y + kTabY, kTabW, kTabH);
    OSD_SetItemRect(tab, MENU_RECT_FOCUS, x + kTabX + kTabPitch * t, y + kTabLitY, kTabW, kTabH);
  }
  for (int s : {LOG_SUB_SYSTEM, LOG_SUB_EVENT}) {
    // The field number is also the line number here: category (0) lands at y 84 and step (1) at 84
    // + 36 = 120, matching the boxes ComposeForm paints.
    for (int f : {LOG_FIELD_CATEGORY, LOG_FIELD_STEP})
      OSD_PlaceValueBox(FieldItem(s, f), x + kBoxX, y + kFieldY + kFieldPitch * f, kBoxW, kBoxH);
    for (int f : {LOG_FIELD_SEARCH, LOG_FIELD_EXIT}) {
      MENU_ITEM &m = FieldItem(s, f);
      const int bx = x + (f == LOG_FIELD_SEARCH ? kSearchX : kExitX);
      OSD_SetItemRect(m, MENU_RECT_BUTTON, bx, y + kButtonY, kButtonW, kButtonH);
      OSD_SetItemRect(m, MENU_RECT_FOCUS, bx, y + kButtonY, kButtonW, kButtonH);
    }
  }
  for (int r = 0; r < LOG_QUERY_ROWS; r++) {
    for (int col = 0; col < 2; col++) {
      MENU_ITEM &m = LogPageItem(LOG_SUB_RESULT, r + LOG_QUERY_ROWS * col);
      const int cx = x + (col ? kItemX : kRowX), w = col ? kItemW : kRowW;
      OSD_SetItemRect(m, MENU_RECT_BUTTON, cx, y + kRowY + kRowPitch * r, w, kRowH);
      OSD_SetItemRect(m, MENU_RECT_FOCUS, cx, y + kRowY + kRowPitch * r, w, kRowH);
    }
  }
  OSD_SetItemRect(Step(), MENU_RECT_BUTTON, x + kStepX, y + kStepY, kStepW, kStepH);
  OSD_SetItemRect(Step(), MENU_RECT_FOCUS, x + kStepX, y + kStepY, kStepW, kStepH);
  // The second and third of these buttons land on 418 and 534, exactly over the form's Search and
  // Exit. The full draw of the result list relies on this to cover them.
  for (int b = 0; b < 3; b++) {
    MENU_ITEM &m = LogPageItem(LOG_SUB_RESULT, kPreviousItem + b);
    const int bx = x + kPreviousX + (kSearchX - kPreviousX) * b;
    OSD_SetItemRect(m, MENU_RECT_BUTTON, bx, y + kButtonY, kButtonW, kButtonH);
    OSD_SetItemRect(m, MENU_RECT_FOCUS, bx, y + kButtonY, kButtonW, kButtonH);
  }
  return 0;
}

int OSD_InitLogQueryField() {
  // The end of the range is the recorder's own running time; the system clock serves only while
  // there is no state thread object.
  const time_t zero = 0, now = gp_state_thread ? gp_state_thread->state_input.Time.load() : time(nullptr);
  for (LogQueryCond *c : {&SysLogQuery, &EventLogQuery}) {
    *c = LogQueryCond{};
    // The start is time 0 of the system clock in local time, so the default range reaches back to
    // 1970 and ends now.
    localtime_r(&zero, &c->start);
    localtime_r(&now, &c->end);
  }
  // The stored step and the three step texts are reset together, so the number shown agrees with
  // the one OSD_ReadLogQueryPage will use.
  if (gp_setup_object) gp_setup_object->log_page_step = 0;
  for (int s : {LOG_SUB_SYSTEM, LOG_SUB_EVENT}) {
    SetValue(FieldItem(s, LOG_FIELD_CATEGORY), CategoryText(s, 0));
    SetValue(FieldItem(s, LOG_FIELD_STEP), StepText(0));
  }
  SetValue(Step(), StepText(0));
  return 0;
}

int OSD_TDE_CreateLogQuerySurface() {
  if (!plog_query_menu) return -1;
  OSD_ClearShownPages();
  if (gp_state_thread) (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
  // The conditions are reset before any picture is loaded, so they are fresh even when the loading
  // below fails.
  OSD_InitLogQueryField();
  MENU_ITEM &b = Base(), &s1 = LogPageItem(LOG_SUB_SYSTEM, 0), &s2 = LogPageItem(LOG_SUB_EVENT, 0);
  MENU_ITEM &s3 = LogPageItem(LOG_SUB_RESULT, 0);
  // Each form loads a page background of its own because ComposeForm captures its finished picture
  // into it. With one shared background the event form would replace the system form.
  const PageImage images[] = {
      {OSD_IMG_PAGE_BG, &b.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_BUTTON108, &b.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_BUTTON108_FOCUS, &b.image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_PAGE_BG, &s1.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_TAB, &s1.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_TAB_ACTIVE, &s1.image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_SEPARATOR, &s1.image[MENU_IMAGE_EXTRA]},
      {OSD_IMG_EDIT_BOX, &s1.image[MENU_IMAGE_SECOND]},
      {OSD_IMG_PAGE_BG, &s2.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_PAGE_BG, &s3.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_PAGE_BG_SHORT, &b.image[MENU_IMAGE_BOX]},
      {OSD_IMG_ROW_BAR, &b.image[MENU_IMAGE_SECOND]},
      {OSD_IMG_STEP_BOX, &s3.image[MENU_IMAGE_SECOND]},
  };
  if (OSD_LoadPageImages(images, (int)std::size(images)) != 0) return -1;
  // The form items take over the surface descriptors of the pictures just loaded; nothing is
  // loaded twice. This must follow the loading, since Blit silently skips an item whose picture is
  // still empty.
  for (int s : {LOG_SUB_SYSTEM, LOG_SUB_EVENT}) {
    for (int f : {LOG_FIELD_CATEGORY, LOG_FIELD_STEP}) FieldItem(s, f).image[MENU_IMAGE_SECOND] = s1.image[MENU_IMAGE_SECOND];
    for (int f : {LOG_FIELD_SEARCH, LOG_FIELD_EXIT}) {
      FieldItem(s, f).image[MENU_IMAGE_NORMAL] = b.image[MENU_IMAGE_NORMAL];
      FieldItem(s, f).image[MENU_IMAGE_FOCUS] = b.image[MENU_IMAGE_FOCUS];
    }
  }
  for (int k = 0; k < 3; k++) {
    LogPageItem(LOG_SUB_RESULT, kPreviousItem + k).image[MENU_IMAGE_NORMAL] = b.image[MENU_IMAGE_NORMAL];
    LogPageItem(LOG_SUB_RESULT, kPreviousItem + k).image[MENU_IMAGE_FOCUS] = b.image[MENU_IMAGE_FOCUS];
  }
  OSD_LayoutLogQuery();
  for (int s : {LOG_SUB_SYSTEM, LOG_SUB_EVENT})
    if (ComposeForm(s) != 0) return -1;
  return 0;
}

int OSD_UpdateLogQueryField(const char *answer, sp_setup_object *pso) {
  if (!pso || !answer) return -1;
  const int sub = pso->sub_state;
  // Each sub-state keeps its cursor in its own slot, and that cursor tells which field the answer
  // belongs to.
  const int field = pso->cur_loc[SETUP_LOG_SYSTEM + sub];
  if (field < 0) return 0;
  const bool form = sub == 0 || sub == 1;
  const int s = form ? LOG_SUB_SYSTEM + sub : LOG_SUB_RESULT;
  // The form's choice is in the second byte of the answer, while the result list's step is in the
  // first. The cast keeps a byte above 127 from turning negative.
  const int k = (unsigned char)answer[1];
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  // The empty box is painted over the old value first and the new text is printed after the job
  // has ended. Otherwise the box would cover the text, or a shorter value would leave the end of
  // the old one visible.
  if (form && IsBox(field)) {
    const MENU_ITEM &m = FieldItem(s, field);
    if (Blit(m.image[MENU_IMAGE_SECOND], m.left[MENU_RECT_VALUE], m.top[MENU_RECT_VALUE], job) != 0) return -1;
  } else if (!form && (field == LOG_CODE_STEP_UP || field == LOG_CODE_STEP_DOWN)) {
    if (Blit(LogPageItem(LOG_SUB_RESULT, 0).image[MENU_IMAGE_SECOND], Step().left[0], Step().top[0], job) != 0)
      return -1;
  }
  if (OSD_End_Job(job) != 0) return 0;
  if (form && field == LOG_FIELD_CATEGORY) {
    MENU_ITEM &m = FieldItem(s, field);
    SetValue(m, CategoryText(s, k));
    (s == LOG_SUB_SYSTEM ? SysLogQuery : EventLogQuery).category = k;
    // The page step is shared by both logs, so a category set in either one forces it to entry 0.
    // With the event log on category 2, choosing all in the system log still resets the step.
    if (SysLogQuery.category != 0 || EventLogQuery.category != 0) {
      // A filtered list turns page by page.
      MENU_ITEM &step = FieldItem(s, LOG_FIELD_STEP);
      // The first job cleared only the category box, so the step box needs a job of its own before
      // its text is replaced.
      const int j2 = OSD_StartDrawing();
      if (j2 >= 0) {
        (void)Blit(step.image[MENU_IMAGE_SECOND], step.left[MENU_RECT_VALUE], step.top[MENU_RECT_VALUE], j2);
        (void)OSD_End_Job(j2);
      }
      pso->log_page_step = 0;
      (void)Log_SetSysLogPageStep(0);
      SetValue(step, StepText(0));
      PrintValue(step, step.value_bg_color);
    }
    PrintValue(m, m.value_bg_color);
  } else if (form && field == LOG_FIELD_STEP) {
    MENU_ITEM &m = FieldItem(s, field);
    SetValue(m, StepText(k));
    PrintValue(m, m.value_bg_color);
    // The result list has its own step box, which must follow the choice made in the form.
    SetValue(Step(), StepText(k));
    pso->log_page_step = (uint16_t)(k < LOG_PAGE_OPTIONS ? k : 0);
  } else if (!form && (field == LOG_CODE_STEP_UP || field == LOG_CODE_STEP_DOWN)) {
    // Only the text of the box changes here; log_page_step is left as it is. The blue background
    // shows that the cursor is on the arrows.
    SetValue(Step(), StepText((unsigned char)answer[0]));
    PrintStep(OSD_COLOR_BLUE);
  }
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_DrawLogQueryForm(int *last, int s, int field) {
  if (!last || (s != LOG_SUB_SYSTEM && s != LOG_SUB_EVENT) || !plog_query_menu) return -1;
  const bool full = *last == SETUP_LAST_NONE;
  // The old field is restored after the new one is lit. If both were the same field, this would
  // take its highlight away again, so an unchanged field does not count as old.
  const bool old_valid = !full && (IsBox(*last) || IsButton(*last)) && *last != field;
  const bool new_valid = IsBox(field) || IsButton(field);
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (full) {
    if (OSD_TDE_QuickCopy(LogPageItem(s, 0).image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, job) != 0) return -1;
    // The form picture already holds both buttons with captions at row 478 + 4 = 482, while
    // PrintCaption writes at 478 + 5 = 483. Plain buttons are laid over them so that the two
    // captions don't show one pixel apart.
    for (int f : {LOG_FIELD_SEARCH, LOG_FIELD_EXIT}) {
      const MENU_ITEM &m = FieldItem(s, f);
      if (Blit(m.image[MENU_IMAGE_NORMAL], m.left[0], m.top[0], job) != 0) return -1;
    }
  }
  // A button has a lit and a plain picture. A box has one picture for both states, and only the
  // background of its text shows the highlight.
  auto piece = [&](int f, bool lit) {
    const MENU_ITEM &m = FieldItem(s, f);
    if (IsButton(f)) return Blit(m.image[lit ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL], m.left[1], m.top[1], job);
    return Blit(m.image[MENU_IMAGE_SECOND], m.left[MENU_RECT_VALUE], m.top[MENU_RECT_VALUE], job);
  };
  if (new_valid && piece(field, true) != 0) return -1;
  if (old_valid && piece(*last, false) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  // Texts wait until the picture job has ended, since the pictures would otherwise be drawn over
  // them.
  auto text = [&](int f, bool lit) {
    const MENU_ITEM &m = FieldItem(s, f);
    if (IsButton(f)) return PrintCaption(m);
    PrintValue(m, lit ? OSD_COLOR_BLUE : m.bg_color);
  };
  if (full) {
    // All four elements are first printed unlit; the one under the cursor is then printed again
    // with its highlight.
    for (int f : {LOG_FIELD_CATEGORY, LOG_FIELD_STEP, LOG_FIELD_SEARCH, LOG_FIELD_EXIT}) text(f, false);
    // This is the result list's box, not the form's. OSD_ReadLogQueryPage writes it again from
    // log_page_step when a list is read.
    SetValue(Step(), StepText(0));
  }
  if (new_valid) text(field, true);
  if (old_valid) text(*last, false);
  *last = field;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_DrawLogQuerySystem(int *last, int field) { return OSD_DrawLogQueryForm(last, LOG_SUB_SYSTEM, field); }
int OSD_DrawLogQueryEvent(int *last, int field) { return OSD_DrawLogQueryForm(last, LOG_SUB_EVENT, field); }

// Call this before OSD_DrawLogQueryResult, which only prints the texts held by the result items.
// The step is handed to the log module before each read, so a step changed since the last screen
// takes effect; without a setup object it is 0.
void OSD_ReadLogQueryPage(int redraw, int step, int pageMode, int kind) {
  const int k = gp_setup_object ? gp_setup_object->log_page_step : 0;
  MENU_ITEM *rows = &LogPageItem(LOG_SUB_RESULT, 0);
  if (kind == 0) {
    (void)Log_SetSysLogPageStep(k);
    (void)Log_PrintOneScreenSysLog((uint8_t)redraw, (int16_t)step, (uint8_t)pageMode, rows);
  } else {
    (void)Log_SetEventLogPageStep(k);
    (void)Log_PrintOneScreenEventLog((uint8_t)redraw, (int16_t)step, (uint8_t)pageMode, rows);
  }
  SetValue(Step(), StepText(k));
}

int OSD_DrawLogQueryResult(int *last, int code, int kind) {
  if (!last || !plog_query_menu || code < 0 || code >= LOG_RESULT_CODES) return -1;
  const bool full = *last == SETUP_LAST_NONE;
  // A code outside the list's range is not restored, and neither is an unchanged one, which would
  // lose the highlight it has just been given.
  const bool old_valid = !full && *last >= 0 && *last < LOG_RESULT_CODES && *last != code;
  const MENU_ITEM &b = Base(), &s3 = LogPageItem(LOG_SUB_RESULT, 0);
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (full) {
    // The list is drawn over the form picture of its own log, which brings the frame and the tabs
    // with the right one lit.
    const int s = kind == 0 ? LOG_SUB_SYSTEM : LOG_SUB_EVENT;
    if (OSD_TDE_QuickCopy(LogPageItem(s, 0).image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, job) != 0) return -1;
    // These buttons also wipe the form's Search and Exit captions, which lie under the second and
    // third of them.
    for (int i = 0; i < 3; i++) {
      const MENU_ITEM &m = LogPageItem(LOG_SUB_RESULT, kPreviousItem + i);
      if (Blit(m.image[MENU_IMAGE_NORMAL], m.left[0], m.top[0], job) != 0) return -1;
    }
    // The panel starts at 76, just above the upper rule at 78 and the first box at 84, and so
    // covers the form's fields. It must come after the form picture and before the row bars.
    if (Blit(b.image[MENU_IMAGE_BOX], MenuStartX, MenuStartY + kPanelY, job) != 0) return -1;
    if (Blit(s3.image[MENU_IMAGE_SECOND], Step().left[0], Step().top[0], job) != 0) return -1;
  }
  auto piece = [&](int c, bool lit) {
    if (c < LOG_QUERY_ROWS * 2) {
      const MENU_ITEM &m = LogPageItem(LOG_SUB_RESULT, c % LOG_QUERY_ROWS);
      return Blit(b.image[MENU_IMAGE_SECOND], m.left[0], m.top[0] - kRowBarDy, job);
    }
    if (c == LOG_CODE_STEP_UP || c == LOG_CODE_STEP_DOWN)
      return Blit(s3.image[MENU_IMAGE_SECOND], Step().left[0], Step().top[0], job);
    // Both arrow codes share one item, so from there on codes run one ahead of items: code 34 is
    // item 33, the first button.
    const MENU_ITEM &m = LogPageItem(LOG_SUB_RESULT, c - 1);
    return Blit(m.image[lit ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL], m.left[1], m.top[1], job);
  };
  if (piece(code, true) != 0) return -1;
  if (old_valid && piece(*last, false) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  if (full) {
    for (int i = 0; i < 3; i++) PrintCaption(LogPageItem(LOG_SUB_RESULT, kPreviousItem + i));
    PrintStep(Step().value_bg_color);
    for (int r = 0; r < LOG_QUERY_ROWS * 2; r++) PrintRow(r, 0);
    PrintStep(OSD_COLOR_BLUE);
  }
  auto text = [&](int c, bool lit) {
    if (c < LOG_QUERY_ROWS * 2) {
      PrintRow(c, lit ? OSD_COLOR_BLUE : kOldRowBg);
      // The bar also erased the other cell of the line, so that one is printed again. The
      // remainder finds it from either side: 3 leads to LOG_QUERY_ROWS + 3, and LOG_QUERY_ROWS + 3
      // leads back to 3.
      PrintRow((c + LOG_QUERY_ROWS) % (LOG_QUERY_ROWS * 2), 0);
    } else if (c == LOG_CODE_STEP_UP || c == LOG_CODE_STEP_DOWN) {
      PrintStep(lit ? OSD_COLOR_BLUE : 0);
    } else {
      PrintCaption(LogPageItem(LOG_SUB_RESULT, c - 1));
    }
  };
  text(code, true);
  if (old_valid) text(*last, false);
  *last = code;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_HitTestLogQueryTab(int x, int y) {
  if (!plog_query_menu) return -1;
  // The plain rectangle is tested for the lit tab too, so its raised top, y 36 to 39, does not
  // react. The result numbers the tabs as sub_state does, 0 system and 1 event.
  for (int t = 0; t < 2; t++)
    if (OSD_InsideRect(LogPageItem(LOG_SUB_SYSTEM + t, 0), MENU_RECT_BUTTON, x, y)) return t;
  return -1;
}

int OSD_HitTestLogQueryForm(int s, int x, int y) {
  // Other sub-pages are refused because their items at these positions are not form fields.
  if (!plog_query_menu || (s != LOG_SUB_SYSTEM && s != LOG_SUB_EVENT)) return -1;
  // A box reacts only on its value rectangle, not on the label to its left.
  for (int f : {LOG_FIELD_CATEGORY, LOG_FIELD_STEP})
    if (OSD_InsideRect(FieldItem(s, f), MENU_RECT_VALUE, x, y)) return f;
  for (int f : {LOG_FIELD_SEARCH, LOG_FIELD_EXIT})
    if (OSD_InsideRect(FieldItem(s, f), MENU_RECT_BUTTON, x, y)) return f;
  return -1;
}
int OSD_HitTestLogQuerySystem(int x, int y) { return OSD_HitTestLogQueryForm(LOG_SUB_SYSTEM, x, y); }
int OSD_HitTestLogQueryEvent(int x, int y) { return OSD_HitTestLogQueryForm(LOG_SUB_EVENT, x, y); }

// The result is a cursor code as OSD_DrawLogQueryResult takes it: a cell's item number for the
// list, and separate codes for the arrows and buttons.
int OSD_HitTestLogQueryResult(int x, int y) {
  if (!plog_query_menu) return -1;
  for (int i = 0; i < 3; i++)
    if (OSD_InsideRect(LogPageItem(LOG_SUB_RESULT, kPreviousItem + i), MENU_RECT_FOCUS, x, y))
      return LOG_CODE_PREVIOUS + i;
  if (Strip(Step(), x, y, true)) return LOG_CODE_STEP_UP;
  if (Strip(Step(), x, y, false)) return LOG_CODE_STEP_DOWN;
  // Where two lines overlap, the upper one wins because it is tested first. A point between the
  // columns, such as x 160 from the page's left, hits no cell.
  for (int r = 0; r < LOG_QUERY_ROWS * 2; r++)
    if (OSD_InsideRect(LogPageItem(LOG_SUB_RESULT, r), MENU_RECT_BUTTON, x, y)) return r;
  return -1;
}
