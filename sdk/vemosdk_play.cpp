// The player exports: remote play of a recorder file through the device
// object of a login (kind 1) and local play of a record file on this
// computer (kind 2), and the picture exports that reach one channel's
// renderer of either player. Each makes the common checks (initialised,
// then a handle the registry knows), then its own, and dispatches on the
// handle's kind; a live-stream handle given to a picture export is left
// alone. Entered by any caller thread. Never treats a handle as a kind the
// registry did not give it.
#include <cstdio>
#include <new>

#include "sdk/device_stream.h"
#include "sdk/handles.h"
#include "sdk/library_state.h"
#include "sdk/local_file_player.h"
#include "sdk/vemo_device.h"
#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"

namespace {

constexpr unsigned kMaxPlaySpeed = PLAY_MAX_LEVEL;
constexpr int kSeekByTime = 1;
constexpr uint32_t kAllChannels = 0xFFFF;

VemoPro16 *RemotePlayer(PlayHandle *play) { return static_cast<VemoPro16 *>(play->Player); }
CLocalFilePlayer *LocalPlayer(PlayHandle *play) { return static_cast<CLocalFilePlayer *>(play->Player); }

// Checks of an export of one player kind: the handle, or null with the
// error set (3 for a handle of another kind).
PlayHandle *Checked(PlayHandle *play, uint32_t want) {
  const uint32_t kind = Lib_CheckPlay(play);
  if (kind == HANDLE_KIND_NONE) return nullptr;
  if (kind != want) {
    Lib_SetError(VEMO_ERR_HANDLE);
    return nullptr;
  }
  return play;
}
CLocalFilePlayer *Local(PlayHandle *play) {
  return Checked(play, HANDLE_KIND_LOCAL_PLAY) ? LocalPlayer(play) : nullptr;
}
VemoPro16 *Remote(PlayHandle *play) {
  return Checked(play, HANDLE_KIND_REMOTE_PLAY) ? RemotePlayer(play) : nullptr;
}

BOOL Ok() {
  Lib_SetError(VEMO_NOERROR);
  return TRUE;
}
BOOL Failed(int error) {
  Lib_SetError(error);
  return FALSE;
}

// A new registered handle of kind over player, named after name.
PlayHandle *NewHandle(uint32_t kind, void *player, const char *name) {
  PlayHandle *play = new (std::nothrow) PlayHandle;
  if (!play) return nullptr;
  play->PlayKind = kind;
  play->Player = player;
  std::snprintf(play->FileName, sizeof play->FileName, "%s", name ? name : "");
  if (!Handle_Register(play, kind)) {
    delete play;
    return nullptr;
  }
  return play;
}

}  // namespace

// ---- Remote play ---------------------------------------------------------------

VEMO_API BOOL VEMO_OpenRemotePlay(LoginHandle *login, const char *fileName, HWND *windows, int count,
                                  PlayHandle **out) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!windows || !out) return Failed(VEMO_ERR_PARAM);
  VemoPro16 *dev = login->Device;
  const int r = dev->OpenRemotePlay(fileName, windows, count);
  if (r != VEMO_OPEN_OK) return Failed(r == VEMO_OPEN_NO_INDEX ? VEMO_ERR_FILEINDEX : VEMO_ERR_NETWORK);
  PlayHandle *play = NewHandle(HANDLE_KIND_REMOTE_PLAY, dev, fileName);
  if (!play) {
    (void)dev->CloseRemotePlay();
    return Failed(VEMO_ERR_GENERAL);
  }
  *out = play;
  return Ok();
}

VEMO_API BOOL VEMO_CloseRemotePlay(PlayHandle *play) {
  VemoPro16 *dev = Remote(play);
  if (!dev) return FALSE;
  (void)Handle_Unregister(play);
  (void)dev->CloseRemotePlay();
  delete play;
  return Ok();
}

VEMO_API BOOL VEMO_RemotePlayControl(PlayHandle *play, int command) {
  VemoPro16 *dev = Remote(play);
  if (!dev) return FALSE;
  (void)dev->RemotePlayControl(command);
  return Ok();
}

VEMO_API BOOL VEMO_SeekRemotePlay(PlayHandle *play, int mode, int position, int) {
  VemoPro16 *dev = Remote(play);
  if (!dev) return FALSE;
  if (mode == kSeekByTime) (void)dev->SeekRemotePlay(position);
  return Ok();
}

VEMO_API BOOL VEMO_SetRemotePlayChannel(PlayHandle *play, int channel) {
  VemoPro16 *dev = Remote(play);
  if (!dev) return FALSE;
  (void)dev->SetRemotePlayChannel(channel);
  return Ok();
}

VEMO_API BOOL VEMO_GetRemotePlayTime(PlayHandle *play, int out[6]) {
  VemoPro16 *dev = Remote(play);
  if (!dev) return FALSE;
  if (out && dev->GetRemotePlayTime(out)) return Ok();
  return Failed(VEMO_ERR_GENERAL);
}

