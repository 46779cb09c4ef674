// The board's simulated eth0 and routing table answer the interface and
// route requests as the kernel does; the network programs of the command
// layer (ifconfig, route, the DHCP client, background servers) act on it
// inside the root, run by process number and never by name.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/command.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/netif.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

namespace {

uint32_t A(const char *dotted) {
  uint32_t v = 0;
  EXPECT_EQ(NetIf_ParseAddr(dotted, &v), 1) << dotted;
  return v;
}

class NetIfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    NetIf_Init();
    fd = NetIf_Socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { NetIf_Close(fd); }

  // One address request; 0 or the errno.
  int SetAddr(unsigned long req, uint32_t addr, const char *ifname = NETIF_ETH0) {
    struct ifreq r{};
    std::snprintf(r.ifr_name, sizeof r.ifr_name, "%s", ifname);
    r.ifr_addr = NetIf_SockAddr(addr);
    return NetIf_Ioctl(fd, req, &r) == 0 ? 0 : errno;
  }
  int Route(unsigned long req, uint32_t dst, uint32_t gw, uint32_t mask, unsigned flags) {
    struct rtentry rt{};
    rt.rt_dst = NetIf_SockAddr(dst);
    rt.rt_gateway = NetIf_SockAddr(gw);
    rt.rt_genmask = NetIf_SockAddr(mask);
    rt.rt_flags = (unsigned short)flags;
    rt.rt_metric = 1;
    char dev[] = "eth0";
    rt.rt_dev = dev;
    return NetIf_Ioctl(fd, req, &rt) == 0 ? 0 : errno;
  }
  std::string RouteFile() const { return ReadFileBytes(root.Path(NETIF_ROUTE_FILE)); }

  TempRoot root;
  int fd = -1;
};

