// The exported functions of the client library (but the live-stream, player
// and audio-capture ones): library management, login and logout, and the
// device and configuration exports. Each makes its checks in one order
// (initialised, handle, arguments), hands the work to the device object and
// maps the outcome to a result and an error code. Entered by any caller thread; an
// export never reads a handle the registry does not know with its kind.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/net_msg_codec.h"
#include "base/vlog.h"
#include "sdk/dvr_socket.h"
#include "sdk/handles.h"
#include "sdk/library_state.h"
#include "sdk/vemo_device.h"
#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"

namespace {
// The section VEMO_SpeechStart reads to learn the talk port. It has to lie in 0 to kLastSectionId,
// and kNetSectionSize has to equal what NetMsg_ConfigSectionSize gives for it, or QUVO_GetConfig
// refuses the read and speech cannot start.
constexpr int kNetSetupId = 4;          // Net section
constexpr int kNetSectionSize = 436;
// Byte offset of a 32-bit port inside the Net section: bytes 52 to 55 of 436, so the copy in
// VEMO_SpeechStart stays inside its buffer.
constexpr size_t kRemoteAudioPortOffset = 52;
constexpr int kLastSectionId = 7;  // SetupIDs 0-7 are single sections

// Reads through login without a check, so call it only after Lib_CheckLogin has accepted the
// handle.
VemoPro16 *Dev(LoginHandle *login) { return login->Device; }

// Device result 0 ok / 1 bad argument / 2 no reply / 3 refused / other, as the
// configuration exports map it.
BOOL MapCfgResult(int r) {
  // Both outcomes store an error code, success included, so an export can return this result
  // directly and a stale error does not outlast a good call. A result outside the named ones ends
  // as VEMO_ERR_GENERAL.
  switch (r) {
    case VEMO_CFG_OK: Lib_SetError(VEMO_NOERROR); return TRUE;
    case VEMO_CFG_BAD_ARG: Lib_SetError(VEMO_ERR_PARAM); return FALSE;
    case VEMO_CFG_NO_REPLY: Lib_SetError(VEMO_ERR_NETWORK); return FALSE;
    case VEMO_CFG_NO_RIGHT: Lib_SetError(VEMO_ERR_NO_RIGHT); return FALSE;
    default: Lib_SetError(VEMO_ERR_GENERAL); return FALSE;
  }
}
}  // namespace

// ---- Library management ----------------------------------------------------

VEMO_API BOOL VEMO_Init() {
  if (!DVRSocket_StartWinsock()) {
    Lib_SetError(VEMO_ERR_WINSOCK);
    // A failed start also clears a flag left by an earlier successful VEMO_Init, so the library
    // then counts as not initialised.
    Lib_State().Initialised.store(FALSE);
    return FALSE;
  }
  Lib_SetError(VEMO_NOERROR);
  // Raised only once the socket start has succeeded, because the other exports take this flag as
  // leave to go on.
  Lib_State().Initialised.store(TRUE);
  return TRUE;
}

// Runs without an init check. It ends no login itself: a login handle and its device object are
// deleted by VEMO_Logout.
VEMO_API void VEMO_Cleanup() {
  DVRSocket_StopWinsock();
  Lib_State().Initialised.store(FALSE);
  Lib_SetError(VEMO_NOERROR);
}

VEMO_API int VEMO_GetLastError() { return Lib_GetError(); }

VEMO_API int VEMO_GetSDKVersion() { return Lib_CheckInit() ? VEMO_SDK_VERSION : 0; }

// VEMO_Login loads this value at the moment it connects, so a change counts for later logins and
// not for one already under way. The second parameter is ignored.
VEMO_API void VEMO_SetConnectTime(unsigned ms, int) {
  if (!Lib_CheckInit()) return;
  Lib_State().ConnectTime.store(ms);
}

VEMO_API void VEMO_SetDVRMessCallBack(DVRMessCallBack fn, int user) {
  (void)Lib_CheckInit();  // stored even when not initialised
  // VEMO_StartListen hands on the function and user value it finds stored when it is called, so
  // set them before listening starts.
  Lib_State().MessCallBack.store(fn);
  Lib_State().MessUser.store(user);
}

