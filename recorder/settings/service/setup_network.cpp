// Network settings applied to the running system: Setup_ChangeNet for the
// six parts of the network pages (address, advanced, e-mail, DDNS, DNS,
// mobile), the address set-up of eth0 through the interface layer, the
// outside programs (DHCP client, web server, UPnP, DDNS) through the
// command layer, and the name-server file. Entered by
// start-up, the setup thread and the save thread, under the settings lock
// for changes. Programs the recorder starts are stopped by their own
// process numbers; no user-entered text reaches a program before it passed
// its check, and the DDNS password is masked in the command log.
#include "recorder/settings/service/setup_network.h"

#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "common/atomic_file.h"
#include "common/settings_table.h"
#include "base/vlog.h"
#include "platform/command.h"
#include "platform/netif.h"
#include "platform/root.h"
#include "recorder/core/net_outbox.h"
#include "recorder/settings/install_settings.h"
#include "recorder/settings/setup_change.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/enc_cfg.h"
#include "recorder/media/pthread_enc.h"

namespace {

constexpr char kDhcpScript[] = "/home/app/udhcpc.script";
constexpr char kWebRoot[] = "/home/www";
constexpr char kUpnp[] = "/home/app/upnp";
constexpr char kDdnsStop[] = "/home/app/ddns/ddns-stop";
constexpr char kDdnsStart[] = "/home/app/ddns/ddns-start";
constexpr char kDdnsConfig[] = "/home/app/ddns/ddns-config";
constexpr char kDdnsLink[] = "/home/app/ddns/ddnsrun";
constexpr const char *kDdnsClient[INSTALL_DDNS_PROVIDERS] = {"/home/app/ddns/ddnsrun.3322",
                                                             "/home/app/ddns/ddnsrun.dyndns",
                                                             "/home/app/ddns/ddnsrun.kestrel"};
constexpr uint32_t kDdnsPasswordArg = 1u << 3;  // argv[3] of ddns-config
constexpr char kResolvConf[] = "/etc/resolv.conf";
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr short kDefaultRouteMetric = 1;  // shown as 0 in the table

// Programs this recorder started and the gateway of the last static
// address applied; guarded by g_net_mutex.
std::mutex g_net_mutex;
NetPrograms g_progs{-1, -1, -1, -1};
uint32_t LastGateway = 0;

void StopProgram(int NetPrograms::*which) {
  int pid;
  {
    std::lock_guard<std::mutex> lock(g_net_mutex);
    pid = g_progs.*which;
    g_progs.*which = -1;
  }
  if (pid > 0) (void)Cmd_Stop(pid);
}

void StartProgram(int NetPrograms::*which, const CmdArgs &args, uint32_t secret = 0) {
  int pid = -1;
  if (Cmd_Start(args, &pid, secret) != 0) V_FAIL("%s: not started\n", args[0].c_str());
  std::lock_guard<std::mutex> lock(g_net_mutex);
  g_progs.*which = pid;
}

// Interface name into a request's field: bounded, always terminated.
void PutName(char *dst, size_t size, const char *name) {
  const size_t n = strnlen(name, size - 1);
  std::memcpy(dst, name, n);
  dst[n] = '\0';
}

// A text field as a string, cut at its NUL or at the field's end.
std::string FieldText(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string Dotted(uint32_t addr) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&addr);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

// One interface request on sock with an address; 0 / -1 (errno).
int SetAddrRequest(int sock, const char *ifname, unsigned long request, uint32_t addr) {
  struct ifreq r{};
  PutName(r.ifr_name, IFNAMSIZ, ifname);
  r.ifr_addr = NetIf_SockAddr(addr);
  return NetIf_Ioctl(sock, request, &r);
}

int RouteRequest(int sock, const char *ifname, uint32_t dst, uint32_t gw, uint32_t mask, unsigned flags,
                 short metric) {
  struct rtentry rt{};
  rt.rt_dst = NetIf_SockAddr(dst);
  rt.rt_gateway = NetIf_SockAddr(gw);
  rt.rt_genmask = NetIf_SockAddr(mask);
  rt.rt_flags = (unsigned short)flags;
  rt.rt_metric = metric;
  char dev[IFNAMSIZ] = {};
  PutName(dev, sizeof dev, ifname);
  rt.rt_dev = dev;
  return NetIf_Ioctl(sock, SIOCADDRT, &rt);
}

int VideoInNum() { return gp_state_thread->state_main.DevInfo.VideoInNum; }

// ---- Setup_ChangeNet ----

// The address settings changed: the network modules stop, eth0 takes the
// settings, the modules start again.
void RestartNetwork(const NET_SETUP &w, NET_SETUP &l) {
  std::printf("%s,%d:Net Module restart!\n", "Setup_ChangeNet", __LINE__);
  if (!Queue_StopNet()) std::printf("Setup_ChangeNet:Queue_StopNet() FAILURE!\n");
  std::printf("%s,%d:IP Change!\n", "Setup_ChangeNet", __LINE__);
  Setup_ApplyNetwork(&l);
  if (!Queue_StartNet()) std::printf("Setup_ChangeNet:Queue_StartNet() FAILURE!\n");
  // The apply step read the address back from eth0: the setting stays.
  if (!w.DHCP) {
    l.IpAddr = w.IpAddr;
    l.NetMask = w.NetMask;
    l.GateWay = w.GateWay;
  }
}

// New stream settings: a new resolution rebuilds the encoders, a new
// quality or rate is set on the running channel.
void ApplyStreams(const NET_SETUP &before, const NET_SETUP &l) {
  const int n = VideoInNum();
  for (int i = 0; i <= n && i < SETUP_CHANNEL_ENTRIES; i++) {
    if (l.EncResolution[i] != before.EncResolution[i]) {
      if (Enc_RebuildVideoChannels() != 0)
        std::printf("Setup_SaveRecord():error In function Enc_SetParam(VIDEO_MINOR_STREAM)\n");
      return;
    }
  }
  // Entry n is the page's all-channels choice: no encoder behind it.
  for (int i = 0; i < n && i < SETUP_CHANNEL_ENTRIES; i++) {
    if (l.NetEncRate[i] == before.NetEncRate[i] && l.NetEncQuality[i] == before.NetEncQuality[i]) continue;
    const int size_class = Enc_SizeClassOf(Enc_SizeCodeOfNetResolution(l.EncResolution[i]));
    if (Enc_SetBitRate(0, n + i, l.NetEncQuality[i], size_class, l.NetEncRate[i]) != 0)
      V_FAIL("channel %d: network stream rate not set\n", i + 1);
  }
}

}  // namespace

