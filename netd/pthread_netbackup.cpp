// Download server module: this daemon serves no downloads, so the module
// listens on its port and closes every connection it accepts. The
// supervisor's start, stop and restart work as for any module and a client
// gets a clean refusal.
// Entered by its module thread only.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/net_transport.h"
#include "netd/net_module.h"

void *pthread_netbackup(void *) {
  pthread_setname_np(pthread_self(), "pthread_netbackup");
  NetModuleState &mod = NetModule_Get(NET_MODULE_NETBACKUP);
  mod.thread_id.store(NetThread_Id());
  mod.stop.store(0);
  int lfd = NetModule_Listen(NET_MODULE_NETBACKUP);
  while (lfd >= 0 && !mod.stop.load()) {
    int fd = Net_Accept(lfd, NET_ACCEPT_WAIT_MS, nullptr);
    if (fd == -2) {
      std::printf("pthread_netbackup: accept failure! %s\n", std::strerror(errno));
      break;  // fatal: NetModule_Finish clears running
    }
    if (fd >= 0) close(fd);  // downloads are not served
  }
  NetModule_Finish(NET_MODULE_NETBACKUP);
  return nullptr;
}
