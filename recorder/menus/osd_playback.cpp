// Playback control bar drawing: pictures loaded after the work page, the
// bar and panel templates captured from the work page, highlight moves and
// hit tests. Menu thread only. Draws only over the bar and its panels.
#include "recorder/menus/osd_playback.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/language.h"
#include "recorder/menus/osd_page.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_widget.h"
#include "recorder/settings/setup_object.h"

namespace {

// Items 0 to 11 of the table, counting the sound button twice because its muted and sounding
// pictures are separate items in one place. Loops over the bar therefore visit eleven places, not
// twelve.
constexpr int kBarButtons = 12;
// These places are offsets from the menu origin. Layout adds MenuStartX and MenuStartY, so
// transport button 3 stands at x 50 + 55 * 3 = 215.
constexpr int kButtonTop = 513, kTransportX = 50, kTransportPitch = 55;
constexpr int kLayoutX[4] = {335, 375, 415, 455};
constexpr int kSoundX = 530, kCloseX = 617, kCloseTop = 510;
constexpr int kChPanelX = 415, kChPanelY = 398, kChButtonX = 417, kChButtonY = 400, kChPitch = 25;
constexpr int kG4X = 355, kG4Y = 398, kG9X = 325, kG9Y = 453, kGroupPitch = 30;
constexpr int kChTextD = 2, kGroupTextDx = 6, kGroupTextDy = 7;
constexpr int kRewindTextDx = 36, kForwardTextDx = 2;
constexpr int kChannels = 16, kGroups4 = 4, kGroups9 = 2;

// May be null. Creation, drawing and the hit tests check it first; MakeTemplate and Layout rely on
// the check made by OSD_TDE_CreatePlayBackSurface.
MENU_ITEM *PlayBar() { return play_back; }

// A surface of width 0 has no picture, so it is skipped and counts as success. A button without a
// focus picture then does not fail the whole job.
int Blit(const TDE_SURFACE &s, int x, int y, int job) { return s.u32Width ? OSD_TDE_Bitblit(&s, x, y, job) : 0; }

// A panel of `count` items from `first` with its background in the first item.
struct Panel {
  int first, count, x, y;  // items, panel corner (from the origin)
};
// Button i of a panel is item first + i. The corner is that of the background; the channel buttons
// start 2 pixels inside it (417, 400 against 415, 398), while the group buttons start on the
// corner itself.
constexpr Panel kChannelPanel{PLAY_CHANNEL_ITEM, kChannels, kChPanelX, kChPanelY};
constexpr Panel kGroup4Panel{PLAY_GROUP4_ITEM, kGroups4, kG4X, kG4Y};
constexpr Panel kGroup9Panel{PLAY_GROUP9_ITEM, kGroups9, kG9X, kG9Y};

void PrintPanelTitle(const MENU_ITEM &m) {
  OSD_FB_16print((uint16_t)m.text_x, (uint16_t)m.text_y, m.value_fg_color, m.value_bg_color, m.menu_title);
}

// One template: pieces in one job, titles, then the rectangle captured
// into the background surface.
int MakeTemplate(TDE_SURFACE &bg, int x, int y, int first, int count, bool titles) {
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(bg, x, y, job) != 0) return -1;
  for (int i = first; i < first + count; i++) {
    const MENU_ITEM &m = PlayBar()[i];
    if (Blit(m.image[MENU_IMAGE_NORMAL], m.left[0], m.top[0], job) != 0) return -1;
  }
  if (OSD_End_Job(job) != 0) return 1;
  // Titles are printed only after the job has ended, because the button pictures of the job would
  // otherwise land on top of the text. The bar passes false, as its buttons show pictures only.
  if (titles)
    for (int i = first; i < first + count; i++) PrintPanelTitle(PlayBar()[i]);
  // Reads back the whole rectangle in the size of the background picture, so a button or title
  // reaching beyond that picture is cut off in the template.
  OSD_FB_Download((uint16_t)x, (uint16_t)y, (uint16_t)bg.u32Width, (uint16_t)bg.u32Height, (int)finfo.line_length,
                  OSD_VirtOf(bg.u32PhyAddr));
  return 0;
}

