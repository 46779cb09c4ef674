// Logging in through the shared library against the recorder and its
// network daemon started on a test root: the device information equals the
// recorder's own, wrong passwords and unknown users get their error codes,
// the sixth login is refused and a logout frees its session slot on the
// recorder; a peer that never answers ends the login with error 8 after the
// connect time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/root.h"
#include "sdk/vemo_records.h"
#include "sdk/vemosdk.h"
#include "tests/support/recorder_pair.h"
#include "tests/support/test_support.h"

namespace {
constexpr const char *kAdmin = "admin";
constexpr const char *kFactoryPassword = "24681357";
constexpr int kSessions = 5;
constexpr int kSystemSetupId = 5, kSystemSize = 76, kDeviceNameOffset = 20;

class LoginAgainstRecorder : public RecorderPair {
 protected:
  void SetUp() override {
    RecorderPair::SetUp();
    StartPrograms();
    if (HasFatalFailure()) return;
    VEMO_Cleanup();
    ASSERT_EQ(VEMO_Init(), TRUE);
  }
  void TearDown() override {
    VEMO_Cleanup();
    RecorderPair::TearDown();
  }
  LoginHandle *Login(const char *user, const char *password) {
    return VEMO_Login("127.0.0.1", port, user, password);
  }
};

TEST_F(LoginAgainstRecorder, DeviceInfoIsTheRecordersAndLogoutFreesTheSessionSlot) {
  LoginHandle *login = Login(kAdmin, kFactoryPassword);
  ASSERT_NE(login, nullptr) << VEMO_GetLastError() << net.Output();
  EXPECT_EQ(VEMO_GetLastError(), VEMO_NOERROR);

  // The recorder prints its device description at start; the name is the
  // System section's.
  std::smatch m;
  std::string vout = vigil.Output();
  ASSERT_TRUE(std::regex_search(vout, m, std::regex("DevInfo: type \\d+ model \\S+ video (\\d+) audio (\\d+) "
                                                    "sensor (\\d+)/(\\d+) usb \\d+ hdd (\\d+) spot (\\d+)")))
      << vout;
  VEMO_DEVICE_INFO info;
  std::memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(VEMO_GetDeviceInfo(login, &info), TRUE);
  EXPECT_EQ(info.Size, 120);
  EXPECT_EQ(info.VideoInputs, std::stoi(m[1]));
  EXPECT_EQ(info.AudioInputs, std::stoi(m[2]));
  EXPECT_EQ(info.AlarmInputs, std::stoi(m[3]));
  EXPECT_EQ(info.AlarmOutputs, std::stoi(m[4]));
  EXPECT_EQ(info.Disks, std::stoi(m[5]));
  EXPECT_EQ(info.SpotOutputs, std::stoi(m[6]));
  EXPECT_NE(info.LanguageBits, 0u);
  std::string system = ReadFileBytes(root.Path("/home/param/system.conf"));
  ASSERT_EQ(system.size(), (size_t)kSystemSize);
  EXPECT_EQ(0, std::memcmp(info.DeviceName, system.data() + kDeviceNameOffset, 16));
  for (int i = 16; i < 32; i++) EXPECT_EQ(info.DeviceName[i], 0) << i;
  for (int i = 36; i < 104; i++) EXPECT_EQ(reinterpret_cast<uint8_t *>(&info)[i], 0) << i;
  EXPECT_EQ(VEMO_GetDeviceInfo(login, nullptr), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);

  // A configuration section through the synchronous request: the recorder's
  // own bytes; a size that is not the section's is refused.
  char section[kSystemSize];
  ASSERT_EQ(QUVO_GetConfig(login, kSystemSetupId, section, kSystemSize, 0), TRUE);
  EXPECT_EQ(std::string(section, sizeof section), system);
  EXPECT_EQ(QUVO_GetConfig(login, kSystemSetupId, section, kSystemSize - 1, 0), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_CONFIG);

  // Stream type: 2 is refused without touching the error; 1 is kept.
  EXPECT_EQ(VEMO_SetStreamType(login, 2), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_CONFIG);
  EXPECT_EQ(VEMO_SetStreamType(login, 1), TRUE);
  // PTZ: a channel beyond the recorder's inputs and an unknown command.
  EXPECT_EQ(VEMO_PTZControl(login, 17, 1, 0), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_GENERAL);
  EXPECT_EQ(VEMO_PTZControl(login, 0, 1, 0), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_GENERAL);
  EXPECT_EQ(VEMO_PTZControl(login, 1, 15, 0), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  EXPECT_EQ(VEMO_PTZControl(login, 2, 4, 0), TRUE);

  // Five sessions fill the recorder; the sixth is refused.
  std::vector<LoginHandle *> more;
  for (int i = 1; i < kSessions; i++) {
    LoginHandle *h = Login(kAdmin, kFactoryPassword);
    ASSERT_NE(h, nullptr) << i << " error " << VEMO_GetLastError();
    more.push_back(h);
  }
  EXPECT_EQ(Login(kAdmin, kFactoryPassword), nullptr);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_GENERAL);
  // The logout's CLIENT_TCP_CLOSE frees the slot at once.
  ASSERT_EQ(VEMO_Logout(login), TRUE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_NOERROR);
  LoginHandle *again = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (again = Login(kAdmin, kFactoryPassword)) != nullptr; }, kWaitContentMs))
      << net.Output();
  more.push_back(again);
  for (LoginHandle *h : more) EXPECT_EQ(VEMO_Logout(h), TRUE);
  EXPECT_EQ(VEMO_Logout(again), FALSE) << "a handle is gone after its logout";
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_HANDLE);
  EXPECT_EQ(net.Output().find(kFactoryPassword), std::string::npos);
}

