// Outside programs of the board's network, simulated for the command layer:
// ifconfig and route act on the simulated eth0; the DHCP client (udhcpc)
// asks the simulated DHCP server of board.conf for a lease after a short
// delay and applies what its script does on "bound" (address, netmask,
// broadcast, default route, /etc/resolv.conf); the web server (httpd), the
// UPnP program and the DDNS client run as background programs that only
// check their arguments and wait to be stopped; the DDNS configuration and
// stop scripts check their arguments. Entered by whichever thread runs the
// command, and by the programs' own threads. Never opens a host socket,
// never writes outside the data root.
#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/boardconf.h"
#include "platform/command.h"
#include "platform/eventlog.h"
#include "platform/sim/netif_internal.h"
#include "platform/netif.h"
#include "platform/root.h"

namespace {

constexpr int kExitFail = 1;
constexpr int kDhcpRetryMs = 1000;        // after a discover nobody answered
constexpr int kDhcpDefaultDelayMs = 200;  // discover to lease on the simulated network
constexpr int kDhcpMaxDelayMs = 60000;
constexpr int64_t kServeWaitMs = 60000;   // a background program's idle wait
constexpr char kResolvConf[] = "/etc/resolv.conf";
constexpr uint32_t kHostAll = 0xFFFFFFFFu;

// ---- requests on the simulated interface ----
int IfRequest(unsigned long request, void *arg) {
  int fd = NetIf_Socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  int r = NetIf_Ioctl(fd, request, arg);
  int saved = errno;
  NetIf_Close(fd);
  errno = saved;
  return r;
}

int SetIfAddr(unsigned long request, uint32_t addr) {
  struct ifreq r{};
  std::strncpy(r.ifr_name, NETIF_ETH0, IFNAMSIZ - 1);
  r.ifr_addr = NetIf_SockAddr(addr);
  return IfRequest(request, &r);
}

int RouteRequest(unsigned long request, uint32_t dst, uint32_t mask, uint32_t gw, unsigned flags, short metric) {
  struct rtentry rt{};
  rt.rt_dst = NetIf_SockAddr(dst);
  rt.rt_genmask = NetIf_SockAddr(mask);
  rt.rt_gateway = NetIf_SockAddr(gw);
  rt.rt_flags = (unsigned short)flags;
  rt.rt_metric = metric;
  char dev[IFNAMSIZ] = {};
  std::strncpy(dev, NETIF_ETH0, sizeof dev - 1);
  rt.rt_dev = dev;
  return IfRequest(request, &rt);
}

// ---- ifconfig ----
// ifconfig [eth0 [hw ether MAC | ADDR [netmask M] [broadcast B] [up|down]]]
int SimIfconfig(const CmdArgs &a) {
  if (a.size() <= 2) {
    if (a.size() == 2 && a[1] != NETIF_ETH0) {
      std::fprintf(stderr, "ifconfig: %s: error fetching interface information: Device not found\n", a[1].c_str());
      return kExitFail;
    }
    std::fputs(NetIf_DescribeInterface().c_str(), stdout);
    return 0;
  }
  if (a[1] != NETIF_ETH0) {
    std::fprintf(stderr, "ifconfig: SIOCSIFADDR: No such device\n");
    return kExitFail;
  }
  if (a[2] == "hw") {
    uint8_t mac[6];
    if (a.size() != 5 || a[3] != "ether" || !NetIf_ParseMac(a[4].c_str(), mac)) {
      std::fprintf(stderr, "ifconfig: invalid hw-addr %s\n", a.size() > 4 ? a[4].c_str() : "");
      return kExitFail;
    }
    struct ifreq r{};
    std::strncpy(r.ifr_name, NETIF_ETH0, IFNAMSIZ - 1);
    r.ifr_hwaddr.sa_family = 1;  // ARPHRD_ETHER
    std::memcpy(r.ifr_hwaddr.sa_data, mac, 6);
    if (IfRequest(SIOCSIFHWADDR, &r) != 0) {
      std::fprintf(stderr, "ifconfig: SIOCSIFHWADDR: %s\n", std::strerror(errno));
      return kExitFail;
    }
    return 0;
  }
  for (size_t i = 2; i < a.size(); i++) {
    uint32_t v = 0;
    unsigned long req = 0;
    std::string what = a[i];
    if (what == "up" || what == "down") {
      struct ifreq r{};
      std::strncpy(r.ifr_name, NETIF_ETH0, IFNAMSIZ - 1);
      r.ifr_flags = (short)(what == "up" ? IFF_UP : 0);
      if (IfRequest(SIOCSIFFLAGS, &r) != 0) return kExitFail;
      continue;
    }
    if ((what == "netmask" || what == "broadcast") && i + 1 < a.size()) {
      req = what == "netmask" ? SIOCSIFNETMASK : SIOCSIFBRDADDR;
      what = a[++i];
    } else {
      req = SIOCSIFADDR;
    }
    if (!NetIf_ParseAddr(what, &v)) {
      std::fprintf(stderr, "ifconfig: bad address '%s'\n", what.c_str());
      return kExitFail;
    }
    if (SetIfAddr(req, v) != 0) {
      std::fprintf(stderr, "ifconfig: %s: %s\n", req == SIOCSIFADDR ? "SIOCSIFADDR" : "SIOCSIFNETMASK",
                   std::strerror(errno));
      return kExitFail;
    }
  }
  return 0;
}

// ---- route ----
// route [-n] | route add|del default gw G [dev eth0] | route add|del -host H [dev eth0]
int SimRoute(const CmdArgs &a) {
  if (a.size() == 1 || (a.size() == 2 && a[1] == "-n")) {
    std::fputs(NetIf_DescribeRoutes().c_str(), stdout);
    return 0;
  }
  const bool add = a[1] == "add";
  if (!add && a[1] != "del") {
    std::fprintf(stderr, "route: bad usage\n");
    return kExitFail;
  }
  uint32_t dst = 0, mask = 0, gw = 0;
  unsigned flags = RTF_UP;
  size_t i = 2;
  if (i + 1 < a.size() && a[i] == "default") {
    i++;
  } else if (i + 1 < a.size() && a[i] == "-host" && NetIf_ParseAddr(a[i + 1], &dst)) {
    mask = kHostAll;
    flags |= RTF_HOST;
    i += 2;
  } else {
    std::fprintf(stderr, "route: bad usage\n");
    return kExitFail;
  }
  for (; i < a.size(); i++) {
    if (a[i] == "gw" && i + 1 < a.size() && NetIf_ParseAddr(a[i + 1], &gw)) {
      flags |= RTF_GATEWAY;
      i++;
    } else if (a[i] == "dev" && i + 1 < a.size()) {
      if (a[++i] != NETIF_ETH0) {
        std::fprintf(stderr, "route: SIOC%sRT: No such device\n", add ? "ADD" : "DEL");
        return kExitFail;
      }
    } else {
      std::fprintf(stderr, "route: resolving %s\n", a[i].c_str());
      return kExitFail;
    }
  }
  if (RouteRequest(add ? SIOCADDRT : SIOCDELRT, dst, mask, gw, flags, 1) != 0) {
    std::fprintf(stderr, "route: SIOC%sRT: %s\n", add ? "ADD" : "DEL", std::strerror(errno));
    return kExitFail;
  }
  return 0;
}

// ---- DHCP server settings (board.conf) ----
int ParseAddrList(const std::string &text, std::vector<uint32_t> *out) {
  out->clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string one = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    uint32_t v = 0;
    if (!NetIf_ParseAddr(one, &v)) return 0;
    out->push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out->empty() ? 0 : 1;
}

int ParsePool(const std::string &text, uint32_t *first, uint32_t *last) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) return 0;
  if (!NetIf_ParseAddr(text.substr(0, dash), first) || !NetIf_ParseAddr(text.substr(dash + 1), last)) return 0;
  return ntohl(*first) <= ntohl(*last);
}