VEMO_API BOOL VEMO_StartRemotePlayAudio(PlayHandle *play, int channel) {
  VemoPro16 *dev = Remote(play);
  if (!dev) return FALSE;
  (void)dev->StartRemotePlayAudio(channel);
  return Ok();
}

VEMO_API BOOL VEMO_StopRemotePlayAudio(PlayHandle *play, int) {
  VemoPro16 *dev = Remote(play);
  if (!dev) return FALSE;
  (void)dev->StopRemotePlayAudio();
  return Ok();
}

// ---- Local play ----------------------------------------------------------------

VEMO_API BOOL VEMO_OpenLocalPlay(const char *path, HWND *windows, int count, PlayHandle **out) {
  if (!Lib_CheckInit()) return FALSE;
  if (!windows || !out) return Failed(VEMO_ERR_PARAM);
  CLocalFilePlayer *player = new (std::nothrow) CLocalFilePlayer;
  if (!player || !player->Open(path, windows, count)) {
    if (player) std::printf("VEMO_OpenLocalPlay: %s\n", player->File.Error.c_str());
    delete player;
    return Failed(VEMO_ERR_GENERAL);
  }
  player->SetChannels(kAllChannels);
  player->StopAudio();
  PlayHandle *play = NewHandle(HANDLE_KIND_LOCAL_PLAY, player, path);
  if (!play) {
    delete player;
    return Failed(VEMO_ERR_GENERAL);
  }
  *out = play;
  return Ok();
}

VEMO_API BOOL VEMO_CloseLocalPlay(PlayHandle *play) {
  CLocalFilePlayer *p = Local(play);
  if (!p) return FALSE;
  (void)Handle_Unregister(play);
  p->Close();
  delete p;
  delete play;
  return Ok();
}

VEMO_API BOOL VEMO_LocalPlayControl(PlayHandle *play, unsigned command) {
  CLocalFilePlayer *p = Local(play);
  if (!p) return FALSE;
  if (command < PLAYCMD_FAST_BACKWARD || command > PLAYCMD_STOP) return Failed(VEMO_ERR_PARAM);
  (void)p->Control((int)command);
  return Ok();
}

VEMO_API BOOL VEMO_SeekLocalPlay(PlayHandle *play, int mode, int position, int) {
  CLocalFilePlayer *p = Local(play);
  if (!p) return FALSE;
  if (mode != kSeekByTime) return Failed(VEMO_ERR_PARAM);
  p->Seek((uint32_t)position);
  return Ok();
}

VEMO_API BOOL VEMO_SetLocalPlayChannel(PlayHandle *play, unsigned mask) {
  CLocalFilePlayer *p = Local(play);
  if (!p) return FALSE;
  p->SetChannels(mask);
  return Ok();
}

VEMO_API BOOL VEMO_StartLocalPlayAudio(PlayHandle *play, int channel) {
  CLocalFilePlayer *p = Local(play);
  if (!p) return FALSE;
  if (channel < 1 || channel > PLAY_CHANNELS) return Failed(VEMO_ERR_PARAM);
  if (!p->StartAudio(channel)) return Failed(VEMO_ERR_GENERAL);
  return Ok();
}

VEMO_API BOOL VEMO_StopLocalPlayAudio(PlayHandle *play, int) {
  CLocalFilePlayer *p = Local(play);
  if (!p) return FALSE;
  p->StopAudio();
  return Ok();
}

VEMO_API BOOL VEMO_GetLocalPlayTime(PlayHandle *play, int out[6]) {
  CLocalFilePlayer *p = Local(play);
  if (!p) return FALSE;
  if (!out) return Failed(VEMO_ERR_PARAM);
  if (!p->PlayTime(out)) return Failed(VEMO_ERR_GENERAL);
  return Ok();
}

VEMO_API BOOL VEMO_GetLocalPlayCurTime(PlayHandle *play, int *time) {
  CLocalFilePlayer *p = Local(play);
  if (!p) return FALSE;
  if (!time) return Failed(VEMO_ERR_PARAM);
  if (!p->IsOpen()) return Failed(VEMO_ERR_GENERAL);
  *time = (int)p->CurrentTime();
  return Ok();
}

VEMO_API BOOL VEMO_GetDuration(PlayHandle *play, int *start, int *end) {
  CLocalFilePlayer *p = Local(play);
  if (!p) return FALSE;
  if (!start || !end) return Failed(VEMO_ERR_PARAM);
  uint32_t s = 0, e = 0;
  if (!p->Duration(&s, &e)) return Failed(VEMO_ERR_GENERAL);
  *start = (int)s;
  *end = (int)e;
  return Ok();
}

// ---- Both kinds ------------------------------------------------------------------

