// Motion detection: per encoder channel the enabled flag and per video
// channel the descriptor of its motion data; the area check maps the kit's
// macro-block grid onto the 22-column detection area of the channel.
// Entered by the encoder thread, the setup thread and the alarm manager;
// each channel's flag is atomic, the descriptors are taken once.
// Never reads a macro block or an area cell outside their grids.
#include "recorder/media/motion.h"

#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/dvrsetup.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/mpp_video.h"

namespace {

constexpr int kMaxSensitivity = 9;
constexpr int kSensitivityBase = 10;
constexpr uint8_t kMdAlarmPercent = 20;
constexpr HI_U32 kMdMbMinSize = 2;
constexpr HI_U32 kMdAlarmNum = 1;
constexpr HI_U32 kMdDetectInterval = 0;  // every picture

std::atomic<uint8_t> g_md_enabled[VENC_MAX_CHN_NUM];  // 1 while detection runs
std::atomic<int> g_md_fd[STATE_CHANNELS] = {};        // descriptors, 0 before Motion_GetMdFd
std::atomic<bool> g_md_fd_taken{false};

}  // namespace

uint16_t Motion_Threshold(int s) {
  if (s < 1 || s > kMaxSensitivity) return MOTION_THRESHOLD_OFF;
  return (uint16_t)((kSensitivityBase - s) * MOTION_THRESHOLD_STEP);
}

uint32_t Motion_CheckThreshold(int s) {
  // Above 9 the formula would give zero or less and every block would count.
  if (s < 0 || s > kMaxSensitivity) return MOTION_THRESHOLD_OFF;
  return (uint32_t)((kSensitivityBase - s) * MOTION_THRESHOLD_STEP);
}

int Motion_AreaRows() { return Mpp_IsPal() ? MOTION_AREA_ROWS_PAL : MOTION_AREA_ROWS_NTSC; }

int Motion_EnableChn(int channel, uint16_t threshold) {
  if (channel < 0 || channel >= VENC_MAX_CHN_NUM) return -1;
  MD_CHN_ATTR_S attr{};
  attr.bMbSadOut = 1;
  attr.bMvOut = 0;
  attr.bMbAlarmOut = 0;
  attr.bObjOut = 0;
  attr.enSadBits = 1;
  attr.u32Reserved = 0;
  attr.u32DetectInterval = kMdDetectInterval;
  attr.u8MbAlarmPercentX = kMdAlarmPercent;
  attr.u8MbAlarmPercentY = kMdAlarmPercent;
  attr.u16SadThreshold = threshold;
  attr.u32MbMinSize = kMdMbMinSize;
  attr.u32MbAlarmNum = kMdAlarmNum;
  HI_S32 r = HI_MPI_MD_SetChnAttr(channel, &attr);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_MD_SetChnAttr Err 0x%x\n", (unsigned)r);
    return -1;
  }
  const MD_REF_ATTR_S ref{0, 1};
  r = HI_MPI_MD_SetRefFrame(channel, &ref);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_MD_SetRefFrame Err 0x%x\n", (unsigned)r);
    return -1;
  }
  r = HI_MPI_MD_EnableChn(channel);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_MD_EnableChn Err 0x%x\n", (unsigned)r);
    return -1;
  }
  g_md_enabled[channel].store(1);
  return 0;
}

int Motion_DisableChn(int channel) {
  if (channel < 0 || channel >= VENC_MAX_CHN_NUM) return -1;
  if (g_md_enabled[channel].load() != 1) return 0;
  HI_S32 r = HI_MPI_MD_DisableChn(channel);
  if (r != HI_SUCCESS) {
    std::printf("HI_MPI_MD_DisableChn Err 0x%x,VeChn=%d\n", (unsigned)r, channel);
    return -1;
  }
  g_md_enabled[channel].store(0);
  return 0;
}

void Motion_SetThreshold(int channel, int sensitivity) {
  const uint16_t threshold = Motion_Threshold(sensitivity);
  (void)Motion_DisableChn(channel);
  if (Motion_EnableChn(channel, threshold) != 0) std::printf("Motion_SetThreshold() failed!\n");
}

