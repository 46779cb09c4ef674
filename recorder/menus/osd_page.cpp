// Page conventions shared by the menu pages: the background restore, the two
// hit tests, where a pop-up opens under the value being edited, pFiled_list,
// placing items, loading a page's pictures, composing its static picture and
// the generic item drawing. Entered by the menu thread only. Never reads an item outside the range a caller names;
// never prints a masked value's characters.
#include "recorder/menus/osd_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/settings_table.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_channel_list.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"

// Composes menu pages as pictures, redraws their items as the cursor moves, and carries values
// between the setup object and the items' texts. Creating a page loads its pictures, places the
// items' rectangles, then draws frames and fixed captions once and reads the result back as the
// page's new background. After that a redraw needs just that background plus values, check boxes
// and the highlight. Plain item ranges and pages described by rows share one drawing template.
// Both depend on the item table: layout must fill its rectangles before drawing or hit testing,
// since their widths decide how an item looks.
char pFiled_list[FILED_LISTS][FILED_ENTRIES][FILED_TEXT];

namespace {

constexpr int kValueDx = 6, kValueDy = 5;  // a value's text inside its box
constexpr int kCaptionGap = 6;             // a caption ends this far before its box
constexpr int kTextRow = 24;               // height of a caption's row
constexpr const char *kEmptyLit = " ";     // what a lit empty value box shows: one cell

constexpr int kEventItems = MENU_SUB_ITEMS_EVENT, kLogItems = MENU_SUB_ITEMS_LOG;
constexpr int kEventDropY = 36;                  // the keypad under the alarm page's box

// The constant 0 lets OSD_GetEditItemPos return this call directly as its success result. The
// caller checks page and item beforehand; nothing is checked here.
int PositionOf(const MENU_ITEM *page, int item, int drop, int out[2]) {
  out[0] = page[item].left[MENU_RECT_VALUE];
  out[1] = page[item].top[MENU_RECT_VALUE] + drop;
  return 0;
}

// A rectangle without width means the item has no such part. OSD_LayoutFormPage relies on this
// when it zeroes the rectangles of hidden rows.
bool HasValueBox(const MENU_ITEM &m) { return m.right[MENU_RECT_VALUE] > m.left[MENU_RECT_VALUE]; }
bool HasButton(const MENU_ITEM &m) { return m.right[MENU_RECT_BUTTON] > m.left[MENU_RECT_BUTTON]; }

// How an item is drawn: a value box (base picture 2 at rectangle 3, the
// value inside), a button (base pictures 0 and 1 at rectangle 1, the
// caption centred), a check box (its own pictures 0 off and 1 on at
// rectangle 0 by menu_value[0], the caption at list_x, list_y), or nothing.
enum ItemLook : uint8_t { LOOK_NONE, LOOK_BOX, LOOK_BUTTON, LOOK_CHECK };
// Built afresh for an item each time DrawItems asks its callback. It borrows the item from the
// page's table, so it must not outlive that table.
struct ItemView {
  const MENU_ITEM *item = nullptr;
  ItemLook look = LOOK_NONE;
  bool masked = false;
  int caption_room = 0;  // a check box's caption (0: up to its box or the page's edge)
};

// Adds an item's picture (highlighted or not) to the job.
int BlitItem(const MENU_ITEM &base, const ItemView &v, bool lit, int job) {
  const MENU_ITEM &it = *v.item;
  const TDE_SURFACE *s = nullptr;
  // Buttons keep this rectangle whether lit or plain. OSD_PlaceButton gives the button and focus
  // rectangles the same place, so one picture covers the other exactly.
  int r = MENU_RECT_FOCUS;
  switch (v.look) {
    // The box picture is the same lit or plain; blitting it wipes the old value, and the highlight
    // comes from the text background PrintItem chooses.
    case LOOK_BOX: s = &base.image[MENU_IMAGE_BOX]; r = MENU_RECT_VALUE; break;
    case LOOK_BUTTON: s = &base.image[lit ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL]; break;
    case LOOK_CHECK:
      // The picture follows the stored state, not the cursor. A check box under the cursor is
      // recognised by its caption's background alone.
      s = &it.image[it.menu_value[0] ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL];
      r = MENU_RECT_BUTTON;
      break;
    default: return 0;
  }
  // A surface of width 0 holds no picture. Skipping it counts as success, so a page without button
  // or box pictures still draws the rest.
  if (s->u32Width == 0) return 0;
  return OSD_TDE_Bitblit(s, it.left[r], it.top[r], job);
}

// Room of a check box's caption: its own, or up to its box when the box
// stands right of it on its row, else up to `right`.
int CheckCaptionRoom(const ItemView &v, int right) {
  const MENU_ITEM &it = *v.item;
  if (v.caption_room > 0) return v.caption_room;
  // The two vertical spans must overlap. With list_y 100 the caption covers 100 to 124, so a box
  // from 104 to 120 is on the same row, and one starting at 124 is not. If that box starts at x
  // 300 and the caption at 50, the room is 300 - 6 - 50 = 244.
  const bool same_row = it.list_y < it.bottom[MENU_RECT_BUTTON] && it.top[MENU_RECT_BUTTON] < it.list_y + kTextRow;
  const int end = same_row && it.left[MENU_RECT_BUTTON] > it.list_x ? it.left[MENU_RECT_BUTTON] - kCaptionGap : right;
  return end - it.list_x;
}

// Right edge of the page an item set is drawn on (its base's background).
int PageRight(const MENU_ITEM &base) {
  return base.origin_x + (int)base.image[MENU_IMAGE_BACKGROUND].u32Width;
}

// A check box's caption is drawn over the page without a picture of its
// own: as its highlight leaves it, the page's picture under its row comes
// back (the plain caption is drawn on it afterwards).
int RestoreCaptionBack(const MENU_ITEM &base, const ItemView &v, int job) {
  const MENU_ITEM &it = *v.item;
  const TDE_SURFACE &bg = base.image[MENU_IMAGE_BACKGROUND];
  // list_x and list_y are screen positions, while the source rectangle is counted from the
  // background picture's own corner, so the page origin is taken off for the source and kept for
  // the target.
  const int x = it.list_x - base.origin_x, y = it.list_y - base.origin_y;
  const int w = std::min(CheckCaptionRoom(v, PageRight(base)), (int)bg.u32Width - x);
  const int h = std::min(kTextRow, (int)bg.u32Height - y);
  // A caption that starts outside the background has nothing to restore. That is reported as
  // success, so the highlight move goes on.
  if (x < 0 || y < 0 || w <= 0 || h <= 0) return 0;
  return OSD_TDE_QuickCopyPart(bg, TDE_RECT{x, y, (uint32_t)w, (uint32_t)h}, it.list_x, it.list_y, job);
}

// An item's picture as the highlight leaves it.
int UnlightItem(const MENU_ITEM &base, const ItemView &v, int job) {
  // The background strip goes first, so the check box picture lands on top should a caption's own
  // room reach under it.
  if (v.look == LOOK_CHECK && RestoreCaptionBack(base, v, job) != 0) return -1;
  return BlitItem(base, v, false, job);
}

// Prints an item's text; a check box's caption may reach `right`.
void PrintItem(const ItemView &v, bool lit, int right) {
  const MENU_ITEM &it = *v.item;
  const uint16_t bg = lit ? OSD_COLOR_BLUE : it.bg_color;
  switch (v.look) {
    case LOOK_BOX: {
      char shown[MENU_TEXT_SIZE];
      const char *text = OSD_ShownValue(it.menu_value, v.masked, shown);
      // An empty box under the cursor shows a lit cell where its text begins.
      if (lit && !text[0]) text = kEmptyLit;
      (void)OSD_PrintTextIn(it.text_x, it.text_y, OSD_ValueRoom(it), it.fg_color, bg, text);
      return;
    }
    case LOOK_BUTTON: {
      // The caption is a copy, so the lit background can be set on it without changing the item's
      // own colours.
      PageText t = OSD_ButtonCaption(it);
      t.bg = bg;
      OSD_DrawPageText(t);
      return;
    }
    case LOOK_CHECK:
      (void)OSD_PrintTextIn(it.list_x, it.list_y, CheckCaptionRoom(v, right), it.fg_color, bg, it.menu_title);
      return;
    default:
      return;
  }
}

// The highlight move over count items seen through view(k): *last 5000
// copies the base's background and prints every value; otherwise only
// `item` and *last are redrawn, the new one first (a call with item ==
// *last leaves it plain).
template <typename View>
int DrawItems(const MENU_ITEM &base, int count, int *last, int item, View view) {
  // A negative item leaves both screen and *last alone. An item at or past count is accepted and
  // lights nothing: with count 5 and *last 2, item 5 redraws row 2 plain and stores 5, which the
  // next call treats as no old item.
  if (!last || item < 0) return 0;
  const bool lit_valid = item < count;
  const bool full = *last == SETUP_LAST_NONE;
  const bool old_valid = !full && *last >= 0 && *last < count;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  // The background already contains frames, buttons and fixed captions, so this copy must come
  // before the other pictures of the job or it would cover them.
  if (full && OSD_TDE_QuickCopy(base.image[MENU_IMAGE_BACKGROUND], base.origin_x, base.origin_y, job) != 0) return -1;
  for (int k = 0; full && k < count; k++) {
    const ItemView v = view(k);
    // Check boxes are blitted on a full draw because their picture depends on the current value
    // and is not part of the composed background. The one under the cursor is left to the lit blit
    // that follows.
    if (v.look == LOOK_CHECK && k != item && BlitItem(base, v, false, job) != 0) return -1;
  }
  if (lit_valid && BlitItem(base, view(item), true, job) != 0) return -1;
  if (old_valid && UnlightItem(base, view(*last), job) != 0) return -1;
  // Texts are printed after the job has ended, so that they land on its pictures. If ending fails,
  // the call returns 0 with *last unchanged, and the next call attempts the same full draw or
  // highlight move again.
  if (OSD_End_Job(job) != 0) return 0;
  const int right = PageRight(base);
  for (int k = 0; full && k < count; k++) {
    const ItemView v = view(k);
    if (v.look == LOOK_BOX) {
      char shown[MENU_TEXT_SIZE];
      const MENU_ITEM &it = *v.item;
      (void)OSD_PrintTextIn(it.text_x, it.text_y, OSD_ValueRoom(it), it.value_fg_color, it.value_bg_color,
                            OSD_ShownValue(it.menu_value, v.masked, shown));
    } else {
      PrintItem(v, false, right);
    }
  }
  // On a full draw this item has already been printed plain by the loop, so the lit print must
  // come second to stay visible.
  if (lit_valid) PrintItem(view(item), true, right);
  if (old_valid) PrintItem(view(*last), false, right);
  *last = item;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

// The mask has 32 bits, one for each of the first 32 positions; later ones show in clear. Testing
// k before shifting matters, because shifting a 32-bit value by 32 or more is undefined.
bool Masked(uint32_t masked, int k) { return k < 32 && ((masked >> k) & 1u) != 0; }

// The look of row k as laid out.
ItemView RowView(MENU_ITEM *table, const PageLook &look, const PageRow &row, int k) {
  // The mask bit belongs to the row's place in the description, not to its item number. For kinds
  // other than check boxes, labels, tabs and empty rows, the laid-out rectangles decide, and a
  // value box wins over a button.
  ItemView v;
  v.item = &table[row.item];
  v.masked = Masked(look.masked, k);
  v.caption_room = row.place.cw;
  switch (row.kind) {
    case ROW_NONE: case ROW_LABEL: case ROW_TAB: v.look = LOOK_NONE; break;
    case ROW_CHECK: v.look = LOOK_CHECK; break;
    default: v.look = HasValueBox(*v.item) ? LOOK_BOX : HasButton(*v.item) ? LOOK_BUTTON : LOOK_NONE; break;
  }
  return v;
}

}  // namespace

// Gives the screen position for a pop-up on the alarm and log query pages, and -1 for other pages
// or null arguments. A result of 0 does not prove that out was written: a missing table, a sub
// state without a value or an item out of range also returns 0 and leaves out as the caller set
// it.
int OSD_GetEditItemPos(sp_setup_object *pso, int out[2]) {
  if (!pso || !out) return -1;
  const int s = pso->sub_state;
  if (pso->cur_id == SETUP_EVENT) {
    if (!pevent_set_menu) return 0;
    int item = -1;
    // Each sub state owns a block of kEventItems items, the first block being skipped, and its own
    // cursor slot. States 0 to 5 read cur_loc 44 to 49 and states 9 to 11 read 57 to 59. State 1
    // with cur_loc[45] at 2 gives 2 * kEventItems + 3. States 6 to 8 leave item at -1.
    if (s == 0 || s == 1 || s == 5) item = (s + 1) * kEventItems + pso->cur_loc[44 + s] + 1;
    else if (s >= 2 && s <= 4) item = (s + 1) * kEventItems + pso->cur_loc[44 + s] + 2;
    else if (s >= 9 && s <= 11) item = (s + 1) * kEventItems + pso->cur_loc[48 + s];
    if (item < 0 || item >= Menu_PageItems(&pevent_set_menu)) return 0;
    return PositionOf(pevent_set_menu, item, kEventDropY, out);
  }
  if (pso->cur_id == SETUP_LOG_QUERY) {
    if (!plog_query_menu || (s != 0 && s != 1)) return 0;
    // State 0 reads cur_loc[28] and state 1 reads cur_loc[29]; the cursor counts from the fourth
    // item of the state's block.
    const int item = (s + 1) * kLogItems + pso->cur_loc[28 + s] + 3;
    if (item < 0 || item >= Menu_PageItems(&plog_query_menu)) return 0;
    return PositionOf(plog_query_menu, item, 0, out);
  }
  return -1;
}

void OSD_ClearFiledList() { std::memset(pFiled_list, 0, sizeof pFiled_list); }

// An index out of range is ignored, a null text stores an empty entry, and a longer one is cut to
// FILED_TEXT - 1 characters.
void OSD_SetFiledEntry(int n, int i, const char *text) {
  if (n < 0 || n >= FILED_LISTS || i < 0 || i >= FILED_ENTRIES) return;
  std::snprintf(pFiled_list[n][i], FILED_TEXT, "%s", text ? text : "");
}

// Puts the composed background back but does not refresh the shown page, unlike a draw through
// DrawItems.
int OSD_DrawMenuBackground(MENU_ITEM *page) {
  if (!page) return -1;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(page[0].image[MENU_IMAGE_BACKGROUND], page[0].origin_x, page[0].origin_y, job) != 0) return -1;
  (void)OSD_End_Job(job);
  return 0;
}

