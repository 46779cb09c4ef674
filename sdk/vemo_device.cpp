// VemoPro16, the device object of a login: construction on the logged-in
// socket, the device summary from VIEW_INFO, channel information, logout,
// alarm listening, PTZ and the re-login (configuration, queries and the
// download live in vemo_config.cpp, vemo_query.cpp, vemo_download.cpp;
// remote play in vemo_device_play.cpp, talk in vemo_device_talk.cpp).
// Entered by caller threads;
// the summary is written once by WaitDeviceInfo before the login is handed
// out and only read afterwards.
#include "sdk/vemo_device.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "common/net_msg.h"
#include "base/vlog.h"
#include "sdk/library_state.h"
#include "sdk/remote_file_player.h"
#include "sdk/sync_request.h"
#include "sdk/talk_client.h"
#include "sdk/vemo_download.h"

namespace {
// Offsets in the kept VIEW_INFO payload (the message offset minus the head).
constexpr size_t ViewOff(size_t message_offset) { return message_offset - NET_MSG_PAYLOAD_OFFSET; }
constexpr size_t kVName = ViewOff(offsetof(NET_VIEW_INFO_MSG, DevName));
constexpr size_t kVTitles = ViewOff(offsetof(NET_VIEW_INFO_MSG, ChannelTitle));
constexpr size_t kVRecRes = ViewOff(offsetof(NET_VIEW_INFO_MSG, RecResolution));
constexpr size_t kVNetRes = ViewOff(offsetof(NET_VIEW_INFO_MSG, NetResolution));
constexpr size_t kVAudio = ViewOff(offsetof(NET_VIEW_INFO_MSG, AudioLink));
constexpr size_t kVStandard = ViewOff(offsetof(NET_VIEW_INFO_MSG, VideoStandard));
constexpr size_t kVVideoIn = ViewOff(offsetof(NET_VIEW_INFO_MSG, VideoInNum));
constexpr size_t kVAudioIn = ViewOff(offsetof(NET_VIEW_INFO_MSG, AudioInNum));
constexpr size_t kVSensorIn = ViewOff(offsetof(NET_VIEW_INFO_MSG, SensorInNum));
constexpr size_t kVSensorOut = ViewOff(offsetof(NET_VIEW_INFO_MSG, SensorOutNum));
constexpr size_t kVDisks = ViewOff(offsetof(NET_VIEW_INFO_MSG, HddNum));
constexpr size_t kVSpot = ViewOff(offsetof(NET_VIEW_INFO_MSG, SpotNum));
constexpr size_t kVLanguage = ViewOff(offsetof(NET_VIEW_INFO_MSG, LanguageBits));
// The per-channel tables hold one byte per channel and lie 16 apart: the entry for channel 16 in
// the table at 336 is byte 351, just before the next table at 352. The asserts stop the build if a
// change to the message struct moves these offsets.
static_assert(kVTitles == 16 && kVRecRes == 336 && kVNetRes == 352 && kVAudio == 368);
static_assert(kVStandard == 400 && kVVideoIn == 401 && kVSpot == 406 && kVLanguage == 416);

// Exported PTZ command -> the recorder's PTZ code.
constexpr int kPtzCodes[VEMO_PTZ_COMMAND_COUNT] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 10, 11, 16, 23};
constexpr int kPtzFirstWithParam = 11;  // commands 11-14 carry the caller's parameter

}  // namespace

// The range check comes before the table is indexed. The codes do not simply follow the command
// numbers: command 8 gives 9, command 9 gives 13 and command 11 gives 10.
int Vemo_PtzCode(int command) {
  return command >= 0 && command < VEMO_PTZ_COMMAND_COUNT ? kPtzCodes[command] : -1;
}

Vemo::~Vemo() = default;

std::string Vemo::ResolveHost() const {
  addrinfo hints{};
  // Only IPv4 is asked for, which is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *res = nullptr;
  if (getaddrinfo(DeviceHost.c_str(), nullptr, &hints, &res) != 0 || !res) return "";
  char text[INET_ADDRSTRLEN] = {};
  const sockaddr_in *sa = reinterpret_cast<const sockaddr_in *>(res->ai_addr);
  // The text is copied into the string before the address list it was read from is freed.
  std::string out = inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text) ? text : "";
  freeaddrinfo(res);
  return out;
}

