// The login exchange against a scripted recorder on loopback: every answer
// the recorder may give, replies cut, split, oversized or with bad codes,
// and silence; then the device object's re-login, which counts only a
// LOGIN_OK as success.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "sdk/dvr_socket.h"
#include "sdk/vemo_device.h"
#include "tests/sdk/fake_recorder.h"

namespace {

// The library's wait for the answer: short where the recorder stays silent
// (the case waits it out), generous where it answers (the call returns as
// soon as the answer came, however late a busy machine sends it).
constexpr unsigned kConnectMs = 400;
// Upper bound for cases where an answer comes. It costs no time when the answer is quick, so a
// slow machine does not turn a good reply into a timeout.
constexpr unsigned kAnswerMs = 20000;

// Builds one message by hand so that a case can break a single field. The size field carries total
// as given, while the buffer never falls below NET_MSG_BARE_SIZE: a declared size of 19 still goes
// out with a full head and end code. len is not checked, so the caller must leave room for 16
// bytes of head and 4 of end code.
std::vector<uint8_t> Message(int32_t type, int32_t id, uint32_t total, const void *payload, uint32_t len,
                             const char *end = "zamp") {
  std::vector<uint8_t> m(total < NET_MSG_BARE_SIZE ? NET_MSG_BARE_SIZE : total, 0);
  std::memcpy(m.data(), "ZAMP", 4);
  std::memcpy(m.data() + 4, &total, 4);
  std::memcpy(m.data() + 8, &id, 4);
  std::memcpy(m.data() + 12, &type, 4);
  if (len) std::memcpy(m.data() + 16, payload, len);
  // Written last and at the end of the buffer, so a payload that ran too long would lose its tail
  // to the end code.
  std::memcpy(m.data() + m.size() - 4, end, 4);
  return m;
}

// Three payload words make the size: 16 bytes of head + 12 + 4 of end code = 32. The slot travels
// in the head's id field, the access code as the first payload word.
std::vector<uint8_t> LoginOk(int32_t slot, uint32_t access) {
  uint32_t p[3] = {access, 21, NET_SYS_VERSION};
  return Message(LOGIN_OK, slot, 32, p, sizeof p);
}

// One row of the table: what the recorder does and the error the login must return for it. Rows in
// which the recorder goes silent override wait_ms, since they last the whole wait.
struct Case {
  const char *what;
  std::function<void(FakePeer &)> answer;
  int error;
  unsigned wait_ms = kAnswerMs;
};

TEST(DvrLogin, EveryAnswerOfTheRecorderMapsToItsErrorAndOnlyACompleteLoginOkSucceeds) {
  // The message is captured by value because the closure runs after the temporary is gone. A
  // failed send is not reported here; the row is judged by the login's result.
  auto send = [](std::vector<uint8_t> m) { return [m](FakePeer &p) { (void)p.SendRaw(m.data(), m.size()); }; };
  // Answers only once a LOGIN has been read. After any other message nothing is sent, so a row
  // expecting success or a refusal code fails.
  auto after_login = [](std::function<void(FakePeer &)> then) {
    return [then](FakePeer &p) {
      if (p.Receive() == LOGIN) then(p);
    };
  };
  uint32_t word = 0;
  const Case cases[] = {
      {"LOGIN_OK", after_login(send(LoginOk(3, 0xABCD))), VEMO_NOERROR},
      {"LOGIN_OK in three pieces", after_login([](FakePeer &p) {
         // The cuts fall inside the start code (3 bytes) and right after the access code (3 + 17 =
         // 20); the last 12 bytes complete the 32.
         std::vector<uint8_t> m = LoginOk(3, 0xABCD);
         (void)p.SendRaw(m.data(), 3);
         // Without the pauses TCP could deliver the pieces in one read and the reassembly would go
         // untested.
         std::this_thread::sleep_for(std::chrono::milliseconds(30));
         (void)p.SendRaw(m.data() + 3, 17);
         std::this_thread::sleep_for(std::chrono::milliseconds(30));
         (void)p.SendRaw(m.data() + 20, 12);
       }), VEMO_NOERROR},
      {"bad password", after_login(send(Message(LOGIN_BAD_PASSWORD, 0, 20, nullptr, 0))), VEMO_ERR_PASSWORD},
      {"no user", after_login(send(Message(LOGIN_NO_USER, 0, 20, nullptr, 0))), VEMO_ERR_USER},
      {"refused", after_login(send(Message(LOGIN_REFUSED, 0, 24, &word, 4))), VEMO_ERR_REFUSED},
      {"all slots in use", after_login(send(Message(LOGIN_FULL, 0, 20, nullptr, 0))), VEMO_ERR_GENERAL},
      {"LOGIN_OK of 28 bytes", after_login(send(Message(LOGIN_OK, 0, 28, &word, 4))), VEMO_ERR_NETWORK},
      {"LOGIN_OK with a bad end code", after_login(send(Message(LOGIN_OK, 0, 32, &word, 4, "zzzz"))),
       VEMO_ERR_NETWORK},
      {"bad start code", after_login([](FakePeer &p) {
         std::vector<uint8_t> m = LoginOk(0, 1);
         // Size and end code stay right, so the start code alone decides this row.
         m[0] = 'X';
         (void)p.SendRaw(m.data(), m.size());
       }), VEMO_ERR_NETWORK},
      {"size below 20", after_login(send(Message(LOGIN_NO_USER, 0, 19, nullptr, 0))), VEMO_ERR_NETWORK},
      {"size above 307228", after_login(send(Message(LOGIN_OK, 0, 307229, nullptr, 0))), VEMO_ERR_NETWORK},
      {"half a head, then silence", after_login([](FakePeer &p) {
         // Ten bytes cover the start code, the size and half of the id. Once part of an answer has
         // come, running out of time is VEMO_ERR_NETWORK, not VEMO_ERR_NOREPLY.
         std::vector<uint8_t> m = LoginOk(0, 1);
         (void)p.SendRaw(m.data(), 10);
         EXPECT_TRUE(p.WaitClosed()) << "the library gives up on the rest";
       }), VEMO_ERR_NETWORK, kConnectMs},
      {"closed after the login", after_login([](FakePeer &) {}), VEMO_ERR_NETWORK},
      {"no answer", after_login([](FakePeer &p) {
         // Holding the connection open until the library closes it keeps this row apart from
         // "closed after the login", which ends in VEMO_ERR_NETWORK.
         EXPECT_TRUE(p.WaitClosed()) << "the library gives up on the answer";
       }), VEMO_ERR_NOREPLY, kConnectMs},
  };
  for (const Case &c : cases) {
    FakeListener rec;
    ASSERT_TRUE(rec.Start(c.answer));
    DvrLoginResult r;
    int err = DVRSocket_Login("127.0.0.1", rec.port, "admin", "24681357", c.wait_ms, &r);
    EXPECT_EQ(err, c.error) << c.what;
    // Both successful rows send LoginOk(3, 0xABCD), so the values are fixed here; a new successful
    // row must use the same ones. On success the socket belongs to the caller, on failure there is
    // none to close.
    if (err == VEMO_NOERROR) {
      EXPECT_EQ(r.IDCode, 3) << c.what;
      EXPECT_EQ(r.AccessCode, 0xABCD) << c.what;
      EXPECT_EQ(r.Addr, htonl(INADDR_LOOPBACK)) << c.what;
      EXPECT_GE(r.fd, 0);
      close(r.fd);
    } else {
      EXPECT_EQ(r.fd, -1) << c.what;
    }
  }
}

TEST(DvrLogin, LoginMessageCarriesNameAndPasswordCutToEightBytes) {
  NET_LOGIN_MSG seen{};
  FakeListener rec;
  ASSERT_TRUE(rec.Start([&](FakePeer &p) {
    if (p.Receive() != LOGIN) return;
    (void)NetMsg_Get(p.last, &seen);
    // Sent only after seen is filled: the login call returns on this answer, so the checks below
    // read a complete message.
    std::vector<uint8_t> m = Message(LOGIN_NO_USER, 0, 20, nullptr, 0);
    (void)p.SendRaw(m.data(), m.size());
  }));
  DvrLoginResult r;
  EXPECT_EQ(DVRSocket_Login("127.0.0.1", rec.port, "administrator", "pw", kAnswerMs, &r), VEMO_ERR_USER);
  EXPECT_EQ(seen.head.IDCode, 0);
  EXPECT_EQ(seen.head.TotalSize, 40u);
  EXPECT_EQ(seen.Flag, 1u);
  // The field holds eight characters with no terminator, so the string is built with an explicit
  // length.
  EXPECT_EQ(std::string(seen.UserName, 8), "administ");
  // The length is needed on both sides, or the expected string would stop at "pw" and the zero
  // padding would go unchecked.
  EXPECT_EQ(std::string(seen.Password, 8), std::string("pw\0\0\0\0\0\0", 8));
}

TEST(DeviceReconnect, OnlyALoginOkReplacesTheSessionARefusalIsAFailure) {
  // Atomic because the recorder's handler reads it while answering a call that blocks the test's
  // own thread.
  std::atomic<int> answer{LOGIN_BAD_PASSWORD};
  FakeListener rec;
  ASSERT_TRUE(rec.Start([&](FakePeer &p) {
    if (p.Receive() != LOGIN) return;
    std::vector<uint8_t> m = answer.load() == LOGIN_OK ? LoginOk(4, 0x77)
                                                        : Message(answer.load(), 0, 20, nullptr, 0);
    (void)p.SendRaw(m.data(), m.size());
    // The handler stays in a receive after the view info, so that its return does not end the new
    // connection while the device is taking it over.
    if (answer.load() == LOGIN_OK) {
      (void)SendViewInfo(p, FakeViewInfo(16), 4);
      (void)p.ReceiveSkippingHeartBeats(2000);  // until the library closes it
    }
  }));
  // The device starts on one end of a socket pair as session 1 / 0x11, and the test keeps the
  // other end. The re-login goes to the listener instead and grants 4 / 0x77, so the two sessions
  // cannot be confused.
  auto [lib, far] = CommandSocketPair();
  FakePeer old(far);
  DvrLoginResult first;
  first.fd = lib;
  first.IDCode = 1;
  first.AccessCode = 0x11;
  first.Addr = htonl(INADDR_LOOPBACK);
  VemoPro16 dev(first, rec.port);
  dev.DeviceHost = "127.0.0.1";
  dev.LoginName = "admin";
  dev.LoginPassword = "24681357";
  dev.SetReconnectWaitMs(kAnswerMs);
  // After the refusal the old id and access code must still stand.
  EXPECT_EQ(dev.Reconnect(), 0) << "a refused re-login is not a success";
  EXPECT_EQ(dev.Conn().IDCode(), 1);
  EXPECT_EQ(dev.Conn().AccessCode(), 0x11);
  answer.store(LOGIN_OK);
  EXPECT_EQ(dev.Reconnect(), 1);
  EXPECT_EQ(dev.Conn().IDCode(), 4);
  EXPECT_EQ(dev.Conn().AccessCode(), 0x77);
  // The close is the first thing read here, so neither attempt sent a message on the old
  // connection.
  EXPECT_EQ(old.Receive(), NET_ERR_CLOSED) << "the old connection is closed";
}
}  // namespace
