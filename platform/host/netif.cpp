// Simulated eth0 and IPv4 routing table of the board, behind the interface
// and route requests of platform/netif.h. Follows the kernel where the
// recorder can see it: a new address takes its classful netmask and
// broadcast, the connected route follows the address and netmask, routes
// through a gateway that is no longer reachable are dropped, a gateway
// route needs a gateway (EINVAL for 0.0.0.0) that is reachable
// (ENETUNREACH), a multicast or zero hardware address is refused. Every
// change is written to the event log
// ("net") and the table to <root>/proc/net/route. Entered by any thread
// under g_netif_mutex; never touches the host's interfaces.
#include "platform/netif.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/boardconf.h"
#include "platform/command.h"
#include "platform/console.h"
#include "platform/eventlog.h"
#include "platform/sim/netif_internal.h"
#include "platform/root.h"

namespace {

// Fallback hardware address: NetIf_Init uses it unless the board configuration holds one that
// parses and passes ValidMac.
constexpr uint8_t kBoardMac[6] = {0x00, 0x16, 0x6b, 0x00, 0x00, 0x01};
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr size_t kRouteLineWidth = 127;  // /proc/net/route pads every line to this

// Address 0 means none is set; netmask and broadcast are then 0 too, because clearing the address
// clears both and later changes to them are refused. The order of routes matters: a delete takes
// the first match from the front.
struct IfRecord {
  uint8_t mac[6];
  uint32_t addr, netmask, broadcast;  // network byte order
  bool up;
  std::vector<NetIfRoute> routes;     // in table order
};

// Not recursive: functions ending in Locked expect it held, and must not call NetIf_Get,
// NetIf_Routes or the other public functions that take it themselves.
std::mutex g_netif_mutex;  // guards g_if, g_fds, g_dhcp_*
IfRecord g_if{};
std::set<int> g_fds;                  // descriptors of NetIf_Socket
// Negative while no DHCP client runs; NetIf_DhcpClientText then ignores the state text.
int g_dhcp_pid = -1;
std::string &g_dhcp_state = *new std::string;  // never destroyed: threads may outlive main

// Range and prefix tests need the first octet in the top bits. Plain AND, OR and equality work on
// network order directly, so the rest of the code skips the conversion.
uint32_t HostOrder(uint32_t net) { return ntohl(net); }

std::string MacText(const uint8_t m[6]) {
  char b[18];
  std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}

// Classful mask of an address, as the kernel gives a new address.
uint32_t ClassfulMask(uint32_t addr) {
  const uint32_t a = HostOrder(addr);
  if ((a & 0x80000000u) == 0) return htonl(0xFF000000u);
  if ((a & 0xC0000000u) == 0x80000000u) return htonl(0xFFFF0000u);
  return htonl(0xFFFFFF00u);
}

bool ContiguousMask(uint32_t mask) {
  const uint32_t m = HostOrder(mask);
  // OR with m - 1 fills the zeros below the lowest set bit. 0xFFFFFF00 | 0xFFFFFEFF gives all ones
  // and passes; 0xFF00FF00 | 0xFF00FEFF gives 0xFF00FFFF and fails. Zero is valid as well, being
  // the mask of a default route.
  return (m | (m - 1)) == kAllOnes || m == 0;  // ones, then zeros
}

// Addresses an interface cannot take: multicast, reserved, limited broadcast.
bool UnusableHostAddr(uint32_t addr) { return HostOrder(addr) >= 0xE0000000u; }

bool ValidMac(const uint8_t m[6]) {
  static constexpr uint8_t zero[6] = {};
  // The low bit of the first octet marks a group address.
  return (m[0] & 0x01) == 0 && std::memcmp(m, zero, 6) != 0;
}

// Route of the connected network of the address.
bool IsConnected(const NetIfRoute &r) { return (r.flags & (RTF_GATEWAY | RTF_HOST)) == 0 && r.gateway == 0; }

// 1 when a gateway can be reached without another gateway.
bool Reachable(const IfRecord &f, uint32_t gw) {
  if (f.addr != 0 && f.up && (gw & f.netmask) == (f.addr & f.netmask)) return true;
  // A host route straight to the gateway is enough by itself, even when the gateway lies outside
  // the subnet or eth0 has no address.
  for (const NetIfRoute &r : f.routes)
    if ((r.flags & RTF_HOST) && !(r.flags & RTF_GATEWAY) && r.dst == gw) return true;
  return false;
}

// Must run after every change of g_if.routes. A failure is silent and leaves the previous file in
// place; the request that caused the write still succeeds.
void WriteRouteFileLocked() {
  std::string text = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT";
  text.resize(kRouteLineWidth, ' ');
  text += '\n';
  for (const NetIfRoute &r : g_if.routes) {
    char line[kRouteLineWidth + 2];
    int n = std::snprintf(line, sizeof line, "%s\t%08X\t%08X\t%04X\t%d\t%u\t%d\t%08X\t%d\t%u\t%u", NETIF_ETH0,
                          r.dst, r.gateway, r.flags, 0, 0u, r.metric, r.mask, 0, 0u, 0u);
    std::string l(line, n > 0 ? (size_t)n : 0);
    l.resize(kRouteLineWidth, ' ');
    text += l + '\n';
  }
  const std::string path = Root_Path(NETIF_ROUTE_FILE);
  // The table goes to a temporary name and is renamed over the old file, so a reader sees either
  // the old table or the new one, never a half-written one.
  const std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0444);
  if (fd < 0) return;
  bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  // close stands first so that it runs even when the write was short.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) unlink(tmp.c_str());
}

