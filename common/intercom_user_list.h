// IntercomUserList: the 44-byte list of users logged in to vigilnet that the
// daemon sends to vigil after every login and logout (talk partners).
// Little-endian, packed; holds no code. Names are 8 bytes, not necessarily
// NUL-terminated: print them with "%.8s".
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr uint32_t INTERCOM_USERS_MAX = 5;  // sessions of the daemon
constexpr int INTERCOM_NAME_LEN = 8;

struct [[gnu::packed]] IntercomUserList {
  uint32_t Count;                                       // 0 names filled, at most 5
  char UserName[INTERCOM_USERS_MAX][INTERCOM_NAME_LEN]; // 4 first Count used, rest zero
};
static_assert(sizeof(IntercomUserList) == 44);
static_assert(offsetof(IntercomUserList, Count) == 0);
static_assert(offsetof(IntercomUserList, UserName) == 4);
static_assert(std::is_trivially_copyable_v<IntercomUserList>);
