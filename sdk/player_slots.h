// The 16 picture slots of a file player (local or remote): renderer slot c
// shows channel c + 1 in the window the caller gave for it, decodes that
// channel's frames with its own decoder, repaints the last picture while
// the player is paused, and serves the picture exports (snapshot, image
// settings, draw callback). Pictures are decoded on the player's play
// thread and shown on the slots' own show thread, so the next frame decodes
// while the last one is stretched, converted and presented; they show in
// the order decoded. A channel's decoder is not fed again until its last
// picture has been shown (the picture lives in the decoder's planes).
// Entered by the player's play thread (decoding, under DecodeLock), the
// show thread (drawing, under RenderLock) and caller threads (open,
// release, settings, snapshots, repaints). DecodeLock is taken before
// RenderLock, ShowLock alone. A snapshot is never asked for under
// RenderLock: the drawing thread serves it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/record_file.h"
#include "platform/win32/host_window.h"
#include "platform/win32/win32_types.h"
#include "platform/win32/win_sync.h"
#include "sdk/render.h"
#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"

constexpr int PLAYER_SLOTS = 16;
constexpr int PLAYER_WINDOWS_PER_CHANNEL = 16;  // a caller with this many windows names them by channel

// Window of each channel for a file recording the channels of `recorded`:
// with 16 windows or more, channel c draws into windows[c] (the viewing
// control's panes are numbered by channel); with fewer, the recorded
// channels take the windows in order, so every window given shows one.
void Player_AssignWindows(uint32_t recorded, HWND *const windows, int count,
                          HWND out[PLAYER_SLOTS]);
// Picture size of channel c from the header's ChResolution and standard:
// 0 D1 (704 x 576 / 480), 1 CIF (352 x 288 / 240), 2 HD1 (704 x 288 / 240).
// Other values leave the size as it was.
void Player_PictureSize(const FileHeader &h, int c, int *width, int *height);

struct PlayerSlots {
  PlayerSlots() = default;
  ~PlayerSlots();
  PlayerSlots(const PlayerSlots &) = delete;
  PlayerSlots &operator=(const PlayerSlots &) = delete;

  CRender Render[PLAYER_SLOTS];
  HWND Window[PLAYER_SLOTS] = {};
  int Width[PLAYER_SLOTS] = {};
  int Height[PLAYER_SLOTS] = {};
  std::mutex RenderLock;  // every drawing, opening and releasing of a slot
  std::mutex DecodeLock;  // every decoding, and a repaint of the decoders' last pictures

  // Opens the slot of every recorded channel that has a window and starts
  // the show thread (named show_thread). The slots whose renderer cannot be
  // made stay dark; without a show thread pictures are drawn where decoded.
  void OpenSlots(const FileHeader &h, uint32_t recorded, HWND *const windows, int count,
                 const char *show_thread);
  // Ends the show thread (pictures not shown yet are dropped), then
  // releases the slots.
  void ReleaseSlots();
  // Decodes one frame of channel c (0-15) and, when draw is set, hands the
  // picture to the show thread.
  void DecodeAndDraw(int c, const uint8_t *data, int len, int time, int draw, const char *osd);
  // Draws the last picture again in every slot of mask that has one, after
  // every picture decoded before has been shown.
  void Repaint(uint32_t mask);
  // True when every picture handed to the show thread has been drawn.
  bool AllShown();
  // Snapshot of channel n (1-16) as BMP: TRUE only when a picture was written.
  BOOL Capture(int channel, const char *path);
  // Image settings (bytes 4-8 of info) of channel n.
  void SetImageInfo(int channel, const VEMO_IMAGE_INFO *info);
  // Draw callback of channel n (null fn: none).
  void SetDraw(int channel, DrawFun fn, PlayHandle *play, int user);

  // The show thread's body.
  void ShowThread();

 private:
  // A decoded picture waiting for the show thread.
  struct Shown {
    int c = 0;
    int time = 0;
    HI264_DEC_FRAME_S picture{};
  };
  // Waits until no picture of the channels of mask waits or is being drawn.
  void WaitShown(uint32_t mask);
  void StopShow();

  std::mutex ShowLock;              // guards the fields below
  std::condition_variable ShowChanged;
  Shown ShowQueue[PLAYER_SLOTS];    // in decoding order from ShowFirst; one a channel at most
  int ShowFirst = 0, ShowCount = 0;
  uint32_t ShowBusy = 0;            // channels whose picture waits or is being drawn
  bool ShowEnd = false;             // the show thread ends
  HANDLE Shower = nullptr;          // the show thread, while the slots are open
};

// A player (PlayerSlots and PlayerThread) answers for its windows
// (HostWindow_OwnerDone) while open (on), or no longer: done when its play
// thread waits having taken in every command (PlayerThread::Waiting) and
// every picture it decoded is drawn.
template <class Player>
void Player_AnswerDone(Player *p, bool on) {
  const HostWindowDoneFn fn = [](void *self, int64_t tick) {
    Player *q = static_cast<Player *>(self);
    return q->Waiting(tick) && q->AllShown();
  };
  for (HWND w : p->Window)
    if (w) HostWindow_SetDoneQuery(w, on ? fn : nullptr, p);
}