VEMO_API BOOL VEMO_RigisterDrawFun(DrawFun fn, int user) {
  if (!Lib_CheckInit()) return FALSE;
  Lib_State().DrawCallBack.store(fn);
  Lib_State().DrawUser.store(user);
  return TRUE;
}

// Does nothing with its arguments and answers TRUE even before VEMO_Init; the last error stays as
// it was.
VEMO_API BOOL VEMO_SetRealDataCallBack(int, int, int) { return TRUE; }

// The mask is ignored and a nonzero handle is not looked up; the one effect after the init check
// is the error for a zero handle.
VEMO_API void VEMO_SetRealVideoMask(int handle, int) {
  if (!Lib_CheckInit()) return;
  if (handle == 0) Lib_SetError(VEMO_ERR_HANDLE);
}

// ---- Login and logout -----------------------------------------------------------

VEMO_API LoginHandle *VEMO_Login(const char *host, int port, const char *user, const char *password) {
  if (!Lib_CheckInit()) return nullptr;
  DvrLoginResult r;
  int err = DVRSocket_Login(host, port, user, password, Lib_State().ConnectTime.load(), &r);
  if (err != VEMO_NOERROR) {
    Lib_SetError(err);
    return nullptr;
  }
  LoginHandle *login = new (std::nothrow) LoginHandle;
  // The device is created only when the handle was, so the single test of dev below covers both
  // failed allocations. The nothrow form turns lack of memory into a null pointer the export can
  // report.
  VemoPro16 *dev = login ? new (std::nothrow) VemoPro16(r, (uint16_t)port) : nullptr;
  if (!dev) {
    delete login;
    // No device object exists to take over the connected socket, so it is closed here. The next
    // failure path deletes the device instead and does not close the descriptor itself.
    close(r.fd);
    Lib_SetError(VEMO_ERR_GENERAL);
    return nullptr;
  }
  // The handle is given out only after the device information has arrived; without it the login
  // counts as a network failure and both objects are deleted.
  if (!dev->WaitDeviceInfo()) {
    V_FAIL("%s:%d: no device information after the login\n", host, port);
    delete dev;
    delete login;
    Lib_SetError(VEMO_ERR_NETWORK);
    return nullptr;
  }
  dev->DeviceHost = host;
  // A host longer than the field is cut to fit and still ends in a NUL, while DeviceHost is
  // assigned from the uncut text.
  std::snprintf(login->DeviceIp, sizeof login->DeviceIp, "%s", host);
  login->IDCode = r.IDCode;
  login->AccessCode = r.AccessCode;
  // The handle is filled in before it is registered, because from then on other exports accept it
  // and follow Device at once.
  login->Device = dev;
  login->StreamType.store(0);
  (void)Handle_Register(login, HANDLE_KIND_LOGIN);
  Lib_SetError(VEMO_NOERROR);
  return login;
}

VEMO_API BOOL VEMO_Logout(LoginHandle *login) {
  if (!Lib_CheckLogin(login)) return FALSE;
  (void)Handle_Unregister(login);
  // The handle has left the registry by now, so a new call with it fails the check rather than
  // reaching a device that is being taken down. Logout must come before the deletes, as it works
  // on the live object.
  login->Device->Logout();
  delete login->Device;
  delete login;
  Lib_SetError(VEMO_NOERROR);
  return TRUE;
}

VEMO_API BOOL VEMO_SetStreamType(LoginHandle *login, int type) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (type != 0 && type != 1) return FALSE;  // error left as it was
  // Kept on the handle, with nothing sent to the recorder here; a new login starts with 0.
  login->StreamType.store(type);
  return TRUE;
}

VEMO_API BOOL VEMO_GetDeviceInfo(LoginHandle *login, VEMO_DEVICE_INFO *out) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!out) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  return Dev(login)->GetDeviceInfo(out) ? TRUE : FALSE;
}

VEMO_API BOOL VEMO_StartListen(LoginHandle *login) {
  if (!Lib_CheckLogin(login)) return FALSE;
  (void)Dev(login)->StartListen(Lib_State().MessCallBack.load(), login, Lib_State().MessUser.load());
  // The device's own result is dropped, so TRUE means that the handle was accepted, not that
  // listening is known to have begun. VEMO_StopListen reports in the same way.
  Lib_SetError(VEMO_NOERROR);
  return TRUE;
}

