// The 16 picture slots of a file player (local or remote): renderer slot c
// shows channel c + 1 in the window the caller gave for it, decodes that
// channel's frames with its own decoder, repaints the last picture while
// the player is paused, and serves the picture exports (snapshot, image
// settings, draw callback). Entered by the player's play thread (drawing,
// under RenderLock) and caller threads (open, release, settings,
// snapshots). A snapshot is never asked for under RenderLock: the drawing
// thread serves it.
#pragma once
#include <cstdint>
#include <mutex>

#include "common/record_file.h"
#include "platform/win32/win32_types.h"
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
  CRender Render[PLAYER_SLOTS];
  HWND Window[PLAYER_SLOTS] = {};
  int Width[PLAYER_SLOTS] = {};
  int Height[PLAYER_SLOTS] = {};
  std::mutex RenderLock;  // every drawing, opening and releasing of a slot

  // Opens the slot of every recorded channel that has a window. The slots
  // whose renderer cannot be made stay dark.
  void OpenSlots(const FileHeader &h, uint32_t recorded, HWND *const windows, int count);
  void ReleaseSlots();
  // Decodes one frame of channel c (0-15) and draws it when draw is set.
  void DecodeAndDraw(int c, const uint8_t *data, int len, int time, int draw, const char *osd);
  // Draws the last picture again in every slot of mask that has one.
  void Repaint(uint32_t mask);
  // Snapshot of channel n (1-16) as BMP: TRUE only when a picture was written.
  BOOL Capture(int channel, const char *path);
  // Image settings (bytes 4-8 of info) of channel n.
  void SetImageInfo(int channel, const VEMO_IMAGE_INFO *info);
  // Draw callback of channel n (null fn: none).
  void SetDraw(int channel, DrawFun fn, PlayHandle *play, int user);
};
