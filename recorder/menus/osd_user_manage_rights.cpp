// Rights sub-pages: which right each row writes is one table (offset and
// width in UserMenuEntry); the boxes' states live here while a sub-page is
// shown and are reloaded from the working entry at every add or edit. A box
// writes 1 or 0 (the channel right's whole word); each sub-page says under
// its rows that its channel rights cover every channel. Entered by the menu
// thread only.
#include "recorder/menus/osd_user_manage_rights.h"

#include <cstddef>
#include <cstring>

#include "recorder/menus/osd_page.h"
#include "recorder/menus/osd_user_manage.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"

namespace {

// The tabs are as wide and high as their 112 by 38 pictures, so a pitch of 114 leaves 2 pixels
// between them. The active tab and its caption sit a little higher than the other.
constexpr int kTabX = 8, kTabPitch = 114, kTabY = 40, kTabActiveY = 36, kTabW = 112, kTabH = 38;
constexpr int kTabCaptionDx = 8, kTabCaptionY = 46, kTabActiveCaptionY = 44;
// The box size must stay that of the check box pictures, 24 by 24: redrawing a box is also what
// wipes the red frame off it.
constexpr int kBoxX = 30, kCaptionX = 90, kBoxSize = 24, kFrame = 3;
constexpr int kButtons = 3;
// Slots of a sub-page's item 0. Boxes and tabs can both use 0 and 1 because they hang on different
// items; neither may fall on the background's slot.
constexpr int kImgOff = 0, kImgOn = 1, kImgTab = 0, kImgTabActive = 1;
// The note that a channel right covers every channel: the item after the
// buttons, its text a row's gap below the last row.
constexpr int kNoteItem = 1 + USER_RIGHT_ROWS + kButtons, kNoteRow = USER_RIGHT_ROWS + 1;

// The right a row writes: its place in the entry and its width (0 none).
struct RightField {
  size_t offset;
  int width;
};
constexpr RightField kNone{0, 0};
// Indexed by side (0 local, 1 network), then row. The order must match the captions in the menu
// items, since a box is tied to its right by row number alone.
constexpr RightField kRights[2][USER_RIGHT_ROWS] = {
    {{offsetof(UserMenuEntry, LocalSysSetup), 1}, {offsetof(UserMenuEntry, LocalSearch), 1},
     {offsetof(UserMenuEntry, LocalRecord), 1}, {offsetof(UserMenuEntry, LocalLog), 1},
     {offsetof(UserMenuEntry, LocalPTZ), 1}, {offsetof(UserMenuEntry, LocalBackup), 1}, kNone, kNone},
    {{offsetof(UserMenuEntry, RemoteSetup), 1}, {offsetof(UserMenuEntry, RemotePlayback), 1},
     {offsetof(UserMenuEntry, RemoteLog), 1}, {offsetof(UserMenuEntry, RemotePTZ), 1},
     {offsetof(UserMenuEntry, RemoteLiveChannel), 4}, {offsetof(UserMenuEntry, RemoteSysInfo), 1},
     {offsetof(UserMenuEntry, MobileAccess), 1}, kNone},
};
// Rows drawn: the local sub-page leaves out its two rows that set nothing.
constexpr int kDrawnRows[2] = {6, USER_RIGHT_ROWS};

// Holds only 0 or 1. Rows without a right stay 0, as loading clears them and a toggle refuses
// them.
uint8_t g_state[2][USER_RIGHT_ROWS];  // box states while a sub-page is shown

int Side(int sub) { return sub == USER_RIGHT_NET ? 1 : 0; }
// Each sub-page's run of items is laid out as item 0 for the tab and pictures, 1-8 the rows, 9-11
// the buttons, 12 the note.
MENU_ITEM *Base(int side) { return puser_manage_menu + (side ? USER_NET_BASE : USER_LOCAL_BASE); }
MENU_ITEM &RowItem(int side, int row) { return Base(side)[1 + row]; }
MENU_ITEM &Button(int side, int j) { return Base(side)[1 + USER_RIGHT_ROWS + j]; }
// The pictures shared by both sides sit in the local base (boxes) and the network base (tabs).
const TDE_SURFACE &Box(bool on) { return Base(0)[0].image[on ? kImgOn : kImgOff]; }
const TDE_SURFACE &Tab(bool active) { return Base(1)[0].image[active ? kImgTabActive : kImgTab]; }

// The right's whole value (a channel word of any channel counts as granted).
uint32_t ReadRight(const UserMenuEntry &e, const RightField &f) {
  // Cleared first because a one-byte right fills only part of it. Callers may only compare the
  // result with 0, as its number depends on byte order.
  uint32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const uint8_t *>(&e) + f.offset, (size_t)f.width);
  return v;
}
void WriteRight(UserMenuEntry &e, const RightField &f, uint8_t v) {
  // A four-byte right gets v in its first byte and zeros in the rest, so channel bits held there
  // before are lost once its box is toggled. No width in the table may exceed these 4 bytes.
  uint8_t raw[4] = {v, 0, 0, 0};
  std::memcpy(reinterpret_cast<uint8_t *>(&e) + f.offset, raw, (size_t)f.width);
}