int Setup_ChangeNet(const NET_SETUP *image, int save_id, int *changed) {
  SetupSettingsLock lock(Setup_SettingsMutex());
  NET_SETUP w;
  std::memcpy(&w, image, sizeof w);
  NET_SETUP &l = gp_setup_param->Net;
  const NET_SETUP before = l;
  // With DHCP on the addresses are the server's: the stored ones stay.
  if (save_id == SAVE_NET_ADDRESS && w.DHCP) {
    w.IpAddr = l.IpAddr;
    w.NetMask = l.NetMask;
    w.GateWay = l.GateWay;
  }
  // Ports, addresses and texts the recorder could not serve with refuse the save.
  if (!Setup_SaveAccepted(SETUP_ID_NET, save_id, &w)) {
    explicit_bzero(&w, sizeof w);
    return 0;
  }
  const uint8_t *from = reinterpret_cast<const uint8_t *>(&w);
  if (Settings_TakeSaved(SETUP_ID_NET, save_id, from, reinterpret_cast<uint8_t *>(&l)) > 0) {
    *changed = 1;
    switch (save_id) {
      case SAVE_NET_ADDRESS:
        if (Settings_NetRestarts(before, l)) RestartNetwork(w, l);
        break;
      case SAVE_NET_ADVANCED:
        if (l.UPnP != before.UPnP) Setup_StartUpnp(&l);
        ApplyStreams(before, l);
        break;
      case SAVE_NET_DDNS: Setup_StartDdns(&l); break;
      case SAVE_NET_DNS: Setup_WriteResolvConf(); break;
      default: break;  // e-mail and the mobile port are read where they are used
    }
  }
  explicit_bzero(&w, sizeof w);  // holds the DDNS and SMTP passwords
  return 1;
}

int Setup_CheckDdnsText(const char *field, size_t size) { return Settings_TextAccepted(TEXT_DDNS, field, size) ? 1 : 0; }

int Setup_CheckHostText(const char *field, size_t size) { return Settings_TextAccepted(TEXT_HOST, field, size) ? 1 : 0; }

int Setup_CheckMailAddress(const char *field, size_t size) {
  return Settings_TextAccepted(TEXT_MAIL_ADDRESS, field, size) ? 1 : 0;
}

