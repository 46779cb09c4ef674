// The device object behind a login: Vemo, the interface with one operation
// per device-level export (in a fixed order), and VemoPro16, the 16-channel
// recorder. It owns the command connection and keeps the device summary
// taken from the recorder's VIEW_INFO. Operations run on caller threads and
// send through the connection's lock; the ALARM_IN callback runs on the
// connection's receive thread. Every channel argument is checked against
// 1..min(16, video inputs) before anything is indexed by it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/dvr_socket.h"
#include "sdk/handles.h"
#include "sdk/vemo_config.h"
#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"

constexpr int VEMO_MAX_CHANNELS = 16;
constexpr int VEMO_CHANNEL_NAME_SIZE = 17;  // 16 characters and a NUL
constexpr int VEMO_PTZ_COMMAND_COUNT = 15;  // exported PTZ commands 0-14

// Results of PTZControl.
enum VEMO_PTZ_RESULT : int { VEMO_PTZ_SENT = 0, VEMO_PTZ_BAD_COMMAND = 2, VEMO_PTZ_BAD_CHANNEL = 4 };
// Results of OpenRemotePlay.
enum VEMO_OPEN_RESULT : int { VEMO_OPEN_OK = 0, VEMO_OPEN_NO_FILE = 2, VEMO_OPEN_NO_INDEX = 3 };
// Results of the camera and alarm configuration operations.
enum VEMO_CFG_RESULT : int { VEMO_CFG_OK = 0, VEMO_CFG_BAD_ARG = 1, VEMO_CFG_NO_REPLY = 2, VEMO_CFG_NO_RIGHT = 3 };

class CRemoteFilePlayer;
class CTalkClient;
struct VemoDump;

class Vemo {
 public:
  virtual ~Vemo();                                                        // 0
  virtual void Logout() {}                                                // 1
  virtual int WaitDeviceInfo() = 0;                                       // 2
  virtual int GetDeviceInfo(VEMO_DEVICE_INFO *out) = 0;                   // 3
  virtual int GetSysCfg(int type, void *record, int size) = 0;            // 4
  virtual int SetSysCfg(int type, const void *record, int size) = 0;      // 5
  virtual int GetNetCfg(void *record, int size) = 0;                      // 6
  virtual int SetNetCfg(const void *record, int size) = 0;                // 7
  virtual int AddUser(const void *user) = 0;                              // 8
  virtual int DelUser(const void *user) = 0;                              // 9
  virtual int EditUserInfo(const void *user) = 0;                         // 10
  virtual int GetUserInfoList(void *list) = 0;                            // 11
  virtual int QueryLog(int kind, const int start[6], const int end[6], VEMO_LOG_LIST *out) = 0;  // 12
  virtual int QueryRecordFile(const int start[6], const int end[6], int kind,
                              VEMO_FILE_LIST *out) = 0;                   // 13
  virtual int OpenRemotePlay(const char *file, HWND *windows, int count) = 0;  // 14
  virtual int CloseRemotePlay() = 0;                                      // 15
  virtual int SetRemotePlayChannel(int value) = 0;                        // 16
  virtual int RemotePlayControl(int command) = 0;                         // 17
  virtual int GetRemotePlayTime(int out[6]) = 0;                          // 18
  virtual int StartRemotePlayAudio(int channel) = 0;                      // 19
  virtual int StopRemotePlayAudio() = 0;                                  // 20
  virtual int SeekRemotePlay(int seconds) = 0;                            // 21
  virtual int PTZControl(int channel, int command, int param) = 0;        // 22
  virtual int GetRecordCfg(void *out) = 0;                                // 23
  virtual int SetRecordCfg(const void *in) = 0;                           // 24
  virtual int GetCameraCfg(int channel, void *record) = 0;                // 25
  virtual int SetCameraCfg(int channel, const void *record) = 0;          // 26
  virtual int GetAlarmCfg(void *record) = 0;                              // 27
  virtual int SetAlarmCfg(const void *record) = 0;                        // 28
  virtual int StartListen(DVRMessCallBack fn, LoginHandle *login, int user) = 0;  // 29
  virtual int StopListen() = 0;                                           // 30
  virtual int CapturePicture(int channel, const char *path) = 0;          // 31
  virtual int SetImageInfo(int channel, const VEMO_IMAGE_INFO *info) = 0; // 32
  virtual int StartDraw(DrawFun fn, PlayHandle *play, int channel, int user) = 0;  // 33
  virtual int StopDraw(int channel) = 0;                                  // 34
  virtual int RefreshPlay() = 0;                                          // 35
  virtual int SetPlaySpeed(int level) = 0;                                // 36
  virtual int SetConfig(int setup_id, const void *section, int size) = 0; // 37
  virtual int GetConfig(int setup_id, void *buf, int size, int reserved) = 0;  // 38
  virtual int PlayIsEnd() = 0;                                            // 39
  virtual int DumpOpen(const char *remote, const char *local, int channel_mask, int start,
                       int end) = 0;                                      // 40
  virtual int DumpClose() = 0;                                            // 41
  virtual int Reserved42() = 0;                                           // 42
  virtual int Reserved43() = 0;                                           // 43
  virtual int DumpProgress() = 0;                                         // 44
  virtual int SpeechStart(const char *address, int port) = 0;             // 45
  virtual int SpeechStop() = 0;                                           // 46
  virtual int IsOnSpeech() = 0;                                           // 47
  virtual int GetChannelAudio(int channel, uint8_t *out) = 0;             // 48
  virtual int GetVideoStandard(uint8_t *out) = 0;                         // 49
  virtual int GetChannelName(int channel, char *out, size_t out_size) = 0;  // 50
  virtual int GetChannelResolution(int channel, int flag, uint8_t *out) = 0;  // 51
  virtual int Reconnect() = 0;                                            // 52

