// Record backup page drawing: the layout of both modes, the composed main
// view and channel panel, highlight moves, the check boxes, hit tests and
// the progress fields the workers print. Entered by the menu thread, and
// by a worker under SetupMenuMutex for the progress fields.
#include "recorder/menus/osd_backup.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/language.h"
#include "platform/menu_item.h"
#include "platform/language/text_ids.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_draw.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_tde.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"

namespace {

// Offsets are from the page corner, MenuStartX and MenuStartY. Item i has its box at 76 + 39 * (i
// - 1), so item 1 sits at 76 and item 2 at 115, and a height of 34 leaves 5 pixels between rows.
constexpr int kBoxX = 210, kBoxY = 76, kBoxPitch = 39, kBoxW = 320, kBoxH = 34;
constexpr int kLabelX = 60, kLabelY = 79;
constexpr int kDisplayX = 246, kDisplayRightX = 518, kRightLabelX = 368;
// These rows carry on the label pitch of the boxes: 79 + 7 * 39 = 352, then 391 and 430. RoomFrom
// matches rows by equal y, so a value and the labels beside it must share one of these constants.
constexpr int kRowCapacity = 352, kRowSize = 391, kRowTimes = 430;
constexpr int kFormatX = 260, kStartX = 418, kExitX = 534, kButtonY = 478, kButtonTextY = 483;
constexpr int kSeparatorY = 208, kTitleY = 2;
constexpr int kCheckX = 81, kCheckY = 104, kCheckPitch = 30, kCheckSize = 24, kCheckLabelY = 74;
constexpr int kFrameSide = 21, kFrameThickness = 3;
constexpr uint16_t kFrameColour = 0x7c00, kHighlightBg = 31;
constexpr int kPercentWidth = 48;
constexpr int kGap = 6;  // a text ends this far before what stands right of it

// Null until the menu table exists. The functions outside this namespace test it before they go
// on; the helpers in here use it unchecked.
MENU_ITEM *BackupMenu() { return pbackup_menu; }

// This and IsButton are range tests, so the value-box items and the button items must each stay
// consecutive in the enumeration.
bool IsBox(int item) { return item >= BACKUP_ITEM_DEVICE && item <= BACKUP_ITEM_FORM; }
bool IsButton(int item) { return item >= BACKUP_ITEM_FORMAT && item <= BACKUP_ITEM_EXIT; }
bool BoxShown(int item, int mode) { return IsBox(item) && (mode == 0 || item == BACKUP_ITEM_DEVICE); }

// Works out positions from the current page corner and the captions, and notes the mode in item 0.
// It has to run before ComposeMain and ComposePanel, which read the rectangles and text positions
// it sets.
void Layout(int mode) {
  MENU_ITEM *p = BackupMenu();
  const int x = MenuStartX, y = MenuStartY;
  p[0].origin_x = x;
  p[0].origin_y = y;
  p[0].user_word1 = mode;
  for (int i = BACKUP_ITEM_DEVICE; i <= BACKUP_ITEM_FORM; i++) {
    OSD_PlaceValueBox(p[i], x + kBoxX, y + kBoxY + kBoxPitch * (i - 1), kBoxW, kBoxH);
    p[i].list_x = x + kLabelX;
    p[i].list_y = y + kLabelY + kBoxPitch * (i - 1);
    // Mode 1 has no use for these rows. An emptied box can't satisfy the strict comparisons in
    // OSD_HitTestBackup, so the mouse doesn't find them; BoxShown keeps them from being drawn.
    if (mode == 1 && i != BACKUP_ITEM_DEVICE) OSD_SetItemBox(p[i], 0, 0, 0, 0);
  }
  // Indexed by distance from BACKUP_ITEM_CAPACITY, so capacity, size and estimate must stay
  // consecutive and in this order.
  const int rows[3] = {kRowCapacity, kRowSize, kRowTimes};
  for (int i = BACKUP_ITEM_CAPACITY; i <= BACKUP_ITEM_ESTIMATE; i++) {
    p[i].text_x = x + kDisplayX;
    p[i].text_y = y + rows[i - BACKUP_ITEM_CAPACITY];
    p[i].list_x = x + kLabelX;
    p[i].list_y = y + rows[i - BACKUP_ITEM_CAPACITY];
  }
  p[BACKUP_ITEM_ELAPSED].text_x = x + kDisplayRightX;
  p[BACKUP_ITEM_ELAPSED].text_y = y + kRowSize;
  p[BACKUP_ITEM_ELAPSED].list_x = x + kRightLabelX;
  p[BACKUP_ITEM_ELAPSED].list_y = y + kRowSize;
  MENU_ITEM &pr = p[BACKUP_ITEM_PROGRESS];
  // In mode 0 progress is a percentage in the right-hand column beside the estimate. In mode 1 it
  // moves to the left column, on the row where mode 0 has the estimate, which mode 1 doesn't draw.
  pr.text_x = x + (mode == 0 ? kDisplayRightX : kDisplayX);
  pr.text_y = y + kRowTimes;
  pr.list_x = x + (mode == 0 ? kRightLabelX : kLabelX);
  pr.list_y = y + kRowTimes;
  const int bx[3] = {kFormatX, kStartX, kExitX};
  for (int k = 0; k < 3; k++) {
    MENU_ITEM &b = p[BACKUP_ITEM_FORMAT + k];
    OSD_PlaceButton(b, x + bx[k], y + kButtonY);
    // Centring reads the button rectangle, so the button has to be placed first.
    b.text_x = OSD_CentreText(b.left[MENU_RECT_BUTTON], b.right[MENU_RECT_BUTTON] - b.left[MENU_RECT_BUTTON], b.menu_title);
    b.text_y = y + kButtonTextY;
  }
  for (int k = 0; k <= BACKUP_PANEL_ALL; k++) {
    MENU_ITEM &c = p[BACKUP_ITEM_CHECK + k];
    const int left = x + kCheckX + kCheckPitch * k;
    OSD_SetItemRect(c, MENU_RECT_BUTTON, left, y + kCheckY, kCheckSize, kCheckSize);
    OSD_SetItemBox(c, left, y + kCheckY, kCheckSize, kCheckSize);
    const int len = (int)std::strlen(c.menu_title);
    // A single character is centred over its box, taking half the font size as its width: with
    // FONT_24 at 24 that is (24 - 12) / 2 = 6 pixels in. Two characters fill the 24 pixels, so
    // they start at the left edge, as does the caption of "all".
    c.text_x = k == BACKUP_PANEL_ALL || len > 1 ? left : left + (kCheckSize - len * FONT_24.load() / 2) / 2;
    c.text_y = y + kCheckLabelY;
  }
  // The panel's two buttons take the places of Start and Exit on the main view. The overlap does
  // no harm because each view has its own hit test and its own composed background.
  for (int k = 0; k < 2; k++) {
    MENU_ITEM &b = p[BACKUP_ITEM_PANEL_OK + k];
    OSD_PlaceButton(b, x + (k == 0 ? kStartX : kExitX), y + kButtonY);
    b.text_x = OSD_CentreText(b.left[MENU_RECT_BUTTON], b.right[MENU_RECT_BUTTON] - b.left[MENU_RECT_BUTTON], b.menu_title);
    b.text_y = y + kButtonTextY;
  }
}

// Where a text at x on the page ends: before the value box or value right
// of it, before the label of the right-hand column on its row, or at the
// page's margin (a row without a right-hand field gives its value the
// page's width: the capacity).
int RoomFrom(const MENU_ITEM &m, int x) {
  // The rectangle counts only when it has a width and lies right of x. A label at 60 before a box
  // at 210 gets 210 - 6 - 60 = 144 pixels.
  if (m.right[MENU_RECT_VALUE] > m.left[MENU_RECT_VALUE] && m.left[MENU_RECT_VALUE] > x)
    return m.left[MENU_RECT_VALUE] - kGap - x;
  // Serves labels of rows without a box: 246 - 6 - 60 = 180 pixels. When x is the value's own
  // position the test fails and the search below decides.
  if (m.text_x > x) return m.text_x - kGap - x;
  int end = MenuStartX + PAGE_WIDTH - kLabelX / 2;
  // Takes the nearest label to the right on the same row. The size value at 246 meets the elapsed
  // label at 368 and gets 368 - 6 - 246 = 116 pixels. Layout places that label in both modes, so
  // the limit holds in mode 1 too, where the label isn't drawn.
  for (int i = BACKUP_ITEM_DEVICE; i <= BACKUP_ITEM_PROGRESS; i++) {
    const MENU_ITEM &o = BackupMenu()[i];
    if (o.list_y == m.text_y && o.list_x > x && o.list_x - kGap < end) end = o.list_x - kGap;
  }
  return end - x;
}
PageText Label(const MENU_ITEM &m) {
  return PageText{m.list_x, m.list_y, m.fg_color, m.bg_color, m.menu_title, RoomFrom(m, m.list_x)};
}
// A button's caption centred on it; a check box's number over it (the
// last, "all", has the room up to the page's margin).
PageText Caption(const MENU_ITEM &m) {
  // Check boxes are exactly kCheckSize wide, so a greater width marks a button. Enlarging the
  // check boxes means changing that constant, not just their rectangles.
  if (m.right[MENU_RECT_BUTTON] - m.left[MENU_RECT_BUTTON] > kCheckSize)
    return PageText{m.left[MENU_RECT_BUTTON], m.text_y, m.value_fg_color, m.value_bg_color, m.menu_title,
                    m.right[MENU_RECT_BUTTON] - m.left[MENU_RECT_BUTTON], true};
  // Compares addresses, so m must refer to the entry in the menu table; a copy of the item would
  // never count as the last box. The other boxes get room up to the left edge of the next box.
  const bool last = &m == &BackupMenu()[BACKUP_ITEM_CHECK + BACKUP_PANEL_ALL];
  const int room = last ? MenuStartX + PAGE_WIDTH - kLabelX / 2 - m.text_x : kCheckPitch + m.left[MENU_RECT_BUTTON] - m.text_x;
  return PageText{m.text_x, m.text_y, m.value_fg_color, m.value_bg_color, m.menu_title, room};
}

// Draws what doesn't change with the cursor or the values into item 0's background: boxes, buttons
// without focus, labels and captions. OSD_DrawBackup copies that picture for a full redraw and
// then adds values and highlight.
int ComposeMain(int mode) {
  MENU_ITEM *p = BackupMenu();
  const MENU_ITEM &z = p[0];
  const int x = MenuStartX, y = MenuStartY;
  // Neither this array nor texts is checked for overflow below. Mode 1 uses 5 blits and 8 texts;
  // mode 0 grows with the number of box and label items, so adding items means checking both
  // sizes.
  PageBlit blits[12];
  int nb = 0;
  if (mode == 1) blits[nb++] = {&z.image[MENU_IMAGE_EXTRA], x, y + kSeparatorY};
  for (int i = BACKUP_ITEM_DEVICE; i <= BACKUP_ITEM_FORM; i++)
    if (BoxShown(i, mode)) blits[nb++] = {&z.image[MENU_IMAGE_BOX], p[i].left[MENU_RECT_VALUE], p[i].top[MENU_RECT_VALUE]};
  for (int i = BACKUP_ITEM_FORMAT; i <= BACKUP_ITEM_EXIT; i++)
    blits[nb++] = {&p[i].image[MENU_IMAGE_NORMAL], p[i].left[MENU_RECT_BUTTON], p[i].top[MENU_RECT_BUTTON]};
  PageText texts[20];
  int nt = 0;
  texts[nt++] = {x, y + kTitleY, z.fg_color, z.bg_color, z.menu_title, PAGE_WIDTH, true};
  if (mode == 0) {
    for (int i = BACKUP_ITEM_DEVICE; i <= BACKUP_ITEM_PROGRESS; i++) texts[nt++] = Label(p[i]);
  } else {
    // The same items, apart from the buttons, that mode 1 shows: one box, two values and the
    // progress bar.
    for (int i : {BACKUP_ITEM_DEVICE, BACKUP_ITEM_CAPACITY, BACKUP_ITEM_SIZE, BACKUP_ITEM_PROGRESS}) texts[nt++] = Label(p[i]);
  }
  for (int i = BACKUP_ITEM_FORMAT; i <= BACKUP_ITEM_EXIT; i++) texts[nt++] = Caption(p[i]);
  return OSD_ComposePage(p[0].image[MENU_IMAGE_BACKGROUND], x, y, blits, nb, texts, nt);
}

// Composes the panel into the background of item BACKUP_ITEM_CHECK, with all boxes empty. Ticks
// are left to OSD_DrawBackupChannel, which paints each box in its current state over the copy.
int ComposePanel() {
  MENU_ITEM *p = BackupMenu();
  const MENU_ITEM &z = p[0];
  const int x = MenuStartX, y = MenuStartY;
  PageBlit blits[BACKUP_PANEL_POSITIONS];
  PageText texts[BACKUP_PANEL_POSITIONS + 1];
  int nb = 0, nt = 0;
  texts[nt++] = {x, y + kTitleY, z.fg_color, z.bg_color, z.menu_title, PAGE_WIDTH, true};
  for (int k = 0; k < BACKUP_PANEL_POSITIONS; k++) {
    MENU_ITEM &m = p[BACKUP_ITEM_CHECK + k];
    // Positions up to "all" are check boxes and share item 0's empty box; the buttons after them
    // have pictures of their own.
    const TDE_SURFACE *s = k <= BACKUP_PANEL_ALL ? &z.image[MENU_IMAGE_SECOND] : &m.image[MENU_IMAGE_NORMAL];
    blits[nb++] = {s, m.left[MENU_RECT_BUTTON], m.top[MENU_RECT_BUTTON]};
    texts[nt++] = Caption(m);
  }
  return OSD_ComposePage(p[BACKUP_ITEM_CHECK].image[MENU_IMAGE_BACKGROUND], x, y, blits, nb, texts, nt);
}

// The tick is kept as text in the item's value: "1" is ticked, and anything else, an empty value
// included, shows as empty.
const TDE_SURFACE &CheckImage(int k) {
  return BackupMenu()[BACKUP_ITEM_CHECK + k].menu_value[0] == '1' ? BackupMenu()[BACKUP_ITEM_CHECK].image[MENU_IMAGE_SECOND]
                                                          : BackupMenu()[0].image[MENU_IMAGE_SECOND];
}

// A value without a box, such as the capacity, may run on to the next label on its row or to the
// page margin.
int ValueRoom(const MENU_ITEM &m) {
  return m.right[MENU_RECT_VALUE] > m.left[MENU_RECT_VALUE] ? OSD_ValueRoom(m) : RoomFrom(m, m.text_x);
}
void PrintValue(const MENU_ITEM &m, bool lit) {
  (void)OSD_PrintTextIn(m.text_x, m.text_y, ValueRoom(m), m.value_fg_color, lit ? kHighlightBg : m.value_bg_color,
                        m.menu_value);
}

// The times and the percentage of a time range as their values hold them
// (what the worker drew last); nothing before a backup drew them.
void DrawProgressFields() {
  MENU_ITEM *p = BackupMenu();
  // Estimate and elapsed are taken as neighbours in the enumeration; OSD_ShowBackupTimes fills
  // them on the same assumption.
  for (int k = 0; k < 2; k++) {
    const MENU_ITEM &m = p[BACKUP_ITEM_ESTIMATE + k];
    if (m.menu_value[0])
      (void)OSD_PrintTextIn(m.text_x, m.text_y, ValueRoom(m), m.value_fg_color, BACKUP_FIELD_BG, m.menu_value);
  }
  const MENU_ITEM &pr = p[BACKUP_ITEM_PROGRESS];
  // Past this point the cell is filled before printing, so a short text such as "5%" leaves
  // nothing of an earlier "100%" beside it.
  if (!pr.menu_value[0]) return;
  (void)OSD_FB_FillRect(pr.text_x, pr.text_y, kPercentWidth, BACKUP_BAR_HEIGHT, (int)finfo.line_length, BACKUP_FIELD_BG);
  (void)OSD_PrintTextIn(pr.text_x, pr.text_y, kPercentWidth, pr.value_fg_color, pr.value_bg_color, pr.menu_value);
}

}  // namespace