// The connected route follows the address and netmask; routes through a
// gateway that cannot be reached any more are dropped, as the kernel
// flushes them with the old address.
void AddressChangedLocked() {
  // Call after g_if holds the new address, netmask or up state, since the whole table is rebuilt
  // from those.
  std::vector<NetIfRoute> old;
  for (const NetIfRoute &r : g_if.routes)
    if (!IsConnected(r)) old.push_back(r);
  // Reachability is judged on the new address and the device routes kept.
  g_if.routes.clear();
  // Device routes must be back before any gateway is judged. A gateway route often stands ahead of
  // the host route it depends on, because new routes are inserted at the front; a single pass
  // would drop it.
  for (const NetIfRoute &r : old)
    if (!(r.flags & RTF_GATEWAY)) g_if.routes.push_back(r);
  std::vector<NetIfRoute> table;
  for (const NetIfRoute &r : old) {
    if ((r.flags & RTF_GATEWAY) && !Reachable(g_if, r.gateway)) {
      Event_Write("net", "route %s via %s dropped: gateway unreachable", NetIf_AddrText(r.dst).c_str(),
                  NetIf_AddrText(r.gateway).c_str());
      continue;
    }
    table.push_back(r);
  }
  if (g_if.addr != 0 && g_if.up) table.push_back(NetIfRoute{g_if.addr & g_if.netmask, 0, g_if.netmask, RTF_UP, 0});
  g_if.routes = table;
  WriteRouteFileLocked();
}

// Reports failure the way the system calls do, so callers can write return Fail(...) in one step.
int Fail(int err) {
  errno = err;
  return -1;
}