// Checks one server setting; 1 ok, 0 with why.
int CheckDhcpValue(const std::string &key, const std::string &value, std::string *why) {
  uint32_t a = 0, b = 0;
  std::vector<uint32_t> list;
  bool ok = false;
  if (key == "dhcp_server") ok = value == "on" || value == "off" || value == "1" || value == "0";
  else if (key == "dhcp_pool") ok = ParsePool(value, &a, &b);
  else if (key == "dhcp_netmask" || key == "dhcp_router") ok = NetIf_ParseAddr(value, &a);
  else if (key == "dhcp_dns") ok = ParseAddrList(value, &list);
  else if (key == "dhcp_delay_ms") {
    char *end = nullptr;
    long v = std::strtol(value.c_str(), &end, 10);
    ok = !value.empty() && end && *end == '\0' && v >= 0 && v <= kDhcpMaxDelayMs;
  } else {
    if (why) *why = "unknown DHCP server setting " + key;
    return 0;
  }
  if (!ok && why) *why = "bad value for " + key + ": " + value;
  return ok ? 1 : 0;
}

// ---- DHCP client ----
// The lease: the first address of the pool (the board is the only client).
void ApplyLease(const DhcpServerConf &c, const std::string &script) {
  const uint32_t addr = c.first;
  (void)SetIfAddr(SIOCSIFADDR, addr);
  (void)SetIfAddr(SIOCSIFNETMASK, c.netmask);
  (void)SetIfAddr(SIOCSIFBRDADDR, addr | ~c.netmask);
  // The script's "bound": every default route of the interface goes, the
  // lease's router comes, the name servers replace resolv.conf.
  while (RouteRequest(SIOCDELRT, 0, 0, 0, RTF_UP, 0) == 0) {
  }
  if (c.router != 0 && RouteRequest(SIOCADDRT, 0, 0, c.router, RTF_UP | RTF_GATEWAY, 1) != 0)
    Event_Write("dhcp", "route add default gw %s: %s", NetIf_AddrText(c.router).c_str(), std::strerror(errno));
  std::string text;
  for (uint32_t d : c.dns) text += "nameserver " + NetIf_AddrText(d) + "\n";
  const std::string path = Root_Path(kResolvConf), tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) std::remove(tmp.c_str());
  std::string dns;
  for (uint32_t d : c.dns) dns += " " + NetIf_AddrText(d);
  Event_Write("dhcp", "eth0 bound %s netmask %s router %s dns%s (script %s)", NetIf_AddrText(addr).c_str(),
              NetIf_AddrText(c.netmask).c_str(), NetIf_AddrText(c.router).c_str(), dns.c_str(),
              script.empty() ? "-" : script.c_str());
}