int Setup_CheckMacText(const char *field, size_t size) { return Settings_TextAccepted(TEXT_MAC, field, size) ? 1 : 0; }

int Net_SetIfAddr(const char *ifname, const uint32_t *ip, const uint32_t *mask, const uint32_t *gateway) {
  if (!ifname) return 0;
  char name[IFNAMSIZ] = {};
  PutName(name, sizeof name, ifname);
  int sock = NetIf_Socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) {
    std::printf("socket failed!: %s\n", std::strerror(errno));
    return 0;
  }
  if (ip && SetAddrRequest(sock, name, SIOCSIFADDR, *ip) != 0) {
    std::printf("ioctl SIOCSIFADDR: %s\n", std::strerror(errno));
    NetIf_Close(sock);
    return 0;
  }
  if (mask && SetAddrRequest(sock, name, SIOCSIFNETMASK, *mask) != 0 &&
      SetAddrRequest(sock, name, SIOCSIFNETMASK, kAllOnes) != 0) {
    std::printf("ioctl SIOCSIFNETMASK: %s\n", std::strerror(errno));
    NetIf_Close(sock);
    return 0;
  }
  if (ip && mask && SetAddrRequest(sock, name, SIOCSIFBRDADDR, *ip | ~*mask) != 0) {
    std::printf("ioctl SIOCSIFBRDADDR: %s\n", std::strerror(errno));
    NetIf_Close(sock);
    return 0;
  }
  if (gateway) return Net_AddDefaultRoute(sock, name, gateway);
  NetIf_Close(sock);
  return 1;
}

int Net_AddDefaultRoute(int sock, const char *ifname, const uint32_t *gateway) {
  int ok = RouteRequest(sock, ifname, 0, *gateway, 0, RTF_UP | RTF_GATEWAY, kDefaultRouteMetric) == 0;
  if (!ok && errno == ENETUNREACH) {
    // Gateway outside the interface's network: a host route to it first
    // (taken away again with its default route).
    if (RouteRequest(sock, ifname, *gateway, 0, kAllOnes, RTF_UP | RTF_HOST, 0) == 0)
      ok = RouteRequest(sock, ifname, 0, *gateway, 0, RTF_UP | RTF_GATEWAY, kDefaultRouteMetric) == 0;
  }
  if (!ok) std::printf("ioctl SIOCADDRT: %s\n", std::strerror(errno));
  NetIf_Close(sock);
  return ok ? 1 : 0;
}

int Net_ReadGateway(FILE *routes, NetRouteEntry *out) {
  char line[256];
  while (std::fgets(line, sizeof line, routes)) {
    char iface[64];
    unsigned dst = 0, gw = 0, flags = 0, mask = 0, window = 0, irtt = 0;
    int refcnt = 0, use = 0, metric = 0, mtu = 0;
    if (std::sscanf(line, "%63s%x%x%X%d%d%d%x%d%u%u", iface, &dst, &gw, &flags, &refcnt, &use, &metric, &mask, &mtu,
                    &window, &irtt) < 11)
      return 0;
    if (!(flags & RTF_UP)) continue;
    out->dst = dst;
    out->mask = mask;
    out->gateway = gw;
    out->flags = flags;
    return 1;
  }
  return 0;
}

namespace {
// Whether the route table holds a host route to addr.
bool HostRouted(uint32_t addr) {
  FILE *f = std::fopen(Root_Path(NETIF_ROUTE_FILE).c_str(), "re");
  if (!f) return false;
  char header[256];
  bool found = false;
  if (std::fgets(header, sizeof header, f)) {
    NetRouteEntry e{};
    while (!found && Net_ReadGateway(f, &e)) found = (e.flags & RTF_HOST) && e.dst == addr && e.mask == kAllOnes;
  }
  std::fclose(f);
  return found;
}
}  // namespace