// Item 0 is the page itself, so testing starts at item 1 and the result is counted from there: a
// hit on page[1] returns 0. All four edges are outside; in a box from 10 to 20, x = 10 misses.
int OSD_HitTestMenuItem(MENU_ITEM *page, int x, int y, int count) {
  if (!page) return -1;
  for (int i = 0; i < count; i++) {
    const MENU_ITEM &m = page[i + 1];
    if (m.box_left < x && x < m.box_right && m.box_top < y && y < m.box_bottom) return i;
  }
  return -1;
}

// Unlike OSD_HitTestMenuItem, this tests from page[0] on, returns the table index itself, and
// counts an item's left and top edges as inside. MENU_OUTSIDE tells a point off the page from one
// on the page but on no item, which gives -1.
int OSD_HitTestMenuPage(int x, int y, MENU_ITEM *page, int count) {
  if (!page) return -1;
  const TDE_SURFACE &bg = page[0].image[MENU_IMAGE_BACKGROUND];
  const int ox = page[0].origin_x, oy = page[0].origin_y;
  if (x < ox || x > ox + (int)bg.u32Width || y < oy || y > oy + (int)bg.u32Height) return MENU_OUTSIDE;
  for (int i = 0; i < count; i++) {
    const MENU_ITEM &m = page[i];
    if (m.box_left <= x && x < m.box_right && m.box_top <= y && y < m.box_bottom) return i;
  }
  return -1;
}