VemoPro16::VemoPro16(const DvrLoginResult &login, uint16_t port, int heartbeat_ms)
    : conn_(new DVRSocket) {
  conn_->Attach(login.fd, login.AccessCode, login.IDCode, login.Addr, port);
  conn_->SetHeartBeatPeriod(heartbeat_ms);
  remote_.reset(new CRemoteFilePlayer(conn_.get()));
  // The sink points into remote_, so it is set after the player exists and before the threads
  // start.
  conn_->SetPlaySink(&remote_->File);
  (void)conn_->StartThreads();
  Port = port;
}

VemoPro16::~VemoPro16() {
  (void)SpeechStop();
  (void)DumpClose();
  (void)CloseRemotePlay();
  // The sink is detached and the connection ended while the player still exists, so the receive
  // thread cannot be left with a pointer into a freed player.
  conn_->SetPlaySink(nullptr);
  conn_.reset();  // ends the threads and closes the socket without CLIENT_TCP_CLOSE
  remote_.reset();
}

// The object stays usable for its destructor, which calls CloseRemotePlay once more; that call
// must therefore bear being repeated.
void VemoPro16::Logout() {
  (void)conn_->Disconnect();
  (void)CloseRemotePlay();
}

// On a timeout the summary keeps its initial zeros, so ChannelCount is 0 and every channel
// argument is refused.
int VemoPro16::WaitDeviceInfo() {
  if (!conn_->ViewInfoReady() && !conn_->WaitViewInfo(DVR_VIEW_INFO_WAIT_MS)) return 0;
  conn_->CopyViewInfo(view_info_);
  std::memset(DeviceName, 0, sizeof DeviceName);
  std::memcpy(DeviceName, view_info_ + kVName, NET_TITLE_SIZE);
  // Each count is a single payload byte, 0 to 255, and is stored uncut. Limiting it to 16 is left
  // to ChannelCount and to the configuration conversions.
  VideoInputs = view_info_[kVVideoIn];
  AudioInputs = view_info_[kVAudioIn];
  AlarmInputs = view_info_[kVSensorIn];
  AlarmOutputs = view_info_[kVSensorOut];
  Disks = view_info_[kVDisks];
  SpotOutputs = view_info_[kVSpot];
  uint32_t lang;
  std::memcpy(&lang, view_info_ + kVLanguage, sizeof lang);
  LanguageBits = (int32_t)lang;
  return 1;
}

// Answers from the kept summary without asking the recorder; before WaitDeviceInfo has succeeded
// it still returns 1, with zero counts. The casts to uint8_t lose nothing, as each count came from
// one byte.
int VemoPro16::GetDeviceInfo(VEMO_DEVICE_INFO *out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  out->Size = VEMO_DEVICE_INFO_SIZE;
  std::memcpy(out->DeviceName, DeviceName, sizeof out->DeviceName);
  out->VideoInputs = (uint8_t)VideoInputs;
  out->AudioInputs = (uint8_t)AudioInputs;
  out->AlarmInputs = (uint8_t)AlarmInputs;
  out->AlarmOutputs = (uint8_t)AlarmOutputs;
  out->SpotOutputs = (uint8_t)SpotOutputs;
  out->Disks = (uint8_t)Disks;
  out->LanguageBits = (uint32_t)LanguageBits;
  return 1;
}

int VemoPro16::ChannelCount() const {
  // 32 inputs give 16, 8 give 8, and zero or a negative value gives 0.
  return VideoInputs < VEMO_MAX_CHANNELS ? (VideoInputs > 0 ? VideoInputs : 0) : VEMO_MAX_CHANNELS;
}


// ---- Listening and PTZ -----------------------------------------------------------

int VemoPro16::StartListen(DVRMessCallBack fn, LoginHandle *login, int user) {
  conn_->SetCallback(fn, login, user);
  return 1;
}

