// Network settings sent through the queue link as a client sends them: the
// simulated eth0, its routes, resolv.conf, email.conf and the programs in
// the command log follow a static address, DHCP and a static address again;
// hostile DDNS, MAC and e-mail texts are refused with nothing run; the
// status snapshot reports what the interface has.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/command.h"
#include "platform/console.h"
#include "recorder/alarm/mail_conf.h"
#include "recorder/settings/setup_change.h"
#include "recorder/setup/para_menu.h"
#include "recorder/settings/setup_object.h"
#include "tests/recorder/queue_fixture.h"

namespace {

uint32_t A(const char *dotted) {
  uint32_t v = 0;
  EXPECT_EQ(NetIf_ParseAddr(dotted, &v), 1) << dotted;
  return v;
}

template <size_t N>
void Put(char (&field)[N], const char *text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, strnlen(text, N));
}

std::string CommandLog() {
  std::string all;
  for (const auto &l : Event_ReadLines("cmd")) all += l + "\n";
  return all;
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

class NetSettingsTest : public QueueLinkTest {
 protected:
  void SetUp() override {
    QueueLinkTest::SetUp();
    Setup_SetEmailConfWriter(Setup_EmailConfWriter);  // as start-up registers it
    Announce();
    std::string out;
    for (const char *line : {"net dhcp pool 10.20.0.50-10.20.0.60", "net dhcp router 10.20.0.1",
                             "net dhcp dns 10.20.0.2", "net dhcp delay_ms 20"})
      ASSERT_EQ(Console_Execute(line, out), 1) << out;
    Setup_ApplyNetwork(&gp_setup_param->Net);  // start-up: the factory static address
    const std::string data = WantSetup(SETUP_ID_NET);
    ASSERT_EQ(data.size(), 4 + sizeof net);
    std::memcpy(&net, data.data() + 4, sizeof net);
    DaemonCommands();
  }
  bool Send() { return ChangeSection(SETUP_ID_NET, &net, sizeof net); }
  std::vector<uint32_t> DefaultGateways() {
    std::vector<uint32_t> gws;
    for (const NetIfRoute &r : NetIf_Routes())
      if (r.dst == 0 && r.mask == 0) gws.push_back(r.gateway);
    return gws;
  }
  NetIfState Eth0() {
    NetIfState s{};
    NetIf_Get(&s);
    return s;
  }
  SYS_STATUS_INFO Status() {
    static MSG_QUEUE r;
    SYS_STATUS_INFO s{};
    EXPECT_EQ(daemon.Ask(NET_WANT_SYS_STATUS, nullptr, 0, &r), 8 + 2424);
    std::memcpy(&s, r.Data, sizeof s);
    return s;
  }

  NET_SETUP net{};
};

TEST_F(NetSettingsTest, StaticThenDhcpThenStaticAgain) {
  const NetPrograms first = Setup_NetPrograms();
  net.IpAddr = A("192.168.0.50");
  net.GateWay = A("192.168.0.254");
  Put(net.MacAddrText, "02:16:6b:12:34:56");
  net.UPnP = 1;
  net.DdnsSwitch = 1;
  net.DdnsType = 1;
  Put(net.DdnsUser, "alice");
  Put(net.DdnsPassword, "pw-1x");
  Put(net.DdnsDomain, "cam.example.org");
  net.Dns1 = A("9.9.9.9");
  net.Dns2 = A("1.1.1.1");
  Put(net.EmailSender, "alarm.box@example.org");
  Put(net.SmtpPassword, "mail-pw-7");
  Put(net.SmtpServer, "smtp.example.org");
  net.SmtpPort = 587;
  ASSERT_TRUE(Send());

  // eth0 and its routes: the first gateway's default route was removed.
  NetIfState s = Eth0();
  EXPECT_EQ(s.addr, A("192.168.0.50"));
  EXPECT_EQ(s.netmask, A("255.255.255.0"));
  EXPECT_EQ(s.broadcast, A("192.168.0.255"));
  const uint8_t mac[6] = {0x02, 0x16, 0x6b, 0x12, 0x34, 0x56};
  EXPECT_EQ(std::memcmp(s.mac, mac, 6), 0);
  EXPECT_EQ(DefaultGateways(), std::vector<uint32_t>{A("192.168.0.254")});
  EXPECT_EQ(ReadFileBytes(root.Path("/etc/resolv.conf")), "nameserver 9.9.9.9\nnameserver 1.1.1.1\n");
  // The daemon's modules were stopped and started again around the change.
  EXPECT_EQ(DaemonCommands(), std::to_string(DVR_CMD_NET_CLOSE) + " " + std::to_string(DVR_CMD_NET_START) + " ");

  // Programs: each started again under a new number, the old one stopped by
  // its own; the DDNS provider link and account as separate arguments.
  const std::string log = CommandLog();
  const NetPrograms now = Setup_NetPrograms();
  for (int old : {first.httpd, first.ddns}) {
    EXPECT_GT(old, 0);
    EXPECT_EQ(Cmd_Running(old), 0);
    EXPECT_NE(log.find("kill -9 " + std::to_string(old) + " "), std::string::npos) << log;
  }
  EXPECT_EQ(Cmd_Running(now.httpd), 1);
  EXPECT_EQ(Cmd_Running(now.upnp), 1);
  EXPECT_EQ(Cmd_Running(now.ddns), 1);
  for (const char *line : {"ifconfig eth0 hw ether 02:16:6b:12:34:56 -> 0", "route del default gw 192.168.0.1 -> 0",
                           "httpd -p 8000 -h /home/www & -> pid",
                           "/home/app/upnp 8000 6000 40001 40002 40003 7000 & -> pid",
                           "rm /home/app/ddns/ddnsrun -f -> 0",
                           "ln -s /home/app/ddns/ddnsrun.dyndns /home/app/ddns/ddnsrun -> 0",
                           "/home/app/ddns/ddns-config cam.example.org alice ******** members.dyndns.org 1 -> 0",
                           "/home/app/ddns/ddns-start & -> pid"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("killall"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Event_LogPath()).find("pw-1x"), std::string::npos);
  EXPECT_EQ(std::filesystem::read_symlink(root.Path("/home/app/ddns/ddnsrun")).string(),
            root.Path("/home/app/ddns/ddnsrun.dyndns"));

  // net.conf holds what memory holds; email.conf its nine lines, 0600.
  EXPECT_EQ(Bytes(SETUP_ID_NET), Memory(SETUP_ID_NET));
  EXPECT_EQ(ReadFileBytes(root.Path("/home/param/email.conf")),
            "SMTP_SERVER = 'smtp.example.org'\nSMTP_PORT = '587'\nMY_NAME = 'alarm.box'\n"
            "MY_EMAIL = 'alarm.box@example.org'\nTEMP_DIR = '/tmp'\nGPG_BIN = '/usr/bin/gpg'\n"
            "SMTP_AUTH = 'LOGIN'\nSMTP_AUTH_USER = alarm.box\nSMTP_AUTH_PASS = mail-pw-7\n");
  struct stat st{};
  ASSERT_EQ(stat(root.Path("/home/param/email.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // DHCP: the client leases from the board's server; the stored static
  // address stays; the snapshot reports the lease; DDNS is not started.
  const size_t ddns_starts = Count(CommandLog(), "ddns-start &");
  net.DHCP = 1;
  ASSERT_TRUE(Send());
  // The lease sets the address, then the route, then the name server.
  ASSERT_TRUE(WaitFor([&] {
    return Eth0().addr == A("10.20.0.50") &&
           ReadFileBytes(root.Path("/etc/resolv.conf")) == "nameserver 10.20.0.2\n";
  }, kWaitContentMs)) << ReadFileBytes(root.Path("/etc/resolv.conf"));
  EXPECT_EQ(DefaultGateways(), std::vector<uint32_t>{A("10.20.0.1")});
  EXPECT_EQ(gp_setup_param->Net.IpAddr, A("192.168.0.50"));
  EXPECT_EQ(gp_setup_param->Net.DHCP, 1);
  const NetPrograms dhcp = Setup_NetPrograms();
  EXPECT_EQ(Cmd_Running(dhcp.dhcp), 1);
  EXPECT_NE(CommandLog().find("udhcpc -s /home/app/udhcpc.script -i eth0 & -> pid " + std::to_string(dhcp.dhcp)),
            std::string::npos);
  EXPECT_EQ(Count(CommandLog(), "ddns-start &"), ddns_starts);
  SYS_STATUS_INFO status = Status();
  EXPECT_EQ(status.SysIP, A("10.20.0.50"));
  EXPECT_EQ(std::memcmp(status.MacAddr, mac, 6), 0);

  // Static again: the client stopped by its number, the static address and
  // gateway back, the lease's route gone with the lease's network.
  net.DHCP = 0;
  ASSERT_TRUE(Send());
  EXPECT_EQ(Cmd_Running(dhcp.dhcp), 0);
  EXPECT_EQ(Setup_NetPrograms().dhcp, -1);
  EXPECT_EQ(Eth0().addr, A("192.168.0.50"));
  EXPECT_EQ(DefaultGateways(), std::vector<uint32_t>{A("192.168.0.254")});
  EXPECT_EQ(Status().SysIP, A("192.168.0.50"));
  EXPECT_EQ(Bytes(SETUP_ID_NET), Memory(SETUP_ID_NET));
}

TEST_F(NetSettingsTest, HostileTextsAreRefusedWithNothingRun) {
  const std::string conf = Bytes(SETUP_ID_NET);
  const std::string email_before = ReadFileBytes(root.Path("/home/param/email.conf"));
  const std::string log_before = CommandLog();
  const NET_SETUP live = gp_setup_param->Net;
  Put(net.DdnsUser, "a;reboot");
  Put(net.DdnsDomain, "x$(id).example.org");
  Put(net.DdnsPassword, "p w");
  Put(net.MacAddrText, "aa:bb:cc:dd:ee:ff;rm");
  Put(net.EmailSender, "a'b@example.org");
  Put(net.SmtpPassword, "pw\nEVIL=1");
  Put(net.SmtpServer, "smtp\\x");
  Put(net.EmailReceiver, "r\x01@example.org");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(Send());
  const std::string out = testing::internal::GetCapturedStdout();
  // Every field kept its old value, so nothing changed: no file written, no
  // program run, no restart of the daemon's modules.
  EXPECT_EQ(std::memcmp(&gp_setup_param->Net, &live, sizeof live), 0);
  EXPECT_EQ(Bytes(SETUP_ID_NET), conf);
  EXPECT_EQ(ReadFileBytes(root.Path("/home/param/email.conf")), email_before);
  EXPECT_EQ(CommandLog(), log_before);
  EXPECT_EQ(DaemonCommands(), "");
  EXPECT_NE(out.find("section Net, save 0 refused, nothing changed: "), std::string::npos) << out;
  for (const char *what : {"DdnsUser: ", "DdnsPassword: ", "DdnsDomain: ", "MacAddrText: ", "EmailSender: ",
                           "SmtpPassword: ", "SmtpServer: ", "EmailReceiver: "})
    EXPECT_NE(out.find(what), std::string::npos) << what << "\n" << out;

  // A full field has no terminator: refused as well, and a good field in
  // the same save is not taken either (a save is taken whole or not at all).
  std::memset(net.DdnsUser, 'u', sizeof net.DdnsUser);
  Put(net.DdnsDomain, "good-name.example.org");
  net.DdnsSwitch = 1;
  ASSERT_TRUE(Send());
  EXPECT_STREQ(gp_setup_param->Net.DdnsDomain, live.DdnsDomain);
  EXPECT_EQ(std::string(gp_setup_param->Net.DdnsUser, 16), std::string(live.DdnsUser, 16));
  EXPECT_EQ(CommandLog().find("ddns-config good-name.example.org"), std::string::npos);

  // net.conf and email.conf hold the checked values.
  const std::string email = ReadFileBytes(root.Path("/home/param/email.conf"));
  EXPECT_EQ(email, email_before);
  EXPECT_EQ(Bytes(SETUP_ID_NET), Memory(SETUP_ID_NET));
  // The mail settings writer refuses such texts too when called directly.
  EXPECT_EQ(Setup_WriteEmailConf("smtp.example.org", 25, "x@example.org", "bad'pw"), -1);
  EXPECT_EQ(Setup_WriteEmailConf("smtp.example.org", 25, "x\r@example.org", "pw"), -1);
  EXPECT_EQ(ReadFileBytes(root.Path("/home/param/email.conf")), email);
}

TEST_F(NetSettingsTest, MailAddressesAndServerTheMailProgramCannotUseAreRefusedWhereTheyArrive) {
  using Field = char (NET_SETUP::*)[32];
  struct Row {
    Field field;
    const char *text;
    bool taken;
  } const rows[] = {
      {&NET_SETUP::EmailReceiver, "-oProxyCommand=/tmp/x", false},  // would be an option
      {&NET_SETUP::EmailReceiver, "ops desk@example.org", false},
      {&NET_SETUP::EmailReceiver, "ops@example.org", true},
      {&NET_SETUP::EmailReceiver, "", true},  // none set
      {&NET_SETUP::SmtpServer, "smtp example.org", false},
      {&NET_SETUP::SmtpServer, "-smtp.example.org", false},
      {&NET_SETUP::SmtpServer, "mail.example.net", true},
      {&NET_SETUP::EmailSender, "-f@example.org", false},
      {&NET_SETUP::EmailSender, "box@example.net", true},
  };
  std::unique_ptr<sp_setup_object, void (*)(void *)> pso(
      static_cast<sp_setup_object *>(std::calloc(1, sizeof(sp_setup_object))), std::free);
  for (const Row &r : rows) {
    for (const bool menu : {false, true}) {
      const NET_SETUP live = gp_setup_param->Net;
      const std::string email = ReadFileBytes(root.Path("/home/param/email.conf"));
      NET_SETUP work = live;
      Put(work.*r.field, r.text);
      testing::internal::CaptureStdout();
      int saved = 1;
      if (menu) {
        pso->NetCopy = work;
        saved = Save_Para_Menu(pso.get(), SAVE_NET_EMAIL);
      } else {
        net = work;
        saved = Send() ? 1 : -1;
      }
      const std::string out = testing::internal::GetCapturedStdout();
      // The page says "Change failed" for a refused text ("not saved").
      EXPECT_EQ(saved, menu && !r.taken ? 0 : 1) << r.text << (menu ? " (menu)" : " (network)");
      const char *want = r.taken ? r.text : live.*r.field;
      EXPECT_EQ(std::string(gp_setup_param->Net.*r.field), want) << r.text << (menu ? " (menu)" : " (network)");
      if (!r.taken) {
        EXPECT_NE(out.find("refused"), std::string::npos) << r.text << "\n" << out;
        EXPECT_EQ(ReadFileBytes(root.Path("/home/param/email.conf")), email) << r.text;
      }
      EXPECT_EQ(Bytes(SETUP_ID_NET), Memory(SETUP_ID_NET)) << r.text;
    }
  }
}

TEST_F(NetSettingsTest, PartsActOnlyOnWhatChanged) {
  // Only the time server: stored, nothing restarted.
  const std::string log_before = CommandLog();
  net.NtpServer = A("10.9.8.7");
  ASSERT_TRUE(Send());
  EXPECT_EQ(gp_setup_param->Net.NtpServer, A("10.9.8.7"));
  EXPECT_EQ(Bytes(SETUP_ID_NET), Memory(SETUP_ID_NET));
  EXPECT_EQ(CommandLog(), log_before);
  EXPECT_EQ(DaemonCommands(), "");

  // DDNS off: the client is stopped and nothing else runs.
  const int ddns = Setup_NetPrograms().ddns;
  ASSERT_GT(ddns, 0);
  net.DdnsSwitch = 0;
  ASSERT_TRUE(Send());
  std::string added = CommandLog().substr(log_before.size());
  EXPECT_EQ(added, "/home/app/ddns/ddns-stop -> 0\nkill -9 " + std::to_string(ddns) + " (/home/app/ddns/ddns-start) -> 0\n");
  EXPECT_EQ(Cmd_Running(ddns), 0);
  EXPECT_EQ(DaemonCommands(), "");

  // A gateway outside the address's network is refused, as at the network
  // page: the held gateway and its route stay.
  const uint32_t gateway = gp_setup_param->Net.GateWay;
  net.GateWay = A("10.1.1.1");
  ASSERT_TRUE(Send());
  EXPECT_EQ(gp_setup_param->Net.GateWay, gateway);
  EXPECT_EQ(DefaultGateways(), std::vector<uint32_t>{gateway});
  net.GateWay = A("192.168.0.1");
  ASSERT_TRUE(Send());
  EXPECT_EQ(DefaultGateways(), std::vector<uint32_t>{A("192.168.0.1")});
  for (const NetIfRoute &r : NetIf_Routes()) EXPECT_NE(r.dst, A("10.1.1.1")) << "a route of the old gateway";

  // UPnP off: stopped by its number, not started again.
  net.UPnP = 1;
  ASSERT_TRUE(Send());
  const int upnp = Setup_NetPrograms().upnp;
  ASSERT_EQ(Cmd_Running(upnp), 1);
  net.UPnP = 0;
  ASSERT_TRUE(Send());
  EXPECT_EQ(Cmd_Running(upnp), 0);
  EXPECT_EQ(Setup_NetPrograms().upnp, -1);
  // A static address the kernel refuses leaves eth0 as it was.
  const NetIfState before = Eth0();
  net.IpAddr = A("224.0.0.9");
  ASSERT_TRUE(Send());
  EXPECT_EQ(Eth0().addr, before.addr);
}

}  // namespace
