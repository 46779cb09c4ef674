// Parameter files damaged before the starts of the recorder, with its
// network daemon beside it: a user file of garbage, then cut short, and a
// missing system.conf. What comes back is the file's last good copy, else
// its factory form (the administrator with the installation's password),
// never the damaged bytes; the other files keep their settings; the system
// log says what was restored; an empty password logs nobody in, over the
// network or at the lock screen. Mail texts the mail program could not use
// are refused where they arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/dvrsetup.h"
#include "platform/console.h"
#include "tests/support/param_files.h"
#include "tests/support/recorder_pair.h"
#include "tests/support/system_log.h"

namespace fs = std::filesystem;

namespace {

constexpr time_t kNow = 1710514800;                 // 2024-03-15 15:00 UTC
constexpr const char *kInstallPassword = "Inst-432";  // the installation's factory password
constexpr const char *kNewPassword = "Qz81-pw7";

class ParamFiles : public RecorderPair {
 protected:
  std::string Param(const char *file) const { return root.Path(std::string("/home/param/") + file); }
  void StopPrograms() {
    StopChild(&net, 15000);
    StopChild(&vigil);
  }
  // The common messages of the system log, one line each.
  std::string LogMessages() const {
    std::string all;
    for (const std::string &m : SystemLogMessages(root.Path("/hdda/SysLog.log"))) all += m + "\n";
    return all;
  }
  // A login answer for name and password from an address of its own (a
  // failure delays the next one of the same address).
  int LoginFrom(const char *src, const char *name, const char *password) {
    NetTestClient c;
    if (!c.Connect(port, src)) return -1;
    return c.Login(name, password);
  }
  // Sets the administrator's password over the network; true once the
  // recorder holds it.
  bool SetAdminPassword(NetTestClient &c, const char *password) {
    USER_RECORD users[SETUP_USER_COUNT];
    GetSection(c, SETUP_ID_USER, users, sizeof users);
    std::memset(users[0].Password, 0, sizeof users[0].Password);
    std::memcpy(users[0].Password, password, strnlen(password, sizeof users[0].Password));
    SendSection(c, SETUP_ID_USER, users, sizeof users);
    return WaitFor(
        [&] {
          USER_RECORD now[SETUP_USER_COUNT];
          GetSection(c, SETUP_ID_USER, now, sizeof now);
          return std::memcmp(now[0].Password, users[0].Password, sizeof now[0].Password) == 0;
        },
        kWaitContentMs);
  }
};

TEST_F(ParamFiles, DamagedFilesCostOnlyThemselvesAndNeverLetAnyoneInWithoutAPasswordTheyHeld) {
  // A root of an older recorder (no good copies) whose user.conf is
  // garbage; the installation sets its own factory password.
  fs::create_directories(root.Path("/etc"));
  std::ofstream(root.Path("/etc/vigil-install.conf")) << "factory_user_password=" << kInstallPassword << "\n";
  ASSERT_EQ(WriteFactoryParamFiles(root.dir, [](DVRSETUP &s) { std::memcpy(s.Camera[0].PTZName, "Gate", 5); }), 1);
  std::string garbage(sizeof(USER_RECORD) * SETUP_USER_COUNT, '\0');
  std::mt19937 gen(7);
  std::generate(garbage.begin(), garbage.end(), [&] { return (char)(gen() & 0xFF); });
  std::ofstream(Param("user.conf"), std::ios::binary | std::ios::trunc) << garbage;

  Start(kNow);
  EXPECT_EQ(LoginFrom("127.0.0.21", "admin", ""), LOGIN_BAD_PASSWORD);
  {
    NetTestClient c;
    ASSERT_TRUE(c.Connect(port));
    ASSERT_EQ(c.Login("admin", kInstallPassword), LOGIN_OK) << "the factory administrator\n" << vigil.Output();
    ASSERT_EQ(c.Receive(), VIEW_INFO);
    CAMERA_SETUP cams[SETUP_CHANNEL_ENTRIES];
    GetSection(c, SETUP_ID_CAMERA, cams, sizeof cams);
    EXPECT_STREQ(cams[0].PTZName, "Gate") << "the other files keep their settings";
    EXPECT_NE(LogMessages().find("user.conf fails its format checks (User.ValidUser): factory values restored"),
              std::string::npos)
        << LogMessages();
    EXPECT_EQ(ReadFileBytes(Param("user.conf.damaged")), garbage);

    // A receiver that would be an option of the mail program and a server
    // with a blank refuse the save they arrive with, the mobile port sent
    // with them too; the port sent alone next is taken (the recorder takes
    // saves in order).
    NET_SETUP n{};
    GetSection(c, SETUP_ID_NET, &n, sizeof n);
    const NET_SETUP before = n;
    std::strcpy(n.EmailReceiver, "-oProxyCommand=/tmp/x");
    std::strcpy(n.SmtpServer, "smtp example.org");
    n.MobilePort = before.MobilePort + 1;
    SendSection(c, SETUP_ID_NET, &n, sizeof n);
    NET_SETUP mobile = before;
    mobile.MobilePort = before.MobilePort + 2;
    SendSection(c, SETUP_ID_NET, &mobile, sizeof mobile);
    NET_SETUP after{};
    ASSERT_TRUE(WaitFor(
        [&] {
          GetSection(c, SETUP_ID_NET, &after, sizeof after);
          return after.MobilePort == mobile.MobilePort;
        },
        kWaitContentMs));
    EXPECT_NE(vigil.Output().find("EmailReceiver: "), std::string::npos) << "the refusal names the field";
    EXPECT_STREQ(after.EmailReceiver, before.EmailReceiver);
    EXPECT_STREQ(after.SmtpServer, before.SmtpServer);
    const std::string email = ReadFileBytes(Param("email.conf"));
    EXPECT_NE(email.find(std::string("SMTP_SERVER = '") + before.SmtpServer + "'\n"), std::string::npos) << email;

    ASSERT_TRUE(SetAdminPassword(c, kNewPassword));
  }
  StopPrograms();

  // user.conf cut to 10 bytes, as a rewrite in place cut by a power failure
  // leaves it; system.conf gone, with its good copy.
  fs::resize_file(Param("user.conf"), 10);
  fs::remove(Param("system.conf"));
  fs::remove(Param("system.conf.good"));
  StartPrograms();
  EXPECT_EQ(LoginFrom("127.0.0.22", "admin", ""), LOGIN_BAD_PASSWORD);
  EXPECT_EQ(LoginFrom("127.0.0.23", "admin", kInstallPassword), LOGIN_BAD_PASSWORD);
  NetTestClient c;
  ASSERT_TRUE(c.Connect(port));
  ASSERT_EQ(c.Login("admin", kNewPassword), LOGIN_OK) << "the last good users\n" << vigil.Output();
  ASSERT_EQ(c.Receive(), VIEW_INFO);
  // The lock screen's login takes the same password and no other.
  std::string reply;
  EXPECT_EQ(Console_Send(std::string("login admin ") + kInstallPassword, reply), 0) << reply;
  ASSERT_EQ(Console_Send(std::string("login admin ") + kNewPassword, reply), 1) << reply;
  EXPECT_NE(reply.find("unlocked for user 1"), std::string::npos) << reply;
  // The system section alone came back from its factory form.
  CAMERA_SETUP cams[SETUP_CHANNEL_ENTRIES];
  GetSection(c, SETUP_ID_CAMERA, cams, sizeof cams);
  EXPECT_STREQ(cams[0].PTZName, "Gate");
  SYSTEM_SETUP sys{};
  GetSection(c, SETUP_ID_SYSTEM, &sys, sizeof sys);
  EXPECT_EQ(sys.MAGICNUM, SETUP_MAGICNUM);
  EXPECT_EQ(vigil.Output().find("MAGICNUM NOT Matched"), std::string::npos);
  const std::string told = LogMessages();
  EXPECT_NE(told.find("user.conf has a wrong size: restored from its last good copy"), std::string::npos) << told;
  EXPECT_NE(told.find("system.conf missing: factory values restored"), std::string::npos) << told;
  EXPECT_EQ(fs::file_size(Param("user.conf")), sizeof(USER_RECORD) * SETUP_USER_COUNT);
  EXPECT_EQ(fs::file_size(Param("system.conf")), sizeof sys);
}

}  // namespace