int VemoPro16::StopListen() {
  conn_->SetCallback(nullptr, nullptr, 0);
  return 1;
}

// The channel is judged first, so a call with both arguments bad returns VEMO_PTZ_BAD_CHANNEL.
// VEMO_PTZ_SENT means the arguments were accepted; the result of the send is not reported.
int VemoPro16::PTZControl(int channel, int command, int param) {
  if (!ChannelValid(channel)) return VEMO_PTZ_BAD_CHANNEL;
  int code = Vemo_PtzCode(command);
  if (code < 0) return VEMO_PTZ_BAD_COMMAND;
  // Cleared before the send, so that a reply to this command is not wiped. The parameter test
  // below uses the exported number, not the code: command 10 has code 14 but sends 0, while
  // command 12 sends code 11 with the caller's parameter.
  conn_->ResetLastReply();
  (void)conn_->SendPtzControl(channel, code, command >= kPtzFirstWithParam ? param : 0);
  return VEMO_PTZ_SENT;
}

// ---- Channel information -----------------------------------------------------------

int VemoPro16::GetChannelAudio(int channel, uint8_t *out) {
  // ChannelValid also covers readiness, since it fails until WaitDeviceInfo has stored a nonzero
  // input count. The payload is copied afresh from the connection, not taken from view_info_.
  if (!out || !ChannelValid(channel)) return 0;
  uint8_t v[NET_VIEW_INFO_PAYLOAD];
  conn_->CopyViewInfo(v);
  *out = v[kVAudio + (size_t)channel - 1];
  return 1;
}

int VemoPro16::GetVideoStandard(uint8_t *out) {
  // No channel is checked here, so readiness has to be asked for directly.
  if (!out || !conn_->ViewInfoReady()) return 0;
  uint8_t v[NET_VIEW_INFO_PAYLOAD];
  conn_->CopyViewInfo(v);
  *out = v[kVStandard];
  return 1;
}

int VemoPro16::GetChannelName(int channel, char *out, size_t out_size) {
  if (!out || out_size == 0 || !ChannelValid(channel)) return 0;
  uint8_t v[NET_VIEW_INFO_PAYLOAD];
  conn_->CopyViewInfo(v);
  // The title is a fixed-width field, so the reader gets both its width and the caller's buffer
  // size. Channels count from 1: channel 3 starts two titles into the table.
  Net_TextFromWire(out, out_size, reinterpret_cast<const char *>(v + kVTitles) +
                                      NET_TITLE_SIZE * (size_t)(channel - 1),
                   NET_TITLE_SIZE);
  return 1;
}

// A nonzero flag picks the record table, zero the network one: for channel 4 that is payload byte
// 339 or 355.
int VemoPro16::GetChannelResolution(int channel, int flag, uint8_t *out) {
  if (!out || !ChannelValid(channel)) return 0;
  uint8_t v[NET_VIEW_INFO_PAYLOAD];
  conn_->CopyViewInfo(v);
  *out = v[(flag ? kVRecRes : kVNetRes) + (size_t)channel - 1];
  return 1;
}

// ---- Re-login ------------------------------------------------------------------------

int VemoPro16::Reconnect() {
  // The name is looked up again on every call, so a host whose address has changed is still found.
  // LoginName and LoginPassword must have been filled in by the caller beforehand.
  std::string host = ResolveHost();
  if (host.empty()) return 0;
  DvrLoginResult r;
  int err = DVRSocket_Login(host.c_str(), Port, LoginName.c_str(), LoginPassword.c_str(),
                            reconnect_wait_ms_, &r);
  // On this path the existing connection has not been touched.
  if (err != VEMO_NOERROR) {
    V_FAIL("%s:%u: re-login refused or failed (error %d)\n", host.c_str(), Port, err);
    return 0;  // only a LOGIN_OK counts as a re-login
  }
  // The new socket and session codes go into the same DVRSocket, so the pointer given to the
  // remote player stays valid. The device summary is not read again here.
  return conn_->Replace(r.fd, r.AccessCode, r.IDCode);
}