VEMO_API BOOL VEMO_StopListen(LoginHandle *login) {
  if (!Lib_CheckLogin(login)) return FALSE;
  (void)Dev(login)->StopListen();
  Lib_SetError(VEMO_NOERROR);
  return TRUE;
}

// User management is not offered by the device object: FALSE.
namespace {
// Shares the checks of the three user exports by taking the operation as a pointer to a Vemo
// member. A null user gives VEMO_ERR_GENERAL, whereas VEMO_GetUserInfoList answers a null list
// with VEMO_ERR_PARAM.
BOOL UserOp(LoginHandle *login, const void *user, int (Vemo::*op)(const void *)) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!user) {
    Lib_SetError(VEMO_ERR_GENERAL);
    return FALSE;
  }
  return (Dev(login)->*op)(user) ? TRUE : FALSE;
}
}  // namespace

VEMO_API BOOL VEMO_AddUser(LoginHandle *login, const void *user) { return UserOp(login, user, &Vemo::AddUser); }
VEMO_API BOOL VEMO_DelUser(LoginHandle *login, const void *user) { return UserOp(login, user, &Vemo::DelUser); }
VEMO_API BOOL VEMO_EditUserInfo(LoginHandle *login, const void *user) {
  return UserOp(login, user, &Vemo::EditUserInfo);
}

VEMO_API BOOL VEMO_GetUserInfoList(LoginHandle *login, void *list) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!list) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  return Dev(login)->GetUserInfoList(list) ? TRUE : FALSE;
}

// The int parameter is ignored. No buffer size is passed either, so the caller must provide room
// for the whole record the device writes.
VEMO_API BOOL VEMO_GetRecordCfg(LoginHandle *login, int, void *out) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!out) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  return MapCfgResult(Dev(login)->GetRecordCfg(out));
}

VEMO_API BOOL VEMO_SetRecordCfg(LoginHandle *login, int, const void *in) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!in) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  return MapCfgResult(Dev(login)->SetRecordCfg(in));
}

VEMO_API BOOL VEMO_PTZControl(LoginHandle *login, int channel, int command, int param) {
  if (!Lib_CheckLogin(login)) return FALSE;
  // Channel, command and param go through unchecked; the device judges them and its answer picks
  // the error code.
  switch (Dev(login)->PTZControl(channel, command, param)) {
    case VEMO_PTZ_SENT: Lib_SetError(VEMO_NOERROR); return TRUE;
    case VEMO_PTZ_BAD_COMMAND: Lib_SetError(VEMO_ERR_PARAM); return FALSE;
    default: Lib_SetError(VEMO_ERR_GENERAL); return FALSE;  // channel outside the recorder's
  }
}

VEMO_API BOOL VEMO_IsOnSpeech(LoginHandle *login) {
  if (!Lib_CheckLogin(login)) return FALSE;
  // FALSE can mean a rejected handle as well as speech being off, and no error is stored here for
  // the latter.
  return Dev(login)->IsOnSpeech() ? TRUE : FALSE;
}

VEMO_API BOOL VEMO_SpeechStart(LoginHandle *login) {
  if (!Lib_CheckLogin(login)) return FALSE;
  uint8_t net[kNetSectionSize];
  // The talk port is fetched from the recorder on each start. On failure the error QUVO_GetConfig
  // left is kept for the caller.
  if (!QUVO_GetConfig(login, kNetSetupId, net, sizeof net, 0)) return FALSE;
  uint32_t talk_port;
  // Copied bytewise because net is a plain byte array with no promised alignment for a 32-bit
  // read.
  std::memcpy(&talk_port, net + kRemoteAudioPortOffset, sizeof talk_port);
  // Held in a local so that the pointer from c_str() stays valid throughout SpeechStart.
  std::string host = Dev(login)->ResolveHost();
  return Dev(login)->SpeechStart(host.c_str(), (int)talk_port) ? TRUE : FALSE;
}

VEMO_API void VEMO_SpeechStop(LoginHandle *login) {
  if (!Lib_CheckLogin(login)) return;
  (void)Dev(login)->SpeechStop();
}

// ---- Configuration ------------------------------------------------------------------