// Adds the box to the caller's open job, which the caller must end; g_state has to be up to date
// before the call.
int BlitBox(int side, int row, int job) {
  const MENU_ITEM &r = RowItem(side, row);
  return OSD_TDE_Bitblit(&Box(g_state[side][row] != 0), r.left[MENU_RECT_VALUE], r.top[MENU_RECT_VALUE], job);
}

}  // namespace

int OSD_LoadUserManageRightImages(uint32_t *at) {
  // Each side loads its own background, because composing later draws that side's tabs, captions
  // and buttons into it.
  const PageImage images[] = {
      {OSD_IMG_PAGE_BG, &Base(0)[0].image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_PAGE_BG, &Base(1)[0].image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_CHECK_OFF, &Base(0)[0].image[kImgOff]},
      {OSD_IMG_CHECK_ON, &Base(0)[0].image[kImgOn]},
      {OSD_IMG_TAB, &Base(1)[0].image[kImgTab]},
      {OSD_IMG_TAB_ACTIVE, &Base(1)[0].image[kImgTabActive]},
  };
  return OSD_LoadPageImagesAt(images, (int)(sizeof images / sizeof images[0]), at);
}

int OSD_LayoutUserManageRight() {
  // Item 0 of the whole page supplies the button faces, so its pictures must be in place before
  // this runs. Composing in turn needs the rectangles set here.
  const MENU_ITEM &z = puser_manage_menu[0];
  for (int side = 0; side < 2; side++) {
    Base(side)[0].origin_x = MenuStartX;
    Base(side)[0].origin_y = MenuStartY;
    for (int row = 0; row < USER_RIGHT_ROWS; row++) {
      MENU_ITEM &r = RowItem(side, row);
      // Rows that are not drawn keep this empty rectangle.
      OSD_SetItemRect(r, MENU_RECT_VALUE, 0, 0, 0, 0);
      if (row >= kDrawnRows[side]) continue;
      OSD_SetItemRect(r, MENU_RECT_VALUE, MenuStartX + kBoxX, MenuStartY + PAGE_ROW_Y + PAGE_ROW_PITCH * row, kBoxSize,
                      kBoxSize);
    }
    for (int j = 0; j < kButtons; j++) {
      MENU_ITEM &b = Button(side, j);
      b.image[MENU_IMAGE_NORMAL] = z.image[MENU_IMAGE_NORMAL];
      b.image[MENU_IMAGE_FOCUS] = z.image[MENU_IMAGE_FOCUS];
      OSD_PlaceButton(b, OSD_PageButtonX(j, kButtons), MenuStartY + PAGE_BUTTON_Y);
    }
  }
  return 0;
}