int Net_GetIfAddr(const char *ifname, uint32_t *ip, uint32_t *mask, uint32_t *gateway) {
  if (ip) *ip = 0;
  if (mask) *mask = 0;
  if (gateway) *gateway = 0;
  if (!ifname) return 0;
  int sock = NetIf_Socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
  if (sock < 0) {
    std::printf("socket failed!: %s\n", std::strerror(errno));
    return 0;
  }
  struct ifreq r{};
  PutName(r.ifr_name, IFNAMSIZ, ifname);
  if (ip) {
    if (NetIf_Ioctl(sock, SIOCGIFADDR, &r) != 0) {
      std::printf("SIOCGIFADDR failed, is the interface up and configured?: %s\n", std::strerror(errno));
      NetIf_Close(sock);
      return 0;
    }
    *ip = NetIf_SockAddrValue(r.ifr_addr);
  }
  if (mask) {
    if (NetIf_Ioctl(sock, SIOCGIFNETMASK, &r) != 0) {
      NetIf_Close(sock);
      return 0;
    }
    *mask = NetIf_SockAddrValue(r.ifr_netmask);
  }
  NetIf_Close(sock);
  if (!gateway) return 1;
  FILE *f = std::fopen(Root_Path(NETIF_ROUTE_FILE).c_str(), "re");
  if (!f) return 0;
  char header[256];
  int found = 0;
  if (std::fgets(header, sizeof header, f)) {
    NetRouteEntry e{};
    // The interface column is not looked at: the first gateway route wins.
    while (!found && Net_ReadGateway(f, &e)) {
      if (e.flags & RTF_GATEWAY) {
        *gateway = e.gateway;
        found = 1;
      }
    }
  }
  std::fclose(f);
  return found;
}

int Setup_GetIpAddr(NET_SETUP *net) {
  uint32_t ip = 0, mask = 0, gw = 0;
  (void)Net_GetIfAddr(NETIF_ETH0, &ip, nullptr, nullptr);
  (void)Net_GetIfAddr(NETIF_ETH0, nullptr, &mask, nullptr);
  (void)Net_GetIfAddr(NETIF_ETH0, nullptr, nullptr, &gw);
  net->IpAddr = ip;
  net->NetMask = mask;
  net->GateWay = gw;
  return 1;
}

int Setup_GetMacAddr(uint8_t out[6]) {
  std::memset(out, 0, 6);
  int sock = NetIf_Socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) return 1;
  struct ifreq r{};
  PutName(r.ifr_name, IFNAMSIZ, NETIF_ETH0);
  if (NetIf_Ioctl(sock, SIOCGIFHWADDR, &r) == 0) std::memcpy(out, r.ifr_hwaddr.sa_data, 6);
  NetIf_Close(sock);
  return 1;
}

// The old gateway leaves nothing behind: its default route, and the host
// route that made it reachable when it lay outside the network.
int Setup_DelDefaultRoute(uint32_t gateway) {
  if (Cmd_Run({"route", "del", "default", "gw", Dotted(gateway)}) != 0)
    std::printf("Setup_DelDefaultRoute: no default route through %s\n", Dotted(gateway).c_str());
  if (HostRouted(gateway) && Cmd_Run({"route", "del", "-host", Dotted(gateway)}) != 0)
    std::printf("Setup_DelDefaultRoute: no host route to %s\n", Dotted(gateway).c_str());
  return 1;
}

int Setup_StartUpnp(const NET_SETUP *net) {
  StopProgram(&NetPrograms::upnp);
  if (net->UPnP) {
    StartProgram(&NetPrograms::upnp,
                 {kUpnp, std::to_string(net->WebPort), std::to_string(net->MobilePort), std::to_string(net->ViewPort),
                  std::to_string(net->BackupPort), std::to_string(net->SysPort),
                  std::to_string(net->RemoteAudioPort)});
  }
  return 1;
}

int Setup_StartDdns(const NET_SETUP *net) {
  if (net->DdnsSwitch != 1) {
    std::printf("will kill ddns\n");
    (void)Cmd_Run({kDdnsStop});
    StopProgram(&NetPrograms::ddns);
    return 0;
  }
  (void)Cmd_Run({kDdnsStop});
  StopProgram(&NetPrograms::ddns);
  std::printf("will set ddns\n");
  if (!Setup_CheckDdnsText(net->DdnsDomain, sizeof net->DdnsDomain) ||
      !Setup_CheckDdnsText(net->DdnsUser, sizeof net->DdnsUser) ||
      !Setup_CheckDdnsText(net->DdnsPassword, sizeof net->DdnsPassword)) {
    std::printf("Setup_StartDdns: DDNS account texts refused, client not started\n");
    return 0;
  }
  const int provider = net->DdnsType < 2 ? (int)net->DdnsType : 2;
  InstallSettings inst;
  Install_ReadSettings(&inst);
  const std::string host = FieldText(inst.ddns_host[provider], sizeof inst.ddns_host[provider]);
  explicit_bzero(&inst, sizeof inst);
  if (Cmd_Run({"rm", kDdnsLink, "-f"}) != 0) std::printf("Setup_StartDdns: %s not removed\n", kDdnsLink);
  if (Cmd_Run({"ln", "-s", kDdnsClient[provider], kDdnsLink}) != 0)
    std::printf("Setup_StartDdns: %s not linked\n", kDdnsLink);
  CmdArgs config{kDdnsConfig, FieldText(net->DdnsDomain, sizeof net->DdnsDomain),
                 FieldText(net->DdnsUser, sizeof net->DdnsUser),
                 FieldText(net->DdnsPassword, sizeof net->DdnsPassword), host, "1"};
  if (Cmd_RunMasked(config, kDdnsPasswordArg) != 0) std::printf("Setup_StartDdns: ddns-config failed\n");
  for (std::string &a : config) explicit_bzero(a.data(), a.size());
  StartProgram(&NetPrograms::ddns, {kDdnsStart});
  return 0;
}