VEMO_API BOOL VEMO_GetAlarmCfg(LoginHandle *login, void *out) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!out) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  return MapCfgResult(Dev(login)->GetAlarmCfg(out));
}

VEMO_API BOOL VEMO_SetAlarmCfg(LoginHandle *login, const void *in) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!in) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  return MapCfgResult(Dev(login)->SetAlarmCfg(in));
}

VEMO_API BOOL VEMO_GetCameraCfg(LoginHandle *login, int channel, void *out) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!out) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  // The channel is not checked here; if the device answers VEMO_CFG_BAD_ARG, the caller sees
  // VEMO_ERR_PARAM.
  return MapCfgResult(Dev(login)->GetCameraCfg(channel, out));
}

VEMO_API BOOL VEMO_SetCameraCfg(LoginHandle *login, int channel, const void *in) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!in) {
    Lib_SetError(VEMO_ERR_PARAM);
    return FALSE;
  }
  return MapCfgResult(Dev(login)->SetCameraCfg(channel, in));
}

// The network and system exports differ from the alarm and camera ones: a null buffer gives
// VEMO_ERR_CONFIG, the size is left to the device to judge, and its result becomes TRUE or FALSE
// without an error being stored here.
VEMO_API BOOL VEMO_GetNetCfg(LoginHandle *login, void *buf, int size) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!buf) {
    Lib_SetError(VEMO_ERR_CONFIG);
    return FALSE;
  }
  return Dev(login)->GetNetCfg(buf, size) ? TRUE : FALSE;
}

VEMO_API BOOL VEMO_SetNetCfg(LoginHandle *login, const void *buf, int size) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!buf) {
    Lib_SetError(VEMO_ERR_CONFIG);
    return FALSE;
  }
  return Dev(login)->SetNetCfg(buf, size) ? TRUE : FALSE;
}

VEMO_API BOOL VEMO_GetSysCfg(LoginHandle *login, int type, void *buf, int size) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!buf) {
    Lib_SetError(VEMO_ERR_CONFIG);
    return FALSE;
  }
  return Dev(login)->GetSysCfg(type, buf, size) ? TRUE : FALSE;
}

VEMO_API BOOL VEMO_SetSysCfg(LoginHandle *login, int type, const void *buf, int size) {
  if (!Lib_CheckLogin(login)) return FALSE;
  if (!buf) {
    Lib_SetError(VEMO_ERR_CONFIG);
    return FALSE;
  }
  return Dev(login)->SetSysCfg(type, buf, size) ? TRUE : FALSE;
}

VEMO_API BOOL QUVO_GetConfig(LoginHandle *login, int setupId, void *buf, int size, int reserved) {
  if (!Lib_CheckLogin(login, VEMO_ERR_REFUSED)) return FALSE;
  // The order matters: the section range is tested before the size lookup, and a negative size
  // before the cast, which would turn -1 into 4294967295. The size must match exactly, so a larger
  // buffer is refused as well as a smaller one.
  if (setupId < 0 || setupId > kLastSectionId || !buf || size < 0 ||
      (uint32_t)size != NetMsg_ConfigSectionSize(setupId)) {
    Lib_SetError(VEMO_ERR_CONFIG);  // not one section, or not its size: nothing asked
    return FALSE;
  }
  return Dev(login)->GetConfig(setupId, buf, size, reserved) ? TRUE : FALSE;  // the device says why it failed
}

VEMO_API BOOL QUVO_SetConfig(LoginHandle *login, int setupId, const void *buf, int size) {
  if (!Lib_CheckLogin(login, VEMO_ERR_REFUSED)) return FALSE;
  // The same gate as for reading, so a section is written whole or not at all: a caller cannot
  // change a few fields by passing a shorter buffer, but must read the section, edit it and send
  // all of it back.
  if (setupId < 0 || setupId > kLastSectionId || !buf || size < 0 ||
      (uint32_t)size != NetMsg_ConfigSectionSize(setupId)) {
    Lib_SetError(VEMO_ERR_CONFIG);  // not one section, or not its size: nothing sent
    return FALSE;
  }
  return Dev(login)->SetConfig(setupId, buf, size) ? TRUE : FALSE;  // the device says why it failed
}