// Works on the caller's private copy of the request; NetIf_Ioctl copies it back only when this
// returns 0.
int InterfaceRequestLocked(unsigned long request, struct ifreq *r) {
  // A name that fills all IFNAMSIZ bytes has no terminator, so the extra zero byte ends the string
  // for strcmp.
  char name[IFNAMSIZ + 1] = {};
  std::memcpy(name, r->ifr_name, IFNAMSIZ);
  if (std::strcmp(name, NETIF_ETH0) != 0) return Fail(ENODEV);
  switch (request) {
    case SIOCGIFADDR:
      if (g_if.addr == 0) return Fail(EADDRNOTAVAIL);
      r->ifr_addr = NetIf_SockAddr(g_if.addr);
      return 0;
    case SIOCGIFNETMASK:
      if (g_if.addr == 0) return Fail(EADDRNOTAVAIL);
      r->ifr_netmask = NetIf_SockAddr(g_if.netmask);
      return 0;
    case SIOCGIFBRDADDR:
      if (g_if.addr == 0) return Fail(EADDRNOTAVAIL);
      r->ifr_broadaddr = NetIf_SockAddr(g_if.broadcast);
      return 0;
    case SIOCGIFHWADDR:
      std::memset(&r->ifr_hwaddr, 0, sizeof r->ifr_hwaddr);
      r->ifr_hwaddr.sa_family = ARPHRD_ETHER;
      std::memcpy(r->ifr_hwaddr.sa_data, g_if.mac, 6);
      return 0;
    case SIOCGIFFLAGS:
      r->ifr_flags = (short)(IFF_BROADCAST | IFF_MULTICAST | (g_if.up ? IFF_UP | IFF_RUNNING : 0));
      return 0;
    case SIOCSIFADDR: {
      if (r->ifr_addr.sa_family != AF_INET) return Fail(EINVAL);
      const uint32_t a = NetIf_SockAddrValue(r->ifr_addr);
      // Address 0 is accepted and removes the address, along with the netmask, broadcast and
      // connected route.
      if (a != 0 && UnusableHostAddr(a)) return Fail(EINVAL);
      g_if.addr = a;
      g_if.netmask = a ? ClassfulMask(a) : 0;
      g_if.broadcast = a ? (a | ~g_if.netmask) : 0;
      Event_Write("net", "eth0 address %s", NetIf_AddrText(a).c_str());
      AddressChangedLocked();
      return 0;
    }
    case SIOCSIFNETMASK: {
      if (r->ifr_netmask.sa_family != AF_INET) return Fail(EINVAL);
      const uint32_t m = NetIf_SockAddrValue(r->ifr_netmask);
      if (!ContiguousMask(m)) return Fail(EINVAL);
      if (g_if.addr == 0) return Fail(EADDRNOTAVAIL);
      const bool default_bcast = g_if.broadcast == (g_if.addr | ~g_if.netmask);
      g_if.netmask = m;
      if (default_bcast) g_if.broadcast = g_if.addr | ~m;
      Event_Write("net", "eth0 netmask %s", NetIf_AddrText(m).c_str());
      AddressChangedLocked();
      return 0;
    }
    case SIOCSIFBRDADDR:
      if (r->ifr_broadaddr.sa_family != AF_INET) return Fail(EINVAL);
      if (g_if.addr == 0) return Fail(EADDRNOTAVAIL);
      // No route depends on the broadcast, so the table is not rebuilt.
      g_if.broadcast = NetIf_SockAddrValue(r->ifr_broadaddr);
      Event_Write("net", "eth0 broadcast %s", NetIf_AddrText(g_if.broadcast).c_str());
      return 0;
    case SIOCSIFHWADDR: {
      uint8_t m[6];
      std::memcpy(m, r->ifr_hwaddr.sa_data, 6);
      if (r->ifr_hwaddr.sa_family != ARPHRD_ETHER) return Fail(EINVAL);
      if (!ValidMac(m)) return Fail(EADDRNOTAVAIL);
      std::memcpy(g_if.mac, m, 6);
      Event_Write("net", "eth0 hardware address %s", MacText(m).c_str());
      return 0;
    }
    case SIOCSIFFLAGS: {
      // Only IFF_UP is taken from the request; other flags are ignored. Repeating the current
      // state succeeds without a log entry or a table rebuild.
      const bool up = (r->ifr_flags & IFF_UP) != 0;
      if (up != g_if.up) {
        g_if.up = up;
        Event_Write("net", "eth0 %s", up ? "up" : "down");
        AddressChangedLocked();
      }
      return 0;
    }
    default:
      return Fail(ENOTTY);
  }
}

