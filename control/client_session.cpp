// The viewing control's shared session record and its settings file
// tamoquvo.cfg (format in control/tamo_logic.h). User-interface thread only.
// The file is replaced through a new file renamed over it, so a cut write
// leaves the old settings; a short or missing file gives the defaults.
#include "control/client_session.h"

#include <cstring>
#include <new>

namespace {

ClientSession *g_session = nullptr;  // the module's one session

}  // namespace

ClientSession *GetClientSession() {
  // Without memory this stays null and the next call tries again, so callers check the result.
  if (!g_session) g_session = new (std::nothrow) ClientSession;
  return g_session;
}

// Clearing the pointer matters: a later GetClientSession makes a new session and reads the file
// again instead of returning freed memory.
void FreeClientSession() {
  delete g_session;
  g_session = nullptr;
}

ClientSession::ClientSession() {
  const UINT n = GetSystemDirectoryA(systemFolder, sizeof systemFolder);
  // GetSystemDirectoryA returns 0 on failure and the needed size when the buffer is too small; in
  // both cases the buffer holds no usable path. This must be settled before LoadSettings, whose
  // path is built from systemFolder.
  if (n == 0 || n >= sizeof systemFolder) systemFolder[0] = '\0';
  LoadSettings();
}

// Only the pointers are forgotten here; no stream is closed. CDlgLiveWnd::DestroyGrid finds the
// streams through this session, so it has to run before the session is freed.
ClientSession::~ClientSession() {
  streamByPane.clear();
  playingPanes.clear();
}

void ClientSession::SetPaneStream(HWND pane, CDeviceStream *stream) {
  // The playing mark belongs to the old stream. Were it kept, PlayPane would take the new stream
  // for one already playing and never start it.
  playingPanes.erase(pane);
  if (stream) {
    streamByPane[pane] = stream;
  } else {
    streamByPane.erase(pane);
  }
}

void ClientSession::PlayPane(HWND pane) {
  auto it = streamByPane.find(pane);
  if (it == streamByPane.end() || playingPanes.count(pane)) return;
  // The mark is set only when the play succeeded, so after a failure the next PlayPane tries
  // again.
  if (VEMO_PlayRealStream(it->second)) playingPanes.insert(pane);
}

void ClientSession::StopPane(HWND pane) {
  auto it = streamByPane.find(pane);
  if (it == streamByPane.end() || !playingPanes.count(pane)) return;
  (void)VEMO_StopRealStream(it->second);
  // The mark goes whatever the stop returned, so a later PlayPane does issue a play.
  playingPanes.erase(pane);
}

std::string ClientSession::SettingsPath() const { return std::string(systemFolder) + "/tamoquvo.cfg"; }

void ClientSession::SetDefaultSettings() {
  TamoSettings s;
  Tamo_DefaultSettings(&s);
  std::memcpy(imageInfo, s.imageInfo, sizeof imageInfo);
  std::memcpy(snapshotFolder, s.snapshotFolder, sizeof snapshotFolder);
  std::memcpy(recordFolder, s.recordFolder, sizeof recordFolder);
}

void ClientSession::LoadSettings() {
  HANDLE f = CreateFileA(SettingsPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    SetDefaultSettings();
    return;
  }
  uint8_t bytes[TAMO_SETTINGS_SIZE] = {};
  // ReadFile may deliver less than asked, so the loop goes on until the buffer is full, a read
  // fails or the file ends; total tells the decoder how many bytes are real.
  DWORD got = 0, total = 0;
  while (total < sizeof bytes && ReadFile(f, bytes + total, sizeof bytes - total, &got, nullptr) && got > 0) total += got;
  CloseHandle(f);
  TamoSettings s;
  // The present values go in first, so any field the decoder leaves alone comes back unchanged
  // rather than uninitialised.
  std::memcpy(s.imageInfo, imageInfo, sizeof imageInfo);
  std::memcpy(s.snapshotFolder, snapshotFolder, sizeof snapshotFolder);
  std::memcpy(s.recordFolder, recordFolder, sizeof recordFolder);
  (void)Tamo_DecodeSettings(bytes, total, &s);
  std::memcpy(imageInfo, s.imageInfo, sizeof imageInfo);
  std::memcpy(snapshotFolder, s.snapshotFolder, sizeof snapshotFolder);
  std::memcpy(recordFolder, s.recordFolder, sizeof recordFolder);
}

int ClientSession::SaveSettings() {
  TamoSettings s;
  std::memcpy(s.imageInfo, imageInfo, sizeof imageInfo);
  std::memcpy(s.snapshotFolder, snapshotFolder, sizeof snapshotFolder);
  std::memcpy(s.recordFolder, recordFolder, sizeof recordFolder);
  uint8_t bytes[TAMO_SETTINGS_SIZE];
  Tamo_EncodeSettings(s, bytes);
  // The new file lies in the same folder as the old one, so the move is a rename within one volume
  // and not a copy.
  const std::string path = SettingsPath(), temp = path + ".new";
  HANDLE f = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD put = 0, total = 0;
  while (total < sizeof bytes && WriteFile(f, bytes + total, sizeof bytes - total, &put, nullptr) && put > 0) total += put;
  // The flush comes before the rename, so that the settings name does not come to stand for data
  // still waiting in the cache.
  const bool written = total == sizeof bytes && FlushFileBuffers(f);
  // The handle was opened without sharing, so it must be closed before the file can be renamed or
  // deleted.
  CloseHandle(f);
  if (!written || !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(temp.c_str());
    return 0;
  }
  return 1;
}
