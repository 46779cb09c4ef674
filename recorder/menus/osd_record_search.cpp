// Record search page drawing: the form and list templates captured from the
// work page, the highlight moves of both screens, the select marks, hit
// tests and the storing of pop-up answers. Menu thread only. The row texts
// come from the search lists; this module never reads the database.
#include "recorder/menus/osd_record_search.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "common/dvrsetup.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/playback/search_list.h"
#include "recorder/settings/setup_object.h"

namespace {

constexpr int kPageW = 650, kTitleY = 6, kDividerY = 208;
// Offsets in these constants count from the page corner. The date and time boxes are 34 high and
// 36 apart, so they do not touch.
constexpr int kBoxX = 200, kBoxW = 320, kBoxH = 34, kTypeY = 96, kDateY = 264, kTimeY = 300;
constexpr int kValueDx = 6, kValueDy = 5, kTypeLabelX = 60, kBoxLabelX = 110, kTimeLabelY = 232;
constexpr int kSearchY = 145, kPlayY = 349, kCaptionDy = 5;
constexpr int kExitX = 534, kBottomY = 478, kPreviousX = 302, kNextX = 418, kBackupX = 147;
constexpr int kRowY = 88, kRowPitch = 24, kDateRowX = 5, kFileRowX = 179, kSelectX = 596;
constexpr int kRowTextDx = 15, kRowTextDy = 2;
constexpr int kIntervalX = 545, kIntervalY = 50, kIntervalValueX = 560, kIntervalValueY = 52, kIntervalLabelY = 55;
constexpr int kTypeAnswerDx = 15, kTypeAnswerDy = 6;
constexpr int kSelectFrame = 3;
constexpr int kLabelGap = 6;  // between the page step's label and its box
// Item numbers in record_search_menu: 86 to 88 are the previous, next and exit buttons, and the
// select boxes run on from 90, one for each line. They have to agree with the SEARCH_IDX_ values,
// since the list is drawn through both.
constexpr int kIntervalItem = 85, kPreviousItem = 86, kBackupItem = 89, kSelectItem = 90;
constexpr int kTypeList = 1;  // option list of pFiled_list holding the record types
// Size in bytes of a stored date or time condition, terminator included.
constexpr int kCondText = 26;

MENU_ITEM *SearchMenu() { return record_search_menu; }
// These two tests decide how a form item is handled: a box has one picture in the
// MENU_IMAGE_SECOND slot and the value rectangle, a button has a normal and a focus picture and
// the button rectangle.
bool IsBox(int item) { return item == SEARCH_TYPE_BOX || item == SEARCH_DATE_BOX || item == SEARCH_TIME_BOX; }
bool IsFormButton(int item) {
  return item == SEARCH_PLAY_BUTTON || item == SEARCH_SEARCH_BUTTON || item == SEARCH_FORM_EXIT;
}

// A surface of zero width counts as no picture and is skipped with success, so it does not abort
// the job being built.
int Blit(const TDE_SURFACE &s, int x, int y, int job) { return s.u32Width ? OSD_TDE_Bitblit(&s, x, y, job) : 0; }
void SetValue(MENU_ITEM &m, const char *t) { std::snprintf(m.menu_value, MENU_TEXT_SIZE, "%s", t ? t : ""); }

void PrintCaption(const MENU_ITEM &b) {
  const int w = b.right[MENU_RECT_BUTTON] - b.left[MENU_RECT_BUTTON];
  (void)OSD_PrintTextCentred(b.left[MENU_RECT_BUTTON], w, b.top[MENU_RECT_BUTTON] + kCaptionDy, b.fg_color, b.bg_color,
                             b.menu_title);
}
// A row's text is its menu_title; its menu_value is kept for the '*' mark that ListPicture reads.
void PrintRow(const MENU_ITEM &m, uint16_t bg) {
  OSD_FB_16print((uint16_t)(m.left[0] + kRowTextDx), (uint16_t)(m.top[0] + kRowTextDy), m.fg_color, bg, m.menu_title);
}
void PrintValue(const MENU_ITEM &m, uint16_t bg) {
  (void)OSD_PrintTextIn(m.text_x, m.text_y, OSD_ValueRoom(m), m.fg_color, bg, m.menu_value);
}

// Sets the box's value rectangle, where its value is printed, and in list_x and list_y where its
// label goes. The label is free to sit apart from the box.
void PlaceBox(MENU_ITEM &m, int x, int y, int w, int h, int label_x, int label_y) {
  OSD_SetItemRect(m, MENU_RECT_VALUE, x, y, w, h);
  OSD_SetItemBox(m, x, y, w, h);
  m.text_x = x + kValueDx;
  m.text_y = y + kValueDy;
  m.list_x = label_x;
  m.list_y = label_y;
}

// Must run after the images are loaded, because the interval box takes its width and height from
// its picture, and before either template is composed, because both read the positions set here.
void Layout() {
  MENU_ITEM *r = SearchMenu();
  const int x = MenuStartX, y = MenuStartY;
  r[0].origin_x = x;
  r[0].origin_y = y;
  PlaceBox(r[SEARCH_TYPE_BOX], x + kBoxX, y + kTypeY, kBoxW, kBoxH, x + kTypeLabelX, y + kTypeY + kValueDy);
  PlaceBox(r[SEARCH_DATE_BOX], x + kBoxX, y + kDateY, kBoxW, kBoxH, x + kBoxLabelX, y + kDateY + kValueDy);
  PlaceBox(r[SEARCH_TIME_BOX], x + kBoxX, y + kTimeY, kBoxW, kBoxH, x + kBoxLabelX, y + kTimeY + kValueDy);
  // This item is a bare heading over the date and time boxes, so it gets a label position and no
  // rectangle.
  r[SEARCH_TIME_LABEL].list_x = x + kTypeLabelX;
  r[SEARCH_TIME_LABEL].list_y = y + kTimeLabelY;
  OSD_PlaceButton(r[SEARCH_SEARCH_BUTTON], x + kBoxX, y + kSearchY);
  OSD_PlaceButton(r[SEARCH_PLAY_BUTTON], x + kBoxX, y + kPlayY);
  OSD_PlaceButton(r[SEARCH_FORM_EXIT], x + kExitX, y + kBottomY);
  for (int k = 0; k < SEARCH_LINES; k++) {
    OSD_PlaceButton(r[SEARCH_DATE_ITEM + k], x + kDateRowX, y + kRowY + kRowPitch * k);
    OSD_PlaceButton(r[SEARCH_FILE_ITEM + k], x + kFileRowX, y + kRowY + kRowPitch * k);
    OSD_PlaceButton(r[kSelectItem + k], x + kSelectX, y + kRowY + kRowPitch * k);
  }
  MENU_ITEM &iv = r[kIntervalItem];
  OSD_SetItemRect(iv, MENU_RECT_VALUE, x + kIntervalX, y + kIntervalY, (int)iv.image[MENU_IMAGE_SECOND].u32Width,
                  (int)iv.image[MENU_IMAGE_SECOND].u32Height);
  OSD_SetItemBox(iv, iv.left[MENU_RECT_VALUE], iv.top[MENU_RECT_VALUE], iv.right[MENU_RECT_VALUE] - iv.left[MENU_RECT_VALUE],
                 iv.bottom[MENU_RECT_VALUE] - iv.top[MENU_RECT_VALUE]);
  iv.text_x = x + kIntervalValueX;
  iv.text_y = y + kIntervalValueY;
  // The label ends a gap before its box (a caption never touches its box).
  iv.list_x = x + kIntervalX - kLabelGap - (int)std::strlen(iv.menu_title) * FONT_24.load() / 2;
  iv.list_y = y + kIntervalLabelY;
  // In item order from kPreviousItem: previous, next, exit.
  const int bx[3] = {kPreviousX, kNextX, kExitX};
  for (int k = 0; k < 3; k++) OSD_PlaceButton(r[kPreviousItem + k], x + bx[k], y + kBottomY);
  OSD_PlaceButton(r[kBackupItem], x + kBackupX, y + kBottomY);
}

// Composes the form into item 0's background: pictures, labels and captions, but no box values.
// OSD_DrawRecordSearch prints those after copying the template, so a changed value does not need a
// new template.
int ComposeForm() {
  MENU_ITEM *r = SearchMenu();
  const int x = MenuStartX, y = MenuStartY;
  const MENU_ITEM &z = r[0];
  const PageBlit blits[] = {
      {&z.image[MENU_IMAGE_SECOND], x, y + kDividerY},
      {&z.image[MENU_IMAGE_NORMAL], r[SEARCH_SEARCH_BUTTON].left[0], r[SEARCH_SEARCH_BUTTON].top[0]},
      {&z.image[MENU_IMAGE_NORMAL], r[SEARCH_FORM_EXIT].left[0], r[SEARCH_FORM_EXIT].top[0]},
      {&r[SEARCH_TYPE_BOX].image[MENU_IMAGE_SECOND], r[SEARCH_TYPE_BOX].left[3], r[SEARCH_TYPE_BOX].top[3]},
      {&r[SEARCH_DATE_BOX].image[MENU_IMAGE_SECOND], r[SEARCH_DATE_BOX].left[3], r[SEARCH_DATE_BOX].top[3]},
      {&r[SEARCH_TIME_BOX].image[MENU_IMAGE_SECOND], r[SEARCH_TIME_BOX].left[3], r[SEARCH_TIME_BOX].top[3]},
      {&z.image[MENU_IMAGE_NORMAL], r[SEARCH_PLAY_BUTTON].left[0], r[SEARCH_PLAY_BUTTON].top[0]},
  };
  auto label = [&](int i) {
    return PageText{r[i].list_x, r[i].list_y, r[i].fg_color, r[i].bg_color, r[i].menu_title,
                    OSD_CaptionRoom(r[i], r[i].list_x, x + kPageW)};
  };
  const PageText texts[] = {
      {x, y + kTitleY, z.fg_color, z.bg_color, z.menu_title, kPageW, true},
      label(SEARCH_TYPE_BOX), label(SEARCH_TIME_LABEL), label(SEARCH_DATE_BOX), label(SEARCH_TIME_BOX),
      OSD_ButtonCaption(r[SEARCH_SEARCH_BUTTON]), OSD_ButtonCaption(r[SEARCH_FORM_EXIT]),
      OSD_ButtonCaption(r[SEARCH_PLAY_BUTTON]),
  };
  return OSD_ComposePage(r[0].image[MENU_IMAGE_BACKGROUND], x, y, blits, (int)std::size(blits), texts,
                         (int)std::size(texts));
}

// Composes the list into the background of its first item. Rows are left out because
// OSD_DrawRecordSearchList blits them on every call; the select boxes go in unticked.
int ComposeList() {
  MENU_ITEM *r = SearchMenu();
  const int x = MenuStartX, y = MenuStartY;
  std::snprintf(r[kIntervalItem].menu_value, MENU_TEXT_SIZE, "%d", SearchPageJump);
  // One interval box, the four buttons 86 to 89, and a select box for each line.
  PageBlit blits[5 + SEARCH_LINES];
  int nb = 0;
  const MENU_ITEM &iv = r[kIntervalItem];
  blits[nb++] = {&iv.image[MENU_IMAGE_SECOND], iv.left[3], iv.top[3]};
  for (int k = kPreviousItem; k <= kBackupItem; k++) blits[nb++] = {&r[k].image[MENU_IMAGE_NORMAL], r[k].left[0], r[k].top[0]};
  for (int k = 0; k < SEARCH_LINES; k++)
    blits[nb++] = {&r[kSelectItem + k].image[MENU_IMAGE_NORMAL], r[kSelectItem + k].left[0], r[kSelectItem + k].top[0]};
  const PageText texts[] = {
      {iv.list_x, iv.list_y, iv.fg_color, iv.bg_color, iv.menu_title, OSD_CaptionRoom(iv, iv.list_x, x + kPageW)},
      {iv.text_x, iv.text_y, iv.fg_color, iv.bg_color, iv.menu_value, OSD_ValueRoom(iv)},
      OSD_ButtonCaption(r[kPreviousItem]), OSD_ButtonCaption(r[kPreviousItem + 1]),
      OSD_ButtonCaption(r[kPreviousItem + 2]), OSD_ButtonCaption(r[kBackupItem]),
  };
  return OSD_ComposePage(r[SEARCH_LIST_FIRST_ITEM].image[MENU_IMAGE_BACKGROUND], x, y, blits, nb, texts,
                         (int)std::size(texts));
}

// The picture of a list index: rows by their mark, boxes by their tick.
const TDE_SURFACE *ListPicture(int index, bool lit) {
  // The lit argument changes rows and buttons only. The interval box and the select boxes keep
  // their picture and get their highlight later, as a blue value background or a red frame.
  MENU_ITEM &m = SearchListItem(index);
  // A row marked '*' keeps the focus picture even when the cursor is elsewhere.
  if (index < SEARCH_IDX_INTERVAL) return &m.image[lit || m.menu_value[0] == '*' ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL];
  if (index == SEARCH_IDX_INTERVAL) return &m.image[MENU_IMAGE_SECOND];
  if (index < SEARCH_IDX_SELECT) return &m.image[lit ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL];
  if (m.menu_value[0] == '1') return &m.image[MENU_IMAGE_FOCUS];
  if (m.menu_value[0] == '0') return &m.image[MENU_IMAGE_NORMAL];
  // Neither ticked nor unticked: callers blit nothing for this line and must check for null.
  return nullptr;
}
int ListRect(int index) { return index == SEARCH_IDX_INTERVAL ? MENU_RECT_VALUE : MENU_RECT_FOCUS; }

}  // namespace