int RouteRequestLocked(unsigned long request, const struct rtentry *rt) {
  // Naming no device means eth0, the only interface here.
  if (rt->rt_dev) {
    char dev[IFNAMSIZ + 1] = {};
    std::strncpy(dev, rt->rt_dev, IFNAMSIZ);
    if (std::strcmp(dev, NETIF_ETH0) != 0) return Fail(ENODEV);
  }
  NetIfRoute n{};
  n.flags = rt->rt_flags & (RTF_UP | RTF_GATEWAY | RTF_HOST);
  n.dst = NetIf_SockAddrValue(rt->rt_dst);
  // A host route ignores the mask in the request and covers exactly one address.
  n.mask = (n.flags & RTF_HOST) ? kAllOnes : NetIf_SockAddrValue(rt->rt_genmask);
  // Without RTF_GATEWAY the gateway is forced to 0, which IsConnected and the delete match rely
  // on.
  n.gateway = (n.flags & RTF_GATEWAY) ? NetIf_SockAddrValue(rt->rt_gateway) : 0;
  n.metric = rt->rt_metric > 0 ? rt->rt_metric - 1 : 0;  // the request counts from 1
  if (!ContiguousMask(n.mask) || (n.dst & ~n.mask) != 0) return Fail(EINVAL);
  if (request == SIOCDELRT) {
    for (size_t i = 0; i < g_if.routes.size(); i++) {
      const NetIfRoute &r = g_if.routes[i];
      // A request without a gateway matches any gateway. The metric is not compared, and one
      // request removes one route, the first that matches.
      if (r.dst == n.dst && r.mask == n.mask && (n.gateway == 0 || r.gateway == n.gateway)) {
        // Logged before the erase, because r refers to the element about to be removed.
        Event_Write("net", "route del %s/%s via %s", NetIf_AddrText(r.dst).c_str(), NetIf_AddrText(r.mask).c_str(),
                    NetIf_AddrText(r.gateway).c_str());
        g_if.routes.erase(g_if.routes.begin() + (long)i);
        WriteRouteFileLocked();
        return 0;
      }
    }
    return Fail(ESRCH);
  }
  if (!(n.flags & RTF_UP)) return Fail(EINVAL);
  if ((n.flags & RTF_GATEWAY) && n.gateway == 0) return Fail(EINVAL);  // the kernel: a gateway route names one
  if (!g_if.up) return Fail(ENETDOWN);
  if ((n.flags & RTF_GATEWAY) && !Reachable(g_if, n.gateway)) return Fail(ENETUNREACH);
  // Routes that differ only in metric or gateway may coexist; flags play no part in the
  // comparison.
  for (const NetIfRoute &r : g_if.routes)
    if (r.dst == n.dst && r.mask == n.mask && r.gateway == n.gateway && r.metric == n.metric) return Fail(EEXIST);
  // A second route to the same destination goes first, as the kernel puts it.
  g_if.routes.insert(g_if.routes.begin(), n);
  Event_Write("net", "route add %s/%s via %s metric %d", NetIf_AddrText(n.dst).c_str(),
              NetIf_AddrText(n.mask).c_str(), NetIf_AddrText(n.gateway).c_str(), n.metric);
  WriteRouteFileLocked();
  return 0;
}

std::string FlagsText(unsigned f) {
  std::string s = (f & RTF_UP) ? "U" : "";
  if (f & RTF_GATEWAY) s += "G";
  if (f & RTF_HOST) s += "H";
  return s;
}

// net                          interface, routes, DHCP client and server
// net dhcp <key> <value>       a setting of the simulated DHCP server
int CmdNet(const std::vector<std::string> &w, std::string &out) {
  // A return of 0 marks a usage or setting error and 1 a full report; out carries the text either
  // way. A successful setting falls through and prints the report with the new value.
  if (w.size() == 3 && w[1] == "dhcp") {
    out = "usage: net dhcp <server|pool|netmask|router|dns|delay_ms> <value>";
    return 0;
  }
  if (w.size() == 4 && w[1] == "dhcp") {
    std::string why;
    if (!NetIf_SetDhcpServer("dhcp_" + w[2], w[3], &why)) {
      out = why;
      return 0;
    }
  } else if (w.size() != 1) {
    out = "usage: net | net dhcp <server|pool|netmask|router|dns|delay_ms> <value>";
    return 0;
  }
  DhcpServerConf c = NetIf_DhcpServerConf();
  // These helpers take the mutex one after another, so the interface line and the routes can come
  // from different moments if another thread makes a change in between.
  out = NetIf_DescribeInterface() + NetIf_DescribeRoutes() + "dhcp client: " + NetIf_DhcpClientText() + "\n";
  out += "dhcp server: ";
  out += c.on ? "on" : "off";
  out += " pool " + NetIf_AddrText(c.first) + "-" + NetIf_AddrText(c.last) + " netmask " +
         NetIf_AddrText(c.netmask) + " router " + NetIf_AddrText(c.router) + " dns";
  for (uint32_t d : c.dns) out += " " + NetIf_AddrText(d);
  out += " delay " + std::to_string(c.delay_ms) + " ms\n";
  std::string procs = Cmd_DescribeProcs();
  out += "programs:\n" + procs;
  return 1;
}

}  // namespace