  // Dotted IPv4 text of DeviceHost (first address of a name look-up), or
  // "" when the look-up fails.
  std::string ResolveHost() const;

  std::string DeviceHost;     // address text given to the login
  uint16_t Port = 0;          // command port of the login
  std::string LoginName;      // filled only by a caller that wants Reconnect
  std::string LoginPassword;
};

class VemoPro16 : public Vemo {
 public:
  // Takes over the logged-in socket of login and starts the connection's
  // threads. heartbeat_ms: the heart-beat period (tests shorten it).
  VemoPro16(const DvrLoginResult &login, uint16_t port, int heartbeat_ms = DVR_HEARTBEAT_MS);
  ~VemoPro16() override;

  void Logout() override;
  int WaitDeviceInfo() override;
  int GetDeviceInfo(VEMO_DEVICE_INFO *out) override;
  int GetSysCfg(int type, void *record, int size) override;
  int SetSysCfg(int type, const void *record, int size) override;
  int GetNetCfg(void *record, int size) override;
  int SetNetCfg(const void *record, int size) override;
  int AddUser(const void *) override { return 0; }
  int DelUser(const void *) override { return 0; }
  int EditUserInfo(const void *) override { return 0; }
  int GetUserInfoList(void *) override { return 0; }
  int QueryLog(int kind, const int start[6], const int end[6], VEMO_LOG_LIST *out) override;
  int QueryRecordFile(const int start[6], const int end[6], int kind, VEMO_FILE_LIST *out) override;
  int OpenRemotePlay(const char *file, HWND *windows, int count) override;
  int CloseRemotePlay() override;
  int SetRemotePlayChannel(int value) override;
  int RemotePlayControl(int command) override;
  int GetRemotePlayTime(int out[6]) override;
  int StartRemotePlayAudio(int channel) override;
  int StopRemotePlayAudio() override;
  int SeekRemotePlay(int seconds) override;
  int PTZControl(int channel, int command, int param) override;
  int GetRecordCfg(void *) override { return 0; }
  int SetRecordCfg(const void *) override { return 0; }
  int GetCameraCfg(int channel, void *record) override;
  int SetCameraCfg(int channel, const void *record) override;
  int GetAlarmCfg(void *record) override;
  int SetAlarmCfg(const void *record) override;
  int StartListen(DVRMessCallBack fn, LoginHandle *login, int user) override;
  int StopListen() override;
  int CapturePicture(int channel, const char *path) override;
  int SetImageInfo(int channel, const VEMO_IMAGE_INFO *info) override;
  int StartDraw(DrawFun fn, PlayHandle *play, int channel, int user) override;
  int StopDraw(int channel) override;
  int RefreshPlay() override;
  int SetPlaySpeed(int level) override;
  int SetConfig(int setup_id, const void *section, int size) override;
  int GetConfig(int setup_id, void *buf, int size, int reserved) override;
  int PlayIsEnd() override;
  int DumpOpen(const char *remote, const char *local, int channel_mask, int start, int end) override;
  int DumpClose() override;
  int Reserved42() override { return 0; }
  int Reserved43() override { return 0; }
  int DumpProgress() override;
  int SpeechStart(const char *address, int port) override;
  int SpeechStop() override;
  int IsOnSpeech() override;
  int GetChannelAudio(int channel, uint8_t *out) override;
  int GetVideoStandard(uint8_t *out) override;
  int GetChannelName(int channel, char *out, size_t out_size) override;
  int GetChannelResolution(int channel, int flag, uint8_t *out) override;
  int Reconnect() override;
  virtual int Reserved53(int, int, int) { return -1; }  // 53