// index counts from the first list item, not from the start of the table. Neither the index nor
// the table is checked, so callers do that first.
MENU_ITEM &SearchListItem(int index) { return SearchMenu()[SEARCH_LIST_FIRST_ITEM + index]; }

void OSD_InitRecordSearchField(sp_setup_object *pso) {
  if (!pso || !SearchMenu()) return;
  // Points into pso, so pso has to outlive every later use of pSearch_filed.
  pSearch_filed = &pso->SearchCopy;
  // Relies on the record type texts having consecutive ids from kTextRecordTypeAll, in the order
  // of the type numbers.
  for (int k = 0; k < SEARCH_RECORD_TYPES; k++) OSD_SetFiledEntry(kTypeList, k, Language_Text(kTextRecordTypeAll + k));
  // A stored type beyond the list is shown as entry 0, which also keeps the text id in range; the
  // stored value itself is left alone.
  const int type = pSearch_filed->RecordType < SEARCH_RECORD_TYPES ? pSearch_filed->RecordType : 0;
  SetValue(SearchMenu()[SEARCH_TYPE_BOX], Language_Text(kTextRecordTypeAll + type));
  struct tm t{};
  // The recorder's own time is preferred, with the system clock as the fallback when there is no
  // state thread.
  const time_t now = gp_state_thread ? gp_state_thread->state_input.Time.load() : time(nullptr);
  localtime_r(&now, &t);
  // Without settings the year-first format 0 is used. For 5 March 2024, format 0 gives 2024/03/05,
  // format 1 gives 05/03/2024 and any other value 03/05/2024.
  const int format = gp_setup_param ? (int)gp_setup_param->System.DateFormat : 0;
  char date[MENU_TEXT_SIZE];
  if (format == 0)
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  else if (format == 1)
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
  else
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  SetValue(SearchMenu()[SEARCH_DATE_BOX], date);
  SetValue(SearchMenu()[SEARCH_TIME_BOX], "00:00:00");
}

