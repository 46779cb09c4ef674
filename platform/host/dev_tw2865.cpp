// Simulated TW2865 video decoder chips "/dev/tw2865dev": four chips of four
// inputs (channels are numbered 1-16 in the log and on the console). Video and work modes, sample rate and colour settings are kept
// and recorded in the event log ("tw2865"); the video-loss bits come from
// the board settings (board.conf "video_loss", console "video").
// Entered by the recorder's threads and the console; state under one mutex.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/boardsim.h"
#include "platform/devio.h"
#include "platform/eventlog.h"
#include "platform/host/devio_driver.h"

namespace {

// Sizes the per-input arrays. Inputs are indexed from zero across the chips, so with four chips of
// four the indexes run 0 to 15.
constexpr uint32_t kChannels = TW2865_CHIP_COUNT * TW2865_INPUTS_PER_CHIP;
// What the chips report: an identification, the chip count in the byte the
// recorder keeps, and a revision.
constexpr Tw2865ChipInfo kChipInfo = {{'2', '8', '6', '5', TW2865_CHIP_COUNT, 1, 0, 0}};

// The setters only record here; nothing but DevTw2865_Describe reads the values back.
struct Tw2865State {
  uint32_t video_mode[TW2865_CHIP_COUNT];  // TW2865_MODE_*, 0 unset
  uint32_t work_mode[TW2865_CHIP_COUNT];   // 1 or 3, 0 unset
  int sample_rate_code;                    // TW2865_RATE_*, -1 unset
  int16_t hue[kChannels];                  // last values set per input
  int16_t contrast[kChannels];
  int16_t brightness[kChannels];
  int16_t saturation[kChannels];
};
std::mutex g_tw_mutex;  // guards g_tw
// The rate starts at -1 because code 0 is a real setting, 8000 Hz.
Tw2865State g_tw = {{0, 0, 0, 0}, {0, 0, 0, 0}, -1, {}, {}, {}, {}};

// The position in the table is the rate code, so code 3 means 44100 Hz. The table's length is also
// the limit SetSampleRate checks against.
constexpr uint32_t kRateHz[] = {8000, 16000, 32000, 44100, 48000};

// Sets errno after the log call, so logging cannot overwrite it, and returns -1 so that a setter
// can return the result directly.
int Refuse(const char *what, uint32_t a, uint32_t b) {
  Event_Write("tw2865", "%s refused: %u %u", what, a, b);
  errno = EINVAL;
  return -1;
}

// Serves both mode requests: the flag picks the accepted values, the array written and the log
// text. The chip number is checked before it is used as an index.
int SetMode(uintptr_t arg, bool video) {
  Tw2865ChipMode m;
  std::memcpy(&m, reinterpret_cast<const void *>(arg), sizeof m);
  bool ok_mode = video ? (m.Mode == TW2865_MODE_NTSC || m.Mode == TW2865_MODE_PAL)
                       : (m.Mode == TW2865_WORK_MODE_1 || m.Mode == TW2865_WORK_MODE_3);
  if (m.Chip >= TW2865_CHIP_COUNT || !ok_mode) {
    return Refuse(video ? "video mode" : "work mode", m.Chip, m.Mode);
  }
  {
    // The lock covers just the store; the log lines below use the local copy.
    std::lock_guard<std::mutex> lock(g_tw_mutex);
    (video ? g_tw.video_mode : g_tw.work_mode)[m.Chip] = m.Mode;
  }
  if (video) {
    Event_Write("tw2865", "chip %u video mode %s", m.Chip, m.Mode == TW2865_MODE_PAL ? "PAL" : "NTSC");
  } else {
    Event_Write("tw2865", "chip %u work mode %u", m.Chip, m.Mode);
  }
  return 0;
}

int SetSampleRate(uintptr_t arg) {
  uint32_t code;
  std::memcpy(&code, reinterpret_cast<const void *>(arg), sizeof code);
  // The code is unsigned, so a negative number from the caller arrives as a huge one and is
  // refused too. DevTw2865_Describe relies on this check when it indexes kRateHz.
  if (code >= sizeof kRateHz / sizeof kRateHz[0]) return Refuse("sample rate", code, 0);
  {
    std::lock_guard<std::mutex> lock(g_tw_mutex);
    g_tw.sample_rate_code = (int)code;
  }
  Event_Write("tw2865", "sample rate %u Hz", kRateHz[code]);
  return 0;
}

// Changes one item per request: ItemMask is compared as a whole, so a mask that matches no single
// item is refused and nothing is stored.
int SetImageAdjust(uintptr_t arg) {
  Tw2865ImageAdjust a;
  std::memcpy(&a, reinterpret_cast<const void *>(arg), sizeof a);
  // Chip 2, input 3 gives 2 * 4 + 3 = 11, logged as channel 12. The index is used only after the
  // check below has passed.
  uint32_t ch = (uint32_t)a.Chip * TW2865_INPUTS_PER_CHIP + a.Input;
  if (a.Chip >= TW2865_CHIP_COUNT || a.Input >= TW2865_INPUTS_PER_CHIP) {
    return Refuse("image adjust", a.Chip, a.Input);
  }
  const char *item = nullptr;
  int16_t value = 0;
  // Held until return, so the log shows adjustments in the order they were stored.
  std::lock_guard<std::mutex> lock(g_tw_mutex);
  switch (a.ItemMask) {
    case TW2865_ITEM_HUE:
      item = "hue";
      value = g_tw.hue[ch] = a.Hue;
      break;
    case TW2865_ITEM_CONTRAST:
      item = "contrast";
      value = g_tw.contrast[ch] = a.Contrast;
      break;
    case TW2865_ITEM_BRIGHTNESS:
      item = "brightness";
      value = g_tw.brightness[ch] = a.Brightness;
      break;
    case TW2865_ITEM_SATURATION:
      item = "saturation";
      value = g_tw.saturation[ch] = a.Saturation;
      break;
    default:
      return Refuse("image adjust item", a.ItemMask, ch);
  }
  Event_Write("tw2865", "channel %u %s %d", ch + 1, item, value);
  return 0;
}

// Copies the caller's record in first so that its other fields survive the copy back. It needs no
// lock because it does not touch g_tw.
int GetVideoLoss(uintptr_t arg) {
  Tw2865VideoLoss rec;
  std::memcpy(&rec, reinterpret_cast<const void *>(arg), sizeof rec);
  rec.LossBits = (uint16_t)BoardSim_Get(BOARD_VIDEO_LOSS);
  std::memcpy(reinterpret_cast<void *>(arg), &rec, sizeof rec);
  return 0;
}

// The descriptor is ignored, so all openers share one set of chips. The null check comes first
// because every known request copies through arg; an unknown request with a null argument
// therefore fails with EFAULT, not ENOTTY.
int Tw2865Ioctl(int, unsigned long request, uintptr_t arg) {
  if (arg == 0) {
    errno = EFAULT;
    return -1;
  }
  switch (request) {
    case TW2865_GET_CHIP_INFO:
      std::memcpy(reinterpret_cast<void *>(arg), &kChipInfo, sizeof kChipInfo);
      return 0;
    case TW2865_SET_VIDEO_MODE: return SetMode(arg, true);
    case TW2865_SET_WORK_MODE: return SetMode(arg, false);
    case TW2865_SET_SAMPLE_RATE: return SetSampleRate(arg);
    case TW2865_SET_IMAGE_ADJUST: return SetImageAdjust(arg);
    case TW2865_GET_VIDEO_LOSS: return GetVideoLoss(arg);
    default:
      errno = ENOTTY;
      return -1;
  }
}

}  // namespace

