// Notice box: a framed panel centred on the work page with one text in the
// 24-pixel font, shown with a refresh and a pan. Entered by a thread about
// to restart the unit; draws only inside the box.
#include "recorder/osd/osd_notice.h"

#include <cstring>

#include "platform/language.h"
#include "recorder/core/state_thread.h"
#include "recorder/osd/osd_draw.h"
#include "recorder/osd/osd_fb.h"
#include "recorder/osd/osd_tde.h"

namespace {
constexpr int kBoxWidth = 440;
constexpr int kBoxHeight = 100;
constexpr int kFrame = 2;
constexpr int kFontHeight = 24;
constexpr int kHalfWidth = 12;            // one byte of text in the 24-pixel font
constexpr uint16_t kBoxColour = 0x0C63;   // dark blue-grey panel
}  // namespace

void OSD_ShowNoticeBox(const char *text) {
  const int line = (int)finfo.line_length;
  const int x = (int)(mDisp_info.work_width - kBoxWidth) / 2;
  const int y = (int)(mDisp_info.work_height - kBoxHeight) / 2;
  CurOnShow.store(OSD_PAGE_WORK);
  OSD_FB_FillRect(x, y, kBoxWidth, kBoxHeight, line, kBoxColour);
  OSD_FB_DrawFrame(x, y, kBoxWidth - kFrame, kBoxHeight - kFrame, line, OSD_COLOR_WHITE, kFrame);
  if (text) {
    const int w = (int)strnlen(text, kBoxWidth / kHalfWidth) * kHalfWidth;
    const int tx = x + (kBoxWidth - w) / 2, ty = y + (kBoxHeight - kFontHeight) / 2;
    OSD_FB_24print((uint16_t)(tx < x ? x : tx), (uint16_t)ty, OSD_COLOR_WHITE, 0, text);
  }
  (void)OSD_TDE_RefreshPage(OSD_REFRESH_MENU);
  if (gp_state_thread) (void)OSD_FB_PanDisplay(gp_state_thread->state_main.OsdLayerFd.load());
}
