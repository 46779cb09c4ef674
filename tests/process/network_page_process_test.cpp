// The network page of a running recorder driven through the board console
// as a person would: a static address, mask, gateway and media port typed
// with the keypad reach net.conf and the simulated eth0; a refused address
// says why and saves nothing; DHCP greys the address rows; the DNS
// sub-page rewrites resolv.conf and saves only its own fields (a save that
// cannot reach its file says so instead of "saved"); an e-mail text the
// mail program would refuse is refused at entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/dvrsetup.h"
#include "platform/eventlog.h"
#include "platform/language/text_ids.h"
#include "platform/language/text_lists.h"
#include "tests/process/menu_console.h"
#include "tests/support/param_files.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace {

constexpr const char *kPassword = "2468";
constexpr Rgb kBoxTitle{24, 49, 165};  // the title bar of a message box
// Rows of the base tab (cursor positions) and of the DNS and e-mail sub-pages.
enum : int { BASE_ACCESS = 0, BASE_IP = 1, BASE_MASK = 2, BASE_GATEWAY = 3, BASE_MAC = 4, BASE_MEDIA = 7, BASE_APPLY = 9,
             BASE_OK = 10, BASE_EXIT = 11 };

uint32_t Ip(int a, int b, int c, int d) { return (uint32_t)a | (uint32_t)b << 8 | (uint32_t)c << 16 | (uint32_t)d << 24; }

class MenuNetworkProcess : public VigilOnTempRoot {
 protected:
  void SetUp() override {
    VigilOnTempRoot::SetUp();
    WriteInstallPassword(root.dir, kPassword);
    ASSERT_TRUE(StartVigil());
  }
  // From live view: the login, the main menu, its network icon.
  void OpenNetworkPage() {
    MenuConsole::WaitPointer();
    MenuConsole::LogIn("admin", kPassword);
    MenuConsole::OpenFromMainMenu(3, "page 9 SETUP_NETWORK");
  }
  // Moves the cursor from row `from` to row `to` with the down key.
  static void Down(int from, int to) { MenuConsole::Key("down", to - from); }
  static void Up(int from, int to) { MenuConsole::Key("up", from - to); }
  static void TypeAddress(const char *twelve_digits) {
    MenuConsole::Key("enter");
    MenuConsole::TypeOnKeypad(twelve_digits);
  }
  NET_SETUP NetConf() { return ReadParamRecord<NET_SETUP>(root.dir, "net.conf"); }
  // In place of SetUp's start: the recorder on factory files with admin's
  // password and what `edit` changes.
  template <typename Edit>
  void StartOn(Edit edit) {
    VigilOnTempRoot::SetUp();
    ASSERT_EQ(WriteFactoryParamFiles(root.dir,
                                     [&](DVRSETUP &s) {
                                       std::memset(s.User[0].Password, 0, sizeof s.User[0].Password);
                                       std::memcpy(s.User[0].Password, kPassword, std::strlen(kPassword));
                                       edit(s);
                                     }),
              1);
    ASSERT_TRUE(StartVigil());
  }
  static bool MessageShown(MenuConsole &m, const char *name) {
    const Picture pic = m.Monitor(name);
    return MenuConsole::CountWork(pic, 75, 40, 650, 520, kBoxTitle, 8) > 500;
  }
};

