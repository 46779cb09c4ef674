// User check and remote rights shared by the recorder and the network
// daemon: the first record bearing a name decides, a disabled record is "no
// such user" whatever the password, an empty password (typed or stored)
// matches nothing, and every right kind reads its field.
#include <gtest/gtest.h>

#include <cstring>

#include "common/user_access.h"

namespace {

void SetUser(USER_RECORD *u, const char *name, const char *password, uint8_t valid) {
  std::memset(u, 0, sizeof *u);
  std::memcpy(u->UserName, name, strnlen(name, sizeof u->UserName));  // full fields keep no NUL
  std::memcpy(u->Password, password, strnlen(password, sizeof u->Password));
  u->ValidUser = valid;
}

TEST(UserCheck, FirstRecordBearingTheNameDecides) {
  USER_RECORD users[SETUP_USER_COUNT] = {};
  SetUser(&users[0], "admin", "24681357", 1);
  SetUser(&users[2], "twin", "first", 0);    // disabled, before a valid twin
  SetUser(&users[3], "twin", "second", 1);
  SetUser(&users[5], "pair", "one", 1);      // valid, before another record
  SetUser(&users[6], "pair", "two", 1);
  SetUser(&users[7], "eightchr", "pass8888", 1);  // full fields, no NUL
  SetUser(&users[8], "lost", "", 1);              // a password lost to damage
  struct Case {
    const char *name, *password;
    int result, index;
  } cases[] = {
      {"admin", "24681357", USER_CHECK_OK, 0},
      {"admin", "2468135", USER_CHECK_BAD_PASSWORD, -1},
      {"twin", "second", USER_CHECK_NO_USER, -1},  // the disabled record answers
      {"twin", "first", USER_CHECK_NO_USER, -1},
      {"pair", "two", USER_CHECK_BAD_PASSWORD, -1},
      {"pair", "one", USER_CHECK_OK, 5},
      {"eightchr", "pass8888", USER_CHECK_OK, 7},
      {"eightch", "pass8888", USER_CHECK_NO_USER, -1},
      {"admin", "", USER_CHECK_BAD_PASSWORD, -1},  // an empty password opens nothing
      {"lost", "", USER_CHECK_BAD_PASSWORD, -1},
      {"lost", "x", USER_CHECK_BAD_PASSWORD, -1},
      {"nobody", "", USER_CHECK_NO_USER, -1},
      {"", "", USER_CHECK_NO_USER, -1},
  };
  for (const Case &c : cases) {
    int index = -1;
    EXPECT_EQ(User_Check(users, c.name, c.password, &index), c.result) << c.name << "/" << c.password;
    EXPECT_EQ(index, c.index) << c.name << "/" << c.password;
  }
  EXPECT_EQ(User_Check(users, nullptr, "x", nullptr), USER_CHECK_NO_USER);
  EXPECT_EQ(User_Check(users, "admin", nullptr, nullptr), USER_CHECK_BAD_PASSWORD);
  EXPECT_EQ(User_CheckPassword(users[2], "first"), USER_CHECK_NO_USER);
}

TEST(UserRights, EachKindReadsItsFieldAndUnknownKindsGiveNone) {
  USER_REMOTE_ACCESS r{};
  r.Playback = 0x11;
  r.Channel = 0x8001;
  r.Setup = 2;
  r.Log = 3;
  r.PTZ = 4;
  r.SysInfo = 5;
  r.Mobile = 6;
  struct Case {
    int kind;
    uint32_t value;
  } cases[] = {{NET_RIGHT_SETUP, 2},     {NET_RIGHT_SYSINFO, 5}, {NET_RIGHT_PLAYBACK, 0x11},
               {NET_RIGHT_LOG, 3},       {NET_RIGHT_PTZ, 4},     {NET_RIGHT_CHANNEL, 0x8001},
               {NET_RIGHT_MOBILE, 6},    {0, 0},                 {3, 0},
               {7, 0},                   {10, 0},                {-1, 0}};
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(User_RemoteRight(r, c.kind), c.value) << c.kind;
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.value == 0) {
      EXPECT_NE(out.find("No this right[" + std::to_string(c.kind) + "]"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
  }
}

}  // namespace
