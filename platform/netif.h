// Network interface of the board: eth0 (hardware address, IPv4 address,
// netmask, broadcast address, up flag) and the kernel's IPv4 routing table,
// reached through the interface and route requests of a socket as the
// recorder's network code makes them (struct ifreq, struct rtentry). The
// host implementation keeps one simulated eth0 per process, shows the
// routing table as <root>/proc/net/route, records every change in the event
// log ("net") and never touches the host's own network.
// Entered by any thread; the state is guarded by one mutex.
#pragma once
#include <net/if.h>
#include <net/route.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr char NETIF_ETH0[] = "eth0";
constexpr char NETIF_ROUTE_FILE[] = "/proc/net/route";

// A descriptor on which interface requests can be made (domain AF_INET,
// stream, datagram or raw). Result the descriptor, or -1 with errno.
[[nodiscard]] int NetIf_Socket(int domain, int type, int protocol);
// One request on such a descriptor, with the kernel's records and errors:
//   SIOCGIFADDR SIOCSIFADDR SIOCGIFNETMASK SIOCSIFNETMASK SIOCGIFBRDADDR
//   SIOCSIFBRDADDR SIOCGIFHWADDR SIOCSIFHWADDR SIOCGIFFLAGS SIOCSIFFLAGS
//   (struct ifreq), SIOCADDRT SIOCDELRT (struct rtentry).
// Result 0, or -1 with errno (ENODEV no such interface, EADDRNOTAVAIL no
// address / unusable hardware address, EINVAL bad value, ENETUNREACH
// gateway not on a reachable network, EEXIST, ESRCH, ENOTTY).
[[nodiscard]] int NetIf_Ioctl(int fd, unsigned long request, void *arg);
// Closes a descriptor of NetIf_Socket; 0 or -1 with errno.
int NetIf_Close(int fd);

// ---- Observation (board console, tests) ----
struct NetIfState {
  uint8_t mac[6];
  uint32_t addr;       // network byte order, 0 = none
  uint32_t netmask;
  uint32_t broadcast;
  int up;
};
struct NetIfRoute {
  uint32_t dst;        // network byte order
  uint32_t gateway;
  uint32_t mask;
  unsigned flags;      // RTF_UP, RTF_GATEWAY, RTF_HOST
  int metric;
};
void NetIf_Get(NetIfState *out);
std::vector<NetIfRoute> NetIf_Routes();
// Dotted text of an address in network byte order.
std::string NetIf_AddrText(uint32_t addr);
// Parses a dotted address into network byte order; 1 ok, 0 not an address.
int NetIf_ParseAddr(const std::string &text, uint32_t *addr);
// An IPv4 socket address of an address in network byte order, and back.
struct sockaddr NetIf_SockAddr(uint32_t addr);
uint32_t NetIf_SockAddrValue(const struct sockaddr &sa);
// Parses "xx:xx:xx:xx:xx:xx" (hex, two digits each); 1 ok, 0 not that form.
int NetIf_ParseMac(const char *text, uint8_t mac[6]);

// Board start: eth0 up with the board's hardware address (board.conf
// "eth0_mac", default 00:16:6b:00:00:01), no address, no routes; the
// simulated outside programs of the network (ifconfig, route, the DHCP
// client, the web server, the UPnP and DDNS programs) registered with the
// command layer and the console command "net". Called once at start-up
// before any thread (tests: again for a fresh interface).
void NetIf_Init();