// With no open handler, devio.cpp supplies an eventfd as the descriptor; reads and writes fail
// there with EINVAL, and seeks with ESPIPE.
const DevDriver kDevTw2865 = {"/dev/tw2865dev", BOARD_DEV_TW2865, nullptr, nullptr, nullptr, nullptr, Tw2865Ioctl, nullptr};

// Builds the whole text under one lock, so no setting changes between its lines. An unset sample
// rate prints as 0 Hz.
std::string DevTw2865_Describe() {
  std::lock_guard<std::mutex> lock(g_tw_mutex);
  std::string s;
  char line[160];
  for (uint32_t c = 0; c < TW2865_CHIP_COUNT; c++) {
    std::snprintf(line, sizeof line, "chip %u video mode %u work mode %u\n", c, g_tw.video_mode[c],
                  g_tw.work_mode[c]);
    s += line;
  }
  std::snprintf(line, sizeof line, "sample rate %d Hz\n",
                g_tw.sample_rate_code < 0 ? 0 : (int)kRateHz[g_tw.sample_rate_code]);
  s += line;
  for (uint32_t ch = 0; ch < kChannels; ch++) {
    std::snprintf(line, sizeof line, "channel %u hue %d contrast %d brightness %d saturation %d\n",
                  ch + 1, g_tw.hue[ch], g_tw.contrast[ch], g_tw.brightness[ch], g_tw.saturation[ch]);
    s += line;
  }
  return s;
}
