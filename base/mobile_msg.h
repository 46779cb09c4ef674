// MobileMsg: the 24-byte record on the mobile-message FIFOs between the
// recorder and the mobile-phone viewing service, six little-endian u32
// words, and the one reader that turns the bytes of a request into what
// the recorder acts on. Pure code; any thread.
//
// Kinds (word 0):
//   0 PTZ     request  words 1-3: channel (1-based), PTZ command, parameter
//   2 status  request  nothing else
//   1 status  reply and notice: words 1-3 VideoType (1 PAL, 0 NTSC),
//                      VideoInNum, MobilePort; words 4-5 zero
//   3 login   request  bytes 4-11 user name, 12-19 password (8 characters,
//                      not terminated when 8 long); reply: the request
//                      echoed with word 5 = MOBILE_LOGIN_*
// No reply to PTZ; other kinds are ignored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

constexpr const char FIFO_FROM_MOBILE[] = "/home/fifo_fromMobile";  // requests to the recorder
constexpr const char FIFO_TO_MOBILE[] = "/home/fifo_toMobile";      // replies and notices

enum MobileMsgKind : uint32_t {
  MOBILE_MSG_PTZ = 0,
  MOBILE_MSG_STATUS = 1,        // reply and notice
  MOBILE_MSG_STATUS_ASK = 2,    // request
  MOBILE_MSG_LOGIN = 3,
};

// Login results (word 5 of the reply).
enum MobileLoginResult : uint32_t {
  MOBILE_LOGIN_NO_USER = 1,       // no such valid user (disabled users too)
  MOBILE_LOGIN_BAD_PASSWORD = 2,
  MOBILE_LOGIN_ACCEPTED = 3,
  MOBILE_LOGIN_NO_RIGHT = 4,      // valid user without the mobile right
};

constexpr size_t MOBILE_NAME_LEN = 8;  // user name and password fields

struct [[gnu::packed]] MobileMsg {
  uint32_t Kind;     // MobileMsgKind
  uint32_t Word[5];  // words 1-5
};
static_assert(sizeof(MobileMsg) == 24);
static_assert(offsetof(MobileMsg, Word) == 4);
static_assert(std::is_trivially_copyable_v<MobileMsg>);

// The login form of the same 24 bytes.
struct [[gnu::packed]] MobileLogin {
  uint32_t Kind;                      // MOBILE_MSG_LOGIN
  char UserName[MOBILE_NAME_LEN];     // 4
  char Password[MOBILE_NAME_LEN];     // 12
  uint32_t Result;                    // 20 MobileLoginResult in the reply
};
static_assert(sizeof(MobileLogin) == sizeof(MobileMsg));
static_assert(offsetof(MobileLogin, UserName) == 4);
static_assert(offsetof(MobileLogin, Password) == 12);
static_assert(offsetof(MobileLogin, Result) == 20);
static_assert(std::is_trivially_copyable_v<MobileLogin>);

// A request as the recorder acts on it.
struct MobileRequest {
  uint32_t kind = 0;                         // MobileMsgKind
  MobileMsg record{};                        // the bytes read, zero beyond them
  uint32_t channel = 0, command = 0, param = 0;  // PTZ
  char name[MOBILE_NAME_LEN + 1] = {};       // login, always terminated
  char password[MOBILE_NAME_LEN + 1] = {};
};

enum MobileParse {
  MOBILE_IGNORE = 0,   // unknown kind, or a PTZ request that is not whole
  MOBILE_DO_PTZ = 1,
  MOBILE_DO_STATUS = 2,
  MOBILE_DO_LOGIN = 3,
};

// Reads one request from the len bytes one FIFO read gave (at most one
// record is taken: bytes beyond 24 are not looked at). Fewer than 4 bytes
// are ignored; a PTZ request must be whole; status and login requests are
// taken with the missing bytes as zero. Result a MobileParse value.
[[nodiscard]] int MobileMsg_Parse(const uint8_t *bytes, size_t len, MobileRequest *out);

// Builders (inline: the board's service double uses them too).
// A record of a kind with words 1-3 (4-5 zero).
inline MobileMsg MobileMsg_Make(uint32_t kind, uint32_t w1, uint32_t w2, uint32_t w3) {
  MobileMsg m{};
  m.Kind = kind;
  m.Word[0] = w1;
  m.Word[1] = w2;
  m.Word[2] = w3;
  return m;
}
inline MobileMsg MobileMsg_Status(uint32_t video_type, uint32_t video_in_num, uint32_t mobile_port) {
  return MobileMsg_Make(MOBILE_MSG_STATUS, video_type, video_in_num, mobile_port);
}
// Login reply: the request record with word 5 set to result.
inline MobileMsg MobileMsg_LoginReply(const MobileMsg &request, uint32_t result) {
  MobileMsg m = request;
  m.Word[4] = result;
  return m;
}
// Login request from a name and password (each cut at 8 characters).
inline MobileMsg MobileMsg_LoginRequest(const char *name, const char *password) {
  MobileLogin login{};
  login.Kind = MOBILE_MSG_LOGIN;
  for (size_t i = 0; name && i < MOBILE_NAME_LEN && name[i]; i++) login.UserName[i] = name[i];
  for (size_t i = 0; password && i < MOBILE_NAME_LEN && password[i]; i++) login.Password[i] = password[i];
  MobileMsg m;
  std::memcpy(&m, &login, sizeof m);
  return m;
}
// PTZ request.
inline MobileMsg MobileMsg_Ptz(uint32_t channel, uint32_t command, uint32_t param) {
  return MobileMsg_Make(MOBILE_MSG_PTZ, channel, command, param);
}
