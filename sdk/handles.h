// The records behind the library's opaque handles and the registry that
// tells them apart. Every handle begins with a kind tag, and every handle the
// library gives out is entered in the registry with that kind until it is
// closed; exports ask the registry for the kind of a pointer before they
// touch it, so a stale pointer or a handle of another kind is refused
// instead of being read as something it is not. Any thread may call.
#pragma once
#include <atomic>
#include <cstdint>

// Kinds of handles. PlayHandle keeps its kind values 1 (remote play) and 2
// (local play); the others are chosen never to be 1 or 2.
enum HANDLE_KIND : uint32_t {
  HANDLE_KIND_NONE = 0,
  HANDLE_KIND_REMOTE_PLAY = 1,  // PlayHandle over the device object of a login
  HANDLE_KIND_LOCAL_PLAY = 2,   // PlayHandle over a file on the computer
  HANDLE_KIND_LOGIN = 0x4E474F4Cu,  // "LOGN": LoginHandle
  HANDLE_KIND_LIVE = 0x4556494Cu,   // "LIVE": CDeviceStream (a live stream)
};

constexpr int HANDLE_TEXT_SIZE = 64;  // DeviceIp and FileName: 63 characters and a NUL

class VemoPro16;

// A login: made by VEMO_Login, freed by VEMO_Logout.
struct LoginHandle {
  uint32_t Kind = HANDLE_KIND_LOGIN;    // tag, first
  char DeviceIp[HANDLE_TEXT_SIZE] = {};  // host text given to the login
  int32_t IDCode = -1;                  // session slot granted by the recorder
  int32_t AccessCode = -1;              // admits the session's stream connections
  VemoPro16 *Device = nullptr;          // device object, owned
  std::atomic<int32_t> StreamType{0};   // 0 main stream, 1 second stream (live opens)
};

// A player: made by VEMO_OpenRemotePlay (kind 1) or VEMO_OpenLocalPlay (kind 2).
struct PlayHandle {
  uint32_t PlayKind = HANDLE_KIND_NONE;  // tag, first: HANDLE_KIND_REMOTE_PLAY or _LOCAL_PLAY
  void *Player = nullptr;                // kind 1: the login's VemoPro16; kind 2: the local player
  char FileName[HANDLE_TEXT_SIZE] = {};
};

// Enters a handle with its kind. 1, or 0 for a null pointer or kind NONE.
int Handle_Register(const void *handle, uint32_t kind);
// Removes a handle (before it is freed). 1 when it was registered.
int Handle_Unregister(const void *handle);
// Kind of a registered handle, HANDLE_KIND_NONE for anything else.
uint32_t Handle_KindOf(const void *handle);
// 1 when handle is registered with this kind.
inline int Handle_Is(const void *handle, uint32_t kind) {
  return handle && Handle_KindOf(handle) == kind ? 1 : 0;
}