  // Channels a caller may address: min(16, the recorder's video inputs).
  int ChannelCount() const;
  // 1 when channel is 1..ChannelCount().
  int ChannelValid(int channel) const { return channel >= 1 && channel <= ChannelCount() ? 1 : 0; }
  DVRSocket &Conn() { return *conn_; }
  // Time a re-login waits for its connect and for its reply.
  void SetReconnectWaitMs(unsigned ms) { reconnect_wait_ms_ = ms; }
  // The VemoError of a download that failed (broken, silent, refused, the
  // local file not written), 0 while it runs or when it finished.
  int DumpError();
  // How long a silent download waits before it fails (tests shorten it).
  void SetDumpSilenceMs(int ms) { dump_silence_ms_ = ms; }

  // Device summary (from VIEW_INFO, filled by WaitDeviceInfo).
  char DeviceName[32] = {};
  int32_t VideoInputs = 0;
  int32_t AudioInputs = 0;
  int32_t AlarmInputs = 0;
  int32_t AlarmOutputs = 0;
  int32_t SpotOutputs = 0;
  int32_t Disks = 0;
  int32_t LanguageBits = 0;
  int32_t RemotePlayMode = -1;

 private:
  // The legacy configuration record (7188 bytes), or null with *why the
  // request's SYNC_RESULT (not answered, or refused for want of the right).
  std::unique_ptr<uint8_t[]> ReadLegacy(int *why);
  VemoLegacyCounts LegacyCounts() const;
  std::unique_ptr<DVRSocket> conn_;
  std::unique_ptr<CRemoteFilePlayer> remote_;  // the login's remote player
  std::mutex talk_lock_;                        // talk_
  std::unique_ptr<CTalkClient> talk_;           // while talk runs
  std::mutex dump_lock_;                 // open, close and progress of the download
  std::unique_ptr<VemoDump> dump_;       // the download; null when none was opened
  int dump_silence_ms_ = 0;              // 0: the download's own limit
  uint8_t view_info_[NET_VIEW_INFO_PAYLOAD] = {};  // kept VIEW_INFO payload
  unsigned reconnect_wait_ms_ = 5000;
};

// Exported PTZ command 0-14 -> the recorder's PTZ code; -1 outside.
int Vemo_PtzCode(int command);