// last, item and the mask bits are counted from first, not from the start of the table, while
// page[0] still supplies the background and the shared pictures.
int OSD_DrawPageItems(MENU_ITEM *page, int first, int count, int *last, int item, uint32_t masked) {
  if (!page) return 0;
  return DrawItems(page[0], count, last, item, [&](int k) {
    ItemView v;
    v.item = &page[first + k];
    v.look = HasValueBox(*v.item) ? LOOK_BOX : HasButton(*v.item) ? LOOK_BUTTON : LOOK_NONE;
    v.masked = Masked(masked, k);
    return v;
  });
}

// The result points at value itself when not masked and at out otherwise, so both must live as
// long as the returned text is used. The star row keeps the length, up to MENU_TEXT_SIZE - 1.
const char *OSD_ShownValue(const char *value, bool masked, char (&out)[MENU_TEXT_SIZE]) {
  if (!masked) return value;
  const size_t n = strnlen(value, MENU_TEXT_SIZE - 1);
  std::memset(out, '*', n);
  out[n] = 0;
  return out;
}

// CurOnShow names each page while it is being cleared and ends on the work page, whatever it held
// before.
void OSD_ClearShownPages() {
  for (int page : {0, 1}) {
    CurOnShow.store(page);
    OSD_FB_ClearPage(page);
  }
  CurOnShow.store(OSD_PAGE_WORK);
}