// udhcpc [-s script] [-i iface] [other options]
int SimUdhcpc(const CmdArgs &a, CmdProc *self) {
  std::string script, iface = NETIF_ETH0;
  for (size_t i = 1; i < a.size(); i++) {
    if (a[i] == "-s" && i + 1 < a.size()) script = a[++i];
    else if (a[i] == "-i" && i + 1 < a.size()) iface = a[++i];
  }
  const int pid = Cmd_ProcPid(self);
  if (iface != NETIF_ETH0) {
    Event_Write("dhcp", "udhcpc: %s: no such interface", iface.c_str());
    return kExitFail;
  }
  NetIf_SetDhcpClient(pid, "sending discover");
  for (;;) {
    const DhcpServerConf c = NetIf_DhcpServerConf();
    if (Cmd_ProcWait(self, c.delay_ms)) break;
    if (!c.on || c.first == 0) {
      NetIf_SetDhcpClient(pid, "no lease offered, retrying");
      Event_Write("dhcp", "eth0: no lease offered");
      if (Cmd_ProcWait(self, kDhcpRetryMs)) break;
      continue;
    }
    ApplyLease(c, script);
    NetIf_SetDhcpClient(pid, "bound " + NetIf_AddrText(c.first));
    while (!Cmd_ProcWait(self, kServeWaitMs)) {
    }
    break;
  }
  if (NetIf_DhcpClientText().rfind("pid " + std::to_string(pid) + " ", 0) == 0) NetIf_SetDhcpClient(-1, "");
  return 0;
}

// A program that serves until it is stopped.
int ServeUntilStopped(CmdProc *self) {
  while (!Cmd_ProcWait(self, kServeWaitMs)) {
  }
  return 0;
}

bool ParsePort(const std::string &s, long *out) {
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || !end || *end != '\0' || v < 1 || v > 65535) return false;
  *out = v;
  return true;
}

