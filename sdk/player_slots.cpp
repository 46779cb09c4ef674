// Picture slots of the file players (interface in sdk/player_slots.h).
// Entered by a player's play thread, the show thread and caller threads;
// decoding holds DecodeLock, drawing, opening and releasing RenderLock.
// Never indexes a slot outside 0-15, never feeds a decoder whose last
// picture is still to be drawn.
#include "sdk/player_slots.h"

namespace {

constexpr size_t kShowThreadStack = 256u << 10;
// Bits 0 to 15, so 0xFFFF for 16 slots.
constexpr uint32_t kAllSlots = (1u << PLAYER_SLOTS) - 1;

DWORD pthread_playshow(void *arg) {
  static_cast<PlayerSlots *>(arg)->ShowThread();
  return 0;
}

constexpr int kD1Width = 704, kCifWidth = 352;
constexpr int kPalFull = 576, kPalHalf = 288, kNtscFull = 480, kNtscHalf = 240;
enum : uint8_t { kResD1 = 0, kResCif = 1, kResHd1 = 2 };

// Callers number channels 1 to 16. The slot index is n - 1, so this test must come before any
// indexing.
bool ValidChannel(int n) { return n >= 1 && n <= PLAYER_SLOTS; }

}  // namespace

// With recorded = 0b1010 and two windows, slot 1 gets windows[0] and slot 3 gets windows[1]. With
// 16 windows, slot 3 gets windows[3] instead. Recorded channels left over when the windows run out
// stay null.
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

PlayerSlots::~PlayerSlots() { StopShow(); }

void PlayerSlots::OpenSlots(const FileHeader &h, uint32_t recorded, HWND *const windows, int count,
                            const char *show_thread) {
  {
    std::lock_guard<std::mutex> lk(RenderLock);
    Player_AssignWindows(recorded, windows, count, Window);
    for (int c = 0; c < PLAYER_SLOTS; c++) {
      Player_PictureSize(h, c, &Width[c], &Height[c]);
      if (!Window[c]) continue;
      // An unknown resolution code leaves the size untouched, which is 0 x 0 on a first open. Such
      // a slot opens as 352 x 288.
      if (Width[c] <= 0 || Height[c] <= 0) Width[c] = kCifWidth, Height[c] = kPalHalf;
      if (!Render[c].Open(Window[c], Width[c], Height[c])) Render[c].Release();
    }
  }
  // RenderLock is already released here. StopShow waits for the show thread, which may need that
  // lock to finish its picture, so holding it would deadlock.
  StopShow();
  std::lock_guard<std::mutex> lk(ShowLock);
  // Reset before the thread starts, or the thread would leave at its first test. Holding ShowLock
  // keeps it from running on until Shower is stored.
  ShowEnd = false;
  Shower = CreateThread(kShowThreadStack, pthread_playshow, this, show_thread);
}

void PlayerSlots::ReleaseSlots() {
  StopShow();
  std::lock_guard<std::mutex> lk(RenderLock);
  for (int c = 0; c < PLAYER_SLOTS; c++) {
    Render[c].Release();
    Window[c] = nullptr;
  }
}

void PlayerSlots::StopShow() {
  HANDLE thread;
  {
    // Clearing the busy bits of dropped pictures lets a WaitShown on those channels return.
    std::lock_guard<std::mutex> lk(ShowLock);
    // Pictures not drawn yet are dropped; the one being drawn is finished.
    for (; ShowCount > 0; ShowCount--, ShowFirst = (ShowFirst + 1) % PLAYER_SLOTS)
      ShowBusy &= ~(1u << ShowQueue[ShowFirst].c);
    ShowEnd = true;
    // The handle is taken under the lock, so of two concurrent calls only one waits for the thread
    // and closes it. From here DecodeAndDraw finds no thread and draws by itself.
    thread = Shower;
    Shower = nullptr;
  }
  ShowChanged.notify_all();
  // Waits without ShowLock, because the show thread must take it again before it can end.
  if (thread) {
    (void)WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

void PlayerSlots::ShowThread() {
  std::unique_lock<std::mutex> lk(ShowLock);
  for (;;) {
    ShowChanged.wait(lk, [&] { return ShowEnd || ShowCount > 0; });
    if (ShowEnd) break;
    // Copied out, since the queue entry may be reused once ShowLock is released. The channel's
    // busy bit stays set, which keeps its decoder from overwriting the planes during drawing.
    const Shown s = ShowQueue[ShowFirst];
    ShowFirst = (ShowFirst + 1) % PLAYER_SLOTS;
    ShowCount--;
    lk.unlock();
    {
      std::lock_guard<std::mutex> rk(RenderLock);
      // The window is tested again under RenderLock, as it can have changed since the picture was
      // queued.
      if (Window[s.c])
        (void)Render[s.c].DrawFrame(s.time, s.picture.pY, s.picture.pU, s.picture.pV, (int)s.picture.uWidth,
                                    (int)s.picture.uHeight, 0);
    }
    lk.lock();
    ShowBusy &= ~(1u << s.c);
    ShowChanged.notify_all();
  }
  ShowBusy = 0;
  ShowChanged.notify_all();
}

void PlayerSlots::WaitShown(uint32_t mask) {
  std::unique_lock<std::mutex> lk(ShowLock);
  ShowChanged.wait(lk, [&] { return (ShowBusy & mask) == 0; });
}

// Tests without waiting. A busy bit covers a picture from queueing until its drawing has ended, so
// an empty queue alone would not be enough.
bool PlayerSlots::AllShown() {
  std::lock_guard<std::mutex> lk(ShowLock);
  return ShowBusy == 0;
}

void PlayerSlots::DecodeAndDraw(int c, const uint8_t *data, int len, int time, int draw,
                                const char *osd) {
  if (c < 0 || c >= PLAYER_SLOTS) return;
  // The decoder's planes hold the channel's last picture until it is shown.
  WaitShown(1u << c);
  HI264_DEC_FRAME_S picture{};
  {
    std::lock_guard<std::mutex> dk(DecodeLock);
    if (osd) Render[c].SetOsdText(osd);
    // A channel without a window decodes (its picture stays ready) and draws nothing.
    if (Render[c].Decode(data, len, time, &picture) != 0 || !draw || !Window[c]) return;
  }
  {
    std::lock_guard<std::mutex> lk(ShowLock);
    // Testing Shower and queueing under one hold of ShowLock keeps StopShow from emptying the
    // queue in between, which would leave a picture nobody draws.
    if (Shower) {
      // The ring wraps: with ShowFirst 14 and ShowCount 3 the picture goes to entry 1. One picture
      // a channel at most means 16 entries suffice.
      ShowQueue[(ShowFirst + ShowCount) % PLAYER_SLOTS] = Shown{c, time, picture};
      ShowCount++;
      ShowBusy |= 1u << c;
      ShowChanged.notify_all();
      return;
    }
  }
  // Without a show thread the calling thread draws, and no busy bit is set.
  std::lock_guard<std::mutex> rk(RenderLock);
  if (Window[c])
    (void)Render[c].DrawFrame(time, picture.pY, picture.pU, picture.pV, (int)picture.uWidth,
                              (int)picture.uHeight, 0);
}

void PlayerSlots::Repaint(uint32_t mask) {
  std::lock_guard<std::mutex> dk(DecodeLock);
  // Must come before RenderLock, which the show thread needs to finish its pictures. It does not
  // need DecodeLock, so that one can be held while waiting.
  WaitShown(kAllSlots);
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
  // The slot index is 0-based, but the callback is registered with the 1-based channel number.
  Render[channel - 1].SetDrawCallback(fn, play, channel, user);
}