// right and bottom lie one past the last pixel, so a width of 0 makes left equal right, which
// HasValueBox and HasButton read as absent.
void OSD_SetItemRect(MENU_ITEM &m, int r, int x, int y, int w, int h) {
  if (r < 0 || r >= MENU_RECT_COUNT) return;
  m.left[r] = x;
  m.top[r] = y;
  m.right[r] = x + w;
  m.bottom[r] = y + h;
}

void OSD_SetItemBox(MENU_ITEM &m, int x, int y, int w, int h) {
  m.box_left = x;
  m.box_top = y;
  m.box_right = x + w;
  m.box_bottom = y + h;
}

// The size comes from the item's normal picture, so that picture must be in place before this
// call. With an empty surface the button gets no width, is not drawn and cannot be hit.
void OSD_PlaceButton(MENU_ITEM &m, int x, int y) {
  const int w = (int)m.image[MENU_IMAGE_NORMAL].u32Width, h = (int)m.image[MENU_IMAGE_NORMAL].u32Height;
  OSD_SetItemRect(m, MENU_RECT_BUTTON, x, y, w, h);
  OSD_SetItemRect(m, MENU_RECT_FOCUS, x, y, w, h);
  OSD_SetItemBox(m, x, y, w, h);
}

void OSD_PlaceValueBox(MENU_ITEM &m, int x, int y, int w, int h) {
  OSD_SetItemRect(m, MENU_RECT_VALUE, x, y, w, h);
  OSD_SetItemBox(m, x, y, w, h);
  m.text_x = x + kValueDx;
  m.text_y = y + kValueDy;
}

// The address moves on with each load, so the next picture goes behind the previous one. A failure
// stops at once and leaves the earlier surfaces loaded.
int OSD_LoadPageImagesAt(const PageImage *images, int count, uint32_t *at) {
  for (int i = 0; i < count; i++) {
    if (OSD_LoadImageAt(images[i].image_id, images[i].surface, at, true) != 0) return -1;
  }
  return 0;
}

// Loading starts right after the work page rather than at pgTDEVirt1, so a new page's pictures
// take the room of the former page's. pgTDEVirt1 moves only when all have loaded.
// OSD_ComposeTabStrip appends its own pictures there, so it has to run after this.
int OSD_LoadPageImages(const PageImage *images, int count) {
  uint32_t at = OSD_AfterWorkPage();
  if (OSD_LoadPageImagesAt(images, count, &at) != 0) return -1;
  pgTDEVirt1 = at;
  return 0;
}

// Centres the text in height too: a button 40 high with a font of 24 puts the text (40 - 24) / 2 =
// 8 below its top. Needs the button rectangle from OSD_PlaceButton.
PageText OSD_ButtonCaption(const MENU_ITEM &b) {
  const int w = b.right[MENU_RECT_BUTTON] - b.left[MENU_RECT_BUTTON];
  const int h = b.bottom[MENU_RECT_BUTTON] - b.top[MENU_RECT_BUTTON];
  return PageText{b.left[MENU_RECT_BUTTON], b.top[MENU_RECT_BUTTON] + (h - FONT_24.load()) / 2, b.fg_color,
                  b.bg_color, b.menu_title, w, true};
}

void OSD_DrawPageText(const PageText &t, int right) {
  // A text without its own room may run to right, the edge of the page it is drawn on.
  const int room = t.room > 0 ? t.room : right - t.x;
  if (t.centred) (void)OSD_PrintTextCentred(t.x, room, t.y, t.fg, t.bg, t.text);
  else (void)OSD_PrintTextIn(t.x, t.y, room, t.fg, t.bg, t.text);
}

// Keeps the same margin at both ends. A box from 100 to 300 has its text at 106, which leaves 300
// - 106 - 6 = 188.
int OSD_ValueRoom(const MENU_ITEM &m) { return m.right[MENU_RECT_VALUE] - m.text_x - kValueDx; }

// A box at 200 and a caption at 20 leave 200 - 6 - 20 = 174. A box that does not start right of x
// cannot limit the caption, which then runs to right.
int OSD_CaptionRoom(const MENU_ITEM &m, int x, int right) {
  return HasValueBox(m) && m.left[MENU_RECT_VALUE] > x ? m.left[MENU_RECT_VALUE] - kCaptionGap - x : right - x;
}

// Buttons are packed against the right edge: of two, button 0 starts two pitches before it and
// button 1 one pitch, so the last one stays put whatever n is.
int OSD_PageButtonX(int j, int n) { return MenuStartX + PAGE_WIDTH - PAGE_BUTTON_PITCH * (n - j); }

// Expects the boxes' items from f.first on and the buttons' items directly behind them. The
// pictures must be loaded already, because button sizes are read from them.
int OSD_LayoutFormPage(MENU_ITEM *base, const PageFormLayout &f) {
  const int x0 = MenuStartX, y0 = MenuStartY;
  base[0].origin_x = x0;
  base[0].origin_y = y0;
  for (int k = 0; k < f.boxes; k++) {
    MENU_ITEM &m = base[f.first + k];
    // All rectangles are cleared before the hidden test, so a row hidden now loses the box of an
    // earlier layout and is neither drawn nor hit. Its place stays empty, since the rows below
    // keep their own k in the pitch.
    for (int r = 0; r < MENU_RECT_COUNT; r++) OSD_SetItemRect(m, r, 0, 0, 0, 0);
    OSD_SetItemBox(m, 0, 0, 0, 0);
    if ((f.hidden >> k) & 1u) continue;
    OSD_PlaceValueBox(m, x0 + PAGE_BOX_X, y0 + PAGE_ROW_Y + PAGE_ROW_PITCH * k, PAGE_BOX_WIDTH, PAGE_BOX_HEIGHT);
  }
  for (int j = 0; j < f.buttons; j++) {
    MENU_ITEM &b = base[f.first + f.boxes + j];
    b.image[MENU_IMAGE_NORMAL] = base[0].image[MENU_IMAGE_NORMAL];
    b.image[MENU_IMAGE_FOCUS] = base[0].image[MENU_IMAGE_FOCUS];
    OSD_PlaceButton(b, OSD_PageButtonX(j, f.buttons), y0 + PAGE_BUTTON_Y);
  }
  return 0;
}