// Moves the highlight within a panel. Both index and *last count from the panel's first button,
// not from the item table. A negative index draws nothing and answers 0; one at or past the count
// answers -1.
int DrawPanel(const Panel &p, int *last, int index) {
  if (!PlayBar() || !last || index < 0 || index >= p.count) return index < 0 ? 0 : -1;
  const bool full = *last == SETUP_LAST_NONE;
  // The old button needs its normal picture back only on a plain move. Going from channel index 3
  // to 7 draws item 23 focused and item 19 normal; after a full copy the template already shows
  // every button normal.
  const bool old_valid = !full && *last >= 0 && *last < p.count && *last != index;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  MENU_ITEM *m = PlayBar();
  if (full && OSD_TDE_QuickCopy(m[p.first].image[MENU_IMAGE_BACKGROUND], MenuStartX + p.x, MenuStartY + p.y, job) != 0) return -1;
  const MENU_ITEM &n = m[p.first + index];
  if (Blit(n.image[MENU_IMAGE_FOCUS], n.left[0], n.top[0], job) != 0) return -1;
  if (old_valid && Blit(m[p.first + *last].image[MENU_IMAGE_NORMAL], m[p.first + *last].left[0],
                        m[p.first + *last].top[0], job) != 0)
    return -1;
  if (OSD_End_Job(job) != 0) return 0;
  // The button pictures carry no text and have just covered the titles, so the titles of the
  // redrawn buttons are printed again.
  PrintPanelTitle(n);
  if (old_valid) PrintPanelTitle(m[p.first + *last]);
  *last = index;
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

// Answers the index within the panel, as DrawPanel takes it: a point inside item 19 gives 3 for
// the channel panel.
int HitPanel(const Panel &p, int x, int y) {
  if (!PlayBar()) return -1;
  for (int i = 0; i < p.count; i++)
    if (OSD_InsideRect(PlayBar()[p.first + i], MENU_RECT_BUTTON, x, y)) return i;
  return -1;
}

void Place(MENU_ITEM &m, int x, int y) { OSD_PlaceButton(m, x, y); }

// Stores absolute screen positions, while the draw functions add the current MenuStartX and
// MenuStartY to the template corners. If the menu origin changes, the bar must be created again,
// or buttons and backgrounds drift apart.
void Layout() {
  MENU_ITEM *m = PlayBar();
  const int x = MenuStartX, y = MenuStartY;
  m[0].origin_x = x;
  m[0].origin_y = y + PLAY_BAR_TOP;
  for (int k = 0; k <= PLAY_BTN_FORWARD; k++) Place(m[k], x + kTransportX + kTransportPitch * k, y + kButtonTop);
  for (int k = 0; k < 4; k++) Place(m[PLAY_BTN_SPLIT16 + k], x + kLayoutX[k], y + kButtonTop);
  Place(m[PLAY_BTN_SOUND_MUTED], x + kSoundX, y + kButtonTop);
  Place(m[PLAY_BTN_SOUND_ON], x + kSoundX, y + kButtonTop);
  Place(m[PLAY_BTN_CLOSE], x + kCloseX, y + kCloseTop);
  for (int k = 0; k < kChannels; k++) {
    MENU_ITEM &c = m[PLAY_CHANNEL_ITEM + k];
    // Four channels to a row: k = 6 is column 2, row 1, so it stands at 417 + 50 = 467, 400 + 25 =
    // 425 from the menu origin, with its title 2 pixels further in.
    Place(c, x + kChButtonX + kChPitch * (k % 4), y + kChButtonY + kChPitch * (k / 4));
    c.text_x = c.left[0] + kChTextD;
    c.text_y = c.top[0] + kChTextD;
  }
  for (const Panel *p : {&kGroup4Panel, &kGroup9Panel}) {
    for (int g = 0; g < p->count; g++) {
      MENU_ITEM &b = m[p->first + g];
      // Groups stack downwards: group 1 of the four-window panel stands at 355, 398 + 30 = 428,
      // and its title at 361, 435.
      Place(b, x + p->x, y + p->y + kGroupPitch * g);
      b.text_x = b.left[0] + kGroupTextDx;
      b.text_y = b.top[0] + kGroupTextDy;
    }
  }
}

}  // namespace

