// Process-wide state of the client library and the registry of the handles
// it has given out. Entered by every export on the caller's thread; the
// registry's map is guarded by one mutex held only for a look-up or change,
// never while a handle's work runs.
#include "sdk/library_state.h"

#include <mutex>
#include <unordered_map>

namespace {
struct HandleRegistry {
  std::mutex lock;
  std::unordered_map<const void *, uint32_t> kinds;  // live handle -> HANDLE_KIND
};

// Process-lifetime records, never freed (exports may run during exit).
HandleRegistry &Registry() {
  static HandleRegistry *r = new HandleRegistry;
  return *r;
}
}  // namespace

LibraryState &Lib_State() {
  static LibraryState *s = new LibraryState;
  return *s;
}

int Handle_Register(const void *handle, uint32_t kind) {
  if (!handle || kind == HANDLE_KIND_NONE) return 0;
  HandleRegistry &r = Registry();
  std::lock_guard<std::mutex> lk(r.lock);
  r.kinds[handle] = kind;
  return 1;
}

int Handle_Unregister(const void *handle) {
  HandleRegistry &r = Registry();
  std::lock_guard<std::mutex> lk(r.lock);
  return r.kinds.erase(handle) ? 1 : 0;
}

uint32_t Handle_KindOf(const void *handle) {
  if (!handle) return HANDLE_KIND_NONE;
  HandleRegistry &r = Registry();
  std::lock_guard<std::mutex> lk(r.lock);
  auto it = r.kinds.find(handle);
  return it == r.kinds.end() ? HANDLE_KIND_NONE : it->second;
}

int Lib_CheckInit() {
  if (Lib_State().Initialised.load()) return 1;
  Lib_SetError(VEMO_ERR_NOINIT);
  return 0;
}

LoginHandle *Lib_CheckLogin(LoginHandle *login, int null_error) {
  if (!Lib_CheckInit()) return nullptr;
  if (!Handle_Is(login, HANDLE_KIND_LOGIN)) {
    Lib_SetError(null_error);
    return nullptr;
  }
  return login;
}

uint32_t Lib_CheckPlay(const void *play) {
  if (!Lib_CheckInit()) return HANDLE_KIND_NONE;
  uint32_t kind = Handle_KindOf(play);
  if (kind != HANDLE_KIND_REMOTE_PLAY && kind != HANDLE_KIND_LOCAL_PLAY && kind != HANDLE_KIND_LIVE) {
    Lib_SetError(VEMO_ERR_HANDLE);
    return HANDLE_KIND_NONE;
  }
  return kind;
}

int Lib_CheckLive(const void *stream) {
  if (!Lib_CheckInit()) return 0;
  if (!Handle_Is(stream, HANDLE_KIND_LIVE)) {
    Lib_SetError(VEMO_ERR_HANDLE);
    return 0;
  }
  return 1;
}
