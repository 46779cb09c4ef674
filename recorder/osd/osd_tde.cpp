// 2D-engine jobs on the OSD pages, the page refresh into both layers and
// the pans that show the result. Entered by one drawing sequence at a time
// (menu controller, main loop, alarm manager); no lock, as the pages and
// CurOnShow are shared by agreement. Never shows a half-copied page.
#include "recorder/osd/osd_tde.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fb.h"
#include "recorder/osd/osd_cursor.h"
#include "recorder/osd/osd_fb.h"

namespace {

constexpr int kEndJobTimeout = 100;
constexpr int kG2X = 28, kG2Y = 19, kG2W = 677;  // second layer's picture inside its margins
constexpr int kG2HeightNum = 77, kG2HeightDen = 80;
constexpr int kTopStripDivisor = 20;

TDE_SURFACE *OSD_CurrentPage() {
  const int page = CurOnShow.load();
  return page >= 0 && page <= OSD_PAGE_WORK ? &OsdSurface[page] : nullptr;
}

}  // namespace

int OSD_Begin_Job() {
  int32_t h = HI_TDE2_BeginJob();
  if ((uint32_t)h == HI_ERR_TDE_DEV_NOT_OPEN) {
    (void)HI_TDE2_Open();
    h = HI_TDE2_BeginJob();
  }
  return h < 0 ? (int)HI_ERR_TDE_NO_MEM : h;
}

int OSD_End_Job(int handle) {
  const uint32_t ret = HI_TDE2_EndJob(handle, 0, 1, kEndJobTimeout);
  if (ret != 0) {
    std::printf("Line:%d,HI_TDE2_EndJob failed,ret=0x%x!\n", __LINE__, ret);
    (void)HI_TDE2_CancelJob(handle);
    return -1;
  }
  return 0;
}

int OSD_TDE_QuickCopy(TDE_SURFACE source, int x, int y, int handle) {
  return OSD_TDE_QuickCopyPart(source, TDE_RECT{0, 0, source.u32Width, source.u32Height}, x, y, handle);
}

int OSD_TDE_QuickCopyPart(const TDE_SURFACE &source, const TDE_RECT &part, int x, int y, int handle) {
  TDE_SURFACE *page = OSD_CurrentPage();
  const TDE_RECT dr{x, y, part.u32Width, part.u32Height};
  const uint32_t ret = page ? HI_TDE2_QuickCopy(handle, &source, &part, page, &dr) : HI_ERR_TDE_NULL_PTR;
  if (ret != 0) {
    std::printf("Line:%d,HI_TDE2_QuickCopy failed,ret=0x%x!\n", __LINE__, ret);
    (void)HI_TDE2_CancelJob(handle);
    return -1;
  }
  return 0;
}

int OSD_TDE_Bitblit(const TDE_SURFACE *source, int x, int y, int handle) {
  TDE_SURFACE *page = OSD_CurrentPage();
  if (!source || !page) {
    std::printf("Line:%d,HI_TDE2_Bitblit failed,ret=0x%x!\n", __LINE__, HI_ERR_TDE_NULL_PTR);
    (void)HI_TDE2_CancelJob(handle);
    return -1;
  }
  const TDE_RECT sr{0, 0, source->u32Width, source->u32Height};
  const TDE_RECT dr{x, y, source->u32Width, source->u32Height};
  const TDE_OPT opt{1, 0};
  const uint32_t ret = HI_TDE2_Bitblit(handle, page, &dr, source, &sr, page, &dr, &opt);
  if (ret != 0) {
    std::printf("Line:%d,HI_TDE2_Bitblit failed,ret=0x%x!\n", __LINE__, ret);
    (void)HI_TDE2_CancelJob(handle);
    return -1;
  }
  return 0;
}