int OSD_TDE_CreatePlayBackSurface() {
  MENU_ITEM *m = PlayBar();
  if (!m) return -1;
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
  static constexpr int kOwnButtons[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, PLAY_BTN_CLOSE};
  // 32 entries are used: the bar, 20 for the ten own buttons, 4 for the sound button and 7 for the
  // panels. Adding pictures beyond 40 needs a larger array.
  PageImage images[40];
  int n = 0;
  images[n++] = {OSD_IMG_PLAY_BAR, &m[0].image[MENU_IMAGE_BACKGROUND]};
  // k numbers the pictures and kOwnButtons gives the item, which differ for the last one: picture
  // 9 belongs to item 11, the close button.
  for (int k = 0; k < 10; k++) {
    MENU_ITEM &b = m[kOwnButtons[k]];
    images[n++] = {OSD_PlayButtonImage(k, false), &b.image[MENU_IMAGE_NORMAL]};
    images[n++] = {OSD_PlayButtonImage(k, true), &b.image[MENU_IMAGE_FOCUS]};
    if (k == 8) {
      images[n++] = {OSD_IMG_SOUND_MUTED, &m[PLAY_BTN_SOUND_MUTED].image[MENU_IMAGE_NORMAL]};
      images[n++] = {OSD_IMG_SOUND_MUTED_FOCUS, &m[PLAY_BTN_SOUND_MUTED].image[MENU_IMAGE_FOCUS]};
      images[n++] = {OSD_IMG_SOUND_ON, &m[PLAY_BTN_SOUND_ON].image[MENU_IMAGE_NORMAL]};
      images[n++] = {OSD_IMG_SOUND_ON_FOCUS, &m[PLAY_BTN_SOUND_ON].image[MENU_IMAGE_FOCUS]};
    }
  }
  images[n++] = {OSD_IMG_CH_PANEL, &m[PLAY_CHANNEL_ITEM].image[MENU_IMAGE_BACKGROUND]};
  images[n++] = {OSD_IMG_CH_BUTTON, &m[PLAY_CHANNEL_ITEM].image[MENU_IMAGE_NORMAL]};
  images[n++] = {OSD_IMG_CH_BUTTON_FOCUS, &m[PLAY_CHANNEL_ITEM].image[MENU_IMAGE_FOCUS]};
  images[n++] = {OSD_IMG_GROUP4_PANEL, &m[PLAY_GROUP4_ITEM].image[MENU_IMAGE_BACKGROUND]};
  images[n++] = {OSD_IMG_GROUP_BUTTON, &m[PLAY_GROUP4_ITEM].image[MENU_IMAGE_NORMAL]};
  images[n++] = {OSD_IMG_GROUP_BUTTON_FOCUS, &m[PLAY_GROUP4_ITEM].image[MENU_IMAGE_FOCUS]};
  images[n++] = {OSD_IMG_GROUP9_PANEL, &m[PLAY_GROUP9_ITEM].image[MENU_IMAGE_BACKGROUND]};
  if (OSD_LoadPageImages(images, n) != 0) return -1;
  // The other channel buttons share the first one's surfaces by copying its records. This must
  // follow the loading, which fills those records in.
  for (int k = 1; k < kChannels; k++) {
    m[PLAY_CHANNEL_ITEM + k].image[MENU_IMAGE_NORMAL] = m[PLAY_CHANNEL_ITEM].image[MENU_IMAGE_NORMAL];
    m[PLAY_CHANNEL_ITEM + k].image[MENU_IMAGE_FOCUS] = m[PLAY_CHANNEL_ITEM].image[MENU_IMAGE_FOCUS];
  }
  // Offsets from item 32: 1 to 3 are the remaining four-window groups, 16 and 17 are items 48 and
  // 49, the nine-window groups.
  for (int k : {1, 2, 3, PLAY_GROUP9_ITEM - PLAY_GROUP4_ITEM, PLAY_GROUP9_ITEM - PLAY_GROUP4_ITEM + 1}) {
    m[PLAY_GROUP4_ITEM + k].image[MENU_IMAGE_NORMAL] = m[PLAY_GROUP4_ITEM].image[MENU_IMAGE_NORMAL];
    m[PLAY_GROUP4_ITEM + k].image[MENU_IMAGE_FOCUS] = m[PLAY_GROUP4_ITEM].image[MENU_IMAGE_FOCUS];
  }
  // Has to come after the records are loaded and copied, since OSD_PlaceButton takes each button's
  // size from its normal picture.
  Layout();
  // The nine-window groups take the titles of the first two four-window groups.
  for (int g = 0; g < kGroups9; g++)
    std::memcpy(m[PLAY_GROUP9_ITEM + g].menu_title, m[PLAY_GROUP4_ITEM + g].menu_title, MENU_TEXT_SIZE);
  const int x = MenuStartX, y = MenuStartY;
  // All templates are composed in turn on the same work page. Each starts by copying its own
  // background, which replaces what an earlier one left in that rectangle. Titles and positions
  // must be final by now, because they are captured with the pictures.
  int r = MakeTemplate(m[0].image[MENU_IMAGE_BACKGROUND], x, y + PLAY_BAR_TOP, 0, kBarButtons, false);
  if (r == 0) r = MakeTemplate(m[PLAY_CHANNEL_ITEM].image[MENU_IMAGE_BACKGROUND], x + kChPanelX, y + kChPanelY,
                               PLAY_CHANNEL_ITEM, kChannels, true);
  if (r == 0) r = MakeTemplate(m[PLAY_GROUP4_ITEM].image[MENU_IMAGE_BACKGROUND], x + kG4X, y + kG4Y, PLAY_GROUP4_ITEM,
                               kGroups4, true);
  if (r == 0) r = MakeTemplate(m[PLAY_GROUP9_ITEM].image[MENU_IMAGE_BACKGROUND], x + kG9X, y + kG9Y, PLAY_GROUP9_ITEM,
                               kGroups9, true);
  OSD_FB_ClearPage(OSD_PAGE_WORK);
  return r < 0 ? -1 : 0;
}