// Reads the rectangles OSD_LayoutFormPage set, so the layout has to come first. Values are not
// drawn here; they change while the composed picture stays.
int OSD_ComposeFormPage(MENU_ITEM *base, const PageFormLayout &f) {
  const int x0 = MenuStartX, y0 = MenuStartY;
  constexpr int kMaxPieces = 24;
  PageBlit blits[kMaxPieces];
  PageText texts[kMaxPieces];
  int nb = 0, nt = 0;
  const MENU_ITEM &z = base[0];
  if (f.rules) {
    blits[nb++] = {&z.image[MENU_IMAGE_EXTRA], x0, y0 + PAGE_RULE_TOP_Y};
    blits[nb++] = {&z.image[MENU_IMAGE_EXTRA], x0, y0 + PAGE_RULE_BOTTOM_Y};
  }
  // A negative title_x asks for a title centred over the page width; otherwise it starts at that
  // offset and may run to the right edge.
  texts[nt++] = f.title_x < 0 ? PageText{x0, y0 + f.title_y, z.fg_color, z.bg_color, z.menu_title, PAGE_WIDTH, true}
                              : PageText{x0 + f.title_x, y0 + f.title_y, z.fg_color, z.bg_color, z.menu_title};
  for (int k = 0; k < f.boxes && nb < kMaxPieces && nt < kMaxPieces; k++) {
    if ((f.hidden >> k) & 1u) continue;
    const MENU_ITEM &m = base[f.first + k];
    blits[nb++] = {&z.image[MENU_IMAGE_BOX], m.left[MENU_RECT_VALUE], m.top[MENU_RECT_VALUE]};
    const int cx = x0 + PAGE_CAPTION_X;
    texts[nt++] = {cx, m.top[MENU_RECT_VALUE], m.fg_color, m.bg_color, m.menu_title,
                   OSD_CaptionRoom(m, cx, x0 + PAGE_WIDTH)};
  }
  for (int j = 0; j < f.buttons && nb < kMaxPieces && nt < kMaxPieces; j++) {
    const MENU_ITEM &b = base[f.first + f.boxes + j];
    blits[nb++] = {&b.image[MENU_IMAGE_NORMAL], b.left[MENU_RECT_BUTTON], b.top[MENU_RECT_BUTTON]};
    texts[nt++] = OSD_ButtonCaption(b);
  }
  return OSD_ComposePage(base[0].image[MENU_IMAGE_BACKGROUND], x0, y0, blits, nb, texts, nt);
}

// Draws the background, then the pictures, then the texts, and stores the outcome in the
// background's own memory. Composing again therefore adds to what is there, which is how
// OSD_ComposeTabStrip puts its tabs on a finished page.
int OSD_ComposePage(TDE_SURFACE &background, int x, int y, const PageBlit *blits, int nblits, const PageText *texts,
                    int ntexts) {
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(background, x, y, job) != 0) return -1;
  for (int i = 0; i < nblits; i++) {
    if (blits[i].surface->u32Width == 0) continue;
    if (OSD_TDE_Bitblit(blits[i].surface, blits[i].x, blits[i].y, job) != 0) return -1;
  }
  // If the job cannot be ended, no text is printed and nothing is read back, so the kept
  // background remains as it was although the result is 0.
  if (OSD_End_Job(job) != 0) return 0;
  const int right = x + (int)background.u32Width;
  for (int i = 0; i < ntexts; i++) OSD_DrawPageText(texts[i], right);
  // Reads the finished area from the screen memory back over the background surface; from here on
  // a plain copy of the background restores frames and captions together.
  OSD_FB_Download((uint16_t)x, (uint16_t)y, (uint16_t)background.u32Width, (uint16_t)background.u32Height,
                  (int)finfo.line_length, OSD_VirtOf(background.u32PhyAddr));
  return 0;
}

// ---- Pages described by rows ------------------------------------------------

namespace {

int OriginX(const PageLook &look) { return look.x < 0 ? MenuStartX : look.x; }
int OriginY(const PageLook &look) { return look.y < 0 ? MenuStartY : look.y; }
// Check box captions are left out because they take part in the highlight and PrintItem draws
// them. A negative cx means the row has no caption.
bool IsCaptioned(const PageRow &r) { return r.place.cx >= 0 && r.kind != ROW_CHECK && r.kind != ROW_NONE; }

// A field's bytes in the setup object, or null when the row has none.
uint8_t *FieldBytes(const sp_setup_object *pso, const PageField &f) {
  // FIELD_VALUE rows live in the item's menu_value alone, so they have no bytes here. Offset and
  // width are both held inside the setup object, so a description that reaches past its end gives
  // null rather than a pointer.
  if (!pso || f.type == FIELD_NONE || f.type == FIELD_VALUE || f.at >= sizeof(sp_setup_object)) return nullptr;
  const size_t width = f.type == FIELD_U8 ? 1 : f.type == FIELD_U16 ? 2 : f.type == FIELD_U32 ? 4 : f.size;
  if (width == 0 || f.at + width > sizeof(sp_setup_object)) return nullptr;
  return const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(pso)) + f.at;
}

}  // namespace

