// System information page drawing: every value text is formatted from the
// snapshot and the rows are printed once over the background; the page is
// never redrawn while shown. Entered by the menu thread only. Never prints
// more disk rows than the table holds, whatever the disk count says.
#include "recorder/menus/osd_sysinfo.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/diskstate.h"
#include "platform/language.h"
#include "platform/language/text_ids.h"
#include "recorder/core/state_thread.h"
#include "recorder/menus/osd_page.h"
#include "recorder/menus/osd_system.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_images.h"
#include "recorder/osd/osd_text.h"
#include "recorder/osd/osd_widget.h"

namespace {

// Shifting right by 10 divides by 1024 and drops the remainder, so a size of 2048 shows as 2GB and
// 2047 as 1GB.
constexpr int kMbPerGbShift = 10;
constexpr int kRowY = 60, kDiskGap = 36, kValueX = 182, kExitRight = 8, kExitBottom = 6, kExitCaptionDy = 4;
// Item 0 holds the page title, so these rows use items 1 to 4 and the first disk row is item 1 + 4
// = 5.
constexpr int kFixedRows = 4;                // version, address, system ID, records
constexpr int kCaptionGap = 6;               // a caption ends this far before its value

MENU_ITEM *SysInfoMenu() { return system_info_menu; }

// The format attribute lets the compiler check the arguments against the format string, which is
// argument 2 with its values from argument 3 on.
void Set(int item, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Needs the menu table to exist. The old text is wiped first, and vsnprintf cuts a longer text so
// that it still ends in a zero within MENU_TEXT_SIZE.
void Set(int item, const char *fmt, ...) {
  char *v = SysInfoMenu()[item].menu_value;
  std::memset(v, 0, MENU_TEXT_SIZE);
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(v, MENU_TEXT_SIZE, fmt, ap);
  va_end(ap);
}

// Both times are taken as seconds since 1970 and shown in the process's local time zone; a zero is
// printed as that epoch, not as an empty field.
void SetTimeSpan(int item, uint32_t start, uint32_t end) {
  struct tm a{}, b{};
  const time_t ts = (time_t)start, te = (time_t)end;
  localtime_r(&ts, &a);
  localtime_r(&te, &b);
  Set(item, "%04d/%02d/%02d %02d:%02d - %04d/%02d/%02d %02d:%02d", a.tm_year + 1900, a.tm_mon + 1, a.tm_mday,
      a.tm_hour, a.tm_min, b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min);
}

// A disk row: its size and what recordings can still take on it.
void SetDisk(int item, const DiskState &d) {
  // Any status other than these three takes the default branch and shows sizes.
  switch (d.Status) {
    case DS_NODISK: Set(item, "N/A"); return;
    case DS_ERROR: Set(item, "ERROR"); return;
    case DS_UNFORMAT: Set(item, "UNFORMATTED"); return;
    default: {
      char recordable[OSD_SIZE_TEXT];
      OSD_RecordableText(d, recordable, sizeof recordable);
      Set(item, "%uGB (%s %s)", d.TotalSize >> kMbPerGbShift, Language_Text(kTextRecordableColumn), recordable);
      return;
    }
  }
}

}  // namespace

// Fills the value texts and hands back in *rows how many rows the caller should print: the four
// fixed ones plus the disks, limited to SYSINFO_DISK_ROWS.
void OSD_FillSysInfoValues(const SYS_STATUS_INFO *info, int *rows) {
  // Three version numbers are packed one to a byte: 0x010203 prints as 1.2.3, and the top byte is
  // ignored.
  const uint32_t v = info->SysVersion;
  // The extra zeroed byte ends the string even when the model name fills its whole field.
  char model[sizeof info->Dev.DevModel + 1] = {};
  std::memcpy(model, info->Dev.DevModel, sizeof info->Dev.DevModel);
  Set(1, "%s %u.%u.%u%s (Rev %u.0)", model, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, languageString,
      (unsigned)info->FrontVersion);
  uint8_t ip[4];
  std::memcpy(ip, &info->SysIP, sizeof ip);  // stored in network order: byte 0 is the first number
  const uint8_t *mac = info->MacAddr;
  // Each MAC byte is printed as two hex digits, high half first, so 0x0A keeps its leading zero
  // and appears as 0A.
  Set(2, "%u.%u.%u.%u(%X%X-%X%X-%X%X-%X%X-%X%X-%X%X)", ip[0], ip[1], ip[2], ip[3], mac[0] >> 4, mac[0] & 15,
      mac[1] >> 4, mac[1] & 15, mac[2] >> 4, mac[2] & 15, mac[3] >> 4, mac[3] & 15, mac[4] >> 4, mac[4] & 15,
      mac[5] >> 4, mac[5] & 15);
  // The precision stops reading after 16 characters, so a name that fills 16 bytes needs no
  // terminator.
  Set(3, "%02u(%.16s)", info->DeviceID, info->DeviceName);
  SetTimeSpan(4, info->StartTime, info->EndTime);
  int disks = gp_state_thread ? gp_state_thread->state_main.DevInfo.HddNum : 0;
  if (disks > SYSINFO_DISK_ROWS) disks = SYSINFO_DISK_ROWS;
  // Runs over the whole table rather than the disk count, so text from an earlier fill does not
  // stay in unused rows.
  for (int d = 0; d < SYSINFO_DISK_ROWS; d++) {
    if (d < disks) SetDisk(1 + kFixedRows + d, info->Disk[d]);
    else std::memset(SysInfoMenu()[1 + kFixedRows + d].menu_value, 0, MENU_TEXT_SIZE);
  }
  *rows = kFixedRows + disks;
}

int OSD_TDE_CreateSysInfoSurface(const SYS_STATUS_INFO *info) {
  MENU_ITEM *m = SysInfoMenu();
  if (!m || !info) return -1;
  OSD_FB_ClearAllPages();
  CurOnShow.store(OSD_PAGE_WORK);
  MENU_ITEM &z = m[0], &exit = m[SYSINFO_EXIT_ITEM];
  const PageImage images[] = {
      {OSD_IMG_PAGE_BG, &z.image[MENU_IMAGE_BACKGROUND]},
      {OSD_IMG_BUTTON108, &exit.image[MENU_IMAGE_NORMAL]},
      {OSD_IMG_BUTTON108_FOCUS, &exit.image[MENU_IMAGE_FOCUS]},
  };
  if (OSD_LoadPageImages(images, (int)(sizeof images / sizeof images[0])) != 0) return -1;
  const int x0 = MenuStartX, y0 = MenuStartY;
  // The button is placed by its picture's size, so the images must be loaded before this point.
  const int bw = (int)exit.image[MENU_IMAGE_NORMAL].u32Width, bh = (int)exit.image[MENU_IMAGE_NORMAL].u32Height;
  OSD_PlaceButton(exit, x0 + PAGE_WIDTH - bw - kExitRight, y0 + PAGE_HEIGHT - bh - kExitBottom);
  z.origin_x = x0;
  z.origin_y = y0;
  const int job = OSD_StartDrawing();
  if (job < 0) return -1;
  // The background goes first because the exit button lies on top of it; the button is drawn in
  // its focus picture as the page's only control.
  if (OSD_TDE_QuickCopy(z.image[MENU_IMAGE_BACKGROUND], x0, y0, job) != 0) return -1;
  if (OSD_TDE_Bitblit(&exit.image[MENU_IMAGE_FOCUS], exit.left[0], exit.top[0], job) != 0) return -1;
  if (OSD_End_Job(job) != 0) return 0;
  int rows = 0;
  // Texts are printed after the drawing job has ended, otherwise the background copy could cover
  // them.
  OSD_FillSysInfoValues(info, &rows);
  (void)OSD_PrintTextCentred(x0, PAGE_WIDTH, y0 + PAGE_TITLE_Y, z.fg_color, z.bg_color, z.menu_title);
  for (int r = 0; r < rows; r++) {
    const MENU_ITEM &it = m[r + 1];
    // Disk rows sit an extra gap lower: with r = 4 the offset from the page top is 60 + 4 *
    // PAGE_ROW_PITCH + 36.
    const int y = y0 + kRowY + PAGE_ROW_PITCH * r + (r < kFixedRows ? 0 : kDiskGap);
    (void)OSD_PrintTextIn(x0 + PAGE_CAPTION_X, y, kValueX - PAGE_CAPTION_X - kCaptionGap, it.fg_color, it.bg_color,
                          it.menu_title);
    (void)OSD_PrintTextIn(x0 + kValueX, y, PAGE_WIDTH - kValueX - PAGE_CAPTION_X, it.value_fg_color,
                          it.value_bg_color, it.menu_value);
  }
  (void)OSD_PrintTextCentred(exit.left[0], bw, exit.top[0] + kExitCaptionDy, exit.value_fg_color, exit.value_bg_color,
                             exit.menu_title);
  // The refresh result is kept and returned after the pan, whose own result is ignored.
  const int r = OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  if (gp_state_thread) (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
  return r;
}

int OSD_HitTestSysInfo(int x, int y) {
  // Gives 0 inside the exit button, whose rectangle is set when the page is created, and -1
  // elsewhere or without a menu table.
  return SysInfoMenu() && OSD_InsideRect(SysInfoMenu()[SYSINFO_EXIT_ITEM], MENU_RECT_BUTTON, x, y) ? 0 : -1;
}