TEST_F(MenuNetworkProcess, StaticAddressAndPortsTypedAtTheBoxReachNetConfAndTheInterface) {
  MenuConsole m(root.dir);
  OpenNetworkPage();
  ASSERT_EQ(MenuConsole::MenuValue("item"), BASE_OK) << m.Menu();
  m.Monitor("network_base");
  const NET_SETUP before = NetConf();
  ASSERT_EQ(before.DHCP, 0);

  // A first octet of 0 is refused with its text; nothing is taken.
  Up(BASE_OK, BASE_IP);
  TypeAddress("000020030040");
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
  EXPECT_TRUE(MessageShown(m, "network_bad_address"));
  MenuConsole::Key("enter");  // the message box's OK
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();

  TypeAddress("010020030040");
  MenuConsole::Key("down");
  TypeAddress("255255255000");
  MenuConsole::Key("down");
  TypeAddress("010020030001");
  // A media port of 80 is refused with its message, never corrected; 1024
  // is taken, with backup 1025 and login 1026.
  Down(BASE_GATEWAY, BASE_MEDIA);
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("80");
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
  EXPECT_TRUE(MessageShown(m, "network_port_refused"));
  MenuConsole::Key("enter");  // the message box's OK
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeypad("1024");
  m.Monitor("network_base_typed");
  // Nothing reached the file before Apply.
  EXPECT_EQ(NetConf().IpAddr, before.IpAddr);
  Down(BASE_MEDIA, BASE_APPLY);
  MenuConsole::Key("enter");

  const NET_SETUP after = NetConf();
  EXPECT_EQ(after.IpAddr, Ip(10, 20, 30, 40));
  EXPECT_EQ(after.NetMask, Ip(255, 255, 255, 0));
  EXPECT_EQ(after.GateWay, Ip(10, 20, 30, 1));
  EXPECT_EQ(after.ViewPort, 1024u);
  EXPECT_EQ(after.BackupPort, 1025u);
  EXPECT_EQ(after.SysPort, 1026u);
  EXPECT_EQ(after.WebPort, before.WebPort);
  EXPECT_EQ(std::memcmp(after.MacAddrText, before.MacAddrText, sizeof after.MacAddrText), 0);
  const std::string eth0 = m.Send("net");
  EXPECT_NE(eth0.find("10.20.30.40"), std::string::npos) << eth0;
  EXPECT_NE(eth0.find("10.20.30.1"), std::string::npos) << eth0;

  // DHCP on greys the address rows: the keys pass from access mode to MAC.
  Up(BASE_APPLY, BASE_ACCESS);
  ASSERT_EQ(MenuConsole::MenuValue("item"), BASE_ACCESS) << m.Menu();
  MenuConsole::Key("enter");
  MenuConsole::Key("down");
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("down");
  EXPECT_EQ(MenuConsole::MenuValue("item"), BASE_MAC) << m.Menu();
  MenuConsole::Key("up");
  EXPECT_EQ(MenuConsole::MenuValue("item"), BASE_ACCESS) << m.Menu();
  m.Monitor("network_base_dhcp");
  // Exit keeps the file as applied.
  MenuConsole::Key("up");
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
  EXPECT_EQ(NetConf().DHCP, 0);
}

// Addresses that do not go together are refused where they are typed or
// applied, each with its text, and nothing is taken: a mask that is not a
// mask, a gateway outside the subnet of the address (typed, or left behind
// by a new address). A new gateway leaves no route of the old one on eth0.
TEST_F(MenuNetworkProcess, AMaskThatIsNoMaskAndAGatewayOutsideTheSubnetAreRefusedAndNoOldRouteStays) {
  MenuConsole m(root.dir);
  OpenNetworkPage();
  const NET_SETUP before = NetConf();
  ASSERT_EQ(before.GateWay, Ip(192, 168, 0, 1));
  auto refused = [&](const char *picture) {
    ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << picture << "\n" << m.Menu();
    EXPECT_TRUE(MessageShown(m, picture));
    MenuConsole::Key("enter");  // the message box's OK
    ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  };
  Up(BASE_OK, BASE_MASK);
  TypeAddress("255000255000");
  refused("network_mask_not_a_mask");
  MenuConsole::Key("down");
  TypeAddress("010001001001");
  refused("network_gateway_outside");
  Down(BASE_GATEWAY, BASE_APPLY);
  MenuConsole::Key("enter");
  EXPECT_EQ(NetConf().NetMask, before.NetMask);
  EXPECT_EQ(NetConf().GateWay, before.GateWay);
  EXPECT_NE(m.Send("net").find("netmask 255.255.255.0 "), std::string::npos) << m.Send("net");

  // An address in another subnet: the old gateway no longer fits, Apply says so.
  Up(BASE_APPLY, BASE_IP);
  TypeAddress("010000000005");
  Down(BASE_IP, BASE_APPLY);
  MenuConsole::Key("enter");
  refused("network_gateway_left_outside");
  EXPECT_EQ(NetConf().IpAddr, before.IpAddr);
  // With the new subnet's gateway it is applied; eth0 routes through it only.
  Up(BASE_APPLY, BASE_GATEWAY);
  TypeAddress("010000000001");
  Down(BASE_GATEWAY, BASE_APPLY);
  MenuConsole::Key("enter");
  const NET_SETUP after = NetConf();
  EXPECT_EQ(after.IpAddr, Ip(10, 0, 0, 5));
  EXPECT_EQ(after.GateWay, Ip(10, 0, 0, 1));
  const std::string eth0 = m.Send("net");
  EXPECT_NE(eth0.find("0.0.0.0         10.0.0.1"), std::string::npos) << eth0;
  EXPECT_EQ(eth0.find("192.168.0.1 "), std::string::npos) << eth0;
}