// The placement numbers choose the part: a width above 0 makes a value box, no width but an x or y
// above 0 makes a button, and all zero places nothing and leaves the item's rectangles as they
// were. Loaded pictures are needed first, as buttons and check boxes take their size from them.
int OSD_LayoutDescribedPage(MENU_ITEM *table, const PageLook &look, const PageRow *rows, int count) {
  if (!table) return -1;
  const int x0 = OriginX(look), y0 = OriginY(look);
  MENU_ITEM &base = table[look.base];
  base.origin_x = x0;
  base.origin_y = y0;
  for (int k = 0; k < count; k++) {
    const PageRow &r = rows[k];
    MENU_ITEM &m = table[r.item];
    if (r.kind == ROW_NONE || r.kind == ROW_TAB) continue;
    if (IsCaptioned(r)) {
      m.list_x = x0 + r.place.cx;
      m.list_y = y0 + r.place.cy;
    }
    if (r.kind == ROW_LABEL) continue;
    if (r.kind == ROW_CHECK) {
      OSD_PlaceButton(m, x0 + r.place.x, y0 + r.place.y);
      m.list_x = x0 + r.place.cx;
      m.list_y = y0 + r.place.cy;
    } else if (r.place.w > 0) {
      OSD_PlaceValueBox(m, x0 + r.place.x, y0 + r.place.y, r.place.w, r.place.h);
    } else if (r.place.x > 0 || r.place.y > 0) {
      // The base's pictures are copied before placing, because OSD_PlaceButton reads the size from
      // the item's own normal picture.
      m.image[MENU_IMAGE_NORMAL] = base.image[MENU_IMAGE_NORMAL];
      m.image[MENU_IMAGE_FOCUS] = base.image[MENU_IMAGE_FOCUS];
      OSD_PlaceButton(m, x0 + r.place.x, y0 + r.place.y);
    }
  }
  return 0;
}

// The order is fixed: load the pictures, share them among the check boxes, lay out, compose.
// Layout needs the picture sizes, and composing needs the rectangles.
int OSD_CreateDescribedPage(MENU_ITEM *table, const PageLook &look, const PageRow *rows, int count) {
  if (!table) return -1;
  if (look.clear) {
    // Nothing of a pop-up or panel drawn beside the page stays on the pages.
    OSD_ClearShownPages();
    OSD_FB_ClearPage(OSD_PAGE_WORK);
  }
  MENU_ITEM &base = table[look.base];
  // At most seven entries are used: the background, four optional pictures with an id of 0 or
  // more, and the two check box pictures.
  PageImage images[8];
  int n = 0;
  images[n++] = {look.background, &base.image[MENU_IMAGE_BACKGROUND]};
  if (look.button >= 0) images[n++] = {look.button, &base.image[MENU_IMAGE_NORMAL]};
  if (look.button_focus >= 0) images[n++] = {look.button_focus, &base.image[MENU_IMAGE_FOCUS]};
  if (look.box >= 0) images[n++] = {look.box, &base.image[MENU_IMAGE_BOX]};
  if (look.rule >= 0) images[n++] = {look.rule, &base.image[MENU_IMAGE_EXTRA]};
  // Check boxes share the pictures of the first one.
  int first_check = -1;
  for (int k = 0; k < count && first_check < 0; k++)
    if (rows[k].kind == ROW_CHECK) first_check = rows[k].item;
  if (first_check >= 0) {
    images[n++] = {OSD_IMG_CHECK_OFF, &table[first_check].image[MENU_IMAGE_NORMAL]};
    images[n++] = {OSD_IMG_CHECK_ON, &table[first_check].image[MENU_IMAGE_FOCUS]};
  }
  if (OSD_LoadPageImages(images, n) != 0) return -1;
  for (int k = 0; k < count; k++) {
    if (rows[k].kind != ROW_CHECK) continue;
    // Copies the surface description, so all check boxes draw from the same loaded pixels.
    table[rows[k].item].image[MENU_IMAGE_NORMAL] = table[first_check].image[MENU_IMAGE_NORMAL];
    table[rows[k].item].image[MENU_IMAGE_FOCUS] = table[first_check].image[MENU_IMAGE_FOCUS];
  }
  (void)OSD_LayoutDescribedPage(table, look, rows, count);
  const int x0 = OriginX(look), y0 = OriginY(look);
  constexpr int kMaxPieces = 48;
  PageBlit blits[kMaxPieces];
  PageText texts[kMaxPieces];
  int nb = 0, nt = 0;
  for (int16_t rule : look.rules)
    if (rule >= 0 && look.rule >= 0) blits[nb++] = {&base.image[MENU_IMAGE_EXTRA], x0, y0 + rule};
  texts[nt++] = look.title_x < 0
                    ? PageText{x0, y0 + look.title_y, base.fg_color, base.bg_color, base.menu_title, look.width, true}
                    : PageText{x0 + look.title_x, y0 + look.title_y, base.fg_color, base.bg_color, base.menu_title};
  const int right = x0 + (int)base.image[MENU_IMAGE_BACKGROUND].u32Width;
  for (int k = 0; k < count && nb < kMaxPieces && nt < kMaxPieces; k++) {
    const PageRow &r = rows[k];
    const MENU_ITEM &m = table[r.item];
    if (IsCaptioned(r))
      texts[nt++] = {m.list_x, m.list_y, m.fg_color, m.bg_color, m.menu_title,
                     r.place.cw > 0 ? r.place.cw : OSD_CaptionRoom(m, m.list_x, right)};
    // Taking the look from RowView keeps the composed picture in step with OSD_DrawDescribedPage.
    // Check boxes get no picture here, because theirs follows the value.
    const ItemView v = RowView(table, look, r, k);
    if (v.look == LOOK_BOX) {
      blits[nb++] = {&base.image[MENU_IMAGE_BOX], m.left[MENU_RECT_VALUE], m.top[MENU_RECT_VALUE]};
    } else if (v.look == LOOK_BUTTON && nt < kMaxPieces) {
      blits[nb++] = {&base.image[MENU_IMAGE_NORMAL], m.left[MENU_RECT_BUTTON], m.top[MENU_RECT_BUTTON]};
      texts[nt++] = OSD_ButtonCaption(m);
    }
  }
  return OSD_ComposePage(base.image[MENU_IMAGE_BACKGROUND], x0, y0, blits, nb, texts, nt);
}