VEMO_API BOOL VEMO_SetPlaySpeed(PlayHandle *play, unsigned speed) {
  const uint32_t kind = Lib_CheckPlay(play);
  if (kind == HANDLE_KIND_NONE) return FALSE;
  if (speed > kMaxPlaySpeed) return Failed(VEMO_ERR_PARAM);
  if (kind == HANDLE_KIND_REMOTE_PLAY) (void)RemotePlayer(play)->SetPlaySpeed((int)speed);
  return Ok();
}

VEMO_API BOOL VEMO_PlayIsEnd(PlayHandle *play) {
  const uint32_t kind = Lib_CheckPlay(play);
  if (kind == HANDLE_KIND_REMOTE_PLAY) return RemotePlayer(play)->PlayIsEnd() ? TRUE : FALSE;
  if (kind == HANDLE_KIND_LOCAL_PLAY) return LocalPlayer(play)->IsEnd() ? TRUE : FALSE;
  return TRUE;  // uninitialised, null, a live handle: at the end
}

VEMO_API BOOL VEMO_RefreshPlay(PlayHandle *play) {
  const uint32_t kind = Lib_CheckPlay(play);
  if (kind == HANDLE_KIND_NONE) return FALSE;
  if (kind == HANDLE_KIND_REMOTE_PLAY) (void)RemotePlayer(play)->RefreshPlay();
  return Ok();
}

// The snapshot's real result: FALSE with error 4 for a channel outside
// 1-16 and error 1 when no picture was written. A live stream handle
// writes its own window's picture (its channel argument is not looked at:
// the viewing control passes 0).
VEMO_API BOOL VEMO_CapturePicture(PlayHandle *play, int channel, const char *path) {
  const uint32_t kind = Lib_CheckPlay(play);
  if (kind == HANDLE_KIND_NONE) return FALSE;
  if (kind == HANDLE_KIND_LIVE)
    return reinterpret_cast<CDeviceStream *>(play)->Snapshot(path) ? Ok() : Failed(VEMO_ERR_GENERAL);
  if (channel < 1 || channel > PLAY_CHANNELS) return Failed(VEMO_ERR_PARAM);
  const int written = kind == HANDLE_KIND_REMOTE_PLAY ? RemotePlayer(play)->CapturePicture(channel, path)
                                                      : LocalPlayer(play)->Capture(channel, path);
  return written ? Ok() : Failed(VEMO_ERR_GENERAL);
}

VEMO_API BOOL VEMO_SetImageInfo(PlayHandle *play, int channel, const VEMO_IMAGE_INFO *info) {
  const uint32_t kind = Lib_CheckPlay(play);
  if (kind == HANDLE_KIND_NONE) return FALSE;
  if (!info) return TRUE;
  if (kind == HANDLE_KIND_REMOTE_PLAY && RemotePlayer(play)->ChannelValid(channel))
    (void)RemotePlayer(play)->SetImageInfo(channel, info);
  if (kind == HANDLE_KIND_LOCAL_PLAY) LocalPlayer(play)->SetImageInfo(channel, info);
  if (kind == HANDLE_KIND_LIVE) reinterpret_cast<CDeviceStream *>(play)->SetImageInfo(info->Value);
  return TRUE;
}

// The play-handle and channel checks of the draw exports: the handle's
// kind, or HANDLE_KIND_NONE with the error set (1 for a channel outside 1-16).
static uint32_t CheckDrawChannel(PlayHandle *play, unsigned channel) {
  const uint32_t kind = Lib_CheckPlay(play);
  if (kind == HANDLE_KIND_NONE) return HANDLE_KIND_NONE;
  if (channel < 1 || channel > VEMO_MAX_CHANNELS) {
    Lib_SetError(VEMO_ERR_GENERAL);
    return HANDLE_KIND_NONE;
  }
  return kind;
}

VEMO_API BOOL VEMO_StartDraw(PlayHandle *play, unsigned channel) {
  const uint32_t kind = CheckDrawChannel(play, channel);
  if (kind == HANDLE_KIND_NONE) return FALSE;
  const DrawFun fn = Lib_State().DrawCallBack.load();
  const int user = Lib_State().DrawUser.load();
  if (kind == HANDLE_KIND_REMOTE_PLAY) (void)RemotePlayer(play)->StartDraw(fn, play, (int)channel, user);
  if (kind == HANDLE_KIND_LOCAL_PLAY) LocalPlayer(play)->SetDraw((int)channel, fn, play, user);
  return TRUE;
}

VEMO_API BOOL VEMO_StopDraw(PlayHandle *play, unsigned channel) {
  const uint32_t kind = CheckDrawChannel(play, channel);
  if (kind == HANDLE_KIND_NONE) return FALSE;
  if (kind == HANDLE_KIND_REMOTE_PLAY) (void)RemotePlayer(play)->StopDraw((int)channel);
  if (kind == HANDLE_KIND_LOCAL_PLAY) LocalPlayer(play)->SetDraw((int)channel, nullptr, nullptr, 0);
  return TRUE;
}
