// vemosdk: the client library's exported interface. Programs on the
// computer (the viewing control, the configuration dialogs, tools, tests)
// log in to a recorder, view live and recorded video, record and download
// through these functions only. Handles are opaque: the library allocates
// them and the caller gives them back. Every export may be called from any
// thread; the reason of a failure is read with VEMO_GetLastError.
//
// On this host the VEMO_ and QUVO_ functions are exported with C linkage
// under their plain names, WaveIn_* with C++ linkage, HI_VOICE_* with C
// linkage (the voice codec the library carries). The header is plain C as
// well (without the WaveIn_ functions, which only C++ can name).
#pragma once
#include <stdint.h>

#include "platform/win32/win32_types.h"

#ifdef __cplusplus
#define VEMO_API extern "C" __attribute__((visibility("default")))
#define VEMO_CPP_API __attribute__((visibility("default")))
#else
#define VEMO_API __attribute__((visibility("default")))
#endif

// Values of VEMO_GetLastError.
enum VemoError {
  VEMO_NOERROR = 0,
  VEMO_ERR_GENERAL = 1,
  VEMO_ERR_NOINIT = 2,
  VEMO_ERR_HANDLE = 3,
  VEMO_ERR_PARAM = 4,
  VEMO_ERR_CONFIG = 6,
  VEMO_ERR_NETWORK = 7,
  VEMO_ERR_NOREPLY = 8,
  VEMO_ERR_PASSWORD = 9,
  VEMO_ERR_USER = 10,
  VEMO_ERR_REFUSED = 11,
  // QUVO_SetConfig: the recorder kept its own values for every field the
  // save changed (it refused the section: a value outside its rules, a set
  // of users nobody could administer, a save it could not take). The
  // section read back (QUVO_GetConfig) is what it holds.
  VEMO_ERR_SETUP_REFUSED = 12,
  VEMO_ERR_STREAM = 16,
  VEMO_ERR_FILEINDEX = 18,
  VEMO_ERR_RECORDING = 19,
  VEMO_ERR_WINSOCK = 21,
  // A download ended without a frame: nothing was recorded in its range of
  // the file (on its channels). The local file is removed; the progress is
  // 100.
  VEMO_ERR_NOTHING_RECORDED = 22,
  // The recorder refused the request at once: the login's user lacks the
  // right it needs (reading or saving the settings, the logs, playback:
  // the record search, remote play and download; a live stream: the live
  // right of its channel). Nothing was read; a refused download leaves no
  // local file.
  VEMO_ERR_NO_RIGHT = 23,
  // The recorder refused a download at the start of its transfer: the user
  // has the playback right but the live right of none of the channels
  // asked. No local file is left.
  VEMO_ERR_NO_LIVE_RIGHT = 24,
};

enum { VEMO_SDK_VERSION = 0x20001 };

// Opaque handles, and records filled by the library (defined with the
// device object and the queries: sdk/vemo_records.h).
#ifdef __cplusplus
struct LoginHandle;
struct PlayHandle;
class CDeviceStream;
struct VEMO_DEVICE_INFO;
struct VEMO_FILE_LIST;
struct VEMO_LOG_LIST;
struct VEMO_IMAGE_INFO;
#else
typedef struct LoginHandle LoginHandle;
typedef struct PlayHandle PlayHandle;
typedef struct CDeviceStream CDeviceStream;
typedef struct VEMO_DEVICE_INFO VEMO_DEVICE_INFO;
typedef struct VEMO_FILE_LIST VEMO_FILE_LIST;
typedef struct VEMO_LOG_LIST VEMO_LOG_LIST;
typedef struct VEMO_IMAGE_INFO VEMO_IMAGE_INFO;
#endif

// Alarm and talk notices of a login: code, login, 16-byte record, its
// length (16), the recorder's address text, the port, the user value.
typedef void (*DVRMessCallBack)(int code, LoginHandle *login, char *record, int len, char *address,
                                int port, int user);
// Drawing over a playback channel's picture: handle, channel 1-16, device
// context of the window-size picture, user value.
typedef void (*DrawFun)(PlayHandle *play, int channel, HDC dc, int user);

// Library management.
VEMO_API BOOL VEMO_Init();
VEMO_API void VEMO_Cleanup();
VEMO_API int VEMO_GetLastError();
VEMO_API int VEMO_GetSDKVersion();
VEMO_API void VEMO_SetConnectTime(unsigned ms, int reserved);
VEMO_API void VEMO_SetDVRMessCallBack(DVRMessCallBack fn, int user);
VEMO_API BOOL VEMO_RigisterDrawFun(DrawFun fn, int user);
VEMO_API BOOL VEMO_SetRealDataCallBack(int a, int b, int c);
VEMO_API void VEMO_SetRealVideoMask(int handle, int mask);