TEST_F(NetIfTest, AddressRequestsFollowTheKernel) {
  NetIfState s{};
  NetIf_Get(&s);
  const uint8_t board_mac[6] = {0x00, 0x16, 0x6b, 0x00, 0x00, 0x01};
  EXPECT_EQ(std::memcmp(s.mac, board_mac, 6), 0);
  EXPECT_EQ(s.addr, 0u);
  EXPECT_EQ(SetAddr(SIOCGIFADDR, 0), EADDRNOTAVAIL);  // no address yet

  // A new address takes its classful mask and broadcast; the mask and
  // broadcast requests then change them.
  ASSERT_EQ(SetAddr(SIOCSIFADDR, A("10.1.2.3")), 0);
  NetIf_Get(&s);
  EXPECT_EQ(s.netmask, A("255.0.0.0"));
  EXPECT_EQ(s.broadcast, A("10.255.255.255"));
  ASSERT_EQ(SetAddr(SIOCSIFNETMASK, A("255.255.255.0")), 0);
  NetIf_Get(&s);
  EXPECT_EQ(s.broadcast, A("10.1.2.255"));

  struct Refusal {
    unsigned long req;
    const char *addr;
    const char *ifname;
    int err;
  } refusals[] = {
      {SIOCSIFADDR, "224.0.0.1", "eth0", EINVAL},        // multicast
      {SIOCSIFADDR, "255.255.255.255", "eth0", EINVAL},  // limited broadcast
      {SIOCSIFNETMASK, "255.0.255.0", "eth0", EINVAL},   // not contiguous
      {SIOCSIFADDR, "10.9.9.9", "eth1", ENODEV},
      {SIOCSIFADDR, "10.9.9.9", "eth0x", ENODEV},
  };
  for (const Refusal &r : refusals) EXPECT_EQ(SetAddr(r.req, A(r.addr), r.ifname), r.err) << r.addr;
  NetIf_Get(&s);
  EXPECT_EQ(s.addr, A("10.1.2.3"));  // refused requests left it as it was
  EXPECT_EQ(s.netmask, A("255.255.255.0"));

  struct ifreq hw{};
  std::snprintf(hw.ifr_name, sizeof hw.ifr_name, "eth0");
  hw.ifr_hwaddr.sa_family = 1;
  const uint8_t multicast[6] = {0x01, 0, 0x5e, 0, 0, 1}, zero[6] = {}, good[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  for (const uint8_t *bad : {multicast, zero}) {
    std::memcpy(hw.ifr_hwaddr.sa_data, bad, 6);
    EXPECT_EQ(NetIf_Ioctl(fd, SIOCSIFHWADDR, &hw), -1);
    EXPECT_EQ(errno, EADDRNOTAVAIL);
  }
  std::memcpy(hw.ifr_hwaddr.sa_data, good, 6);
  ASSERT_EQ(NetIf_Ioctl(fd, SIOCSIFHWADDR, &hw), 0);
  struct ifreq got{};
  std::snprintf(got.ifr_name, sizeof got.ifr_name, "eth0");
  ASSERT_EQ(NetIf_Ioctl(fd, SIOCGIFHWADDR, &got), 0);
  EXPECT_EQ(std::memcmp(got.ifr_hwaddr.sa_data, good, 6), 0);
  // Requests on a descriptor that is not one of the layer's are refused.
  EXPECT_EQ(NetIf_Ioctl(fd + 1000, SIOCGIFHWADDR, &got), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(NetIfTest, RoutesNeedAReachableGatewayAndFollowTheAddress) {
  ASSERT_EQ(SetAddr(SIOCSIFADDR, A("192.168.0.220")), 0);
  ASSERT_EQ(SetAddr(SIOCSIFNETMASK, A("255.255.255.0")), 0);
  const unsigned gwf = RTF_UP | RTF_GATEWAY;
  EXPECT_EQ(Route(SIOCADDRT, 0, A("10.0.0.1"), 0, gwf), ENETUNREACH);
  ASSERT_EQ(Route(SIOCADDRT, A("10.0.0.1"), 0, 0xFFFFFFFFu, RTF_UP | RTF_HOST), 0);  // host route first
  ASSERT_EQ(Route(SIOCADDRT, 0, A("10.0.0.1"), 0, gwf), 0);
  EXPECT_EQ(Route(SIOCADDRT, 0, A("10.0.0.1"), 0, gwf), EEXIST);
  ASSERT_EQ(Route(SIOCADDRT, 0, A("192.168.0.1"), 0, gwf), 0);
  // The table as /proc/net/route shows it: newest default first, then the
  // host route, then the connected network; metric 1 of the request is 0.
  std::string text = RouteFile();
  EXPECT_EQ(text.substr(0, 5), "Iface");
  EXPECT_NE(text.find("eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000"), std::string::npos) << text;
  EXPECT_NE(text.find("eth0\t0100000A\t00000000\t0005\t0\t0\t0\tFFFFFFFF"), std::string::npos) << text;
  EXPECT_NE(text.find("eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF"), std::string::npos) << text;
  EXPECT_LT(text.find("0100A8C0"), text.find("0100000A\t00000000"));
  // Each line is padded to the kernel's width.
  EXPECT_EQ(text.find('\n'), 127u);

  EXPECT_EQ(Route(SIOCDELRT, 0, A("192.168.5.5"), 0, gwf), ESRCH);
  ASSERT_EQ(Route(SIOCDELRT, 0, A("192.168.0.1"), 0, gwf), 0);
  // A new address drops the routes through gateways it cannot reach; the
  // gateway behind the host route stays reachable.
  ASSERT_EQ(Route(SIOCADDRT, 0, A("192.168.0.1"), 0, gwf), 0);
  ASSERT_EQ(SetAddr(SIOCSIFADDR, A("172.16.4.4")), 0);
  auto routes = NetIf_Routes();
  int defaults = 0;
  for (const NetIfRoute &r : routes) {
    if (r.dst == 0) {
      defaults++;
      EXPECT_EQ(r.gateway, A("10.0.0.1"));
    }
  }
  EXPECT_EQ(defaults, 1);
  EXPECT_EQ(RouteFile().find("0100A8C0"), std::string::npos);
}

TEST_F(NetIfTest, IfconfigAndRouteProgramsActOnTheInterface) {
  ASSERT_EQ(Cmd_Run({"ifconfig", "eth0", "192.168.7.9", "netmask", "255.255.255.0"}), 0);
  ASSERT_EQ(Cmd_Run({"ifconfig", "eth0", "hw", "ether", "02:aa:bb:cc:dd:ee"}), 0);
  ASSERT_EQ(Cmd_Run({"route", "add", "default", "gw", "192.168.7.1"}), 0);
  NetIfState s{};
  NetIf_Get(&s);
  EXPECT_EQ(s.addr, A("192.168.7.9"));
  EXPECT_EQ(s.mac[1], 0xaa);
  struct Bad {
    CmdArgs args;
  } bad[] = {
      {{"ifconfig", "eth0", "hw", "ether", "02:aa:bb:cc:dd"}},           // short
      {{"ifconfig", "eth0", "hw", "ether", "02:aa:bb:cc:dd:ee;reboot"}},  // trailing text
      {{"ifconfig", "eth0", "hw", "ether", "01:00:5e:00:00:01"}},         // multicast
      {{"ifconfig", "eth1", "1.2.3.4"}},
      {{"route", "del", "default", "gw", "192.168.9.9"}},
      {{"route", "add", "default", "gw", "8.8.8.8"}},  // unreachable
  };
  for (const Bad &b : bad) EXPECT_NE(Cmd_Run(b.args), 0) << b.args.back();
  NetIf_Get(&s);
  EXPECT_EQ(s.mac[0], 0x02);
  EXPECT_EQ(s.mac[5], 0xee);
  ASSERT_EQ(Cmd_Run({"route", "del", "default", "gw", "192.168.7.1"}), 0);
  for (const NetIfRoute &r : NetIf_Routes()) EXPECT_NE(r.dst & r.mask, 0u);  // no default route left
}

TEST_F(NetIfTest, BackgroundProgramsRunByNumberAndLogMaskedArguments) {
  int httpd = -1, upnp = -1, other = -1;
  ASSERT_EQ(Cmd_Start({"httpd", "-p", "8000", "-h", "/home/www"}, &httpd), 0);
  ASSERT_EQ(Cmd_Start({"/home/app/upnp", "8000", "6000", "40001", "40002", "40003", "7000"}, &upnp), 0);
  ASSERT_EQ(Cmd_Start({"httpd", "-p", "8080", "-h", "/home/www"}, &other), 0);
  EXPECT_NE(httpd, other);
  EXPECT_EQ(Cmd_Start({"no-such-daemon"}, nullptr), 127);
  // Stopping one number leaves the other program of the same name running.
  ASSERT_EQ(Cmd_Stop(httpd), 0);
  EXPECT_EQ(Cmd_Running(httpd), 0);
  EXPECT_EQ(Cmd_Running(other), 1);
  EXPECT_EQ(Cmd_Stop(httpd), -1);  // already gone
  // A program that refuses its arguments ends by itself.
  int bad = -1;
  ASSERT_EQ(Cmd_Start({"/home/app/upnp", "8000"}, &bad), 0);
  EXPECT_TRUE(WaitFor([&] { return Cmd_Running(bad) == 0; }, kWaitContentMs));
  EXPECT_EQ(Cmd_RunMasked({"ddns-config", "example.org", "user", "s3cr3t", "host", "1"}, 1u << 3), 0);
  std::string log;
  for (const auto &l : Event_ReadLines("cmd")) log += l + "\n";
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos);
  EXPECT_NE(log.find("ddns-config example.org user ******** host 1 -> 0"), std::string::npos) << log;
  EXPECT_NE(log.find("kill -9 " + std::to_string(httpd)), std::string::npos) << log;
  EXPECT_NE(log.find("pid " + std::to_string(bad) + " /home/app/upnp 8000 exited 1"), std::string::npos) << log;
  EXPECT_EQ(Cmd_Stop(other), 0);
  EXPECT_EQ(Cmd_Stop(upnp), 0);
}

TEST_F(NetIfTest, DhcpClientLeasesFromTheBoardsServerAfterItsDelay) {
  std::string why;
  std::string out;
  ASSERT_EQ(Console_Execute("net dhcp pool 10.20.0.50-10.20.0.60", out), 1) << out;
  ASSERT_EQ(Console_Execute("net dhcp router 10.20.0.1", out), 1) << out;
  ASSERT_EQ(Console_Execute("net dhcp dns 10.20.0.2,10.20.0.3", out), 1) << out;
  ASSERT_EQ(Console_Execute("net dhcp delay_ms 50", out), 1) << out;
  EXPECT_EQ(Console_Execute("net dhcp pool 10.20.0.60-10.20.0.50", out), 0);  // backwards
  EXPECT_EQ(Console_Execute("net dhcp router nowhere", out), 0);
  ASSERT_EQ(SetAddr(SIOCSIFADDR, A("192.168.0.220")), 0);
  ASSERT_EQ(Route(SIOCADDRT, 0, A("192.168.0.1"), 0, RTF_UP | RTF_GATEWAY), 0);

  int pid = -1;
  ASSERT_EQ(Cmd_Start({"udhcpc", "-s", "/home/app/udhcpc.script", "-i", "eth0"}, &pid), 0);
  ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(root.Path("/etc/resolv.conf")).size() > 0; }, kWaitContentMs));
  NetIfState s{};
  NetIf_Get(&s);
  EXPECT_EQ(s.addr, A("10.20.0.50"));
  EXPECT_EQ(s.netmask, A("255.255.255.0"));
  EXPECT_EQ(s.broadcast, A("10.20.0.255"));
  int defaults = 0;
  for (const NetIfRoute &r : NetIf_Routes())
    if (r.dst == 0) {
      defaults++;
      EXPECT_EQ(r.gateway, A("10.20.0.1"));
    }
  EXPECT_EQ(defaults, 1);
  EXPECT_EQ(ReadFileBytes(root.Path("/etc/resolv.conf")), "nameserver 10.20.0.2\nnameserver 10.20.0.3\n");
  ASSERT_EQ(Console_Execute("net", out), 1);
  EXPECT_NE(out.find("dhcp client: pid " + std::to_string(pid) + " bound 10.20.0.50"), std::string::npos) << out;
  ASSERT_EQ(Cmd_Stop(pid), 0);
  ASSERT_EQ(Console_Execute("net", out), 1);
  EXPECT_NE(out.find("dhcp client: not running"), std::string::npos) << out;

  // No server on the network: the client keeps asking and changes nothing.
  ASSERT_EQ(Console_Execute("net dhcp server off", out), 1);
  ASSERT_EQ(SetAddr(SIOCSIFADDR, A("192.168.0.220")), 0);
  ASSERT_EQ(Cmd_Start({"udhcpc", "-i", "eth0"}, &pid), 0);
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto &l : Event_ReadLines("dhcp"))
          if (l.find("no lease offered") != std::string::npos) return true;
        return false;
      },
      kWaitContentMs));
  NetIf_Get(&s);
  EXPECT_EQ(s.addr, A("192.168.0.220"));
  ASSERT_EQ(Cmd_Stop(pid), 0);
}

}  // namespace