// A gateway of 0.0.0.0 is none, as a network save and the settings table
// take it: typed at the gateway box it is taken without a message, Apply
// saves it and applies it as no default route (the old gateway's route
// removed through the command layer, none added), and the page shows it.
TEST_F(MenuNetworkProcess, AGatewayOfZeroIsNoGatewayAppliedAsNoDefaultRoute) {
  MenuConsole m(root.dir);
  OpenNetworkPage();
  ASSERT_NE(m.Send("net").find("0.0.0.0         192.168.0.1"), std::string::npos) << m.Send("net");
  const NET_SETUP before = NetConf();
  ASSERT_EQ(before.GateWay, Ip(192, 168, 0, 1));
  ASSERT_EQ(before.DHCP, 0);
  Up(BASE_OK, BASE_GATEWAY);
  TypeAddress("000000000000");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();  // taken, no message box
  EXPECT_EQ(m.Menu().find("message "), std::string::npos) << m.Menu();
  m.Monitor("network_gateway_none_typed");
  EXPECT_EQ(NetConf().GateWay, before.GateWay);  // nothing saved before Apply
  Down(BASE_GATEWAY, BASE_APPLY);
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  const NET_SETUP after = NetConf();
  EXPECT_EQ(after.GateWay, 0u);
  EXPECT_EQ(after.IpAddr, before.IpAddr);
  EXPECT_EQ(after.NetMask, before.NetMask);
  const std::string eth0 = m.Send("net");
  EXPECT_NE(eth0.find("inet 192.168.0.220 "), std::string::npos) << eth0;
  EXPECT_EQ(eth0.find("192.168.0.1 "), std::string::npos) << eth0;  // no route through the old gateway
  const std::string commands = m.Send("events cmd");
  EXPECT_NE(commands.find("route del default gw 192.168.0.1 -> 0"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("gw 0.0.0.0"), std::string::npos) << commands;
  // The page shows the gateway as none, and a save of the page again keeps it.
  EXPECT_NE(m.Send("menu values").find("0  .0  .0  .0  "), std::string::npos) << m.Send("menu values");
  m.Monitor("network_gateway_none_applied");
  MenuConsole::Key("down");  // OK
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("page 1 SETUP_MAIN")) << m.Menu();
  EXPECT_EQ(NetConf().GateWay, 0u);
}

// The subnet's own network and broadcast addresses are no host's: Apply
// refuses them with the settings table's reason (the one a network save
// gets) and nothing is taken.
TEST_F(MenuNetworkProcess, TheSubnetsNetworkAndBroadcastAddressesAreRefusedAtApplyWithTheTablesReason) {
  MenuConsole m(root.dir);
  OpenNetworkPage();
  const NET_SETUP before = NetConf();
  ASSERT_EQ(before.DHCP, 0);
  ASSERT_EQ(before.NetMask, Ip(255, 255, 255, 0));
  int at = BASE_OK;
  for (const char *typed : {"192168000000", "192168000255"}) {
    SCOPED_TRACE(typed);
    Up(at, BASE_IP);
    TypeAddress(typed);
    ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();  // taken as typed: a host's first octet
    Down(BASE_IP, BASE_APPLY);
    at = BASE_APPLY;
    MenuConsole::Key("enter");
    const std::string menu = m.Menu();
    ASSERT_EQ(menu.find("widget none"), std::string::npos) << menu;
    EXPECT_TRUE(menu.find(std::string("message ") + kChineseTexts[kTextIpSubnetEnds]) != std::string::npos ||
                menu.find(std::string("message ") + kEnglishTexts[kTextIpSubnetEnds]) != std::string::npos)
        << menu;
    EXPECT_TRUE(MessageShown(m, typed[11] == '0' ? "network_subnet_address" : "network_subnet_broadcast"));
    MenuConsole::Key("enter");  // the message box's OK
    ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
    EXPECT_EQ(NetConf().IpAddr, before.IpAddr);
  }
  EXPECT_NE(m.Send("net").find("inet 192.168.0.220 "), std::string::npos) << m.Send("net");
}