void Motion_GetMdFd() {
  for (int c = 0; c < Mpp_VideoInNum(); c++) g_md_fd[c].store(HI_MPI_MD_GetFd(c));
  g_md_fd_taken.store(true);
}

int Motion_CheckArea(int channel, const MD_DATA_S *data) {
  if (!data || !data->bMbSadValid || !data->stMbSad.pu8Addr) return 0;
  if (channel < 0 || channel >= STATE_CHANNELS || !gp_setup_param) return 0;
  const int mb_w = data->u16MbWidth, mb_h = data->u16MbHeight;
  if (mb_w == 0 || mb_h == 0 || data->stMbSad.u32Stride < (uint32_t)mb_w * 2) return 0;
  const int rows = Motion_AreaRows();
  // Grids smaller than the area (QCIF) give a step of one block per cell.
  const int col_step = mb_w / MOTION_AREA_COLUMNS > 0 ? mb_w / MOTION_AREA_COLUMNS : 1;
  const int row_step = mb_h / rows > 0 ? mb_h / rows : 1;
  const MOTION_ALARM &m = gp_setup_param->Event.MotionAlarm[channel];
  const uint32_t threshold = Motion_CheckThreshold(m.Sensitivity);
  int counted = 0;
  for (int j = 0; j < mb_h; j++) {
    const int area_row = j / row_step;
    if (area_row >= rows) break;
    const uint32_t area = m.Area[area_row];
    const uint8_t *row = data->stMbSad.pu8Addr + (size_t)j * data->stMbSad.u32Stride;
    for (int k = 0; k < mb_w; k++) {
      const int col = k / col_step;
      if (col >= MOTION_AREA_COLUMNS) break;
      uint16_t sad;
      std::memcpy(&sad, row + (size_t)k * 2, sizeof sad);
      if (sad > threshold && ((area >> col) & 1) && ++counted >= MOTION_BLOCKS_FOR_ALARM) return 1;
    }
  }
  return 0;
}

int Motion_GetMdStatus(uint8_t out[2]) {
  if (!out) return -1;
  if (gp_state_thread && gp_state_thread->state_enc.EncPause.load() == 1) return -1;
  if (!g_md_fd_taken.load()) return -1;
  const int n = Mpp_VideoInNum();
  pollfd fds[STATE_CHANNELS];
  int chn_of[STATE_CHANNELS];
  int nfds = 0;
  for (int c = 0; c < n; c++) {
    const int fd = g_md_fd[c].load();
    if (fd <= 0 || g_md_enabled[c].load() != 1) continue;
    fds[nfds] = pollfd{fd, POLLIN, 0};
    chn_of[nfds++] = c;
  }
  if (nfds == 0) return -1;
  const int ready = poll(fds, (nfds_t)nfds, 0);
  if (ready < 0) {
    std::printf("Motion_GetMdStatus(), select err\n");
    return -1;
  }
  if (ready == 0) return -1;
  uint32_t mask = 0;
  for (int i = 0; i < nfds; i++) {
    if (!(fds[i].revents & POLLIN)) continue;
    const int c = chn_of[i];
    MD_DATA_S data;
    std::memset(&data, 0, sizeof data);
    HI_S32 r = HI_MPI_MD_GetData(c, &data, HI_TRUE);
    if (r != HI_SUCCESS) {
      std::printf("HI_MPI_MD_GetData err 0x%x\n", (unsigned)r);
      return -1;
    }
    if (Motion_CheckArea(c, &data) == 1) mask |= 1u << c;
    r = HI_MPI_MD_ReleaseData(c, &data);
    if (r != HI_SUCCESS) {
      std::printf("Md Release Data Err 0x%x\n", (unsigned)r);
      return -1;
    }
  }
  out[0] = (uint8_t)(mask & 0xFF);
  out[1] = (uint8_t)((mask >> 8) & 0xFF);
  return 0;
}