void OSD_InitBackupField(sp_setup_object *) {
  MENU_ITEM *p = BackupMenu();
  if (!p) return;
  // Progress and times are emptied too, so DrawProgressFields shows nothing until a worker reports
  // again.
  for (int i = BACKUP_ITEM_DEVICE; i <= BACKUP_ITEM_PROGRESS; i++) p[i].menu_value[0] = 0;
  std::snprintf(p[BACKUP_ITEM_DEVICE].menu_value, MENU_TEXT_SIZE, "%s", Language_Text(kTextDeviceUsb));
  std::snprintf(p[BACKUP_ITEM_FORM].menu_value, MENU_TEXT_SIZE, "%s", Language_Text(kTextFormH264));
}

// Prepares both views: loads the pictures, places the items, then composes the main view and the
// panel. The drawing functions depend on its result, and a different mode needs a new call because
// boxes and progress field move. Returns -1 when the menu is missing or a step fails.
int OSD_TDE_CreateBackupSurface(int mode) {
  MENU_ITEM *p = BackupMenu();
  if (!p) return -1;
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
  MENU_ITEM &z = p[0];
  // Item 0 keeps the shared pictures: 0 button, 1 highlighted button, 2
  // value box, 3 empty check box, 4 main background, 5 separator; the
  // ticked check box rides on item 19's image 3.
  const PageImage images[] = {
      {OSD_IMG_PAGE_BG, &z.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_BUTTON108, &z.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_BUTTON108_FOCUS, &z.image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_SEPARATOR, &z.image[MENU_IMAGE_EXTRA]},
      {OSD_IMG_EDIT_BOX, &z.image[MENU_IMAGE_BOX]},
      {OSD_IMG_BUTTON150, &p[BACKUP_ITEM_FORMAT].image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_BUTTON150_FOCUS, &p[BACKUP_ITEM_FORMAT].image[MENU_IMAGE_FOCUS]},
      {OSD_IMG_PAGE_BG, &p[BACKUP_ITEM_CHECK].image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_CHECK_OFF, &z.image[MENU_IMAGE_SECOND]},
      {OSD_IMG_CHECK_ON, &p[BACKUP_ITEM_CHECK].image[MENU_IMAGE_SECOND]},
  };
  if (OSD_LoadPageImages(images, (int)std::size(images)) != 0) return -1;
  // These four buttons take over item 0's loaded pictures instead of loading their own. It has to
  // come after loading and before composing, which blits each item's own picture. Format isn't in
  // the list because it has a different button picture.
  for (int i : {BACKUP_ITEM_START, BACKUP_ITEM_EXIT, BACKUP_ITEM_PANEL_OK, BACKUP_ITEM_PANEL_EXIT}) {
    p[i].image[MENU_IMAGE_NORMAL] = z.image[MENU_IMAGE_NORMAL];
    p[i].image[MENU_IMAGE_FOCUS] = z.image[MENU_IMAGE_FOCUS];
  }
  Layout(mode);
  if (ComposeMain(mode) != 0) return -1;
  return ComposePanel();
}

