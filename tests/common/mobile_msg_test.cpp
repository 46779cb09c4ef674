// The mobile-message request reader: what a FIFO read of any length and
// kind turns into, with names cut at their field and always terminated.
#include "base/mobile_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const MobileMsg &m, size_t n = sizeof(MobileMsg)) {
  const auto *p = reinterpret_cast<const uint8_t *>(&m);
  return std::vector<uint8_t>(p, p + n);
}

TEST(MobileMsg, RequestsOfEveryKindAndLength) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    int parsed;
  };
  const std::vector<Case> cases = {
      {"whole PTZ request", Bytes(MobileMsg_Ptz(3, 11, 5)), MOBILE_DO_PTZ},
      {"PTZ request cut short", Bytes(MobileMsg_Ptz(3, 11, 5), 20), MOBILE_IGNORE},
      {"status request", Bytes(MobileMsg{MOBILE_MSG_STATUS_ASK, {}}), MOBILE_DO_STATUS},
      {"status request of 4 bytes", Bytes(MobileMsg{MOBILE_MSG_STATUS_ASK, {}}, 4), MOBILE_DO_STATUS},
      {"login", Bytes(MobileMsg_LoginRequest("guard", "pw")), MOBILE_DO_LOGIN},
      {"a status reply sent back", Bytes(MobileMsg_Status(1, 16, 6000)), MOBILE_IGNORE},
      {"unknown kind", Bytes(MobileMsg{77, {1, 2, 3, 4, 5}}), MOBILE_IGNORE},
      {"three bytes", {2, 0, 0}, MOBILE_IGNORE},
      {"nothing", {}, MOBILE_IGNORE},
  };
  for (const Case &c : cases) {
    MobileRequest r;
    EXPECT_EQ(MobileMsg_Parse(c.bytes.data(), c.bytes.size(), &r), c.parsed) << c.what;
  }
  MobileRequest r;
  std::vector<uint8_t> ptz = Bytes(MobileMsg_Ptz(3, 11, 5));
  ASSERT_EQ(MobileMsg_Parse(ptz.data(), ptz.size(), &r), MOBILE_DO_PTZ);
  EXPECT_EQ(r.channel, 3u);
  EXPECT_EQ(r.command, 11u);
  EXPECT_EQ(r.param, 5u);
}

TEST(MobileMsg, LoginNamesAreCutAtTheirFieldAndTerminated) {
  // Eight characters fill the field with no terminator in the record.
  MobileMsg m = MobileMsg_LoginRequest("operator9", "12345678abc");
  MobileLogin raw;
  std::memcpy(&raw, &m, sizeof raw);
  EXPECT_EQ(std::string(raw.UserName, 8), "operator");
  EXPECT_EQ(std::string(raw.Password, 8), "12345678");
  MobileRequest r;
  ASSERT_EQ(MobileMsg_Parse(reinterpret_cast<const uint8_t *>(&m), sizeof m, &r), MOBILE_DO_LOGIN);
  EXPECT_STREQ(r.name, "operator");
  EXPECT_STREQ(r.password, "12345678");
  // A login cut after the name: the password reads as empty, nothing beyond.
  ASSERT_EQ(MobileMsg_Parse(reinterpret_cast<const uint8_t *>(&m), 12, &r), MOBILE_DO_LOGIN);
  EXPECT_STREQ(r.name, "operator");
  EXPECT_STREQ(r.password, "");
  MobileMsg reply = MobileMsg_LoginReply(r.record, MOBILE_LOGIN_NO_RIGHT);
  EXPECT_EQ(reply.Word[4], (uint32_t)MOBILE_LOGIN_NO_RIGHT);
  EXPECT_EQ(std::memcmp(&reply, &r.record, 20), 0) << "the request is echoed";
}

}  // namespace