int OSD_TDE_RefreshPage(int type) {
  // An unknown kind is refused first, so the shown page never points at a
  // page that was not filled.
  if (type < OSD_REFRESH_MENU || type > OSD_REFRESH_FULL) {
    std::printf("refresh type %d unknown\n", type);
    return -1;
  }
  if (OsdFbFd < 0 || !mapped_mem.load()) return -1;
  const int job = OSD_Begin_Job();
  if ((uint32_t)job == HI_ERR_TDE_NO_MEM) {
    std::printf("start job failed!\n");
    return -1;
  }
  const int shown = 1 - mDisp_info.shown_page.load();
  const int shown_g2 = 1 - mDisp_info_G2.shown_page.load();
  const OsdDispInfo &d = mDisp_info;
  TDE_RECT src{0, 0, d.work_width, d.work_height}, dst{0, 0, d.width, d.height};
  if (type == OSD_REFRESH_MENU) {
    dst = TDE_RECT{d.margin_x, d.margin_y, (uint32_t)(d.width - 2 * d.margin_x), (uint32_t)(d.height - 2 * d.margin_y)};
  } else if (type == OSD_REFRESH_TOPSTRIP || type == OSD_REFRESH_FULL) {
    src = TDE_RECT{0, 0, d.width, d.height};
  }
  uint32_t ret = HI_TDE2_QuickDeflicker(job, &OsdSurface[OSD_PAGE_WORK], &src, &OsdSurface[shown], &dst);
  if (ret != 0) {
    std::printf("Line:%d,HI_TDE2_QuickDeflicker,ret=0x%x!\n", __LINE__, ret);
    (void)HI_TDE2_CancelJob(job);
    return -1;
  }
  mDisp_info.shown_page.store((uint16_t)shown);
  if (OsdFbFd_G2 >= 0) {
    // 77/80 of the height from row 19 is one row more than an NTSC page
    // holds (19 + 462 = 481): the picture is kept inside the page.
    const int g2h = std::min(mDisp_info_G2.height * kG2HeightNum / kG2HeightDen, mDisp_info_G2.height - kG2Y);
    TDE_RECT g2dst{kG2X, kG2Y, kG2W, (uint32_t)g2h};
    if (type == OSD_REFRESH_TOPSTRIP) {
      src.u32Height = d.height / kTopStripDivisor;
      g2dst.u32Height = (uint32_t)(g2h / kTopStripDivisor);
    }
    (void)HI_TDE2_QuickDeflicker(job, &OsdSurface[OSD_PAGE_WORK], &src, &OsdSurface_G2[shown_g2], &g2dst);
    // The second layer's work page keeps the picture without the arrow, so
    // the software cursor can restore what lies under it.
    ret = HI_TDE2_QuickCopy(job, &OsdSurface_G2[shown_g2], &g2dst, &OsdSurface_G2[OSD_PAGE_WORK], &g2dst);
    if (ret != 0) {
      std::printf("Line:%d,HI_TDE2_QuickCopy failed,ret=0x%x!\n", __LINE__, ret);
      (void)HI_TDE2_CancelJob(job);
      return -1;
    }
    mDisp_info_G2.shown_page.store((uint16_t)shown_g2);
  }
  if (OSD_End_Job(job) != 0) return -1;
  if (gp_cursor_ready()) {
    int x = MouseScreenX.load(), y = MouseScreenY.load();
    (void)osd_set_cursor(&x, &y);
  }
  return 0;
}

int OSD_FB_PanDisplay(int fd) {
  if (fd < 0 || fd != OsdFbFd) {
    std::printf("process frame buffer device error,return value is:%d,error:%s\n", -1, std::strerror(EBADF));
    return -1;
  }
  if (!Fb_Pan(fd, 0, (uint32_t)mDisp_info.shown_page.load() * mDisp_info.height)) {
    std::printf("process frame buffer device error,return value is:%d,error:%s\n", -1, std::strerror(EINVAL));
    return -1;
  }
  (void)OSD_FB_PanDisplayG2(OsdFbFd_G2);
  return 0;
}

int OSD_FB_PanDisplayG2(int fd) {
  if (fd <= 0) return 0;
  if (!Fb_Pan(fd, 0, (uint32_t)mDisp_info_G2.shown_page.load() * mDisp_info_G2.height)) {
    std::printf("process frame buffer 2 device error,return value is:%d,error:%s\n", -1, std::strerror(EINVAL));
    return -1;
  }
  return 0;
}
