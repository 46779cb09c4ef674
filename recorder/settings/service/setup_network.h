// Network settings of the recorder: the Net section turned into the running
// set-up of eth0 (hardware address, static address and default route, or
// the DHCP client), the name-server file, the web server, the UPnP program,
// the DDNS client and the encoder settings of the network streams; and
// eth0's actual address for the status snapshot.
// Outside programs run through the command layer as argument vectors; texts
// that reach them pass the checks below first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/dvrsetup.h"

// Applies the Net section: hardware address, static address (with DDNS) or
// the DHCP client, web server, default route (none for a gateway of
// 0.0.0.0; the one of the gateway applied before is removed), UPnP. The
// address fields of net are replaced by what eth0 has afterwards (static
// address only), and a hardware address eth0 did not take by eth0's own.
// Result 1.
int Setup_ApplyNetwork(NET_SETUP *net);
// DDNS client on or off from the section's DDNS fields; result 0.
int Setup_StartDdns(const NET_SETUP *net);
// UPnP program stopped, and started again with the six ports when on; 1.
int Setup_StartUpnp(const NET_SETUP *net);
// /etc/resolv.conf from the live section's Dns1 and Dns2, replaced
// atomically. 0, -1 when it cannot be written.
int Setup_WriteResolvConf();
// Removes the default route through gateway (network byte order); 1.
int Setup_DelDefaultRoute(uint32_t gateway);
// IpAddr, NetMask and GateWay of net from eth0 as it is now (each 0 when
// it cannot be read); 1.
int Setup_GetIpAddr(NET_SETUP *net);
// Hardware address of eth0 into out[6]; six zero bytes when unknown; 1.
int Setup_GetMacAddr(uint8_t out[6]);

// ---- Checks of texts that leave the recorder ----
// DDNS user, password, domain: NUL-terminated within the field, only
// letters, digits and . _ - @. 1 ok.
int Setup_CheckDdnsText(const char *field, size_t size);
// MAC address text: NUL-terminated within the field, exactly
// xx:xx:xx:xx:xx:xx (hex digits). 1 ok.
int Setup_CheckMacText(const char *field, size_t size);
// SMTP server: NUL-terminated within the field, only letters, digits and
// . _ -, not starting with '-' or '.' (empty: none set). 1 ok.
int Setup_CheckHostText(const char *field, size_t size);
// Sender or receiver address: empty (none set), or one the mail program
// may take as an argument (Manager_CheckMailAddress: no leading '-', no
// blank, quote, backslash or control character). 1 ok.
int Setup_CheckMailAddress(const char *field, size_t size);

// ---- eth0 requests ----
// Address, netmask (255.255.255.255 when the mask is refused), broadcast
// and, with a gateway, the default route of ifname; a null pointer skips
// its step. 1 ok, 0 a request failed (printed).
int Net_SetIfAddr(const char *ifname, const uint32_t *ip, const uint32_t *mask, const uint32_t *gateway);
// Address and netmask of ifname, and the first gateway route of the table;
// null pointers are skipped; outputs are cleared first. 1, 0 on failure.
int Net_GetIfAddr(const char *ifname, uint32_t *ip, uint32_t *mask, uint32_t *gateway);
// Default route through gateway on ifname (a host route to the gateway
// first when it is not on a reachable network). Closes sock. 1 / 0.
int Net_AddDefaultRoute(int sock, const char *ifname, const uint32_t *gateway);
// One line of /proc/net/route with RTF_UP (lines without it are skipped).
struct NetRouteEntry {
  uint32_t dst;
  uint32_t mask;
  uint32_t gateway;
  unsigned flags;
};
// 1 with *out filled, 0 at the end or on a line of fewer than 11 fields.
int Net_ReadGateway(FILE *routes, NetRouteEntry *out);

// Process numbers of the programs the recorder started (-1 none), for
// the console and tests.
struct NetPrograms {
  int dhcp, httpd, upnp, ddns;
};
NetPrograms Setup_NetPrograms();
// Stops every program the recorder started, each by its number, and
// forgets the gateway last applied (an orderly end; tests).
void Setup_StopNetPrograms();
