// The pages of quvoConfig beyond the display and system pages, driven under
// Wine against a real recorder: the network, user, record, channel, alarm
// input, motion and event-action pages. What they send is compared byte for
// byte in the recorder's parameter files, and what the recorder then does
// (interface, logins, encoder, live titles, alarms) is looked at too.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <thread>

#include "common/settings_table.h"
#include "tests/config/dialogs/quvo_fixture.h"
#include "tests/support/param_files.h"
#include "tests/support/osd_text.h"

namespace {

using namespace quvotest;

template <typename T>
void Put(std::string &image, size_t at, T value) {
  std::memcpy(image.data() + at, &value, sizeof value);
}
void PutText(std::string &image, size_t at, size_t width, const std::string &text) {
  std::fill(image.begin() + (long)at, image.begin() + (long)(at + width), '\0');
  std::memcpy(image.data() + at, text.data(), std::min(text.size(), width));
}
uint32_t Address(int a, int b, int c, int d) {
  const uint8_t bytes[4] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d};
  uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

// Tree items (English) and the file name of their screenshots; the Chinese
// screenshots are taken as the tests below open each page.
struct PageShot {
  const char *en, *shot;
};
constexpr PageShot kPages[] = {
    {"Network", "network"},          {"Channels", "channel"},         {"Record settings", "record"},
    {"Alarm input", "alarm_input"},  {"Motion detection", "motion"},  {"Disk error", "disk_error"},
    {"Password error", "password_error"}, {"Video loss", "video_loss"}, {"Video cover", "video_cover"},
    {"Users", "users"},
};

TEST_F(QuvoDialogs, EveryPageInEnglish) {
  Start(kBoardStart);
  // Another client chose the third DDNS provider, which the page's list
  // does not offer: a save without choosing keeps it, and every byte.
  std::string netConf = Param("net.conf");
  ASSERT_EQ(netConf.size(), sizeof(NET_SETUP));
  Put<uint32_t>(netConf, offsetof(NET_SETUP, DdnsType), 2);
  SetSection(SETUP_ID_NET, netConf);
  ASSERT_TRUE(WaitFor([&] { return Param("net.conf") == netConf; }, kBoardWaitMs));
  std::string en = Login() + Open("DVR", 2) + "window DVR\n";
  for (const PageShot &p : kPages) en += std::string("tree \"") + p.en + "\"\nshot " + Shot(std::string(p.shot) + "_en") + "\n";
  // The user page's two dialogs (cancelled).
  en += "click-async 1038\nwindow User\nshot " + Shot("user_param_en") + "\nclick-async 1047\nwindow \"User rights\"\n"
        "read 1049\nshot " + Shot("user_rights_en") + "\nclick 2\nwindow User\nclick 2\nwindow DVR\n"
        "tree Network\nread 1141\nread 1019\nclick-async 1128\n"
        "box \"The network settings were saved successfully.\" 1 " + Shot("network_saved_en") + "\n"
        "close\nwait-closed\n";
  DialogsInEnglish(true);
  const std::string out = Drive(en);
  DialogsInEnglish(false);
  EXPECT_NE(out.find("read 1141 \nread 1019 update.kestrel.example\n"), std::string::npos) << out;
  EXPECT_NE(out.find("read 1049 Record search, remote playback and remote live video cover every channel\n"),
            std::string::npos)
      << "the rights dialog says a channel right is every channel\n" << out;
  EXPECT_EQ(Param("net.conf"), netConf);
}

TEST_F(QuvoDialogs, NetworkPageSendsItsFieldsAndTheRecorderTakesThem) {
  Start(kBoardStart);
  const std::string before = Param("net.conf");
  ASSERT_EQ(before.size(), sizeof(NET_SETUP));
  const std::string out = Drive(Login() + Open() +
                                "window 录像机\n"
                                "tree 网络配置\n"
                                "shot " + Shot("network_zh") + "\n"
                                "read 1129\nread 1013\nread 1593\n"
                                // An empty MAC group refuses the save; a letter outside hexadecimal is
                                // refused as it is typed, a third digit cut.
                                "focus 1593\ntype \"\b\"\nexpect 1593 \"\"\n"
                                "click-async 1128\nbox Mac地址不能为空 1\n"
                                "focus 1593\ntype G\nexpect 1593 \"\"\ntype 0B7\nexpect 1593 0B\n"
                                // A media port out of its range refuses the save.
                                "focus 1013\ntype 80\nclick-async 1128\nbox 媒体端口须在1024-65533之间 1\n"
                                "focus 1013\ntype 41001\n"
                                "ip 1129 10.1.2.3\nip 1130 255.255.0.0\nip 1131 10.1.0.1\nip 1132 1.2.3.4\n"
                                "focus 1016\ntype 7100\n"
                                "focus 1580\ntype 70000\nexpect 1580 65535\nfocus 1580\ntype 6100\n"
                                "pick 1151 2\nlist 1171\npick 1171 1\n"
                                "ip 1172 8.8.8.8\nip 1173 8.8.4.4\n"
                                "click 1167\n"
                                "pick 1141 1\nread 1019\n"
                                "focus 1531\ntype dvr-1.example.org\nfocus 1532\ntype user_1\n"
                                "focus 1018\ntype \"pw \"\nexpect 1018 pw\nread-focus\ntype pw-1\n"
                                "click 1164\nread-state 1143\n"
                                "focus 1143\ntype mail.example.com\nfocus 1146\ntype 587\n"
                                "focus 1045\ntype \"cam@example.com\"\nfocus 1012\ntype -ops@example.com\n"
                                "focus 1015\ntype s3cret\n"
                                "shot " + Shot("network_changed_zh") + "\n"
                                // The receiver may not start like an option of the mail program.
                                "click-async 1128\nbox 收件人地址无效 1\n"
                                "focus 1012\ntype ops@example.com\n"
                                // An empty HTTP port: the integer prompt twice (the page reads its
                                // boxes twice), then the save goes on with the port it held.
                                "focus 1011\ntype \"\b\"\n"
                                "click-async 1128\n"
                                "box \"Enter an integer.\" 1\nbox \"Enter an integer.\" 1\n"
                                "box 设置网络参数成功 1 " + Shot("network_saved_zh") + "\n"
                                "close\nwait-closed\n");
  EXPECT_NE(out.find("read 1129 192.168.0.220\nread 1013 40001\nread 1593 ff\n"), std::string::npos) << out;
  // The middle quality offers levels 2-4 (PAL or NTSC).
  EXPECT_TRUE(out.find("item 1171 0 2 FPS\nitem 1171 1 6 FPS\nitem 1171 2 12 FPS\n") != std::string::npos ||
              out.find("item 1171 0 2 FPS\nitem 1171 1 6 FPS\nitem 1171 2 15 FPS\n") != std::string::npos)
      << out;
  EXPECT_NE(out.find("focus 1018 sel 0 2\n"), std::string::npos) << out;  // a refused blank
  EXPECT_NE(out.find("read 1019 members.dyndns.org\n"), std::string::npos) << out;
  EXPECT_NE(out.find("state 1143 enabled smtp.example.com\n"), std::string::npos) << out;  // "Email" checked

  std::string want = before;
  Put(want, offsetof(NET_SETUP, IpAddr), Address(10, 1, 2, 3));
  Put(want, offsetof(NET_SETUP, NetMask), Address(255, 255, 0, 0));
  Put(want, offsetof(NET_SETUP, GateWay), Address(10, 1, 0, 1));
  PutText(want, offsetof(NET_SETUP, MacAddrText), sizeof(NET_SETUP::MacAddrText), "aa:bb:cc:dd:ee:0B");
  Put(want, offsetof(NET_SETUP, NtpServer), Address(1, 2, 3, 4));
  Put<uint32_t>(want, offsetof(NET_SETUP, ViewPort), 41001);
  Put<uint32_t>(want, offsetof(NET_SETUP, BackupPort), 41002);  // the download and login ports follow
  Put<uint32_t>(want, offsetof(NET_SETUP, SysPort), 41003);
  Put<uint32_t>(want, offsetof(NET_SETUP, RemoteAudioPort), 7100);
  want[offsetof(NET_SETUP, UPnP)] = (char)(before[offsetof(NET_SETUP, UPnP)] ? 0 : 1);
  for (int i = 0; i < SETUP_CHANNEL_ENTRIES; i++) {
    Put<uint32_t>(want, offsetof(NET_SETUP, NetEncQuality) + 4 * i, 2);
    Put<uint32_t>(want, offsetof(NET_SETUP, NetEncRate) + 4 * i, 3);
  }
  Put<uint32_t>(want, offsetof(NET_SETUP, DdnsType), 1);
  PutText(want, offsetof(NET_SETUP, DdnsUser), sizeof(NET_SETUP::DdnsUser), "user_1");
  PutText(want, offsetof(NET_SETUP, DdnsPassword), sizeof(NET_SETUP::DdnsPassword), "pw-1");
  PutText(want, offsetof(NET_SETUP, DdnsDomain), sizeof(NET_SETUP::DdnsDomain), "dvr-1.example.org");
  want[offsetof(NET_SETUP, EmailSwitch)] = 1;
  PutText(want, offsetof(NET_SETUP, EmailSender), sizeof(NET_SETUP::EmailSender), "cam@example.com");
  PutText(want, offsetof(NET_SETUP, SmtpPassword), sizeof(NET_SETUP::SmtpPassword), "s3cret");
  PutText(want, offsetof(NET_SETUP, EmailReceiver), sizeof(NET_SETUP::EmailReceiver), "ops@example.com");
  PutText(want, offsetof(NET_SETUP, SmtpServer), sizeof(NET_SETUP::SmtpServer), "mail.example.com");
  Put<uint32_t>(want, offsetof(NET_SETUP, SmtpPort), 587);
  Put<uint32_t>(want, offsetof(NET_SETUP, MobilePort), 6100);
  Put(want, offsetof(NET_SETUP, Dns1), Address(8, 8, 8, 8));
  Put(want, offsetof(NET_SETUP, Dns2), Address(8, 8, 4, 4));
  std::string after;
  ASSERT_TRUE(WaitFor([&] { return (after = Param("net.conf")) == want; }, kBoardWaitMs))
      << ::testing::PrintToString(Changed(before, after)) << " want " << ::testing::PrintToString(Changed(before, want));
  // The mail program's settings follow net.conf (written after it).
  std::string mail;
  EXPECT_TRUE(WaitFor(
      [&] {
        mail = Param("email.conf");
        for (const char *line :
             {"SMTP_SERVER = 'mail.example.com'\n", "SMTP_PORT = '587'\n", "MY_EMAIL = 'cam@example.com'\n"})
          if (mail.find(line) == std::string::npos) return false;
        return true;
      },
      kBoardWaitMs))
      << mail;
  // The simulated interface has the new address and hardware address.
  std::string eth0;
  EXPECT_TRUE(WaitFor(
      [&] {
        eth0 = Board("net");
        std::transform(eth0.begin(), eth0.end(), eth0.begin(), [](unsigned char c) { return (char)std::tolower(c); });
        return eth0.find("hwaddr aa:bb:cc:dd:ee:0b inet 10.1.2.3 netmask 255.255.0.0") != std::string::npos;
      },
      kBoardWaitMs))
      << eth0;
}

// Saves the recorder refuses are told refused, with what it refused (each
// field by its label on the page) and why, in the dialogs' language, and
// the page then shows what the recorder holds: on the network page a
// gateway outside the address's subnet, a MAC address eth0 does not take
// (a group address) and the subnet's broadcast address; a set of users in
// which nobody may change the settings any more.
TEST_F(QuvoDialogs, SavesTheRecorderRefusesAreToldWithWhyAndThePageShowsItsValues) {
  Start(kBoardStart);
  const std::string netConf = Param("net.conf"), users = Param("user.conf");
  ASSERT_EQ(netConf.size(), sizeof(NET_SETUP));
  struct Language {
    int id;
    const char *caption, *network, *users, *param, *rights, *refused, *shows, *gateway, *mac, *subnet, *nobody,
        *netSaved, *usersSaved, *suffix;
    // The fields as the pages name them.
    const char *gatewayLabel, *macLabel, *addressLabel, *userLabel;
  } languages[] = {
      {1, "录像机", "网络配置", "用户管理", "用户参数", "设置用户权限", "DVR拒绝了设置，保留了它自己的值：", "页面显示的是DVR现在的设置。",
       "网关无效", "MAC地址须为单播地址且非全零", "IP地址为子网的网络地址或广播地址", "没有用户能再修改设置", "设置网络参数成功",
       "设置用户参数成功", "zh", "网关地址", "MAC地址", "IP地址", "用户"},
      {2, "DVR", "Network", "Users", "User", "\"User rights\"", "The DVR refused the settings and kept its own:",
       "The page shows the settings the DVR holds now.", "Invalid gateway", "MAC must be unicast and not all zeros",
       "The subnet's network or broadcast address", "nobody left who may change the settings",
       "\"The network settings were saved successfully.\"", "\"The users were saved successfully.\"", "en", "Gateway",
       "MAC address", "IP address", "User"},
  };
  for (const Language &l : languages) {
    SCOPED_TRACE(l.suffix);
    DialogsInEnglish(l.id == 2);
    const std::string tail = std::string("\\n") + l.shows + "\" 1 ";
    const std::string out = Drive(
        Login() + Open(l.caption, l.id) + "window " + l.caption + "\ntree " + l.network +
        "\nip 1131 10.9.9.9\nclick-async 1128\n"
        "box \"" + l.refused + "\\n" + l.gatewayLabel + ": " + l.gateway + tail + Shot(std::string("network_refused_") + l.suffix) +
        "\nread 1131\n"
        // Sent again as shown: the recorder's own values are taken.
        "click-async 1128\nbox " + l.netSaved + " 1\n"
        // A group address as the MAC (01:...), then the subnet's broadcast address.
        "focus 1588\ntype 01\nclick-async 1128\n"
        "box \"" + l.refused + "\\n" + l.macLabel + ": " + l.mac + tail + Shot(std::string("network_mac_refused_") + l.suffix) +
        "\nread 1588\n"
        "ip 1129 192.168.0.255\nclick-async 1128\n"
        "box \"" + l.refused + "\\n" + l.addressLabel + ": " + l.subnet + tail + Shot(std::string("network_broadcast_refused_") + l.suffix) +
        "\nread 1129\n"
        // admin modified without the rights to change the settings.
        "tree " + l.users + "\nselect-row 1017 admin\nclick-async 1039\nwindow " + l.param + "\n"
        "focus 1043\ntype 246813\nfocus 1044\ntype 246813\nclick-async 1047\nwindow " + l.rights + "\n"
        "click 1035\nclick 1043\nclick 1\nwindow " + l.param + "\nclick-async 1\nwindow " + l.caption + "\n"
        "click-async 1010\n"
        "box \"" + l.refused + "\\n" + l.userLabel + ": " + l.nobody + tail + Shot(std::string("users_refused_") + l.suffix) +
        "\nrows 1017\nclick-async 1010\nbox " + l.usersSaved + " 1\n"
        "close\nwait-closed\n");
    // The page showed the recorder's gateway, MAC and address after the refusals.
    EXPECT_NE(out.find("read 1131 192.168.0.1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("read 1588 " + netConf.substr(offsetof(NET_SETUP, MacAddrText), 2) + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("read 1129 192.168.0.220\n"), std::string::npos) << out;
    EXPECT_NE(out.find("row 1017 0 admin\n"), std::string::npos) << out;
    EXPECT_EQ(Param("net.conf"), netConf);
    EXPECT_EQ(Param("user.conf"), users);
  }
  DialogsInEnglish(false);
}

// The record page offers each channel the frame rates its resolution and
// the budget the channels share leave it; a set over the budget, built by
// copying a channel's record, is refused by the recorder and told with
// why, and nothing changes. The recorder holds a record.conf of an older
// software: channels 14-16 at D1 and 25 a second (above D1's top, 100 CIF
// frames a second each of the 400), the others at CIF and 2 a second.
TEST_F(QuvoDialogs, RecordPageOffersRatesWithinTheBudgetAndASetOverItIsToldRefused) {
  ASSERT_EQ(WriteFactoryParamFiles(root.dir,
                                   [](DVRSETUP &s) {
                                     for (REC_BASIC &b : s.Record.RecBasic) b.FrameRate = 2;
                                     for (int c : {13, 14, 15}) {
                                       s.Record.RecBasic[c].Resolution = 0;
                                       s.Record.RecBasic[c].FrameRate = 5;
                                     }
                                   }),
            1);
  Start(kBoardStart);
  const std::string record = Param("record.conf");
  ASSERT_EQ(record.size(), sizeof(RECORD_SETUP));
  struct Language {
    int id;
    const char *caption, *page, *select, *refused, *budget, *shows, *suffix;
    const char *rateOfChannel16;  // the field as the page names it
  } languages[] = {
      {1, "录像机", "录像设置", "选择通道", "DVR拒绝了设置，保留了它自己的值：", "各通道帧速合计超过共用的录像总帧数",
       "页面显示的是DVR现在的设置。", "zh", "帧率 (通道 16)"},
      {2, "DVR", "\"Record settings\"", "\"Select channels\"", "The DVR refused the settings and kept its own:",
       "Frame rates above the channels' shared budget", "The page shows the settings the DVR holds now.", "en",
       "Frame rate (Channel 16)"},
  };
  for (const Language &l : languages) {
    SCOPED_TRACE(l.suffix);
    DialogsInEnglish(l.id == 2);
    // Channels 1-3 to the highest rate offered (326, 349, 372, then 395
    // frames); channel 4 is left 7 frames: 2 and 6 a second.
    const std::string out = Drive(
        Login() + Open(l.caption, l.id) + "window " + l.caption + "\ntree " + l.page + "\nlist 1171\n"
        "pick 1171 3\npick 1162 1\npick 1171 3\npick 1162 2\npick 1171 3\npick 1162 3\nlist 1171\n"
        "shot " + Shot(std::string("record_budget_") + l.suffix) + "\n"
        // Channel 3's record copied to channel 4: 418 frames.
        "pick 1162 2\nclick-async 1203\nwindow " + l.select + "\nclick 1022\nclick 1\nwindow " + l.caption + "\n"
        "click-async 1128\nbox \"" + l.refused + "\\n" + l.rateOfChannel16 + ": " + l.budget + "\\n" + l.shows + "\" 1 " +
        Shot(std::string("record_budget_refused_") + l.suffix) + "\nread 1171\n"
        "close\nwait-closed\n");
    // Channel 1: up to 25 a second (30 under NTSC); channel 4: 2 and 6.
    const size_t first = out.find("item 1171 0 2 FPS\nitem 1171 1 6 FPS\nitem 1171 2 ");
    const size_t fourth = out.find("item 1171 0 2 FPS\nitem 1171 1 6 FPS\n", out.find("item 1171 3 "));
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(fourth, std::string::npos) << out;
    EXPECT_LT(out.find("box "), out.find("item 1171 2 ", fourth)) << out;
    EXPECT_NE(out.find("read 1171 2 FPS\n"), std::string::npos) << out;  // the recorder's channel 3
    EXPECT_EQ(Param("record.conf"), record);
  }
  DialogsInEnglish(false);
}

// User "guard" in a slot: in use, a password, the rights given (a channel
// right as the recorder holds it: every channel).
std::string WithGuard(std::string users, const char *password, bool rights) {
  USER_RECORD guard{};
  guard.ValidUser = 1;
  std::memcpy(guard.UserName, "guard", 5);
  std::memcpy(guard.Password, password, strlen(password));
  const uint32_t channels = rights ? SETTING_ALL_CHANNELS : 0;
  guard.LocalAccess.Search = channels;
  guard.RemoteAccess.Setup = rights ? 1 : 0;
  guard.RemoteAccess.Playback = channels;
  guard.RemoteAccess.Channel = channels;
  std::memcpy(users.data() + 14 * sizeof(USER_RECORD), &guard, sizeof guard);
  return users;
}

TEST_F(QuvoDialogs, UserPageAddsModifiesAndDeletesUsersAndTheRecorderLetsThemIn) {
  Start(kBoardStart);
  const std::string before = Param("user.conf");
  ASSERT_EQ(before.size(), sizeof(USER_RECORD) * SETUP_USER_COUNT);
  const std::string saved = root.dir + "/saved", go = root.dir + "/go";
  const std::string deleted = root.dir + "/deleted", go2 = root.dir + "/go2";
  const std::string add = "click-async 1038\nwindow 用户参数\n";
  const std::string script =
      Login() + Open() + "window 录像机\ntree 用户管理\nshot " + Shot("users_zh") + "\nrows 1017\n"
      // Add "guard" with rights: the parameters, then the rights on top of them.
      + add + "focus 1048\ntype guard\nfocus 1043\ntype 1234\nfocus 1044\ntype 1234\n"
      "click-async 1047\nwindow 设置用户权限\nclick 1036\nclick 1043\nclick 1044\nclick 1047\n"
      "shot " + Shot("user_rights_zh") + "\nclick 1\n"
      "window 用户参数\nshot " + Shot("user_param_zh") + "\nclick-async 1\nwindow 录像机\nexpect-rows 1017 2\nrows 1017\n"
      // The same name in other letters is refused.
      + add + "focus 1048\ntype GUARD\nfocus 1043\ntype 1\nfocus 1044\ntype 1\nclick-async 1\n"
      "box 用户名重复 1\nwindow 录像机\n"
      // Modify: the stored password is not confirmed by itself.
      "select-row 1017 guard\nclick-async 1039\nwindow 用户参数\nread-state 1048\nclick-async 1\n"
      "box 两次输入的密码不符，请重新输入 1\n"
      "focus 1043\ntype 5678\nfocus 1044\ntype 5678\nclick-async 1\nwindow 录像机\n"
      // The built-in administrator stays.
      "select-row 1017 admin\nclick-async 1040\nbox 确实要删除该用户 6\nbox 超级用户不允许删除 1\n"
      "click-async 1010\nbox 设置用户参数成功 1 " + Shot("users_saved_zh") + "\n"
      "mark " + saved + "\nawait " + go + "\n"
      // Deleted, the name can be added again, with a password and no rights.
      "select-row 1017 guard\nclick-async 1040\nbox 确实要删除该用户 6\nexpect-rows 1017 1\nrows 1017\n"
      "click-async 1010\nbox 设置用户参数成功 1\nmark " + deleted + "\nawait " + go2 + "\n"
      + add + "focus 1048\ntype guard\nfocus 1043\ntype 9999\nfocus 1044\ntype 9999\nclick-async 1\nwindow 录像机\n"
      "expect-rows 1017 2\nrows 1017\nclick-async 1010\nbox 设置用户参数成功 1\n"
      // The rights dialog's note, read and cancelled.
      "select-row 1017 guard\nclick-async 1039\nwindow 用户参数\nclick-async 1047\nwindow 设置用户权限\nread 1049\n"
      "click 2\nwindow 用户参数\nclick 2\nwindow 录像机\n"
      "close\nwait-closed\n";
  std::string out;
  std::thread driver([&] { out = Drive(script); });
  const bool reached = WaitFor([&] { return std::filesystem::exists(saved); }, 90000);
  std::string first;
  std::string login;
  if (reached) {
    // Slot 14 holds guard with the rights as the recorder holds and runs
    // them: a granted channel right is every channel.
    const std::string want = WithGuard(before, "5678", true);
    EXPECT_TRUE(WaitFor([&] { return (first = Param("user.conf")) == want; }, kBoardWaitMs))
        << ::testing::PrintToString(Changed(want, first));
    // guard logs in through the client library.
    const std::string file = root.dir + "/guard.out";
    EXPECT_EQ(RunProgram({kBin + "/vigilcli", "--host", "127.0.0.1", "--port", std::to_string(port), "--user", "guard",
                          "--password", "5678", "--sdk", "config", "6"},
                         file),
              0)
        << ReadFileBytes(file);
  }
  std::ofstream(go) << "";
  // Deleted and saved: nothing of guard stays in its slot (the factory's
  // password of the unused slot went with it).
  const bool emptied = WaitFor([&] { return std::filesystem::exists(deleted); }, 90000);
  std::string second, cleared = before;
  std::fill(cleared.begin() + 14 * (long)sizeof(USER_RECORD), cleared.end(), '\0');
  EXPECT_TRUE(emptied && WaitFor([&] { return (second = Param("user.conf")) == cleared; }, kBoardWaitMs))
      << ::testing::PrintToString(Changed(cleared, second));
  std::ofstream(go2) << "";
  driver.join();
  ASSERT_TRUE(reached) << out;
  EXPECT_NE(out.find("row 1017 0 admin\nrow 1017 0 admin\nrow 1017 1 guard\n"), std::string::npos) << out;
  // After the delete, guard's row is gone until it is added again.
  EXPECT_NE(out.find("\"确实要删除该用户\"\nrow 1017 0 admin\nbox \"用户管理\" \"设置用户参数成功\"\n"
                     "row 1017 0 admin\nrow 1017 1 guard\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("state 1048 disabled"), std::string::npos) << out;
  EXPECT_NE(out.find("read 1049 录像查询、远程回放和远程视频通道的权限含全部通道\n"), std::string::npos)
      << "the rights dialog says a channel right is every channel\n" << out;
  EXPECT_NE(out.find("box \"用户管理\" \"超级用户不允许删除\""), std::string::npos) << out;
  const std::string want = WithGuard(cleared, "9999", false);
  std::string after;
  EXPECT_TRUE(WaitFor([&] { return (after = Param("user.conf")) == want; }, kBoardWaitMs))
      << ::testing::PrintToString(Changed(want, after));
}

// Colour of a drawn cell, as "pixel" prints it.
std::string PixelLine(int id, int x, int y, int r, int g, int b) {
  return "pixel " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(r) +
         " " + std::to_string(g) + " " + std::to_string(b) + "\n";
}

TEST_F(QuvoDialogs, RecordAndChannelPagesSendTheirRecordsAndTheRecorderFollows) {
  ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);
  Start(kBoardStart);
  const std::string record = Param("record.conf"), camera = Param("camera.conf");
  ASSERT_EQ(record.size(), sizeof(RECORD_SETUP));
  ASSERT_EQ(camera.size(), sizeof(CAMERA_SETUP) * SETUP_CHANNEL_ENTRIES);
  // Cell (hour h, day d) of the grid: its middle as the driver clicks it.
  auto cell = [](int h, int d) { return "click-grid 1286 24 7 " + std::to_string(h) + " " + std::to_string(d) + "\n"; };
  const std::string out = Drive(
      Login() + Open() + "window 录像机\n"
      "tree 录像设置\nshot " + Shot("record_zh") + "\n"
      "pick 1162 4\n"
      "pick 1165 0\nlist 1171\nread 1171\n"
      // Quality 3 is the second of the list (the highest first).
      "pick 1533 1\npick 1172 2\npick 1173 1\npick 1174 0\npick 1175 0\n"
      "click 1019\n" + cell(0, 0) + "click 1020\n" + cell(1, 1) + "click 1021\n" + cell(2, 2) + "click 1018\n" +
      cell(3, 3) + "pixel 1286 9 10\npixel 1286 27 30\npixel 1286 45 50\npixel 1286 63 70\n"
      "shot " + Shot("record_changed_zh") + "\n"
      "click-async 1203\nwindow 选择通道\nclick 1018\nclick 1\nwindow 录像机\n"
      "click-async 1128\nbox 设置录像参数成功 1\n"
      "tree 通道设置\nshot " + Shot("channel_zh") + "\n"
      "pick 1162 2\nfocus 1011\ntype Gate3\npick 1163 3\npick 1164 3\n"
      "focus 1012\ntype 300\nexpect 1012 255\n"
      "slide 1280 255\nexpect 1570 \"100 %\"\nslide 1282 0\nexpect 1571 \"0 %\"\n"
      "slide 1283 128\nexpect 1572 \"50 %\"\nslide 1281 64\nexpect 1573 \"25 %\"\n"
      "shot " + Shot("channel_changed_zh") + "\n"
      "click-async 1563\nwindow 选择通道\nclick 1022\nclick 1\nwindow 录像机\n"
      "click-async 1128\nbox 设置通道参数成功 1\n"
      "click-async 1564\nbox 获取通道参数成功 1\nread 1011\n"
      "close\nwait-closed\n");
  EXPECT_NE(out.find("item 1171 0 2 FPS\nitem 1171 1 6 FPS\nread 1171 6 FPS\n"), std::string::npos) << out;
  EXPECT_NE(out.find(PixelLine(1286, 9, 10, 255, 255, 0) + PixelLine(1286, 27, 30, 255, 0, 255) +
                     PixelLine(1286, 45, 50, 0, 255, 255) + PixelLine(1286, 63, 70, 212, 212, 212)),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("read 1011 Gate3\n"), std::string::npos) << out;

  // Record: channel 5's record, D1 at level 3, copied to all 17 records.
  RECORD_SETUP want{};
  std::memcpy(&want, record.data(), sizeof want);
  want.Overwrite = 0;
  want.TimeStamp = 0;
  REC_BASIC b = want.RecBasic[4];
  b.Resolution = 0;
  b.FrameRate = 3;
  b.Quality = 3;
  b.AudioChannel = 2;
  b.PreFrameRate = 3;
  b.Schedule[0][0] = SCHEDULE_CONTINUOUS;
  b.Schedule[1][1] = SCHEDULE_ALARM_ONLY;
  b.Schedule[2][2] = SCHEDULE_PRE_ALARM;
  b.Schedule[3][3] = SCHEDULE_NONE;
  for (REC_BASIC &r : want.RecBasic) r = b;
  const std::string wantRecord(reinterpret_cast<const char *>(&want), sizeof want);
  std::string after;
  EXPECT_TRUE(WaitFor([&] { return (after = Param("record.conf")) == wantRecord; }, kBoardWaitMs))
      << ::testing::PrintToString(Changed(wantRecord, after));

  // Camera: channel 3 renamed and set, copied to channel 4 (the file keeps
  // the baud rate in bit/s).
  CAMERA_SETUP cams[SETUP_CHANNEL_ENTRIES];
  std::memcpy(cams, camera.data(), sizeof cams);
  CAMERA_SETUP k = cams[2];
  std::memset(k.PTZName, 0, sizeof k.PTZName);
  std::memcpy(k.PTZName, "Gate3", 5);
  k.PTZProtocol = 3;
  k.BaudRate = 9600;
  k.PTZAddress = 255;
  k.Brightness = 127;
  k.Contrast = 0;
  k.Saturation = 128;
  k.Hue = -64;
  cams[2] = cams[3] = k;
  const std::string wantCamera(reinterpret_cast<const char *>(cams), sizeof cams);
  EXPECT_TRUE(WaitFor([&] { return (after = Param("camera.conf")) == wantCamera; }, kBoardWaitMs))
      << ::testing::PrintToString(Changed(wantCamera, after));

  // The encoder makes D1 pictures now: the record ring carries size code 0.
  const std::string ring = root.dir + "/ringcat.out";
  EXPECT_TRUE(WaitFor(
      [&] {
        RunProgram({kBin + "/ringcat", "--root", root.dir, "--ring", "record", "--count", "64"}, ring);
        const std::string text = ReadFileBytes(ring);
        return text.find(" video I ") != std::string::npos && text.find(" video I ") < text.size() &&
               text.find(" res 1\n") == std::string::npos && text.find(" res 0\n") != std::string::npos;
      },
      30000))
      << ReadFileBytes(ring).substr(0, 2000);

  // The live view shows channel 3's new title in its window.
  Picture pic;
  EXPECT_TRUE(WaitFor(
      [&] {
        if (Board("monitor 0 live.png").empty() || !ReadPng(root.dir + "/board/live.png", &pic)) return false;
        const auto [white, inked] = TextShown(pic, "Gate3", 25 + 2 * (pic.width / 4), 28);
        return inked > 50 && white == inked;
      },
      kBoardWaitMs));
}

// Clicks that bring a check box from its state to the wanted one.
std::string SetCheck(int id, bool now, bool wanted) { return now == wanted ? "" : "click " + std::to_string(id) + "\n"; }
std::string SetMask(int firstId, int count, uint32_t now, uint32_t wanted) {
  std::string steps;
  for (int i = 0; i < count; i++) steps += SetCheck(firstId + i, now & (1u << i), wanted & (1u << i));
  return steps;
}

TEST_F(QuvoDialogs, AlarmPagesEachSendTheirOwnFieldsAndAnInputClosedReacts) {
  Start(kBoardStart);
  const std::string before = Param("event.conf"), system = Param("system.conf");
  ASSERT_EQ(before.size(), sizeof(EVENT_SETUP));
  ASSERT_EQ(system.size(), sizeof(SYSTEM_SETUP));
  EVENT_SETUP ev;
  std::memcpy(&ev, before.data(), sizeof ev);
  const int rows = system[offsetof(SYSTEM_SETUP, VideoStandard)] == 0 ? 15 : 18;
  const SENSOR_ALARM s3 = ev.SensorAlarm[2];
  const MOTION_ALARM m2 = ev.MotionAlarm[1], m3 = ev.MotionAlarm[2];
  bool everywhere = true;
  for (int r = 0; r < SETUP_MOTION_ROWS; r++) everywhere &= m2.Area[r] == 0xFFFFFFFFu;
  const std::string script =
      Login() + Open() + "window 录像机\n"
      // Every alarm page reads the section before any of them saves.
      "tree 移动侦测\nshot " + Shot("motion_zh") + "\ntree 硬盘错误\nshot " + Shot("disk_error_zh") +
      "\ntree 密码错误\nshot " + Shot("password_error_zh") + "\ntree 视频丢失\nshot " + Shot("video_loss_zh") +
      "\ntree 视频遮挡\nshot " + Shot("video_cover_zh") + "\n"
      // Input 3: normally closed, 60 s, outputs 1 and 3, buzzer, channels 1
      // and 16, main monitor 16, PTZ channel 2 presets 7 to 255 (300 typed).
      "tree 报警输入\nshot " + Shot("alarm_input_zh") + "\npick 1548 2\npick 1550 1\npick 1546 5\n" + SetMask(1133, 4, s3.SensorOut, 0x5) +
      SetCheck(1130, s3.Beep, true) + SetMask(1019, 16, s3.LinkRecord, 0x8001) + "read-state 1018\n"
      "pick 1552 16\npick 1554 0\npick 1162 2\n"
      "focus 1556\ntype 7\nfocus 1556\ntype a\nexpect 1556 7\nfocus 1557\ntype 300\n"
      "shot " + Shot("alarm_input_changed_zh") + "\n"
      "click-async 1277\nwindow 选择通道\nclick 1022\nclick 1\nwindow 录像机\n"
      "click-async 1128\nbox 设置报警输入参数成功 1\nread 1557\n"
      // Motion: channel 2 everywhere at sensitivity 5; channel 3's area from
      // the area dialog, 1200 s, output 2 and mail, copied to record 16.
      "tree 移动侦测\npick 1548 1\npick 1560 5\n" + SetCheck(1164, everywhere, true) + "read-state 1561\n"
      "pick 1548 2\nclick-async 1561\nwindow 区域调整\nclick-grid 1286 22 " + std::to_string(rows) + " 0 0\n"
      "shot " + Shot("motion_area_zh") + "\nclick 1\nwindow 录像机\n"
      "pick 1546 11\n" + SetCheck(1134, m3.SensorOut & 2, true) + SetCheck(1129, m3.Email, true) +
      "shot " + Shot("motion_changed_zh") + "\n"
      "click-async 1563\nwindow 选择通道\nclick 1035\nclick 1\nwindow 录像机\n"
      "click-async 1128\nbox 设置移动侦测参数成功 1\n"
      "pick 1548 1\nread-state 1164\nread-state 1561\n"
      // The event actions.
      "tree 视频丢失\npick 1546 11\n" + SetMask(1133, 4, ev.VideoLoss.SensorOut, 0xA) + SetCheck(1130, ev.VideoLoss.Beep, true) +
      "click-async 1128\nbox 设置视频丢失报警参数成功 1\n"
      "tree 硬盘错误\npick 1546 0\n" + SetCheck(1129, ev.Harddisk.Email, true) +
      "click-async 1128\nbox 设置硬盘错误参数成功 1\n"
      "tree 密码错误\n" + SetCheck(1133, ev.PasswordError.SensorOut & 1, true) +
      "click-async 1128\nbox 设置密码错误参数成功 1\n"
      "tree 视频遮挡\npick 1546 3\nclick-async 1128\nbox 设置视频遮挡报警参数成功 1\n"
      "close\nwait-closed\n";
  const std::string out = Drive(script);
  EXPECT_NE(out.find("state 1018 enabled unchecked"), std::string::npos) << out;
  EXPECT_NE(out.find("read 1557 255\n"), std::string::npos) << out;
  EXPECT_NE(out.find("state 1561 disabled"), std::string::npos) << out;
  EXPECT_NE(out.find("state 1164 enabled checked\nstate 1561 disabled"), std::string::npos) << out;

  EVENT_SETUP want = ev;
  SENSOR_ALARM &a = want.SensorAlarm[2];
  a.SensorType = 1;  // normally closed: the stored form is the network form inverted
  a.ContinueTime = 5;
  a.SensorOut = 0x5;
  a.Beep = 1;
  a.LinkRecord = 0x8001;
  a.PopupMain = 16;
  a.PopupSpot = 0;
  a.LinkPTZ = 2;
  a.Prtset = 7;
  a.Curset = 255;  // a preset above one byte is stored as 255
  want.SensorAlarm[3] = a;
  MOTION_ALARM &m = want.MotionAlarm[1];
  m.Sensitivity = 5;
  for (int r = 0; r < SETUP_MOTION_ROWS; r++) m.Area[r] = 0xFFFFFFFFu;
  MOTION_ALARM &n = want.MotionAlarm[2];
  for (int r = 0; r < SETUP_MOTION_ROWS; r++) {
    // Screen column 0 is bit 0 of the top row; rows past the standard's are cleared.
    n.Area[r] = r < rows ? (m3.Area[r] & SETUP_MOTION_ROW_BITS) ^ (r == 0 ? 1u : 0u) : 0;
  }
  n.ContinueTime = 11;
  n.SensorOut |= 2;
  n.Email = 1;
  // Channel 3's record was copied to the all-channels record (16): the
  // recorder takes every record the section holds.
  want.MotionAlarm[16] = n;
  want.VideoLoss.ContinueTime = 11;
  want.VideoLoss.SensorOut = 0xA;
  want.VideoLoss.Beep = 1;
  want.Harddisk.ContinueTime = 0;
  want.Harddisk.Email = 1;
  want.PasswordError.SensorOut |= 1;
  want.Cover.ContinueTime = 3;
  const std::string wantEvent(reinterpret_cast<const char *>(&want), sizeof want);
  std::string after;
  EXPECT_TRUE(WaitFor([&] { return (after = Param("event.conf")) == wantEvent; }, kBoardWaitMs))
      << ::testing::PrintToString(Changed(wantEvent, after));

  // Input 3 closed at the board: the reaction configured above.
  std::string reply;
  ASSERT_EQ(Console_Send("sensor 3 0", reply), 1) << reply;
  EXPECT_TRUE(WaitFor([&] { return BoardField("alarm", "inputs_active", ' ') == "3"; }, kBoardWaitMs)) << Board("alarm");
  EXPECT_TRUE(WaitFor([&] { return BoardField("alarm", "main_alarm_channel", ' ') == "16"; }, kBoardWaitMs))
      << Board("alarm");
  EXPECT_TRUE(WaitFor([&] { return BoardField("panel", "alarmout", '=') == "0x05"; }, kBoardWaitMs)) << Board("panel");
  EXPECT_TRUE(WaitFor([&] { return BoardField("panel", "buzzer", '=') == "on"; }, kBoardWaitMs)) << Board("panel");
}

}  // namespace
