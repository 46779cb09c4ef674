// Short-cut menu drawing: the list and its sub-menus share one row layout
// (rows 36 pixels apart, 34 high, so the two pixel rows between rows hit
// nothing) and one drawing routine; a sub-menu is described by its table
// items and the number of its rows. Entered by the menu thread only; never
// draws a channel row beyond the board's inputs.
#include "recorder/menus/osd_shortcut.h"

#include <cstdio>

#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"

namespace {

// Image slots of item 0 (the shared pictures) and of every entry (the
// icon is loaded into the first entry and copied to the others).
constexpr int kImgHeader = 0, kImgFirst = 1, kImgArrow = 2, kImgLast = 3, kImgMiddle = 4, kImgBar = 5;
constexpr int kImgIcon = 0, kImgRow = 4;
constexpr int kRectIcon = 0, kRectArrow = 1, kRectRow = 2;

constexpr int kListRight = 660;        // the list moves left when it would pass this
constexpr int kListBottom = 516;       // ... and up when it would pass this
constexpr int kListRise = 13 * SHORTCUT_ROW_PITCH;
constexpr int kListTopMin = 2, kListTopMax = 210;
constexpr int kChannelTop = 9;         // the channel sub-menu's top
constexpr int kShutdownDrop = 365;     // the shutdown sub-menu below the list's top
constexpr int kIconDx = 6, kIconSize = 24, kArrowDx = 196, kCaptionDx = 32, kCaptionDy = 2;

// A sub-menu: the table items of its entries.
struct SubMenu {
  int first;  // item of entry 0
  int rows;   // entries laid out
};
constexpr SubMenu kSub[4] = {
    {1, SHORTCUT_ENTRIES},
    {SHORTCUT_ITEMS, SHORTCUT_CHANNELS},
    {2 * SHORTCUT_ITEMS, 3},
    {3 * SHORTCUT_ITEMS, 3},
};
// Entries of the list that open a sub-menu (they carry an arrow).
bool HasArrow(int entry) { return entry == SC_SINGLE || entry == SC_MULTI || entry == SC_SHUTDOWN; }

int g_list_x = SHORTCUT_KEY_XY, g_list_top = kListTopMin;

MENU_ITEM *Table() { return pshort_cut_menu; }
MENU_ITEM &Entry(int sub, int k) { return Table()[kSub[sub].first + k]; }

// Rows a sub-menu draws (channels: the board's inputs).
int DrawnRows(int sub) {
  if (sub != SHORTCUT_CHANNEL) return kSub[sub].rows;
  const int n = gp_state_thread ? gp_state_thread->state_main.DevInfo.VideoInNum : SHORTCUT_CHANNELS;
  return n < 0 ? 0 : n > SHORTCUT_CHANNELS ? SHORTCUT_CHANNELS : n;
}

void LayOutRows(int sub, int x, int top, int first_row_top) {
  for (int k = 0; k < kSub[sub].rows; k++) {
    MENU_ITEM &e = Entry(sub, k);
    const int row = first_row_top + SHORTCUT_ROW_PITCH * k;
    e.shown = 1;
    OSD_SetItemRect(e, kRectRow, x, row, SHORTCUT_ROW_WIDTH, SHORTCUT_ROW_HEIGHT);
    OSD_SetItemRect(e, kRectIcon, x + kIconDx, row, kIconSize, kIconSize);
    if (sub == SHORTCUT_LIST && HasArrow(k)) OSD_SetItemRect(e, kRectArrow, x + kArrowDx, row, kIconSize, kIconSize);
    e.origin_x = x;
    e.origin_y = top;
  }
}

// The pictures of every entry: icon, row strip (first, middle or last of
// its sub-menu), highlight bar.
void GiveEntryPictures() {
  const MENU_ITEM &z = Table()[0];
  const TDE_SURFACE icon = Entry(SHORTCUT_LIST, 0).image[kImgIcon];  // loaded into the first entry
  for (int sub = 0; sub < 4; sub++) {
    const int rows = sub == SHORTCUT_CHANNEL ? DrawnRows(sub) : kSub[sub].rows;
    for (int k = 0; k < kSub[sub].rows; k++) {
      MENU_ITEM &e = Entry(sub, k);
      e.image[kImgIcon] = icon;
      e.image[kImgBar] = z.image[kImgBar];
      int strip = kImgMiddle;
      if (k == rows - 1) strip = kImgLast;
      else if (k == 0 && sub != SHORTCUT_LIST) strip = kImgFirst;
      e.image[kImgRow] = z.image[strip];
    }
  }
}

int SubMenuX() {
  const int w = mDisp_info.work_width;
  return g_list_x + 2 * SHORTCUT_ROW_WIDTH <= w ? g_list_x + SHORTCUT_ROW_WIDTH : g_list_x - SHORTCUT_ROW_WIDTH;
}

// An entry's caption from after its icon up to its arrow or the row's end.
void PrintCaption(int sub, int k) {
  const MENU_ITEM &e = Entry(sub, k);
  const int x = e.left[kRectRow] + kCaptionDx;
  const int end = sub == SHORTCUT_LIST && HasArrow(k) ? e.left[kRectArrow] : e.right[kRectRow] - kCaptionDx / 4;
  (void)OSD_PrintTextIn(x, e.top[kRectRow] + kCaptionDy, end - x, e.fg_color, e.bg_color, e.menu_title);
}

void PrintCaptions(int sub, int rows, int lit) {
  for (int k = 0; k < rows; k++) PrintCaption(sub, k);
  // The recording caption follows the state: printed once more, last.
  if (sub == SHORTCUT_LIST && lit >= 0 && lit < rows) PrintCaption(sub, lit);
}

// The rows of a sub-menu (the list with its header and arrows) with entry
// `lit` highlighted (-1 none).
int DrawRows(int sub, int lit) {
  const MENU_ITEM &z = Table()[0];
  const int rows = DrawnRows(sub);
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (sub == SHORTCUT_LIST && OSD_TDE_QuickCopy(z.image[kImgHeader], g_list_x, g_list_top, job) != 0) return -1;
  for (int k = 0; k < rows; k++) {
    const MENU_ITEM &e = Entry(sub, k);
    const bool arrow = sub == SHORTCUT_LIST && HasArrow(k);
    if (OSD_TDE_QuickCopy(e.image[kImgRow], e.left[kRectRow], e.top[kRectRow], job) != 0) return -1;
    if (OSD_TDE_Bitblit(&e.image[kImgIcon], e.left[kRectIcon], e.top[kRectIcon], job) != 0) return -1;
    if (arrow && OSD_TDE_Bitblit(&z.image[kImgArrow], e.left[kRectArrow], e.top[kRectArrow], job) != 0) return -1;
  }
  if (lit >= 0 && lit < rows) {
    const MENU_ITEM &e = Entry(sub, lit);
    if (OSD_TDE_Bitblit(&z.image[kImgBar], e.left[kRectRow], e.top[kRectRow], job) != 0) return -1;
    if (OSD_TDE_Bitblit(&e.image[kImgIcon], e.left[kRectIcon], e.top[kRectIcon], job) != 0) return -1;
    if (sub == SHORTCUT_LIST && HasArrow(lit) &&
        OSD_TDE_Bitblit(&z.image[kImgArrow], e.left[kRectArrow], e.top[kRectArrow], job) != 0)
      return -1;
  }
  if (OSD_End_Job(job) != 0) return 0;
  if (sub == SHORTCUT_LIST && z.menu_title[0]) {
    (void)OSD_PrintTextCentred(g_list_x, SHORTCUT_ROW_WIDTH, g_list_top + (SHORTCUT_HEADER_HEIGHT - FONT_24.load()) / 2,
                               z.fg_color, z.bg_color, z.menu_title);
  }
  PrintCaptions(sub, rows, lit);
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int Draw(int sub, int *last, int item) {
  if (item < 0) return 0;
  const int r = DrawRows(sub, item);
  if (last) *last = item;
  return r;
}

int ShowSub(int sub) {
  const int x = SubMenuX();
  int top = g_list_top;
  if (sub == SHORTCUT_CHANNEL) top = kChannelTop;
  else if (sub == SHORTCUT_SHUTDOWN) top = g_list_top + kShutdownDrop;
  LayOutRows(sub, x, top, top);
  return DrawRows(sub, -1);
}

int HitTest(int sub, int x, int y) {
  for (int k = 0; k < kSub[sub].rows; k++) {
    const MENU_ITEM &e = Entry(sub, k);
    if (e.shown && OSD_InsideRect(e, kRectRow, x, y)) return k;
  }
  return -1;
}

}  // namespace

int OSD_TDE_CreateShortCutSurface() {
  MENU_ITEM *t = Table();
  if (!t) return -1;
  OSD_ClearShownPages();
  MENU_ITEM &z = t[0];
  const PageImage images[] = {
      {OSD_IMG_SC_BAR, &z.image[kImgBar]},         {OSD_IMG_SC_HEADER, &z.image[kImgHeader]},
      {OSD_IMG_SC_ROW_FIRST, &z.image[kImgFirst]}, {OSD_IMG_SC_ROW_LAST, &z.image[kImgLast]},
      {OSD_IMG_SC_ROW_MIDDLE, &z.image[kImgMiddle]}, {OSD_IMG_SC_ICON, &Entry(SHORTCUT_LIST, 0).image[kImgIcon]},
      {OSD_IMG_SC_ARROW, &z.image[kImgArrow]},
  };
  if (OSD_LoadPageImages(images, (int)(sizeof images / sizeof images[0])) != 0) return -1;
  GiveEntryPictures();
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
  if (gp_state_thread) (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
  return 0;
}

int OSD_ShowShortCut(int x, int y) {
  if (!Table()) return -1;
  if (x + SHORTCUT_ROW_WIDTH > kListRight) x -= SHORTCUT_ROW_WIDTH;
  const int t = y + kListRise > kListBottom ? y - kListRise : -1;
  g_list_top = t <= 1 ? kListTopMin : t > kListTopMax ? kListTopMax : t;
  g_list_x = x;
  // A sub-menu laid out before belongs to the old place: it is hidden until opened again.
  for (int sub = SHORTCUT_CHANNEL; sub <= SHORTCUT_SHUTDOWN; sub++)
    for (int k = 0; k < kSub[sub].rows; k++) Entry(sub, k).shown = 0;
  LayOutRows(SHORTCUT_LIST, x, g_list_top, g_list_top + SHORTCUT_HEADER_HEIGHT);
  Table()[0].origin_x = x;
  Table()[0].origin_y = g_list_top;
  for (int page = 0; page <= OSD_PAGE_WORK; page++) {
    CurOnShow.store(page);
    OSD_FB_ClearPage(page);
  }
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(Table()[0].image[kImgHeader], x, g_list_top, job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_ShowShortCutChannel(int, int) { return ShowSub(SHORTCUT_CHANNEL); }
int OSD_ShowShortCutSplit(int, int) { return ShowSub(SHORTCUT_SPLIT); }
int OSD_ShowShortCutShutdown(int, int) { return ShowSub(SHORTCUT_SHUTDOWN); }

int OSD_DrawShortCut(int *last, int item) { return Draw(SHORTCUT_LIST, last, item); }
int OSD_DrawShortCutChannel(int *last, int item) { return Draw(SHORTCUT_CHANNEL, last, item); }
int OSD_DrawShortCutSplit(int *last, int item) { return Draw(SHORTCUT_SPLIT, last, item); }
int OSD_DrawShortCutShutdown(int *last, int item) { return Draw(SHORTCUT_SHUTDOWN, last, item); }

int OSD_HitTestShortCut(int x, int y) { return HitTest(SHORTCUT_LIST, x, y); }
int OSD_HitTestShortCutChannel(int x, int y) { return HitTest(SHORTCUT_CHANNEL, x, y); }
int OSD_HitTestShortCutSplit(int x, int y) { return HitTest(SHORTCUT_SPLIT, x, y); }
int OSD_HitTestShortCutShutdown(int x, int y) { return HitTest(SHORTCUT_SHUTDOWN, x, y); }

void OSD_ShortCutOrigin(int *x, int *y) {
  *x = g_list_x;
  *y = g_list_top;
}

void OSD_ShortCutRecordCaption() {
  if (!Table() || !gp_state_thread) return;
  const bool on = gp_state_thread->state_main.ManualRecord.load() == 1;
  MENU_ITEM &e = Entry(SHORTCUT_LIST, SC_MANUAL_RECORD);
  std::snprintf(e.menu_title, sizeof e.menu_title, "%s",
                Language_Text(on ? kTextRecordStop : kTextRecordStart));
}