// The order is fixed: load the pictures, share them among items that look alike, lay out, then
// compose form and list. Each step reads what the one before it stored.
int OSD_TDE_CreateRecordSearchSurface() {
  MENU_ITEM *r = SearchMenu();
  if (!r) return -1;
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
  MENU_ITEM &z = r[0], &rows = r[SEARCH_DATE_ITEM], &files = r[SEARCH_FILE_ITEM];
  // The page background is loaded twice because form and list are each composed onto a copy of
  // their own; with a single copy the second template would overwrite the first.
  const PageImage images[] = {
      {OSD_IMG_PAGE_BG, &z.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_BUTTON108, &z.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_BUTTON108_FOCUS, &z.image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_SEPARATOR, &z.image[MENU_IMAGE_SECOND]},
      {OSD_IMG_EDIT_BOX, &r[SEARCH_TYPE_BOX].image[MENU_IMAGE_SECOND]},
      {OSD_IMG_EDIT_BOX, &r[SEARCH_DATE_BOX].image[MENU_IMAGE_SECOND]},
      {OSD_IMG_PAGE_BG, &rows.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_DATE_ROW, &rows.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_DATE_ROW_MARK, &rows.image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_FILE_ROW, &files.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_FILE_ROW_FOCUS, &files.image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_SMALL_BOX, &r[kIntervalItem].image[MENU_IMAGE_SECOND]},
      {OSD_IMG_BUTTON150, &r[kBackupItem].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_BUTTON150_FOCUS, &r[kBackupItem].image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_CHECK_OFF, &r[kSelectItem].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_CHECK_ON, &r[kSelectItem].image[MENU_IMAGE_FOCUS]},
  };
  if (OSD_LoadPageImages(images, (int)std::size(images)) != 0) return -1;
  // From here on, surface descriptions are copied, not pixels: the items sharing a picture point
  // at the same image memory, so painting into one would change them all.
  r[SEARCH_TIME_BOX].image[MENU_IMAGE_SECOND] = r[SEARCH_DATE_BOX].image[MENU_IMAGE_SECOND];
  for (int b : {(int)SEARCH_PLAY_BUTTON, (int)SEARCH_SEARCH_BUTTON, (int)SEARCH_FORM_EXIT, kPreviousItem, kPreviousItem + 1,
                kPreviousItem + 2}) {
    r[b].image[MENU_IMAGE_NORMAL] = z.image[MENU_IMAGE_NORMAL];
    r[b].image[MENU_IMAGE_FOCUS] = z.image[MENU_IMAGE_FOCUS];
  }
  for (int k = 1; k < SEARCH_LINES; k++) {
    for (int slot : {MENU_IMAGE_NORMAL, MENU_IMAGE_FOCUS}) {
      r[SEARCH_DATE_ITEM + k].image[slot] = rows.image[slot];
      r[SEARCH_FILE_ITEM + k].image[slot] = files.image[slot];
      r[kSelectItem + k].image[slot] = r[kSelectItem].image[slot];
    }
  }
  Layout();
  if (ComposeForm() != 0) {
    std::printf("in create record search page 1, end job error,ret = %d\n", -1);
    return 0;
  }
  if (ComposeList() != 0) return -1;
  std::printf("line in create %d\n", __LINE__);
  return 0;
}