int OSD_ComposeUserManageRight() {
  for (int side = 0; side < 2; side++) {
    // Room for the fuller network side: 2 tabs and 3 buttons make 5 pictures; 2 tab captions, 8
    // rows, 3 buttons and the note make 14 texts. The local side uses 12 texts.
    PageBlit blits[2 + kButtons];
    PageText texts[2 + USER_RIGHT_ROWS + kButtons + 1];
    int nb = 0, nt = 0;
    for (int t = 0; t < 2; t++) {
      const bool active = t == side;
      const MENU_ITEM &tab = Base(t)[0];
      const int x = MenuStartX + kTabX + kTabPitch * t;
      blits[nb++] = {&Tab(active), x, MenuStartY + (active ? kTabActiveY : kTabY)};
      texts[nt++] = {x + kTabCaptionDx, MenuStartY + (active ? kTabActiveCaptionY : kTabCaptionY), tab.fg_color,
                     tab.bg_color, tab.menu_title, kTabW - kTabCaptionDx};
    }
    for (int row = 0; row < kDrawnRows[side]; row++) {
      const MENU_ITEM &r = RowItem(side, row);
      const int cx = MenuStartX + kCaptionX;
      texts[nt++] = {cx, r.top[MENU_RECT_VALUE], r.fg_color, r.bg_color, r.menu_title,
                     OSD_CaptionRoom(r, cx, MenuStartX + PAGE_WIDTH)};
    }
    for (int j = 0; j < kButtons; j++) {
      const MENU_ITEM &b = Button(side, j);
      blits[nb++] = {&b.image[MENU_IMAGE_NORMAL], b.left[MENU_RECT_BUTTON], b.top[MENU_RECT_BUTTON]};
      texts[nt++] = OSD_ButtonCaption(b);
    }
    const MENU_ITEM &first = RowItem(side, 0), &note = Base(side)[kNoteItem];
    texts[nt++] = {MenuStartX + kBoxX, MenuStartY + PAGE_ROW_Y + PAGE_ROW_PITCH * kNoteRow, first.fg_color,
                   first.bg_color, note.menu_title, PAGE_WIDTH - 2 * kBoxX};
    // The boxes are left out of the composed picture because their state changes; drawing lays
    // them over it.
    if (OSD_ComposePage(Base(side)[0].image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, blits, nb, texts, nt) != 0)
      return -1;
  }
  return 0;
}

void OSD_LoadUserManageRight(int type) {
  UserMenuEntry *e = OSD_UserManageEntry(type);
  for (int side = 0; side < 2; side++) {
    for (int row = 0; row < USER_RIGHT_ROWS; row++) {
      const RightField &f = kRights[side][row];
      // Cleared before the test below, so a missing entry or a row without a right shows an
      // unchecked box.
      g_state[side][row] = 0;
      if (!e || f.width == 0) continue;
      // Adding clears the entry itself, so a second call while adding drops the rights ticked so
      // far.
      if (type == USER_ADD) WriteRight(*e, f, 0);
      else g_state[side][row] = ReadRight(*e, f) != 0 ? 1 : 0;
    }
  }
}

