// A login to a scripted recorder through the shared library: the alarm
// callback stored before initialisation reaches the login only through
// VEMO_StartListen, the recorder's talk request arrives as code 0xFFFE with
// its record and address, and the logout sends the close message with the
// session's access code.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"
#include "tests/support/notice_capture.h"
#include "tests/support/test_support.h"

namespace {
constexpr int32_t kSlot = 3;
constexpr uint32_t kAccess = 0xC0DE;

std::vector<uint8_t> Msg(int32_t type, int32_t id, const std::vector<uint8_t> &payload) {
  uint32_t total = (uint32_t)(20 + payload.size());
  std::vector<uint8_t> m(total, 0);
  std::memcpy(m.data(), "ZAMP", 4);
  std::memcpy(m.data() + 4, &total, 4);
  std::memcpy(m.data() + 8, &id, 4);
  std::memcpy(m.data() + 12, &type, 4);
  if (!payload.empty()) std::memcpy(m.data() + 16, payload.data(), payload.size());
  std::memcpy(m.data() + total - 4, "zamp", 4);
  return m;
}
std::vector<uint8_t> Words(std::initializer_list<uint32_t> w) {
  std::vector<uint8_t> p(w.size() * 4);
  std::memcpy(p.data(), w.begin(), p.size());
  return p;
}
bool ReadExact(int fd, uint8_t *p, size_t n, int ms) {
  size_t got = 0;
  while (got < n) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, ms) != 1) return false;
    ssize_t r = recv(fd, p + got, n - got, 0);
    if (r <= 0) return false;
    got += (size_t)r;
  }
  return true;
}
// Next message's type and its first payload word; -1 when none came.
int ReadMsg(int fd, uint32_t *word, int ms = 3000) {
  uint8_t head[16];
  if (!ReadExact(fd, head, 16, ms)) return -1;
  uint32_t total;
  int32_t type;
  std::memcpy(&total, head + 4, 4);
  std::memcpy(&type, head + 12, 4);
  if (total < 20 || total > 8192) return -1;
  std::vector<uint8_t> rest(total - 16);
  if (!ReadExact(fd, rest.data(), rest.size(), ms)) return -1;
  if (word && total >= 24) std::memcpy(word, rest.data(), 4);
  return type;
}

TEST(ListenThroughTheLibrary, TalkRequestReachesTheCallbackStoredBeforeInitAndLogoutSendsClose) {
  int port = 0;
  const int lfd = ListenOnLoopback(2, &port);
  ASSERT_GE(lfd, 0);

  std::atomic<int> listening{0};
  std::atomic<int> closed_with{-1};
  std::thread rec([&] {
    int fd = accept(lfd, nullptr, nullptr);
    if (fd < 0) return;
    if (ReadMsg(fd, nullptr) == 1) {  // LOGIN
      std::vector<uint8_t> ok = Msg(3, kSlot, Words({kAccess, 21, 0x20009}));
      std::vector<uint8_t> view(420, 0);
      std::memcpy(view.data(), "REC-LISTEN", 10);
      view[401] = 16;  // video inputs
      std::vector<uint8_t> info = Msg(14, kSlot, view);
      (void)send(fd, ok.data(), ok.size(), MSG_NOSIGNAL);
      (void)send(fd, info.data(), info.size(), MSG_NOSIGNAL);
      while (!listening.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::vector<uint8_t> talk = Msg(42, kSlot, Words({0xFFFF, 7, 8}));
      (void)send(fd, talk.data(), talk.size(), MSG_NOSIGNAL);
      uint32_t word = 0;
      int t;
      while ((t = ReadMsg(fd, &word)) == 41) {  // heart beats
      }
      if (t == 40) closed_with.store((int)word);
    }
    close(fd);
  });

  VEMO_Cleanup();
  VEMO_SetDVRMessCallBack(Notice_Capture, 42);  // before VEMO_Init: error 2, yet stored
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NOINIT);
  ASSERT_EQ(VEMO_Init(), TRUE);
  LoginHandle *login = VEMO_Login("127.0.0.1", port, "admin", "pw");
  ASSERT_NE(login, nullptr) << VEMO_GetLastError();
  VEMO_DEVICE_INFO info;
  ASSERT_EQ(VEMO_GetDeviceInfo(login, &info), TRUE);
  EXPECT_STREQ(info.DeviceName, "REC-LISTEN");
  EXPECT_EQ(info.VideoInputs, 16);
  ASSERT_EQ(VEMO_StartListen(login), TRUE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_NOERROR);
  listening.store(1);
  ASSERT_TRUE(WaitFor([] { return g_notice.calls.load() == 1; }, kWaitContentMs));
  EXPECT_EQ(g_notice.code, 0xFFFE);
  EXPECT_EQ(g_notice.login, login);
  EXPECT_EQ(g_notice.len, 16);
  EXPECT_EQ(g_notice.record[0], 16);
  EXPECT_EQ(g_notice.record[1], 0xFFFE);
  EXPECT_EQ(g_notice.record[2], 7);
  EXPECT_EQ(g_notice.record[3], 8);
  EXPECT_EQ(g_notice.address, "127.0.0.1");
  EXPECT_EQ(g_notice.port, port);
  EXPECT_EQ(g_notice.user, 42);
  // A login handle given where a player is expected is refused, not read.
  EXPECT_EQ(VEMO_StartDraw(reinterpret_cast<PlayHandle *>(login), 1), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  EXPECT_EQ(VEMO_CloseRealStream(reinterpret_cast<CDeviceStream *>(login)), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  // A live stream without a window is refused before anything is opened.
  CDeviceStream *stream = nullptr;
  EXPECT_EQ(VEMO_OpenRealStream(login, 0, 0, 1, nullptr, &stream), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  EXPECT_EQ(stream, nullptr);

  ASSERT_EQ(VEMO_Logout(login), TRUE);
  rec.join();
  close(lfd);
  EXPECT_EQ(closed_with.load(), (int)kAccess);
  VEMO_Cleanup();
}
}  // namespace