// Login and the device object.
VEMO_API LoginHandle *VEMO_Login(const char *host, int port, const char *user,
                                 const char *password);
VEMO_API BOOL VEMO_Logout(LoginHandle *login);
VEMO_API BOOL VEMO_SetStreamType(LoginHandle *login, int type);
VEMO_API BOOL VEMO_GetDeviceInfo(LoginHandle *login, VEMO_DEVICE_INFO *out);
VEMO_API BOOL VEMO_StartListen(LoginHandle *login);
VEMO_API BOOL VEMO_StopListen(LoginHandle *login);
VEMO_API BOOL VEMO_AddUser(LoginHandle *login, const void *user);
VEMO_API BOOL VEMO_DelUser(LoginHandle *login, const void *user);
VEMO_API BOOL VEMO_EditUserInfo(LoginHandle *login, const void *user);
VEMO_API BOOL VEMO_GetUserInfoList(LoginHandle *login, void *list);
VEMO_API BOOL VEMO_GetRecordCfg(LoginHandle *login, int reserved, void *out);
VEMO_API BOOL VEMO_SetRecordCfg(LoginHandle *login, int reserved, const void *in);
VEMO_API BOOL VEMO_PTZControl(LoginHandle *login, int channel, int command, int param);
VEMO_API BOOL VEMO_IsOnSpeech(LoginHandle *login);
VEMO_API BOOL VEMO_SpeechStart(LoginHandle *login);
VEMO_API void VEMO_SpeechStop(LoginHandle *login);

// Configuration.
VEMO_API BOOL VEMO_GetAlarmCfg(LoginHandle *login, void *out);
VEMO_API BOOL VEMO_SetAlarmCfg(LoginHandle *login, const void *in);
VEMO_API BOOL VEMO_GetCameraCfg(LoginHandle *login, int channel, void *out);
VEMO_API BOOL VEMO_SetCameraCfg(LoginHandle *login, int channel, const void *in);
VEMO_API BOOL VEMO_GetNetCfg(LoginHandle *login, void *buf, int size);
VEMO_API BOOL VEMO_SetNetCfg(LoginHandle *login, const void *buf, int size);
VEMO_API BOOL VEMO_GetSysCfg(LoginHandle *login, int type, void *buf, int size);
VEMO_API BOOL VEMO_SetSysCfg(LoginHandle *login, int type, const void *buf, int size);
// Reads one section (SetupID 0-7, size its size) into buf: TRUE; FALSE
// with VEMO_ERR_CONFIG for another SetupID or size (nothing asked),
// VEMO_ERR_NO_RIGHT when the recorder refused it (the user has no setup
// right), VEMO_ERR_NETWORK when it did not answer.
VEMO_API BOOL QUVO_GetConfig(LoginHandle *login, int setupId, void *buf, int size, int reserved);
// Sends one section (SetupID 0-6) and reads it back: TRUE when the
// recorder took it (a field the save changed reads back changed, the save
// changed nothing, or the recorder ended the connection after a save of a
// new address, MAC or port, whose network restart ends it), FALSE with
// VEMO_ERR_SETUP_REFUSED when it kept its values for every field the save
// changed or the daemon refused the save (NO_RIGHT), with
// VEMO_ERR_NO_RIGHT when the section could not be read before for want of
// the right (nothing is sent then), VEMO_ERR_NOREPLY when it could not be
// read before (nothing is sent) or after the save (sent; whether it was
// taken is not known).
// SetupID 7 (the clock) is sent alone: TRUE once sent.
VEMO_API BOOL QUVO_SetConfig(LoginHandle *login, int setupId, const void *buf, int size);

// Queries and download.
VEMO_API BOOL VEMO_QueryLog(LoginHandle *login, int kind, int startYear, int startMonth,
                            int startDay, int startHour, int startMinute, int startSecond,
                            int endYear, int endMonth, int endDay, int endHour, int endMinute,
                            int endSecond, VEMO_LOG_LIST *out);
VEMO_API BOOL VEMO_QueryRecordFile(LoginHandle *login, int startYear, int startMonth,
                                   int startDay, int startHour, int startMinute, int startSecond,
                                   int endYear, int endMonth, int endDay, int endHour,
                                   int endMinute, int endSecond, int kind, VEMO_FILE_LIST *out);
VEMO_API BOOL VEMO_DumpOpen(LoginHandle *login, const char *remoteFile, const char *localPath,
                            int channelMask, int startTime, int endTime);