namespace {
// The hardware address of the section onto eth0. One eth0 does not take
// (a section of an older software may hold a group or zero address) leaves
// eth0's own, and the section says that one: it never reads back an address
// the unit does not have.
void ApplyMac(NET_SETUP *net) {
  if (!Setup_CheckMacText(net->MacAddrText, sizeof net->MacAddrText)) {
    std::printf("Setup_ApplyNetwork: MAC address text refused, hardware address left as it is\n");
  } else if (Cmd_Run({"ifconfig", NETIF_ETH0, "hw", "ether", FieldText(net->MacAddrText, sizeof net->MacAddrText)}) !=
             0) {
    std::printf("Setup_ApplyNetwork: hardware address not taken\n");
  } else {
    return;
  }
  uint8_t mac[6];
  (void)Setup_GetMacAddr(mac);
  char text[sizeof net->MacAddrText] = {};
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  if (Setup_CheckMacText(text, sizeof text)) std::memcpy(net->MacAddrText, text, sizeof text);
}
}  // namespace

int Setup_ApplyNetwork(NET_SETUP *net) {
  ApplyMac(net);
  StopProgram(&NetPrograms::dhcp);
  if (net->DHCP == 1) {
    StartProgram(&NetPrograms::dhcp, {"udhcpc", "-s", kDhcpScript, "-i", NETIF_ETH0});
    std::printf("Dynamic IP!\n");
  } else {
    // No gateway (0.0.0.0): no default route at all.
    const uint32_t ip = net->IpAddr, mask = net->NetMask, gw = net->GateWay;
    (void)Net_SetIfAddr(NETIF_ETH0, &ip, &mask, gw != 0 ? &gw : nullptr);
    Setup_StartDdns(&gp_setup_param->Net);
    std::printf("Static IP!\n");
  }
  StopProgram(&NetPrograms::httpd);
  StartProgram(&NetPrograms::httpd, {"httpd", "-p", std::to_string(net->WebPort), "-h", kWebRoot});
  if (net->DHCP != 1) {
    uint32_t last;
    {
      std::lock_guard<std::mutex> lock(g_net_mutex);
      last = LastGateway;
      LastGateway = net->GateWay;
    }
    if (last != 0 && last != net->GateWay) Setup_DelDefaultRoute(last);
    Setup_GetIpAddr(net);
  }
  Setup_StartUpnp(net);
  return 1;
}

int Setup_WriteResolvConf() {
  const NET_SETUP &n = gp_setup_param->Net;
  const std::string text = "nameserver " + Dotted(n.Dns1) + "\nnameserver " + Dotted(n.Dns2) + "\n";
  const std::string path = Root_Path(kResolvConf);
  if (File_WriteAtomic(path, text.data(), text.size(), 0644) != 0) {
    std::printf("Setup_WriteResolvConf: create %s failed\n", path.c_str());
    return -1;
  }
  return 0;
}

NetPrograms Setup_NetPrograms() {
  std::lock_guard<std::mutex> lock(g_net_mutex);
  return g_progs;
}

void Setup_StopNetPrograms() {
  for (int NetPrograms::*which : {&NetPrograms::dhcp, &NetPrograms::httpd, &NetPrograms::upnp, &NetPrograms::ddns})
    StopProgram(which);
  std::lock_guard<std::mutex> lock(g_net_mutex);
  LastGateway = 0;
}