struct sockaddr NetIf_SockAddr(uint32_t addr) {
  struct sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = addr;
  struct sockaddr sa;
  // Copied bytewise, as the two structures are distinct types of equal size; port and padding stay
  // zero.
  std::memcpy(&sa, &in, sizeof in);
  return sa;
}

// Does not look at the family, so a caller that cares must check it first, as the address setters
// do.
uint32_t NetIf_SockAddrValue(const struct sockaddr &sa) {
  struct sockaddr_in in;
  std::memcpy(&in, &sa, sizeof in);
  return in.sin_addr.s_addr;
}

std::string NetIf_AddrText(uint32_t addr) {
  char b[INET_ADDRSTRLEN] = {};
  struct in_addr in{addr};
  inet_ntop(AF_INET, &in, b, sizeof b);
  return b;
}

int NetIf_ParseAddr(const std::string &text, uint32_t *addr) {
  struct in_addr in{};
  // Accepts only a full dotted quad; on failure *addr is left untouched.
  if (inet_pton(AF_INET, text.c_str(), &in) != 1) return 0;
  *addr = in.s_addr;
  return 1;
}

// Accepts exactly six two-digit groups with colons and nothing after them. On failure the leading
// bytes of mac may already be overwritten, so pass a scratch buffer.
int NetIf_ParseMac(const char *text, uint8_t mac[6]) {
  if (!text) return 0;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (int i = 0; i < 6; i++) {
    const char *p = text + 3 * i;
    // Octet i starts at offset 3 * i. Each character is read only once the one before it proved
    // not to be the terminator, so short text is never read past its end.
    const int hi = hex(p[0]), lo = hi < 0 ? -1 : hex(p[1]);
    if (hi < 0 || lo < 0) return 0;
    if (p[2] != (i == 5 ? '\0' : ':')) return 0;
    mac[i] = (uint8_t)(hi << 4 | lo);
  }
  return 1;
}

int NetIf_Socket(int domain, int type, int) {
  if (domain != AF_INET) return Fail(EAFNOSUPPORT);
  // The two flag bits are stripped before the type is checked and have no further effect: the
  // descriptor is close-on-exec in any case.
  const int base = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (base != SOCK_STREAM && base != SOCK_DGRAM && base != SOCK_RAW) return Fail(EINVAL);
  // A descriptor of nothing: requests on it reach only the simulated eth0.
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> lock(g_netif_mutex);
  g_fds.insert(fd);
  return fd;
}

int NetIf_Close(int fd) {
  {
    std::lock_guard<std::mutex> lock(g_netif_mutex);
    // Removed from the set before close: once closed, the number can be handed to another thread,
    // and a stale entry would make that descriptor pass for one of ours. A descriptor not from
    // NetIf_Socket is refused and left open.
    if (g_fds.erase(fd) == 0) return Fail(EBADF);
  }
  return close(fd);
}

