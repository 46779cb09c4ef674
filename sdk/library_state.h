// Process-wide state of the client library: the last error, the
// initialised flag, the connect time and the two stored callbacks, plus the
// checks every export makes first (initialised, then its handle). Any
// thread may call; each value is a single atomic, so exports running side
// by side see the value some export stored last, never a torn one.
#pragma once
#include <atomic>
#include <cstdint>

#include "sdk/handles.h"
#include "sdk/vemosdk.h"

constexpr unsigned LIB_CONNECT_TIME_DEFAULT_MS = 3000;

struct LibraryState {
  std::atomic<int> LastError{VEMO_NOERROR};                 // VemoError of the last export that set one
  std::atomic<int> Initialised{FALSE};                      // VEMO_Init .. VEMO_Cleanup
  std::atomic<unsigned> ConnectTime{LIB_CONNECT_TIME_DEFAULT_MS};  // login connect and reply wait, ms
  std::atomic<DVRMessCallBack> MessCallBack{nullptr};       // VEMO_SetDVRMessCallBack
  std::atomic<int> MessUser{0};
  std::atomic<DrawFun> DrawCallBack{nullptr};               // VEMO_RigisterDrawFun
  std::atomic<int> DrawUser{0};
};

// The one state record of the process.
LibraryState &Lib_State();

inline void Lib_SetError(int code) { Lib_State().LastError.store(code); }
inline int Lib_GetError() { return Lib_State().LastError.load(); }

// Check 1 of every export: 1 when initialised; else LastError := 2, 0.
[[nodiscard]] int Lib_CheckInit();

// Checks 1 and 2 for an export taking a login: the login, or null with
// LastError 2 (not initialised) or null_error (null, closed or not a login).
[[nodiscard]] LoginHandle *Lib_CheckLogin(LoginHandle *login, int null_error = VEMO_ERR_HANDLE);

// Checks 1 and 2 for an export taking a player handle: the handle's kind
// (HANDLE_KIND_REMOTE_PLAY, _LOCAL_PLAY or _LIVE for a live handle given
// where a player is allowed), or HANDLE_KIND_NONE with LastError 2 or 3.
[[nodiscard]] uint32_t Lib_CheckPlay(const void *play);

// Checks 1 and 2 for an export taking a live stream: 1, or 0 with LastError
// 2 or 3.
[[nodiscard]] int Lib_CheckLive(const void *stream);