VEMO_API void VEMO_DumpClose(LoginHandle *login);
VEMO_API int VEMO_DumpProgress(LoginHandle *login);

// Live streams. VEMO_OpenRealStream fails with VEMO_ERR_NO_RIGHT at once
// when the recorder refuses the stream for want of the user's live right,
// VEMO_ERR_STREAM when it cannot be opened otherwise.
VEMO_API BOOL VEMO_OpenRealStream(LoginHandle *login, int reserved1, int reserved2, int channel,
                                  HWND window, CDeviceStream **out);
VEMO_API BOOL VEMO_CloseRealStream(CDeviceStream *stream);
VEMO_API BOOL VEMO_PlayRealStream(CDeviceStream *stream);
VEMO_API BOOL VEMO_StopRealStream(CDeviceStream *stream);
VEMO_API BOOL VEMO_PlayRealAudio(CDeviceStream *stream);
VEMO_API BOOL VEMO_StopRealAudio(CDeviceStream *stream);
VEMO_API int VEMO_GetRealChnnl(CDeviceStream *stream);
VEMO_API BOOL VEMO_GetRealBiAudio(CDeviceStream *stream, char *out);
VEMO_API BOOL VEMO_IsRecording(CDeviceStream *stream);
VEMO_API BOOL VEMO_SaveRealDataStart(CDeviceStream *stream, const char *path);
VEMO_API BOOL VEMO_SaveRealDataStop(CDeviceStream *stream);

// Remote and local playback.
VEMO_API BOOL VEMO_OpenRemotePlay(LoginHandle *login, const char *fileName, HWND *windows,
                                  int count, PlayHandle **out);
VEMO_API BOOL VEMO_CloseRemotePlay(PlayHandle *play);
VEMO_API BOOL VEMO_OpenLocalPlay(const char *path, HWND *windows, int count, PlayHandle **out);
VEMO_API BOOL VEMO_CloseLocalPlay(PlayHandle *play);
VEMO_API BOOL VEMO_RemotePlayControl(PlayHandle *play, int command);
VEMO_API BOOL VEMO_LocalPlayControl(PlayHandle *play, unsigned command);
VEMO_API BOOL VEMO_SeekRemotePlay(PlayHandle *play, int mode, int position, int reserved);
VEMO_API BOOL VEMO_SeekLocalPlay(PlayHandle *play, int mode, int position, int reserved);
VEMO_API BOOL VEMO_SetRemotePlayChannel(PlayHandle *play, int channel);
VEMO_API BOOL VEMO_SetLocalPlayChannel(PlayHandle *play, unsigned mask);
VEMO_API BOOL VEMO_SetPlaySpeed(PlayHandle *play, unsigned speed);
VEMO_API BOOL VEMO_GetRemotePlayTime(PlayHandle *play, int out[6]);
VEMO_API BOOL VEMO_GetLocalPlayTime(PlayHandle *play, int out[6]);
VEMO_API BOOL VEMO_GetLocalPlayCurTime(PlayHandle *play, int *time);
VEMO_API BOOL VEMO_GetDuration(PlayHandle *play, int *start, int *end);
VEMO_API BOOL VEMO_PlayIsEnd(PlayHandle *play);
VEMO_API BOOL VEMO_RefreshPlay(PlayHandle *play);
VEMO_API BOOL VEMO_StartRemotePlayAudio(PlayHandle *play, int channel);
VEMO_API BOOL VEMO_StopRemotePlayAudio(PlayHandle *play, int reserved);
VEMO_API BOOL VEMO_StartLocalPlayAudio(PlayHandle *play, int channel);
VEMO_API BOOL VEMO_StopLocalPlayAudio(PlayHandle *play, int reserved);
VEMO_API BOOL VEMO_CapturePicture(PlayHandle *play, int channel, const char *path);
VEMO_API BOOL VEMO_SetImageInfo(PlayHandle *play, int channel, const VEMO_IMAGE_INFO *info);
VEMO_API BOOL VEMO_StartDraw(PlayHandle *play, unsigned channel);
VEMO_API BOOL VEMO_StopDraw(PlayHandle *play, unsigned channel);

#ifdef __cplusplus
// Audio capture (computer microphone).
VEMO_CPP_API void *WaveIn_Open(int channels, int samplesPerSec, int bitsPerSample);
VEMO_CPP_API int WaveIn_Close(void *capture);
VEMO_CPP_API int WaveIn_Start(void *capture);
VEMO_CPP_API int WaveIn_Stop(void *capture);
VEMO_CPP_API int WaveIn_Reset(void *capture);
VEMO_CPP_API int WaveIn_Dump(void *capture, char *buf, int len, int *outLen);
#endif