int OSD_DrawUserManageRight(int sub, int *last, int item) {
  if (!puser_manage_menu || !last || item < 0) return 0;
  const int side = Side(sub);
  // After a whole redraw the background already shows every button in its normal face with its
  // caption, so only the partial path has to restore the old button.
  const bool full = *last == SETUP_LAST_NONE;
  const int drawn = kDrawnRows[side];
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (full && OSD_TDE_QuickCopy(Base(side)[0].image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY, job) != 0)
    return -1;
  for (int row = 0; row < drawn; row++) {
    // Every box on a whole redraw; else the old and the new row's box (the old frame goes).
    if ((full || row == *last || row == item) && BlitBox(side, row, job) != 0) return -1;
  }
  if (!full && *last >= USER_RIGHT_APPLY && *last < USER_RIGHT_CURSORS) {
    const MENU_ITEM &b = Button(side, *last - USER_RIGHT_APPLY);
    if (OSD_TDE_Bitblit(&b.image[MENU_IMAGE_NORMAL], b.left[0], b.top[0], job) != 0) return -1;
  }
  const MENU_ITEM *lit = item >= USER_RIGHT_APPLY && item < USER_RIGHT_CURSORS ? &Button(side, item - USER_RIGHT_APPLY)
                                                                               : nullptr;
  if (lit && OSD_TDE_Bitblit(&lit->image[MENU_IMAGE_FOCUS], lit->left[1], lit->top[1], job) != 0) return -1;
  // Leaves *last as it was, so the next call repaints the same parts, or the whole sub-page if
  // that was due.
  if (OSD_End_Job(job) != 0) return 0;
  // The normal face just drawn covered the old button's caption, so it is written again, after the
  // job has ended.
  if (!full && *last >= USER_RIGHT_APPLY && *last < USER_RIGHT_CURSORS) {
    OSD_DrawPageText(OSD_ButtonCaption(Button(side, *last - USER_RIGHT_APPLY)));
  }
  if (lit) {
    PageText t = OSD_ButtonCaption(*lit);
    // The caption's own background has to match the blue highlighted face.
    t.bg = OSD_COLOR_BLUE;
    OSD_DrawPageText(t);
  } else if (item < drawn) {
    const MENU_ITEM &r = RowItem(side, item);
    // Side 24 - 3 = 21 allows for the line's thickness, to keep the frame within the box.
    OSD_FB_DrawFrame(r.left[MENU_RECT_VALUE], r.top[MENU_RECT_VALUE], kBoxSize - kFrame, kBoxSize - kFrame,
                     (int)finfo.line_length, OSD_COLOR_RED, kFrame);
  }
  *last = item;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_DrawUserManageLocalRight(int *last, int item) { return OSD_DrawUserManageRight(USER_RIGHT_LOCAL, last, item); }
int OSD_DrawUserManageNetRight(int *last, int item) { return OSD_DrawUserManageRight(USER_RIGHT_NET, last, item); }

int OSD_ToggleUserManageItem(int parent, int sub, int row) {
  const int side = Side(sub);
  if (row < 0 || row >= USER_RIGHT_ROWS || kRights[side][row].width == 0) return -1;
  uint8_t &s = g_state[side][row];
  s = s ? 0 : 1;
  // State and entry change together before any drawing, so a failed draw still leaves the right
  // changed. Without an entry only the box flips.
  if (UserMenuEntry *e = OSD_UserManageEntry(parent)) WriteRight(*e, kRights[side][row], s);
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (BlitBox(side, row, job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  const MENU_ITEM &r = RowItem(side, row);
  // Drawing the box wiped its frame, so it is put back; the row is taken to be the highlighted
  // one.
  OSD_FB_DrawFrame(r.left[MENU_RECT_VALUE], r.top[MENU_RECT_VALUE], kBoxSize - kFrame, kBoxSize - kFrame,
                   (int)finfo.line_length, OSD_COLOR_RED, kFrame);
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_HitTestUserManageRightTab(int x, int y) {
  for (int t = 0; t < 2; t++) {
    const int left = MenuStartX + kTabX + kTabPitch * t, top = MenuStartY + kTabY;
    // Borders do not count: from MenuStartX, tab 0 takes x 9 to 119 and tab 1 takes 123 to 233.
    // Both are tested at the inactive tab's height.
    if (left < x && x < left + kTabW && top < y && y < top + kTabH) return t ? USER_RIGHT_NET : USER_RIGHT_LOCAL;
  }
  return -1;
}

int OSD_HitTestUserManageRight(int x, int y, int sub) {
  const int side = Side(sub);
  for (int j = 0; j < kButtons; j++)
    if (OSD_InsideRect(Button(side, j), MENU_RECT_BUTTON, x, y)) return USER_RIGHT_APPLY + j;
  for (int row = 0; row < kDrawnRows[side]; row++)
    if (OSD_InsideRect(RowItem(side, row), MENU_RECT_VALUE, x, y)) return row;
  return -1;
}

bool OSD_UserRightRowUsed(int sub, int row) {
  // False for local rows 6 and 7 and for network row 7, which is drawn all the same.
  return row >= 0 && row < USER_RIGHT_ROWS && kRights[Side(sub)][row].width != 0;
}

int OSD_UserRightState(int sub, int row) {
  return row >= 0 && row < USER_RIGHT_ROWS ? g_state[Side(sub)][row] : 0;
}