// Moves the highlight from *last to item, or redraws the whole view when *last is SETUP_LAST_NONE.
// Pictures go first as one job, texts after it. *last changes only once the job has ended well, so
// after a failure the next call still knows the old position. Returns -1 when a job can't start or
// a blit fails, 0 when there is nothing to draw or the job doesn't end well.
int OSD_DrawBackup(int *last, int item, int mode) {
  MENU_ITEM *p = BackupMenu();
  if (!p || !last || item <= 0) return 0;
  const bool full = *last == SETUP_LAST_NONE;
  const int old = full ? 0 : *last;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (full && OSD_TDE_QuickCopy(p[0].image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, job) != 0) return -1;
  // Pass 0 paints the new item, pass 1 restores the one left behind. Pass 1 is skipped on a full
  // redraw, where the copied background already shows everything without focus, and when the item
  // hasn't changed.
  for (int pass = 0; pass < 2; pass++) {
    const int i = pass == 0 ? item : old;
    if (pass == 1 && (full || i == item)) continue;
    if (IsButton(i)) {
      const TDE_SURFACE &s = p[i].image[pass == 0 ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL];
      if (OSD_TDE_Bitblit(&s, p[i].left[MENU_RECT_BUTTON], p[i].top[MENU_RECT_BUTTON], job) != 0) return -1;
    } else if (BoxShown(i, mode)) {
      // Repainting the empty box wipes the old text together with its highlight; the value is
      // printed again further down.
      if (OSD_TDE_Bitblit(&p[0].image[MENU_IMAGE_BOX], p[i].left[MENU_RECT_VALUE], p[i].top[MENU_RECT_VALUE], job) != 0)
        return -1;
    }
  }
  // The texts below go straight to the page, so the blits must be finished first or they could
  // cover them.
  if (OSD_End_Job(job) != 0) return 0;
  if (full) {
    // Prints the values unlit, the current item's included; the loop below then prints that one
    // again, lit.
    for (int i = BACKUP_ITEM_DEVICE; i <= BACKUP_ITEM_SIZE; i++)
      if (mode == 0 || i == BACKUP_ITEM_DEVICE || i >= BACKUP_ITEM_CAPACITY) PrintValue(p[i], false);
    if (mode == 0) DrawProgressFields();  // a finished backup's progress stays in sight
  }
  // Same two passes for the texts, since the pictures have covered the captions and values of both
  // items.
  for (int pass = 0; pass < 2; pass++) {
    const int i = pass == 0 ? item : old;
    if (pass == 1 && (full || i == item)) continue;
    if (IsButton(i)) {
      OSD_DrawPageText(Caption(p[i]));
    } else if (i == BACKUP_ITEM_DEVICE || (mode == 0 && i >= BACKUP_ITEM_START_DATE && i <= BACKUP_ITEM_ELAPSED)) {
      // The device row is lit under the cursor like every other row: Enter
      // opens its list there.
      PrintValue(p[i], pass == 0);
    } else if (mode == 1 && (i == BACKUP_ITEM_CAPACITY || i == BACKUP_ITEM_SIZE)) {
      // In mode 1 capacity and size are for display, so they are printed without highlight even as
      // the current item.
      PrintValue(p[i], false);
    }
  }
  *last = item;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_HitTestBackup(int x, int y) {
  MENU_ITEM *p = BackupMenu();
  if (!p) return -1;
  for (int i = BACKUP_ITEM_DEVICE; i <= BACKUP_ITEM_EXIT; i++) {
    // Display rows between the boxes and the buttons can't be chosen, so they are passed over.
    if (!IsBox(i) && !IsButton(i)) continue;
    const MENU_ITEM &m = p[i];
    // The comparisons are strict: a point on the edge belongs to no item.
    if (m.box_left < x && x < m.box_right && m.box_top < y && y < m.box_bottom) return i;
  }
  return -1;
}

// Panel counterpart of OSD_DrawBackup, with k and *last as panel positions, not item numbers.
// Boxes are repainted in their ticked or empty state and the current one is marked by a frame;
// buttons show focus through their picture.
int OSD_DrawBackupChannel(int *last, int k) {
  MENU_ITEM *p = BackupMenu();
  if (!p || !last || k < 0) return 0;
  const bool full = *last == SETUP_LAST_NONE;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (full) {
    if (OSD_TDE_QuickCopy(p[BACKUP_ITEM_CHECK].image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, job) != 0) return -1;
  }
  for (int pos = 0; pos < BACKUP_PANEL_POSITIONS; pos++) {
    const MENU_ITEM &m = p[BACKUP_ITEM_CHECK + pos];
    // Repainting the position left behind also removes the frame drawn over its box.
    const bool touched = full || pos == k || pos == *last;
    if (!touched) continue;
    const TDE_SURFACE *s = pos <= BACKUP_PANEL_ALL ? &CheckImage(pos)
                                                   : &m.image[pos == k ? MENU_IMAGE_FOCUS : MENU_IMAGE_NORMAL];
    if (OSD_TDE_Bitblit(s, m.left[MENU_RECT_BUTTON], m.top[MENU_RECT_BUTTON], job) != 0) return -1;
  }
  if (OSD_End_Job(job) != 0) return 0;
  for (int pos = BACKUP_PANEL_OK; pos < BACKUP_PANEL_POSITIONS; pos++) {
    OSD_DrawPageText(Caption(p[BACKUP_ITEM_CHECK + pos]));
  }
  // The frame is drawn after the job has ended, otherwise the box picture could cover it.
  if (k <= BACKUP_PANEL_ALL) {
    const MENU_ITEM &m = p[BACKUP_ITEM_CHECK + k];
    OSD_FB_DrawFrame(m.left[MENU_RECT_BUTTON], m.top[MENU_RECT_BUTTON], kFrameSide, kFrameSide, (int)finfo.line_length,
                     kFrameColour, kFrameThickness);
  }
  *last = k;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_HitTestBackupChannel(int x, int y) {
  MENU_ITEM *p = BackupMenu();
  if (!p) return -1;
  // Yields a panel position counted from 0 at the first check box, the form that
  // OSD_DrawBackupChannel takes as k.
  for (int k = 0; k < BACKUP_PANEL_POSITIONS; k++) {
    const MENU_ITEM &m = p[BACKUP_ITEM_CHECK + k];
    if (m.box_left < x && x < m.box_right && m.box_top < y && y < m.box_bottom) return k;
  }
  return -1;
}

// Sets or clears the tick under the panel cursor, which it reads from pso. The values change
// before anything is drawn, so they stay changed even if it returns -1 or 0 because drawing
// failed.
int OSD_UpdateBackupChannelSelect(sp_setup_object *pso, int selected) {
  MENU_ITEM *p = BackupMenu();
  if (!p || !pso) return -1;
  const int cursor = pso->cur_loc[SETUP_BACKUP + 1];
  int first = cursor, last = cursor;
  // On "all" the range covers every box, "all" included. On the buttons nothing changes and the
  // result is still 1.
  if (cursor == BACKUP_PANEL_ALL) first = 0;
  else if (cursor < 0 || cursor > BACKUP_PANEL_ALL) return 1;
  for (int k = first; k <= last; k++) std::snprintf(p[BACKUP_ITEM_CHECK + k].menu_value, MENU_TEXT_SIZE, "%d", selected ? 1 : 0);
  // Clearing one box also clears "all", which would no longer be true. The reverse isn't done:
  // ticking the last empty box leaves "all" as it was.
  if (!selected && cursor < BACKUP_PANEL_ALL) std::snprintf(p[BACKUP_ITEM_ALL].menu_value, MENU_TEXT_SIZE, "0");
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  // Every box is repainted because one key may have changed them all. That also paints over the
  // cursor's frame, so it is drawn again afterwards.
  for (int k = 0; k <= BACKUP_PANEL_ALL; k++) {
    const MENU_ITEM &m = p[BACKUP_ITEM_CHECK + k];
    if (OSD_TDE_Bitblit(&CheckImage(k), m.left[MENU_RECT_BUTTON], m.top[MENU_RECT_BUTTON], job) != 0) return -1;
  }
  if (OSD_End_Job(job) != 0) return 0;
  const MENU_ITEM &m = p[BACKUP_ITEM_CHECK + cursor];
  OSD_FB_DrawFrame(m.left[MENU_RECT_BUTTON], m.top[MENU_RECT_BUTTON], kFrameSide, kFrameSide, (int)finfo.line_length,
                   kFrameColour, kFrameThickness);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  return 1;
}

// Stores the text without drawing; it appears when the row is next printed. Items without a value
// box are ignored, a null text keeps the old value, and a long one is cut to MENU_TEXT_SIZE.
void OSD_UpdateBackupField(int item, const char *text) {
  MENU_ITEM *p = BackupMenu();
  if (!p || !IsBox(item)) return;
  if (text) std::snprintf(p[item].menu_value, MENU_TEXT_SIZE, "%s", text);
}

// Takes times in seconds: 3725 becomes 01:02:05. The texts are kept in the items, so a later full
// redraw in mode 0 can show them again.
void OSD_ShowBackupTimes(uint32_t elapsed, uint32_t estimate, uint32_t percent) {
  MENU_ITEM *p = BackupMenu();
  if (!p) return;
  // Estimate comes first, following the order of the items and not that of the parameters.
  const uint32_t t[2] = {estimate, elapsed};
  for (int k = 0; k < 2; k++) {
    MENU_ITEM &m = p[BACKUP_ITEM_ESTIMATE + k];
    std::snprintf(m.menu_value, MENU_TEXT_SIZE, "%02u:%02u:%02u", t[k] / 3600, t[k] % 3600 / 60, t[k] % 60);
  }
  std::snprintf(p[BACKUP_ITEM_PROGRESS].menu_value, MENU_TEXT_SIZE, "%u%c", percent > 100 ? 100 : percent, '%');
  DrawProgressFields();
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

// Draws the whole bar in the frame colour and then the filled part over it, so a lower percentage
// than before shows correctly too. The fill moves in steps of 5 percent: 47 gives 9 steps and 100
// gives 20. Nothing is stored, so after a full redraw the bar is missing until the next call.
void OSD_ShowBackupBar(uint32_t percent) {
  MENU_ITEM *p = BackupMenu();
  if (!p) return;
  const MENU_ITEM &pr = p[BACKUP_ITEM_PROGRESS];
  // Limits the fill to 20 steps, whatever the caller passes.
  if (percent > 100) percent = 100;
  (void)OSD_FB_FillRect(pr.text_x, pr.text_y, BACKUP_BAR_WIDTH, BACKUP_BAR_HEIGHT, (int)finfo.line_length, BACKUP_BAR_FRAME);
  (void)OSD_FB_FillRect(pr.text_x, pr.text_y, (int)(percent / 5) * BACKUP_BAR_STEP, BACKUP_BAR_HEIGHT, (int)finfo.line_length,
                        BACKUP_BAR_FILL);
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}