// The recorder in English.
class MenuNetworkEnglish : public MenuNetworkProcess {
 protected:
  void SetUp() override {
    StartOn([](DVRSETUP &s) { s.System.Language = LANGUAGE_ENGLISH; });
  }
};

// MAC addresses eth0 does not take, typed on the keyboard over the one
// shown (its digits overwritten from the first): a group address ("01"
// over the first two digits) and all zeros. Each is refused where it is
// typed with the settings table's reason (the one a network save gets),
// whole in its box, and the page goes on showing the MAC held; Apply then
// saves nothing new and eth0 keeps its address.
TEST_F(MenuNetworkEnglish, AGroupOrZeroAddressTypedAsTheMacIsRefusedWithTheTablesReasonAndNothingChanges) {
  MenuConsole m(root.dir);
  OpenNetworkPage();
  const NET_SETUP before = NetConf();
  const std::string hwaddr = m.Send("net");
  ASSERT_NE(hwaddr.find("HWaddr "), std::string::npos) << hwaddr;
  const std::string mac = hwaddr.substr(hwaddr.find("HWaddr "), 24);
  const std::string shown = MenuConsole::Values()[BASE_MAC];
  ASSERT_EQ(shown, std::string(before.MacAddrText)) << m.Send("menu values");
  const struct {
    const char *typed, *picture;
  } cases[] = {{"01", "network_mac_group_refused_en"}, {"000000000000", "network_mac_zero_refused_en"}};
  int at = BASE_OK;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    m.Send("texts reset");
    Up(at, BASE_MAC);
    at = BASE_MAC;
    MenuConsole::Key("enter");
    MenuConsole::TypeOnKeyboard(c.typed);
    const std::string menu = m.Menu();
    ASSERT_EQ(menu.find("widget none"), std::string::npos) << menu;
    EXPECT_NE(menu.find(std::string("message ") + kEnglishTexts[kTextMacNotUnicast]), std::string::npos) << menu;
    EXPECT_TRUE(MessageShown(m, c.picture));
    // Whole at the box's own size (broken into lines), neither cut nor smaller.
    EXPECT_NE(m.Send("texts").find(" smaller 0 cut 0\n"), std::string::npos) << m.Send("texts");
    MenuConsole::Key("enter");  // the message box's OK
    ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
    EXPECT_EQ(MenuConsole::Values()[BASE_MAC], shown) << m.Send("menu values");
  }
  Down(BASE_MAC, BASE_APPLY);
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  const NET_SETUP after = NetConf();
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
  EXPECT_NE(m.Send("net").find(mac), std::string::npos) << m.Send("net");
}

