// Video decoder chip wrapper: video standard, work mode, audio sample rate,
// per-input colour and the video-loss bits. Entered by start-up, the setup
// thread, the queue thread and the video-loss poller without a lock: each
// request is one call on the kept descriptor. Never retries.
#include "recorder/core/tw2865.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "recorder/core/state_thread.h"

namespace {

constexpr const char *kTw2865Path = "/dev/tw2865dev";
constexpr int kColourNeutral = 128;  // hue and brightness bytes are stored offset by 128

// Descriptor of the chips; negative until opened so that no request can
// reach another descriptor before Tw2865_Open.
std::atomic<int> g_tw2865_fd{-1};

struct SampleRateCode {
  int hz;
  uint32_t code;
};
constexpr SampleRateCode kSampleRates[] = {
    {8000, TW2865_RATE_8000},   {16000, TW2865_RATE_16000}, {32000, TW2865_RATE_32000},
    {44100, TW2865_RATE_44100}, {48000, TW2865_RATE_48000},
};

int ImageAdjust(int channel, uint32_t item, int16_t value) {
  Tw2865ImageAdjust a;
  std::memset(&a, 0, sizeof a);
  a.Chip = (uint8_t)(channel >> 2);
  a.Input = (uint8_t)(channel & 3);
  a.ItemMask = item;
  switch (item) {
    case TW2865_ITEM_HUE: a.Hue = value; break;
    case TW2865_ITEM_CONTRAST: a.Contrast = value; break;
    case TW2865_ITEM_BRIGHTNESS: a.Brightness = value; break;
    default: a.Saturation = value; break;
  }
  return Dev_Ioctl(g_tw2865_fd.load(), TW2865_SET_IMAGE_ADJUST, &a);
}

}  // namespace

int Tw2865_Open() {
  int fd = Dev_Open(kTw2865Path, O_RDWR);
  if (fd < 0) {
    std::printf("can't open tw2815a\n");
    // A device that cannot be opened leaves the descriptor negative.
    int old = g_tw2865_fd.exchange(-1);
    if (old >= 0) Dev_Close(old);
    return -1;
  }
  int old = g_tw2865_fd.exchange(fd);
  if (old >= 0) Dev_Close(old);
  return 0;
}

int Tw2865_Init(uint8_t *info) {
  std::printf("hello ,%s %d\n", __func__, __LINE__);
  Tw2865ChipInfo chip;
  std::memset(&chip, 0, sizeof chip);
  if (Dev_Ioctl(g_tw2865_fd.load(), TW2865_GET_CHIP_INFO, &chip) != 0) {
    std::printf("TW2865_GET_CHIP_INFO error!\n");
    return -1;
  }
  if (info) *info = chip.Bytes[TW2865_CHIP_INFO_KEPT_BYTE];
  Tw2865_SetVideoMode((int)gp_state_thread->state_main.VideoType.load(), (int)TW2865_WORK_MODE_3);
  Tw2865_SetSampleRate(8000);
  return 0;
}

int Tw2865_SetVideoMode(int video_type, int work_mode) {
  int fd = g_tw2865_fd.load();
  for (uint32_t chip = 0; chip < TW2865_CHIP_COUNT; chip++) {
    Tw2865ChipMode m{chip, video_type == 1 ? TW2865_MODE_PAL : TW2865_MODE_NTSC};
    if (Dev_Ioctl(fd, TW2865_SET_VIDEO_MODE, &m) != 0) {
      std::printf("set tw2865(%u) video mode fail\n", chip);
      return -1;
    }
  }
  if (work_mode != (int)TW2865_WORK_MODE_3 && work_mode != (int)TW2865_WORK_MODE_1) {
    std::printf("work mode not support\n");
    return -1;
  }
  for (uint32_t chip = 0; chip < TW2865_CHIP_COUNT; chip++) {
    Tw2865ChipMode m{chip, (uint32_t)work_mode};
    (void)Dev_Ioctl(fd, TW2865_SET_WORK_MODE, &m);  // the chips accept both modes
  }
  return 0;
}

int Tw2865_SetSampleRate(int rate_hz) {
  for (const auto &r : kSampleRates) {
    if (r.hz != rate_hz) continue;
    uint32_t code = r.code;
    if (Dev_Ioctl(g_tw2865_fd.load(), TW2865_SET_SAMPLE_RATE, &code) != 0) {
      std::printf("ioctl TW2865_SET_SAMPLE_RATE err !!! \n");
      return -1;
    }
    return 0;
  }
  std::printf("not support enSample:%d\n", rate_hz);
  return -1;
}

int Tw2865_SetHue(int channel, uint8_t value) {
  return ImageAdjust(channel, TW2865_ITEM_HUE, (int16_t)(value - kColourNeutral));
}

int Tw2865_SetContrast(int channel, uint8_t value) {
  return ImageAdjust(channel, TW2865_ITEM_CONTRAST, (int16_t)value);
}

int Tw2865_SetBrightness(int channel, uint8_t value) {
  return ImageAdjust(channel, TW2865_ITEM_BRIGHTNESS, (int16_t)(value - kColourNeutral));
}

int Tw2865_SetSaturation(int channel, uint8_t value) {
  return ImageAdjust(channel, TW2865_ITEM_SATURATION, (int16_t)value);
}

int Tw2865_CheckVideoLoss(Tw2865VideoLoss *rec) {
  if (Dev_Ioctl(g_tw2865_fd.load(), TW2865_GET_VIDEO_LOSS, rec) != 0) {
    std::printf("Tw2865_CheckVideoLoss failed!\n");
    return -1;
  }
  return 0;
}