TEST_F(LoginAgainstRecorder, WrongPasswordAndUnknownUserGetTheirErrors) {
  // From the second failure of an address on, the recorder answers after a
  // delay (1 s, then longer): the library waits for the answers generously,
  // as a busy machine adds to the delay.
  VEMO_SetConnectTime(kWaitContentMs, 0);
  EXPECT_EQ(Login(kAdmin, "wrong"), nullptr);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PASSWORD);
  EXPECT_EQ(Login("nobody", "x"), nullptr);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_USER);
  // Names and passwords are cut to eight characters: a longer password
  // whose first eight are right is the right password.
  LoginHandle *h = Login(kAdmin, "24681357-and-more");
  ASSERT_NE(h, nullptr) << VEMO_GetLastError();
  EXPECT_EQ(VEMO_Logout(h), TRUE);
}
}  // namespace

// A listener that never accepts: the connect completes in the kernel, the
// login is sent, and no reply comes.
TEST(LoginWithoutReply, SilentPeerEndsTheLoginWithErrorEightAfterTheConnectTime) {
  int port = 0;
  const int fd = ListenOnLoopback(4, &port);
  ASSERT_GE(fd, 0);
  VEMO_Cleanup();
  ASSERT_EQ(VEMO_Init(), TRUE);
  VEMO_SetConnectTime(400, 0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(VEMO_Login("127.0.0.1", port, kAdmin, kFactoryPassword), nullptr);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NOREPLY);
  EXPECT_GE(ms, 350) << "it waited its connect time (a busy machine only makes it longer)";
  // A closed port: the connect fails, error 7.
  close(fd);
  EXPECT_EQ(VEMO_Login("127.0.0.1", port, kAdmin, kFactoryPassword), nullptr);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NETWORK);
  // Not a dotted address: error 7 without a look-up.
  EXPECT_EQ(VEMO_Login("localhost", port, kAdmin, kFactoryPassword), nullptr);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NETWORK);
  VEMO_SetConnectTime(3000, 0);
  VEMO_Cleanup();
}