// Blits first, prints second. If a blit or the job fails, *last keeps its value, so the next call
// still knows which item carries the old highlight.
int OSD_DrawRecordSearch(int *last, int item) {
  MENU_ITEM *r = SearchMenu();
  if (!r || !last || item <= 0) return -1;
  const bool full = *last == SETUP_LAST_NONE;
  // The old item is redrawn only if it is drawable and differs from the new one. Without the
  // second test, staying on an item would draw it lit and then at once unlit.
  const bool old_valid = !full && (IsBox(*last) || IsFormButton(*last)) && *last != item;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (full && OSD_TDE_QuickCopy(r[0].image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, job) != 0) return -1;
  auto piece = [&](int i, bool lit) {
    // A box looks the same lit or not; blitting it again wipes the old value so that it can be
    // printed on another background colour.
    if (IsBox(i)) return Blit(r[i].image[MENU_IMAGE_SECOND], r[i].left[3], r[i].top[3], job);
    if (IsFormButton(i)) return Blit(r[i].image[lit ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL], r[i].left[1], r[i].top[1], job);
    return 0;
  };
  if (piece(item, true) != 0) return -1;
  if (old_valid && piece(*last, false) != 0) return -1;
  // Text is printed straight onto the page, so the job has to end first or a blit could land on
  // top of it.
  if (OSD_End_Job(job) != 0) return 0;
  if (full)
    for (int i : {SEARCH_TYPE_BOX, SEARCH_DATE_BOX, SEARCH_TIME_BOX}) PrintValue(r[i], r[i].bg_color);
  auto text = [&](int i, bool lit) {
    if (IsFormButton(i)) PrintCaption(r[i]);
    else if (IsBox(i)) PrintValue(r[i], lit ? OSD_COLOR_BLUE : r[i].bg_color);
  };
  text(item, true);
  if (old_valid) text(*last, false);
  *last = item;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

// Unlike the form, this blits and prints all rows and the page step on every call, so new row
// texts or marks appear without a full redraw. Select boxes are drawn in full only when *last is
// SETUP_LAST_NONE; otherwise just the old and new index are touched.
int OSD_DrawRecordSearchList(int *last, int index) {
  MENU_ITEM *r = SearchMenu();
  // A negative index means nothing to draw and is no error; a missing table or last pointer is.
  if (!r || !last || index < 0) return index < 0 ? 0 : -1;
  if (index >= SEARCH_LIST_INDEXES) return -1;
  const bool full = *last == SETUP_LAST_NONE;
  const bool old_valid = !full && *last >= 0 && *last < SEARCH_LIST_INDEXES && *last != index;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (full) {
    if (OSD_TDE_QuickCopy(r[SEARCH_LIST_FIRST_ITEM].image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, job) != 0) return -1;
    // The template has every box unticked, so this puts the ticks on. A line with no mark is
    // skipped and keeps the template's box.
    for (int k = 0; k < SEARCH_LINES; k++) {
      const TDE_SURFACE *s = ListPicture(SEARCH_IDX_SELECT + k, false);
      const MENU_ITEM &m = SearchListItem(SEARCH_IDX_SELECT + k);
      if (s && Blit(*s, m.left[1], m.top[1], job) != 0) return -1;
    }
  }
  for (int i = 0; i <= SEARCH_IDX_INTERVAL; i++) {
    const MENU_ITEM &m = SearchListItem(i);
    // Safe to dereference: ListPicture returns null for select boxes only, and this loop stops at
    // the interval box.
    if (Blit(*ListPicture(i, false), m.left[ListRect(i)], m.top[ListRect(i)], job) != 0) return -1;
  }
  auto piece = [&](int i, bool lit) {
    const TDE_SURFACE *s = ListPicture(i, lit);
    const MENU_ITEM &m = SearchListItem(i);
    return s ? Blit(*s, m.left[ListRect(i)], m.top[ListRect(i)], job) : 0;
  };
  if (piece(index, true) != 0) return -1;
  if (old_valid && piece(*last, false) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  // All rows are printed unlit first; the highlighted one is printed again in blue below, so this
  // loop must stay ahead of it.
  for (int i = 0; i < SEARCH_IDX_INTERVAL; i++) PrintRow(SearchListItem(i), SearchListItem(i).bg_color);
  MENU_ITEM &iv = SearchListItem(SEARCH_IDX_INTERVAL);
  // Taken from SearchPageJump each time, so a changed page step shows at the next draw even though
  // the template holds the older number.
  std::snprintf(iv.menu_value, MENU_TEXT_SIZE, "%d", SearchPageJump);
  PrintValue(iv, iv.bg_color);
  auto text = [&](int i, bool lit) {
    const MENU_ITEM &m = SearchListItem(i);
    if (i < SEARCH_IDX_INTERVAL) PrintRow(m, lit ? OSD_COLOR_BLUE : m.bg_color);
    else if (i == SEARCH_IDX_INTERVAL) PrintValue(m, lit ? OSD_COLOR_BLUE : m.bg_color);
    else if (i < SEARCH_IDX_SELECT) PrintCaption(m);
    else if (lit) {
      // The frame's size is passed less its thickness, as for the other framed cells.
      const int w = (int)m.image[MENU_IMAGE_NORMAL].u32Width, h = (int)m.image[MENU_IMAGE_NORMAL].u32Height;
      OSD_FB_DrawFrame(m.left[0], m.top[0], w - kSelectFrame, h - kSelectFrame, (int)finfo.line_length, OSD_COLOR_RED,
                       kSelectFrame);
    }
  };
  text(index, true);
  if (old_valid) text(*last, false);
  *last = index;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_HitTestRecordSearch(int x, int y) {
  if (!SearchMenu()) return -1;
  for (int i = 1; i <= SEARCH_FORM_EXIT; i++) {
    // Skips items that cannot be chosen, such as the time heading, whose rectangles Layout does
    // not set.
    if (!IsBox(i) && !IsFormButton(i)) continue;
    if (OSD_InsideRect(SearchMenu()[i], IsBox(i) ? MENU_RECT_VALUE : MENU_RECT_BUTTON, x, y)) return i;
  }
  return -1;
}

// Returns a list index, as OSD_DrawRecordSearchList takes it, not an item number. Only rectangles
// are tested, so a row without text is hit as well; the caller has to check that the line holds
// something.
int OSD_HitTestRecordSearchList(int x, int y) {
  if (!SearchMenu()) return -1;
  for (int i = 0; i < SEARCH_LIST_INDEXES; i++)
    if (OSD_InsideRect(SearchListItem(i), i == SEARCH_IDX_INTERVAL ? MENU_RECT_VALUE : MENU_RECT_BUTTON, x, y))
      return i;
  return -1;
}

// Stores a pop-up's answer for one box and shows it. The type comes from answer, while date and
// time come from the edit widget's text, though answer must be non-null for them too.
int OSD_UpdateRecordSearchField(const char *answer, int item, int substate) {
  MENU_ITEM *r = SearchMenu();
  if (!r || substate != 0 || item < 1 || !answer) return 0;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (IsBox(item) && Blit(r[item].image[MENU_IMAGE_SECOND], r[item].left[3], r[item].top[3], job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  if (item == SEARCH_TYPE_BOX) {
    // The second byte is the chosen index itself, not a digit character: byte value 2 picks entry
    // 2. The answer must therefore be at least two bytes long.
    const int k = (unsigned char)answer[1];
    // An index beyond the list changes nothing, and the old value is printed again on the freshly
    // blitted box.
    if (pSearch_filed && k < SEARCH_RECORD_TYPES) {
      pSearch_filed->RecordType = (uint8_t)k;
      SetValue(r[item], pFiled_list[kTypeList][k]);
    }
    const int tx = r[item].left[3] + kTypeAnswerDx;
    (void)OSD_PrintTextIn(tx, r[item].top[3] + kTypeAnswerDy, r[item].right[3] - kTypeAnswerDx - tx, r[item].fg_color,
                          r[item].bg_color, r[item].menu_value);
  } else if (item == SEARCH_DATE_BOX || item == SEARCH_TIME_BOX) {
    const char *typed = WinWidget[EDIT_WIDGET].msg;
    // An empty entry keeps both the shown value and the stored condition.
    if (typed[0] && pSearch_filed) {
      SetValue(r[item], typed);
      char *cond = item == SEARCH_DATE_BOX ? pSearch_filed->DateText : pSearch_filed->TimeText;
      // Takes at most 25 characters, so the terminator written at cond[n] lands at index 25 at the
      // latest, within kCondText bytes.
      const size_t n = strnlen(typed, kCondText - 1);
      std::memcpy(cond, typed, n);
      cond[n] = 0;
    }
    PrintValue(r[item], r[item].bg_color);
  }
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

// Sets the mark of the select box under the list cursor, not of a line passed in. Returns 1 when
// done, also when the cursor is on no select box and just the refresh happens, 0 when ending the
// job fails and -1 on other errors.
int OSD_UpdateRecordSearchFileSelect(sp_setup_object *pso, int selected) {
  if (!pso || !SearchMenu()) return -1;
  const int c = pso->cur_loc[SETUP_SEARCH_LIST];
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (c >= SEARCH_IDX_SELECT && c < SEARCH_LIST_INDEXES) {
    MENU_ITEM &m = SearchListItem(c);
    // Stored as text because ListPicture looks for the characters '0' and '1'; selected should be
    // 0 or 1 so that later redraws agree with the picture blitted here.
    std::snprintf(m.menu_value, MENU_TEXT_SIZE, "%d", selected);
    if (Blit(m.image[selected ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL], m.left[0], m.top[0], job) != 0) return -1;
  }
  if (OSD_End_Job(job) != 0) return 0;
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  return 1;
}
