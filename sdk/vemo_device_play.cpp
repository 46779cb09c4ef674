// The device object's remote-play operations: each hands the work to the
// login's remote player (sdk/remote_file_player.h). Entered by caller
// threads through the remote-play exports. Never indexes a renderer slot
// with a channel outside 1-16.
#include "sdk/remote_file_player.h"
#include "sdk/vemo_device.h"

namespace {

bool IsStepOrHold(int command) { return command >= PLAYCMD_STEP_BACKWARD && command <= PLAYCMD_STOP; }

}  // namespace

int VemoPro16::OpenRemotePlay(const char *file, HWND *windows, int count) {
  (void)CloseRemotePlay();
  const int r = remote_->Open(file, windows, count);
  if (r == REMOTE_OPEN_OK) RemotePlayMode = MODE_IDLE;
  return r == REMOTE_OPEN_OK ? VEMO_OPEN_OK : r == REMOTE_OPEN_NO_INDEX ? VEMO_OPEN_NO_INDEX : VEMO_OPEN_NO_FILE;
}

int VemoPro16::CloseRemotePlay() {
  if (remote_) remote_->Close();
  RemotePlayMode = -1;
  return 1;
}

int VemoPro16::SetRemotePlayChannel(int value) {
  if (!remote_->IsOpen()) return 0;
  remote_->SetChannels((uint32_t)value);
  return 1;
}

int VemoPro16::RemotePlayControl(int command) {
  if (!remote_->IsOpen()) return 0;
  remote_->Control(command);
  RemotePlayMode = remote_->LastCommand.load();
  return 1;
}

int VemoPro16::GetRemotePlayTime(int out[6]) { return remote_->IsOpen() && remote_->PlayTime(out); }

int VemoPro16::StartRemotePlayAudio(int channel) {
  return remote_->IsOpen() && remote_->StartAudio(channel, ChannelCount()) ? 1 : 0;
}

int VemoPro16::StopRemotePlayAudio() {
  if (!remote_->IsOpen()) return 0;
  remote_->StopAudio();
  return 1;
}

int VemoPro16::SeekRemotePlay(int seconds) {
  if (!remote_->IsOpen()) return 0;
  remote_->Seek(seconds);
  return 1;
}

int VemoPro16::CapturePicture(int channel, const char *path) { return remote_->Capture(channel, path) ? 1 : 0; }

int VemoPro16::SetImageInfo(int channel, const VEMO_IMAGE_INFO *info) {
  remote_->SetImageInfo(channel, info);
  return 1;
}

int VemoPro16::StartDraw(DrawFun fn, PlayHandle *play, int channel, int user) {
  remote_->SetDraw(channel, fn, play, user);
  return 1;
}

int VemoPro16::StopDraw(int channel) {
  remote_->SetDraw(channel, nullptr, nullptr, 0);
  return 1;
}

// Refresh draws the selected channels' last pictures while the player
// stands (after a step, a pause or a stop).
int VemoPro16::RefreshPlay() {
  if (remote_->IsOpen() && IsStepOrHold(remote_->LastCommand.load())) remote_->Refresh();
  return 1;
}

int VemoPro16::SetPlaySpeed(int level) {
  remote_->SetSpeed(level);
  return 1;
}

int VemoPro16::PlayIsEnd() { return !remote_->IsOpen() || remote_->IsEnd() ? 1 : 0; }
