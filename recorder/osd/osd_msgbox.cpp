// Message boxes and notices: pictures placed at the widget image base, the
// composed box captured back into its background surface, and the focused
// button redrawn over it. Entered by the menu thread (workers hold the menu
// mutex); a job that cannot start leaves the screen as it was.
#include "recorder/osd/osd_msgbox.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/language.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"

namespace {

constexpr int kOkTop = 132, kCancelTop = 177, kTwoButtonLeft = 85;
constexpr int kOneButtonDrop = 50;     // the OK button below the box's middle
constexpr int kMessageTop = 72;        // message line of the two-button box
constexpr int kNoticeCaptionDrop = 2, kNoticeTextDrop = 120;
constexpr int kNoticeTextNumber = 2;   // "please wait" notice
constexpr int kNoneButtonDx = 160, kNoneButtonDy = 145;
constexpr int kTextMargin = 10;        // a box's texts keep this far from its sides
constexpr int kTextRoom = MSGBOX_WIDTH - 2 * kTextMargin;

MENU_ITEM *Box() { return pmsg_box; }

// Background and the two button pictures of a button box at the image base;
// the buttons are given to items first..last.
int LoadBoxImages(int normal, int focus, int first, int last) {
  MENU_ITEM *m = Box();
  uint32_t at = OSD_WidgetImageBase();
  if (OSD_LoadImageAt(OSD_IMG_MSGBOX_BG, &m[0].image[MENU_IMAGE_BACKGROUND], &at, true) != 0 ||
      OSD_LoadImageAt(normal, &m[0].image[MENU_IMAGE_NORMAL], &at, true) != 0 ||
      OSD_LoadImageAt(focus, &m[0].image[MENU_IMAGE_FOCUS], &at, true) != 0)
    return -1;
  for (int i = first; i <= last; i++) {
    m[i].image[MENU_IMAGE_NORMAL] = m[0].image[MENU_IMAGE_NORMAL];
    m[i].image[MENU_IMAGE_FOCUS] = m[0].image[MENU_IMAGE_FOCUS];
  }
  return 0;
}

void PlaceButton(MENU_ITEM &b, int left, int top) {
  const TDE_SURFACE &s = b.image[MENU_IMAGE_NORMAL];
  for (int r : {MENU_RECT_BUTTON, MENU_RECT_FOCUS}) {
    b.left[r] = left;
    b.top[r] = top;
    b.right[r] = left + (int)s.u32Width;
    b.bottom[r] = top + (int)s.u32Height;
  }
}

void PrintButtonCaption(const MENU_ITEM &b, int top_offset) {
  (void)OSD_PrintTextCentred(b.left[0], b.right[0] - b.left[0], b.top[0] + top_offset, b.fg_color, b.bg_color,
                             b.menu_title);
}

// A text of a box at (x, y) centred across it, inside its margins.
void PrintBoxText(int x, int y, uint16_t fg, uint16_t bg, const char *text) {
  (void)OSD_PrintTextCentred(x + kTextMargin, kTextRoom, y, fg, bg, text);
}

// The title of every box ("Notice") in its title strip.
void PrintTitle(int x, int y) {
  const MENU_ITEM &m = Box()[0];
  PrintBoxText(x, y, m.fg_color, m.bg_color, m.menu_value);
}

// The box on the work page a notice takes the place of: a notice that
// follows a box (a "please wait" after its question) covers it exactly.
int g_box_widget = -1;

// Ends a create: the composed box back into its background surface, then a pan.
void CaptureAndPan(int x, int y) {
  const TDE_SURFACE &bg = Box()[0].image[MENU_IMAGE_BACKGROUND];
  OSD_FB_Download((uint16_t)x, (uint16_t)y, (uint16_t)bg.u32Width, (uint16_t)bg.u32Height, (int)finfo.line_length,
                  OSD_VirtOf(bg.u32PhyAddr));
  if (gp_state_thread) (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
}

// The shared steps of the three notices at (x, y); base is where the
// background goes. pgTDEVirt1 stays: a notice lasts until the caller draws
// over it, so repeated notices on one page reuse the same memory.
int Notice(int x, int y, uint32_t base, const char *text) {
  CurOnShow.store(OSD_PAGE_WORK);
  MENU_ITEM *m = Box();
  if (!m) return -1;
  if (OSD_LoadImageAt(OSD_IMG_MSGBOX_BG, &m[0].image[MENU_IMAGE_BACKGROUND], &base, false) != 0) return -1;
  std::snprintf(m[3].menu_value, sizeof m[3].menu_value, "%s", text ? text : "");
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(m[0].image[MENU_IMAGE_BACKGROUND], x, y, job) != 0) {
    std::printf("%s %d\n", "OSD_TDE_CreateNoneButtonMsgBoxSurface", __LINE__);
    return -1;
  }
  if (OSD_End_Job(job) != 0) return 0;
  PrintBoxText(x, y + kNoticeCaptionDrop, m[0].fg_color, m[0].bg_color, m[3].menu_title);
  PrintBoxText(x, y + kNoticeTextDrop, m[0].fg_color, m[0].bg_color, m[3].menu_value);
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

// A box's message: one line at its place (line_y), or a longer text broken
// at blanks (never inside a two-byte character) into at most kMessageLines
// lines centred on that place, so it stays above the buttons.
constexpr int kMessageLines = 3, kMessageMargin = 16, kMessagePitch = 26;
void PrintMessage(int x, int line_y, const MENU_ITEM &m, const char *text) {
  const int font = FONT_24.load();
  const size_t room = (size_t)((MSGBOX_WIDTH - 2 * kMessageMargin) / (font / 2 > 0 ? font / 2 : 1));
  std::string lines[kMessageLines];
  int n = 0;
  const std::string all = text ? text : "";
  size_t at = 0;
  while (at < all.size() && n < kMessageLines) {
    size_t len = all.size() - at;
    if (len > room && n < kMessageLines - 1) {
      len = room;
      const size_t blank = all.rfind(' ', at + room);
      if (blank != std::string::npos && blank > at) {
        len = blank - at;
      } else {
        size_t k = 0;  // whole characters only: a byte >= 0x80 starts a pair
        for (size_t step = 1; k < room; k += step) {
          step = (unsigned char)all[at + k] >= 0x80 ? 2 : 1;
          if (k + step > room) break;
        }
        len = k;
      }
    }
    lines[n++] = all.substr(at, len);
    at += len;
    while (at < all.size() && all[at] == ' ') at++;
  }
  const int top = line_y - (n - 1) * kMessagePitch / 2;
  for (int i = 0; i < n; i++)
    (void)OSD_PrintTextCentred(x + kMessageMargin, MSGBOX_WIDTH - 2 * kMessageMargin, top + i * kMessagePitch,
                               m.fg_color, m.bg_color, lines[i].c_str());
}

int PanAfter(int r) {
  if (r == 0 && gp_state_thread) (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
  return r;
}

}  // namespace

int OSD_MsgBoxSetText(int, const char *text) {
  std::snprintf(Box()[0].menu_title, sizeof Box()[0].menu_title, "%s", text ? text : "");
  return -1;
}

int OSD_OneButtonMsgBoxLayout(int widget) {
  const WIN_WIDGET &w = WinWidget[widget];
  MENU_ITEM &b = Box()[1];
  const TDE_SURFACE &s = b.image[MENU_IMAGE_NORMAL];
  PlaceButton(b, w.x + (MSGBOX_WIDTH - (int)s.u32Width) / 2,
              w.y + (MSGBOX_HEIGHT - (int)s.u32Height) / 2 + kOneButtonDrop);
  return 0;
}

int OSD_TDE_CreateOneButtonMsgBoxSurface(int widget, int x, int y) {
  if (LoadBoxImages(OSD_IMG_BUTTON108, OSD_IMG_BUTTON108_FOCUS, 1, 1) != 0) return -1;
  WinWidget[widget].x = (uint16_t)x;
  WinWidget[widget].y = (uint16_t)y;
  OSD_OneButtonMsgBoxLayout(widget);
  MENU_ITEM *m = Box();
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(m[0].image[MENU_IMAGE_BACKGROUND], x, y, job) != 0) return -1;
  if (OSD_TDE_Bitblit(&m[1].image[MENU_IMAGE_NORMAL], m[1].left[0], m[1].top[0], job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  PrintTitle(x, y);
  PrintButtonCaption(m[1], (m[1].bottom[0] - m[1].top[0] - FONT_24.load()) / 2);
  CaptureAndPan(x, y);
  g_box_widget = widget;
  return 0;
}

int OSD_OneButtonMsgBoxDraw(int widget, int focus) {
  if (focus < 0) return 0;
  const WIN_WIDGET &w = WinWidget[widget];
  MENU_ITEM *m = Box();
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(m[0].image[MENU_IMAGE_BACKGROUND], w.x, w.y, job) != 0) return -1;
  if (focus == 0 && OSD_TDE_Bitblit(&m[1].image[MENU_IMAGE_FOCUS], m[1].left[1], m[1].top[1], job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  const int font = FONT_24.load();
  PrintMessage(w.x, w.y + (MSGBOX_HEIGHT - font) / 2 - 2 * font, m[0], m[0].menu_title);
  if (focus == 0) PrintButtonCaption(m[1], 5);
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_OneButtonMsgBoxHitTest(int, int x, int y) { return OSD_InsideRect(Box()[1], MENU_RECT_BUTTON, x, y) ? 0 : -1; }

int OSD_MsgBoxLayout(int widget) {
  const WIN_WIDGET &w = WinWidget[widget];
  PlaceButton(Box()[1], w.x + kTwoButtonLeft, w.y + kOkTop);
  PlaceButton(Box()[2], w.x + kTwoButtonLeft, w.y + kCancelTop);
  return 0;
}

int OSD_TDE_CreateMsgBoxSurface(int widget, int x, int y) {
  if (LoadBoxImages(OSD_IMG_BUTTON150, OSD_IMG_BUTTON150_FOCUS, 1, 2) != 0) return -1;
  WinWidget[widget].x = (uint16_t)x;
  WinWidget[widget].y = (uint16_t)y;
  OSD_MsgBoxLayout(widget);
  MENU_ITEM *m = Box();
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(m[0].image[MENU_IMAGE_BACKGROUND], x, y, job) != 0) return -1;
  for (int i = 1; i <= 2; i++) {
    if (OSD_TDE_Bitblit(&m[i].image[MENU_IMAGE_NORMAL], m[i].left[0], m[i].top[0], job) != 0) return -1;
  }
  if (OSD_End_Job(job) != 0) return 0;
  PrintTitle(x, y);
  PrintMessage(x, y + kMessageTop, m[0], m[0].menu_title);
  for (int i = 1; i <= 2; i++) PrintButtonCaption(m[i], (m[i].bottom[0] - m[i].top[0] - FONT_24.load()) / 2);
  CaptureAndPan(x, y);
  g_box_widget = widget;
  return 0;
}

int OSD_MsgBoxDraw(int widget, int focus) {
  if (focus < 0 || focus > 1) return 0;
  const WIN_WIDGET &w = WinWidget[widget];
  MENU_ITEM *m = Box();
  const MENU_ITEM &b = m[1 + focus];
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  if (OSD_TDE_QuickCopy(m[0].image[MENU_IMAGE_BACKGROUND], w.x, w.y, job) != 0) return -1;
  if (OSD_TDE_Bitblit(&b.image[MENU_IMAGE_FOCUS], b.left[1], b.top[1], job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  PrintButtonCaption(b, 6);
  return OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
}

int OSD_MsgBoxHitTest(int, int x, int y) {
  for (int i = 1; i <= 2; i++) {
    if (OSD_InsideRect(Box()[i], MENU_RECT_BUTTON, x, y)) return i - 1;
  }
  return -1;
}

int OSD_TDE_CreateNoneButtonMsgBoxSurface() {
  return Notice(MenuStartX + kNoneButtonDx, MenuStartY + kNoneButtonDy, OSD_WidgetImageBase(),
                Language_Text(kNoticeTextNumber));
}

int OSD_ShowNoticeBox(const char *text) {
  const TDE_SURFACE &main_bg = main_menu ? main_menu[0].image[MENU_IMAGE_BACKGROUND] : TDE_SURFACE{};
  int x, y;
  if (g_box_widget >= 0 && WinWidget[g_box_widget].created) {
    x = WinWidget[g_box_widget].x;
    y = WinWidget[g_box_widget].y;
  } else if (main_bg.u32Width >= MSGBOX_WIDTH && main_bg.u32Height >= MSGBOX_HEIGHT) {
    x = MenuStartX + ((int)main_bg.u32Width - MSGBOX_WIDTH) / 2;
    y = MenuStartY + ((int)main_bg.u32Height - MSGBOX_HEIGHT) / 2;
  } else {
    // No main menu picture yet: the middle of the work area.
    x = (mDisp_info.work_width - MSGBOX_WIDTH) / 2;
    y = (mDisp_info.work_height - MSGBOX_HEIGHT) / 2;
  }
  return PanAfter(Notice(x, y, OSD_WidgetImageBase(), text));
}

int OSD_ShowScreenNoticeBox(const char *text) {
  return PanAfter(Notice(SCREEN_NOTICE_X, SCREEN_NOTICE_Y, OSD_AfterWorkPage(), text));
}
