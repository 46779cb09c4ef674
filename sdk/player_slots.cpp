// Picture slots of the file players (interface in sdk/player_slots.h).
// Entered by a player's play thread and caller threads; drawing, opening
// and releasing hold RenderLock. Never indexes a slot outside 0-15.
#include "sdk/player_slots.h"

namespace {

constexpr int kD1Width = 704, kCifWidth = 352;
constexpr int kPalFull = 576, kPalHalf = 288, kNtscFull = 480, kNtscHalf = 240;
enum : uint8_t { kResD1 = 0, kResCif = 1, kResHd1 = 2 };

bool ValidChannel(int n) { return n >= 1 && n <= PLAYER_SLOTS; }

}  // namespace

void Player_AssignWindows(uint32_t recorded, HWND *const windows, int count, HWND out[PLAYER_SLOTS]) {
  for (int c = 0; c < PLAYER_SLOTS; c++) out[c] = nullptr;
  if (!windows || count <= 0) return;
  int next = 0;
  for (int c = 0; c < PLAYER_SLOTS; c++) {
    if (!(recorded >> c & 1u)) continue;
    if (count >= PLAYER_WINDOWS_PER_CHANNEL) {
      out[c] = windows[c];
    } else if (next < count) {
      out[c] = windows[next++];
    }
  }
}

void Player_PictureSize(const FileHeader &h, int c, int *width, int *height) {
  if (c < 0 || c >= PLAYER_SLOTS) return;
  const bool pal = h.VideoStandard != 0;
  switch (h.ChResolution[c]) {
    case kResD1: *width = kD1Width, *height = pal ? kPalFull : kNtscFull; break;
    case kResCif: *width = kCifWidth, *height = pal ? kPalHalf : kNtscHalf; break;
    case kResHd1: *width = kD1Width, *height = pal ? kPalHalf : kNtscHalf; break;
    default: break;
  }
}

void PlayerSlots::OpenSlots(const FileHeader &h, uint32_t recorded, HWND *const windows, int count) {
  std::lock_guard<std::mutex> lk(RenderLock);
  Player_AssignWindows(recorded, windows, count, Window);
  for (int c = 0; c < PLAYER_SLOTS; c++) {
    Player_PictureSize(h, c, &Width[c], &Height[c]);
    if (!Window[c]) continue;
    if (Width[c] <= 0 || Height[c] <= 0) Width[c] = kCifWidth, Height[c] = kPalHalf;
    if (!Render[c].Open(Window[c], Width[c], Height[c])) Render[c].Release();
  }
}

void PlayerSlots::ReleaseSlots() {
  std::lock_guard<std::mutex> lk(RenderLock);
  for (int c = 0; c < PLAYER_SLOTS; c++) {
    Render[c].Release();
    Window[c] = nullptr;
  }
}

void PlayerSlots::DecodeAndDraw(int c, const uint8_t *data, int len, int time, int draw,
                                const char *osd) {
  if (c < 0 || c >= PLAYER_SLOTS) return;
  std::lock_guard<std::mutex> lk(RenderLock);
  if (osd) Render[c].SetOsdText(osd);
  // A channel without a window decodes (its picture stays ready) and draws nothing.
  (void)Render[c].DecodeAndDraw(data, len, time, draw && Window[c] ? 1 : 0);
}

void PlayerSlots::Repaint(uint32_t mask) {
  std::lock_guard<std::mutex> lk(RenderLock);
  for (int c = 0; c < PLAYER_SLOTS; c++) {
    if ((mask >> c & 1u) && Window[c]) (void)Render[c].Redraw(nullptr, nullptr, nullptr, 0, 0);
  }
}

BOOL PlayerSlots::Capture(int channel, const char *path) {
  // A channel without a picture slot has nothing to write: no wait for one.
  if (!ValidChannel(channel) || !Window[channel - 1] || !Render[channel - 1].IsOpen()) return FALSE;
  return Render[channel - 1].Snapshot(path);
}

void PlayerSlots::SetImageInfo(int channel, const VEMO_IMAGE_INFO *info) {
  if (!ValidChannel(channel) || !info) return;
  Render[channel - 1].SetImageInfo(info->Value);
}

void PlayerSlots::SetDraw(int channel, DrawFun fn, PlayHandle *play, int user) {
  if (!ValidChannel(channel)) return;
  Render[channel - 1].SetDrawCallback(fn, play, channel, user);
}