// last and cursor are row numbers in the description, not item numbers; each row names its item.
// Setting *last to SETUP_LAST_NONE asks for a full draw.
int OSD_DrawDescribedPage(MENU_ITEM *table, const PageLook &look, const PageRow *rows, int count, int *last,
                          int cursor) {
  if (!table) return -1;
  return DrawItems(table[look.base], count, last, cursor,
                   [&](int k) { return RowView(table, look, rows[k], k); });
}

// Returns the row number, with the edges counted as outside. A check box answers on its picture
// alone, not on its caption, since OSD_PlaceButton sized the hit box from the picture.
int OSD_HitTestDescribedPage(MENU_ITEM *table, const PageRow *rows, int count, int x, int y) {
  if (!table) return -1;
  for (int k = 0; k < count; k++) {
    const PageRowKind kind = rows[k].kind;
    if (kind == ROW_NONE || kind == ROW_LABEL || kind == ROW_TAB) continue;
    const MENU_ITEM &m = table[rows[k].item];
    if (m.box_left < x && x < m.box_right && m.box_top < y && y < m.box_bottom) return k;
  }
  return -1;
}

// Picks the first that applies: a fixed label, a language's name in that language, a text of the
// current language, or a number with its unit. A language whose texts are absent falls back to the
// current one. Without the state thread the number is worked out for standard 1.
const char *OSD_ChoiceText(const SettingOptions &o, const SettingChoice &c, char (&out)[MENU_TEXT_SIZE]) {
  const char *text = nullptr;
  if (c.label) {
    text = c.label;
  } else if (c.text >= 0 && (c.flags & CHOICE_OWN_LANGUAGE)) {
    // A language named in itself.
    const bool known = c.value >= 0 && c.value < LANGUAGE_ID_MAX && languageTotalType.texts[c.value];
    text = known ? languageTotalType.texts[c.value][c.text] : Language_Text(c.text);
  } else if (c.text >= 0) {
    text = Language_Text(c.text);
  }
  if (text) {
    std::snprintf(out, sizeof out, "%s", text);
  } else {
    const int standard = gp_state_thread ? (int)gp_state_thread->state_main.VideoType.load() : 1;
    std::snprintf(out, sizeof out, "%d%s", (int)Settings_ChoiceNumber(c, standard),
                  o.unit >= 0 ? Language_Text(o.unit) : "");
  }
  return out;
}

const char *OSD_SettingText(const SettingOptions *o, int64_t v, char (&out)[MENU_TEXT_SIZE]) {
  // The range is tested before narrowing; otherwise 4294967297 would wrap to 1 and show the text
  // of a choice that was not stored.
  const SettingChoice *c = o && v >= INT32_MIN && v <= INT32_MAX ? Settings_ChoiceOf(o, (int32_t)v) : nullptr;
  if (!c) return std::snprintf(out, sizeof out, "--"), out;
  return OSD_ChoiceText(*o, *c, out);
}

// The rows point into one static buffer, so the next call overwrites them and a caller must finish
// with one list before asking for another. A negative count means up to the end; with 10 choices,
// first 8 and count 5 give the two rows 8 and 9.
int OSD_SettingRows(const SettingOptions *o, const char **rows, int max, int first, int count) {
  static char texts[OPTION_ROWS_MAX][MENU_TEXT_SIZE];  // menu thread only
  if (!o || !rows) return 0;
  const int last = count < 0 ? o->count : first + count < o->count ? first + count : o->count;
  int n = 0;
  for (int k = first; k < last && n < max && n < OPTION_ROWS_MAX; k++, n++)
    rows[n] = OSD_ChoiceText(*o, *Settings_ListChoice(o, k), texts[n]);
  return n;
}

// A row's own function comes first, then the settings table, then a fixed table or consecutive
// language texts. For a settings list a count of 0 means all choices.
int OSD_RowOptions(const sp_setup_object *pso, const PageRow &row, const char **out, int max) {
  const PageOptions *o = row.options;
  if (!o || !out || max <= 0) return 0;
  if (o->rows) return o->rows(pso, out, max);
  if (o->setting) return OSD_SettingRows(o->setting, out, max, 0, o->count > 0 ? o->count : -1);
  int n = 0;
  for (; n < o->count && n < max; n++) out[n] = o->table ? o->table[n] : Language_Text(o->first_text + n);
  return n;
}