int NetIf_Ioctl(int fd, unsigned long request, void *arg) {
  std::lock_guard<std::mutex> lock(g_netif_mutex);
  if (g_fds.count(fd) == 0) return Fail(EBADF);
  if (!arg) return Fail(EFAULT);
  if (request == SIOCADDRT || request == SIOCDELRT) {
    struct rtentry rt;
    // Route requests return nothing in the structure, so this copy is never written back.
    std::memcpy(&rt, arg, sizeof rt);
    return RouteRequestLocked(request, &rt);
  }
  struct ifreq r;
  std::memcpy(&r, arg, sizeof r);
  int res = InterfaceRequestLocked(request, &r);
  // A failed request leaves the caller's structure as it was.
  if (res == 0) std::memcpy(arg, &r, sizeof r);
  return res;
}

void NetIf_Get(NetIfState *out) {
  std::lock_guard<std::mutex> lock(g_netif_mutex);
  std::memcpy(out->mac, g_if.mac, 6);
  out->addr = g_if.addr;
  out->netmask = g_if.netmask;
  out->broadcast = g_if.broadcast;
  out->up = g_if.up ? 1 : 0;
}

// Returns a copy, so callers can walk the table without holding the mutex.
std::vector<NetIfRoute> NetIf_Routes() {
  std::lock_guard<std::mutex> lock(g_netif_mutex);
  return g_if.routes;
}

std::string NetIf_DescribeInterface() {
  NetIfState s;
  NetIf_Get(&s);
  return std::string(NETIF_ETH0) + ": HWaddr " + MacText(s.mac) + " inet " + NetIf_AddrText(s.addr) +
         " netmask " + NetIf_AddrText(s.netmask) + " broadcast " + NetIf_AddrText(s.broadcast) +
         (s.up ? " UP" : " DOWN") + "\n";
}

std::string NetIf_DescribeRoutes() {
  std::string out = "Destination     Gateway         Genmask         Flags Metric Iface\n";
  for (const NetIfRoute &r : NetIf_Routes()) {
    char line[128];
    std::snprintf(line, sizeof line, "%-15s %-15s %-15s %-5s %-6d %s\n", NetIf_AddrText(r.dst).c_str(),
                  NetIf_AddrText(r.gateway).c_str(), NetIf_AddrText(r.mask).c_str(), FlagsText(r.flags).c_str(),
                  r.metric, NETIF_ETH0);
    out += line;
  }
  return out;
}

// Pid and state change under one lock, so NetIf_DhcpClientText never pairs a new pid with an old
// state.
void NetIf_SetDhcpClient(int pid, const std::string &state) {
  std::lock_guard<std::mutex> lock(g_netif_mutex);
  g_dhcp_pid = pid;
  g_dhcp_state = state;
}

std::string NetIf_DhcpClientText() {
  std::lock_guard<std::mutex> lock(g_netif_mutex);
  if (g_dhcp_pid < 0) return "not running";
  return "pid " + std::to_string(g_dhcp_pid) + " " + g_dhcp_state;
}

void NetIf_Init() {
  std::error_code ec;
  // The directories must exist before the route file is first written below. Errors are not
  // reported here.
  for (const char *dir : {"/proc/net", "/home/app/ddns", "/home/www"})
    std::filesystem::create_directories(Root_Path(dir), ec);
  {
    std::lock_guard<std::mutex> lock(g_netif_mutex);
    // Resets address, routes and DHCP client state but leaves g_fds alone, so descriptors already
    // handed out keep working.
    g_if = IfRecord{};
    std::memcpy(g_if.mac, kBoardMac, sizeof kBoardMac);
    uint8_t m[6];
    const std::string conf = BoardConf_GetString("eth0_mac", "");
    // Parsed into a local buffer, so a malformed or refused setting leaves the default address
    // intact.
    if (!conf.empty() && NetIf_ParseMac(conf.c_str(), m) && ValidMac(m)) std::memcpy(g_if.mac, m, 6);
    // eth0 starts up but without an address, so the first route file holds just the header; the
    // connected route appears with the first SIOCSIFADDR.
    g_if.up = true;
    g_dhcp_pid = -1;
    g_dhcp_state.clear();
    WriteRouteFileLocked();
  }
  NetIf_RegisterPrograms();
  Console_Register("net",
                   "[dhcp <server|pool|netmask|router|dns|delay_ms> <value>]  eth0, routes, DHCP client and "
                   "the simulated DHCP server",
                   CmdNet);
}