// httpd -p PORT -h DIR (stays in the background)
int SimHttpd(const CmdArgs &a, CmdProc *self) {
  long port = 0;
  std::string home;
  for (size_t i = 1; i + 1 < a.size(); i++) {
    if (a[i] == "-p" && ParsePort(a[i + 1], &port)) i++;
    else if (a[i] == "-h") home = a[++i];
  }
  if (port == 0 || home.empty() || Root_Path(home).empty()) {
    Event_Write("httpd", "bad arguments: not serving");
    return kExitFail;
  }
  Event_Write("httpd", "serving %s on port %ld", home.c_str(), port);
  return ServeUntilStopped(self);
}

// upnp WEB MOBILE VIEW BACKUP SYS AUDIO: keeps the six port mappings.
int SimUpnp(const CmdArgs &a, CmdProc *self) {
  long port = 0;
  if (a.size() != 7) {
    Event_Write("upnp", "expects six ports, got %zu arguments", a.size() - 1);
    return kExitFail;
  }
  std::string ports;
  for (size_t i = 1; i < a.size(); i++) {
    if (!ParsePort(a[i], &port)) {
      Event_Write("upnp", "bad port %s", a[i].c_str());
      return kExitFail;
    }
    ports += " " + a[i];
  }
  Event_Write("upnp", "mapping ports%s", ports.c_str());
  return ServeUntilStopped(self);
}

// ddns-config DOMAIN USER PASSWORD HOST 1
int SimDdnsConfig(const CmdArgs &a) {
  if (a.size() != 6) {
    std::fprintf(stderr, "ddns-config: expects domain, user, password, update host and 1\n");
    return kExitFail;
  }
  return 0;
}
int SimDdnsStop(const CmdArgs &) { return 0; }
int SimDdnsStart(const CmdArgs &, CmdProc *self) { return ServeUntilStopped(self); }

}  // namespace

DhcpServerConf NetIf_DhcpServerConf() {
  DhcpServerConf c{};
  KeyValues kv;
  if (!BoardConf_ReadFile(BoardConf_Path(), kv)) kv.clear();
  auto get = [&](const char *key, const char *def) {
    auto it = kv.find(key);
    std::string v = it == kv.end() ? std::string(def) : it->second;
    return CheckDhcpValue(key, v, nullptr) ? v : std::string(def);
  };
  const std::string on = get("dhcp_server", "on");
  c.on = on == "on" || on == "1";
  (void)ParsePool(get("dhcp_pool", "192.168.1.100-192.168.1.199"), &c.first, &c.last);
  (void)NetIf_ParseAddr(get("dhcp_netmask", "255.255.255.0"), &c.netmask);
  (void)NetIf_ParseAddr(get("dhcp_router", "192.168.1.1"), &c.router);
  (void)ParseAddrList(get("dhcp_dns", "192.168.1.1"), &c.dns);
  c.delay_ms = std::atoi(get("dhcp_delay_ms", std::to_string(kDhcpDefaultDelayMs).c_str()).c_str());
  return c;
}

int NetIf_SetDhcpServer(const std::string &key, const std::string &value, std::string *why) {
  if (!CheckDhcpValue(key, value, why)) return 0;
  KeyValues kv;
  if (!BoardConf_ReadFile(BoardConf_Path(), kv)) kv.clear();
  kv[key] = value;
  if (!BoardConf_WriteFile(BoardConf_Path(), kv)) {
    if (why) *why = "cannot write " + BoardConf_Path();
    return 0;
  }
  Event_Write("dhcp", "server %s=%s", key.c_str(), value.c_str());
  return 1;
}

void NetIf_RegisterPrograms() {
  (void)Cmd_RegisterSim("ifconfig", SimIfconfig);
  (void)Cmd_RegisterSim("route", SimRoute);
  (void)Cmd_RegisterSim("ddns-config", SimDdnsConfig);
  (void)Cmd_RegisterSim("ddns-stop", SimDdnsStop);
  (void)Cmd_RegisterDaemon("udhcpc", SimUdhcpc);
  (void)Cmd_RegisterDaemon("httpd", SimHttpd);
  (void)Cmd_RegisterDaemon("upnp", SimUpnp);
  (void)Cmd_RegisterDaemon("ddns-start", SimDdnsStart);
}
