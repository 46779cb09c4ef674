// Stand-in for the talk server module: listens on its port, accepts connections
// and closes them at once, so the supervisor's start, stop and restart work
// and a client gets a clean refusal. Replaced by the real server, which
// keeps the thread body name and the module contract of net_module.h.
// Entered by its module thread only.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/net_transport.h"
#include "netd/net_module.h"

void *pthread_intercom(void *) {
  pthread_setname_np(pthread_self(), "pthread_intercom");
  NetModuleState &mod = NetModule_Get(NET_MODULE_INTERCOM);
  mod.thread_id.store(NetThread_Id());
  mod.stop.store(0);
  int lfd = NetModule_Listen(NET_MODULE_INTERCOM);
  while (lfd >= 0 && !mod.stop.load()) {
    int fd = Net_Accept(lfd, NET_ACCEPT_WAIT_MS, nullptr);
    if (fd == -2) {
      std::printf("pthread_intercom: accept failure! %s\n", std::strerror(errno));
      break;  // fatal: NetModule_Finish clears running
    }
    if (fd >= 0) close(fd);  // not served yet
  }
  NetModule_Finish(NET_MODULE_INTERCOM);
  return nullptr;
}