void OSD_ShowRowValue(sp_setup_object *pso, MENU_ITEM *table, const PageRow &row) {
  if (!table) return;
  MENU_ITEM &m = table[row.item];
  const PageField &f = row.field;
  const uint8_t *p = FieldBytes(pso, f);
  // A row without bytes in the setup object keeps the text its item already has.
  if (!p) return;
  uint32_t v = 0;
  if (f.type == FIELD_U8) v = p[0];
  // memcpy is used because the field's offset need not be aligned. v starts at 0, so the two bytes
  // read fill its low half and the rest stays 0, given that the low byte comes first in memory.
  if (f.type == FIELD_U16) std::memcpy(&v, p, 2);
  if (f.type == FIELD_U32) std::memcpy(&v, p, 4);
  switch (row.kind) {
    case ROW_CHECK:
      std::memset(m.menu_value, 0, sizeof m.menu_value);
      // The state is the number 1 or 0, not a digit character, because BlitItem picks the picture
      // by testing this byte for zero.
      m.menu_value[0] = v ? 1 : 0;
      return;
    case ROW_OPTION: {
      if (row.options && row.options->setting) {
        char text[MENU_TEXT_SIZE];
        const SettingOptions *o = row.options->setting;
        // A stored value outside the choices shows the first.
        const SettingChoice *c = Settings_ChoiceOf(o, (int32_t)v);
        if (!c) c = Settings_ListChoice(o, 0);
        std::snprintf(m.menu_value, sizeof m.menu_value, "%s", c ? OSD_ChoiceText(*o, *c, text) : "");
        return;
      }
      const char *rows[OPTION_ROWS_MAX] = {};
      const int n = OSD_RowOptions(pso, row, rows, OPTION_ROWS_MAX);
      // The bias is the stored value of the first choice: 3 stored with a bias of 1 is choice 2.
      int choice = (int)v - f.bias;
      if (choice < 0 || choice >= n) choice = 0;  // a stored value outside the choices shows the first
      std::snprintf(m.menu_value, sizeof m.menu_value, "%s", n > 0 && rows[choice] ? rows[choice] : "");
      return;
    }
    case ROW_CHANNEL: {
      const int c = (int)v - f.bias;
      // A number outside the single channels, below or above, reads as all channels. With a bias
      // of 0, a stored 0 shows the first channel's text.
      const bool one = c >= 0 && c < CHANNEL_LIST_CELLS - 1;
      std::snprintf(m.menu_value, sizeof m.menu_value, "%s", Language_Text(one ? kTextChannelNumber1 + c : kTextAll));
      return;
    }
    case ROW_TEXT:
    case ROW_NUMBER:
      if (f.type == FIELD_TEXT) {
        // A stored text may fill its field without an end mark, so the copy is limited by the
        // field's size as well as the item's. The cleared menu_value supplies the terminator.
        const size_t room = f.size < MENU_TEXT_SIZE ? f.size : MENU_TEXT_SIZE - 1;
        std::memset(m.menu_value, 0, sizeof m.menu_value);
        std::memcpy(m.menu_value, p, strnlen(reinterpret_cast<const char *>(p), room));
      } else {
        std::snprintf(m.menu_value, sizeof m.menu_value, "%u", (unsigned)((int)v - f.bias));
      }
      return;
    default:
      return;
  }
}

// The reverse of the lookup in OSD_ShowRowValue: choice 2 with a bias of 1 stores 3. A settings
// list ignores the bias and stores the choice's own value. On -1 the field is untouched.
int OSD_StoreRowChoice(sp_setup_object *pso, const PageRow &row, int choice) {
  uint8_t *p = FieldBytes(pso, row.field);
  if (!p || choice < 0) return -1;
  uint32_t v = (uint32_t)(choice + row.field.bias);
  if (row.options && row.options->setting) {
    // The list's place names a choice: its value is stored.
    const SettingChoice *c = Settings_ListChoice(row.options->setting, choice);
    if (!c) return -1;
    v = (uint32_t)c->value;
  }
  switch (row.field.type) {
    // The width is tested before the cast, so 256 is refused for a one-byte field rather than
    // stored as 0.
    case FIELD_U8: if (v > 0xFF) return -1; p[0] = (uint8_t)v; return 0;
    case FIELD_U16: { if (v > 0xFFFF) return -1; const uint16_t w = (uint16_t)v; std::memcpy(p, &w, 2); return 0; }
    case FIELD_U32: std::memcpy(p, &v, 4); return 0;
    default: return -1;
  }
}

int OSD_StoreRowText(sp_setup_object *pso, MENU_ITEM *table, const PageRow &row, const char *text) {
  if (!text || !text[0]) return 1;  // nothing typed: the field keeps its value
  const PageField &f = row.field;
  if (f.type == FIELD_VALUE) {
    if (!table) return -1;
    MENU_ITEM &m = table[row.item];
    // A size of 0, or one too large for the item, means the item's full text length less the
    // terminator.
    const size_t room = f.size > 0 && f.size < MENU_TEXT_SIZE ? f.size : MENU_TEXT_SIZE - 1;
    std::memset(m.menu_value, 0, sizeof m.menu_value);
    std::memcpy(m.menu_value, text, strnlen(text, room));
    return 0;
  }
  uint8_t *p = FieldBytes(pso, f);
  if (!p) return -1;
  if (f.type == FIELD_TEXT) {
    // Clearing the whole field first leaves nothing of a longer old text behind a shorter new one.
    // A text as long as the field is stored without a terminator.
    std::memset(p, 0, f.size);
    std::memcpy(p, text, strnlen(text, f.size));
  } else {
    char *end = nullptr;
    const unsigned long n = std::strtoul(text, &end, 10);
    // The whole text must be a number: "12a" stops at the letter and is refused, as is a value
    // above 32 bits, before anything is written.
    if (!end || *end != 0 || n > 0xFFFFFFFFul || (int64_t)n - f.bias < 0) return -1;
    if (OSD_StoreRowChoice(pso, row, (int)((int64_t)n - f.bias)) != 0) return -1;
  }
  // The item's text is made again from the stored bytes, so the page shows what the field now
  // holds rather than what was typed.
  OSD_ShowRowValue(pso, table, row);
  return 0;
}

// Any nonzero byte counts as on and becomes 0. The item's value is updated with it, but the screen
// changes only at the next draw.
int OSD_ToggleRow(sp_setup_object *pso, MENU_ITEM *table, const PageRow &row) {
  uint8_t *p = FieldBytes(pso, row.field);
  if (!p || row.field.type != FIELD_U8) return -1;
  p[0] = p[0] ? 0 : 1;
  OSD_ShowRowValue(pso, table, row);
  return 0;
}
