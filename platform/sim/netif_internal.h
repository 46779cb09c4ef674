// Between the simulated interface (platform/host/netif.cpp) and the simulated
// network programs (netif_programs.cpp): the DHCP client's state for the console,
// the DHCP server settings of the board, and the registration of the
// programs. Platform-only header; recorder code never includes it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What the simulated DHCP server of the board's network answers (board.conf
// keys dhcp_server, dhcp_pool, dhcp_netmask, dhcp_router, dhcp_dns,
// dhcp_delay_ms). Addresses in network byte order.
struct DhcpServerConf {
  int on;                      // 0: no server answers
  uint32_t first, last;        // pool
  uint32_t netmask;
  uint32_t router;             // 0: none
  std::vector<uint32_t> dns;
  int delay_ms;                // from the client's start to the lease
};
DhcpServerConf NetIf_DhcpServerConf();
// Changes one server setting by its board.conf key (console); 1, or 0 with why.
int NetIf_SetDhcpServer(const std::string &key, const std::string &value, std::string *why);

// The DHCP client as the console shows it.
void NetIf_SetDhcpClient(int pid, const std::string &state);
std::string NetIf_DhcpClientText();

// Registers ifconfig, route, udhcpc, httpd, upnp and the DDNS programs.
void NetIf_RegisterPrograms();
// Text of the interface and routes ("net" console command, ifconfig, route).
std::string NetIf_DescribeInterface();
std::string NetIf_DescribeRoutes();
