// Module records and the listener helpers every server module uses (see
// net_module.h). Entered by the module threads and the supervisor. Never
// leaves a running flag set after its listener is gone.
#include "netd/net_module.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "common/net_transport.h"

namespace {
constexpr const char *kModuleName[NET_MODULE_COUNT] = {"netview", "netsys", "netbackup", "intercom"};
}  // namespace

NetModuleState &NetModule_Get(int id) { return gp_net_state->module[id]; }

const char *NetModule_Name(int id) {
  return id >= 0 && id < NET_MODULE_COUNT ? kModuleName[id] : "?";
}

int NetModule_Listen(int id) {
  NetModuleState &m = NetModule_Get(id);
  int port = m.port.load();
  if (port < 0 || port > 65535) {
    std::printf("vigilnet: %s port %d: outside 0-65535, not listening\n", NetModule_Name(id), port);
    return -1;
  }
  const int backlog = id == NET_MODULE_NETSYS ? NETSYS_LISTEN_BACKLOG : NET_LISTEN_BACKLOG;
  int fd = Net_Listen(gp_net_state->listen_host, (uint16_t)port, backlog);
  if (fd < 0) {
    std::printf("vigilnet: %s: listen on %s:%d failed\n", NetModule_Name(id), gp_net_state->listen_host, port);
    return -1;
  }
  m.listen_fd.store(fd);
  m.bound_port.store(Net_LocalPort(fd));
  std::printf("vigilnet: %s listening on %s:%d\n", NetModule_Name(id), gp_net_state->listen_host,
              m.bound_port.load());
  std::fflush(stdout);
  m.running.store(1);
  NetModule_Notify();
  return fd;
}

void NetModule_Finish(int id) {
  NetModuleState &m = NetModule_Get(id);
  int fd = m.listen_fd.exchange(-1);
  if (fd >= 0) close(fd);
  m.bound_port.store(0);
  m.running.store(0);
  NetModule_Notify();
}

void NetModule_Notify() {
  // The lock orders the change before a waiter's next look at it, so a
  // waiter between its check and its sleep cannot miss the wake-up.
  { std::lock_guard<std::mutex> lk(gp_net_state->module_mutex); }
  gp_net_state->module_cv.notify_all();
}

int32_t NetThread_Id() { return (int32_t)syscall(SYS_gettid); }