TEST_F(MenuNetworkProcess, SubPagesSaveOnlyTheirOwnFieldsAndRefuseUnsafeTexts) {
  MenuConsole m(root.dir);
  OpenNetworkPage();
  MenuConsole::Key("split");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 1) << m.Menu();
  m.Monitor("network_advanced");
  const NET_SETUP before = NetConf();

  // E-mail: the switch on, a server the mail program would refuse ("@").
  MenuConsole::Key("up", 7);  // exit -> e-mail settings
  MenuConsole::Key("enter");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 2) << m.Menu();
  MenuConsole::Key("down");  // exit -> the switch
  if (!before.EmailSwitch) MenuConsole::Key("enter");
  MenuConsole::Key("down", 2);  // SMTP port, server
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeyboard("smtp@x");
  EXPECT_TRUE(MessageShown(m, "network_email_refused"));
  MenuConsole::Key("enter");
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("down");  // sender
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeyboard("cam1@site");
  m.Monitor("network_email");
  MenuConsole::Key("down", 2);  // password, receiver
  MenuConsole::Key("enter");
  MenuConsole::TypeOnKeyboard("ops@site");
  MenuConsole::Key("menu");  // back without saving
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 1) << m.Menu();

  // DNS: server 1 = 8.8.8.8, applied; the e-mail edits stay unsaved.
  MenuConsole::Key("down", 2);  // e-mail -> DNS settings
  MenuConsole::Key("enter");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 4) << m.Menu();
  MenuConsole::Key("up", 4);  // exit -> server 1
  TypeAddress("008008008008");
  m.Monitor("network_dns");
  MenuConsole::Key("down", 2);
  // A save that cannot reach its file says so and stays on the page.
  // (its good copy's place taken by a directory: the copy cannot be replaced)
  const std::string good = root.Path("/home/param/net.conf.good");
  std::filesystem::remove(good);
  ASSERT_TRUE(std::filesystem::create_directory(good));
  MenuConsole::Key("enter");  // apply
  ASSERT_EQ(m.Menu().find("widget none"), std::string::npos) << m.Menu();
  EXPECT_TRUE(MessageShown(m, "network_save_failed"));
  bool logged = false;
  for (const std::string &l : Event_ReadLines("setup")) logged = logged || l.find("save 34 failed") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(MenuConsole::MenuValue("sub_state"), 4) << m.Menu();
  std::filesystem::remove_all(good);
  MenuConsole::Key("enter");  // the box's OK
  ASSERT_TRUE(m.WaitMenu("widget none")) << m.Menu();
  MenuConsole::Key("enter");  // apply again

  const NET_SETUP after = NetConf();
  EXPECT_EQ(after.Dns1, Ip(8, 8, 8, 8));
  EXPECT_EQ(after.EmailSwitch, before.EmailSwitch);
  EXPECT_EQ(std::memcmp(after.EmailSender, before.EmailSender, sizeof after.EmailSender), 0);
  EXPECT_EQ(std::memcmp(after.SmtpServer, before.SmtpServer, sizeof after.SmtpServer), 0);
  // The e-mail sub-page's own save: only its fields, taken as typed.
  MenuConsole::Key("menu");
  MenuConsole::Key("up", 2);  // DNS settings -> e-mail settings
  MenuConsole::Key("enter");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 2) << m.Menu();
  MenuConsole::Key("up");  // exit -> OK
  MenuConsole::Key("enter");
  ASSERT_EQ(MenuConsole::MenuValue("sub_state"), 1) << m.Menu();
  const NET_SETUP mail = NetConf();
  EXPECT_EQ(mail.EmailSwitch, 1);
  EXPECT_STREQ(mail.EmailSender, "cam1@site");
  EXPECT_STREQ(mail.EmailReceiver, "ops@site");
  EXPECT_EQ(mail.Dns1, Ip(8, 8, 8, 8));
  const std::string email_conf = ReadFileBytes(root.Path("/home/param/email.conf"));
  EXPECT_NE(email_conf.find("cam1@site"), std::string::npos) << email_conf;
  const std::string resolv = ReadFileBytes(root.Path("/etc/resolv.conf"));
  EXPECT_NE(resolv.find("nameserver 8.8.8.8"), std::string::npos) << resolv;
  // Back on the base tab from the advanced one: the cursor on Exit.
  MenuConsole::Key("split");
  EXPECT_EQ(MenuConsole::MenuValue("sub_state"), 0) << m.Menu();
  EXPECT_EQ(MenuConsole::MenuValue("item"), BASE_EXIT) << m.Menu();
}

// A Net section of an older software holding a MAC address eth0 refuses
// (the broadcast address): eth0 keeps its own, and the section the
// recorder shows says eth0's, never one the unit does not have.
class MenuNetworkStoredMac : public MenuNetworkProcess {
 protected:
  void SetUp() override {
    StartOn([](DVRSETUP &s) {
      std::memset(s.Net.MacAddrText, 0, sizeof s.Net.MacAddrText);
      std::memcpy(s.Net.MacAddrText, "ff:ff:ff:ff:ff:ff", 17);
    });
  }
};

TEST_F(MenuNetworkStoredMac, AStoredMacTheInterfaceRefusesReadsAsTheInterfacesOwn) {
  MenuConsole m(root.dir);
  OpenNetworkPage();
  EXPECT_NE(m.Send("net").find("HWaddr 00:16:6b:00:00:01 "), std::string::npos) << m.Send("net");
  EXPECT_EQ(MenuConsole::Values()[BASE_MAC], "00:16:6b:00:00:01") << m.Send("menu values");
}

}  // namespace
