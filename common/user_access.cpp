// User check and remote rights (see user_access.h). Pure functions over a
// copy of the User section; any thread. Never prints a password and never
// lets an empty password through.
#include "common/user_access.h"

#include <cstdio>
#include <cstring>

int User_TextEquals(const char *a, const char *b) {
  return a && b && std::strncmp(a, b, USER_NAME_LEN) == 0 ? 1 : 0;
}

int User_CheckPassword(const USER_RECORD &user, const char *password) {
  if (!user.ValidUser) return USER_CHECK_NO_USER;
  // An empty password matches nothing, typed or stored: a record whose
  // password was lost (a damaged or cleared file) opens no door.
  if (!password || password[0] == '\0' || user.Password[0] == '\0') return USER_CHECK_BAD_PASSWORD;
  return std::strncmp(user.Password, password, USER_PASSWORD_LEN) == 0 ? USER_CHECK_OK : USER_CHECK_BAD_PASSWORD;
}

int User_Check(const USER_RECORD users[SETUP_USER_COUNT], const char *name, const char *password,
               int *user_index) {
  if (!users || !name || name[0] == '\0') return USER_CHECK_NO_USER;
  for (int i = 0; i < SETUP_USER_COUNT; i++) {
    if (!User_TextEquals(users[i].UserName, name)) continue;
    const int r = User_CheckPassword(users[i], password);
    if (r == USER_CHECK_OK && user_index) *user_index = i;
    return r;
  }
  return USER_CHECK_NO_USER;
}

int User_ClearDisabledPasswords(USER_RECORD users[SETUP_USER_COUNT]) {
  int cleared = 0;
  for (int i = 0; i < SETUP_USER_COUNT; i++) {
    static constexpr char kNone[sizeof users[i].Password] = {};
    if (users[i].ValidUser || std::memcmp(users[i].Password, kNone, sizeof kNone) == 0) continue;
    explicit_bzero(users[i].Password, sizeof users[i].Password);
    cleared++;
  }
  return cleared;
}

int User_EntryUnusable(const USER_RECORD &user) {
  return user.ValidUser && (user.UserName[0] == '\0' || user.Password[0] == '\0') ? 1 : 0;
}

int User_AnyCanLogIn(const USER_RECORD users[SETUP_USER_COUNT]) {
  for (int i = 0; i < SETUP_USER_COUNT; i++)
    if (users[i].ValidUser && !User_EntryUnusable(users[i])) return 1;
  return 0;
}

uint32_t User_RemoteRight(const USER_REMOTE_ACCESS &r, int kind) {
  switch (kind) {
    case NET_RIGHT_SETUP: return r.Setup;
    case NET_RIGHT_SYSINFO: return r.SysInfo;
    case NET_RIGHT_PLAYBACK: return r.Playback;
    case NET_RIGHT_LOG: return r.Log;
    case NET_RIGHT_PTZ: return r.PTZ;
    case NET_RIGHT_CHANNEL: return r.Channel;
    case NET_RIGHT_MOBILE: return r.Mobile;
    default:
      std::printf("Error in pthread_setup:No this right[%d]\n", kind);
      return 0;
  }
}