int OSD_DrawPlayBack(int *last, int button) {
  MENU_ITEM *m = PlayBar();
  if (!m || !last) return -1;
  if (button < 0) return 0;
  if (button >= kBarButtons) return -1;
  const bool full = *last == SETUP_LAST_NONE;
  // The sound button's two pictures share one place: the old one is not
  // drawn over the new.
  const bool same_place = (*last == PLAY_BTN_SOUND_MUTED || *last == PLAY_BTN_SOUND_ON) &&
                          (button == PLAY_BTN_SOUND_MUTED || button == PLAY_BTN_SOUND_ON);
  // Going from muted (9) to sounding (10) draws only item 10 focused; drawing item 9 normal as
  // well would put the old picture over the new one.
  const bool old_valid = !full && *last >= 0 && *last < kBarButtons && *last != button && !same_place;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (full && OSD_TDE_QuickCopy(m[0].image[MENU_IMAGE_BACKGROUND], MenuStartX, MenuStartY + PLAY_BAR_TOP, job) != 0) return -1;
  if (Blit(m[button].image[MENU_IMAGE_FOCUS], m[button].left[0], m[button].top[0], job) != 0) return -1;
  if (old_valid && Blit(m[*last].image[MENU_IMAGE_NORMAL], m[*last].left[0], m[*last].top[0], job) != 0) return -1;
  // *last moves only once the job has ended well, so after a failure it still names the button
  // highlighted before.
  if (OSD_End_Job(job) != 0) return -1;
  *last = button;
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  return 0;
}

// The three panels share DrawPanel, and *last is an index within one panel, so the caller needs a
// separate one for each.
int OSD_DrawPlayBackChannel(int *last, int index) { return DrawPanel(kChannelPanel, last, index); }
int OSD_DrawPlayBackGroup4(int *last, int index) { return DrawPanel(kGroup4Panel, last, index); }
int OSD_DrawPlayBackGroup9(int *last, int index) { return DrawPanel(kGroup9Panel, last, index); }

int OSD_HitTestPlayBack(int x, int y) {
  if (!PlayBar()) return -1;
  for (int k = 0; k < kBarButtons; k++) {
    // Item 10 lies on item 9, so a point on the sound button is reported as 9 whether or not the
    // sound is muted; the caller has to know the state itself.
    if (k == PLAY_BTN_SOUND_ON) continue;
    if (OSD_InsideRect(PlayBar()[k], MENU_RECT_BUTTON, x, y)) return k;
  }
  return -1;
}
int OSD_HitTestPlayBackChannel(int x, int y) { return HitPanel(kChannelPanel, x, y); }
int OSD_HitTestPlayBackGroup4(int x, int y) { return HitPanel(kGroup4Panel, x, y); }
int OSD_HitTestPlayBackGroup9(int x, int y) { return HitPanel(kGroup9Panel, x, y); }

// Uses the rectangles stored by Layout, so the bar must have been created first. With the rewind
// button 50 pixels from the menu origin, its text starts at 50 - 36 = 14.
void OSD_PlayBackSpeedTextPos(bool rewind, int *x, int *y) {
  const MENU_ITEM &r = PlayBar()[PLAY_BTN_REWIND], &f = PlayBar()[PLAY_BTN_FORWARD];
  *x = rewind ? r.left[0] - kRewindTextDx : f.right[0] + kForwardTextDx;
  *y = rewind ? r.top[0] : f.top[0];
}
