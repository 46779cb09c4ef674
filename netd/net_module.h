// The module contract of the network daemon's servers and the thread bodies
// the supervisor starts. Every module thread: records its thread id, clears
// its stop flag, listens with NetModule_Listen (running := 1), serves until
// its stop flag is set, and leaves through NetModule_Finish, which closes the
// listener and clears running on every path, fatal errors included. Entered
// by the module threads; never blocks longer than one 500 ms wait step.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>

#include "netd/net_state.h"

constexpr int NET_ACCEPT_WAIT_MS = 500;  // one accept wait; stop flags are seen within it
// Connections the command port's kernel queue holds before the listener
// takes them: a flood of connections that the listener closes at once
// must not leave a real user's connection without room (a refused SYN is
// sent again only after a second).
constexpr int NETSYS_LISTEN_BACKLOG = 512;

// Module record of an id (0-3).
NetModuleState &NetModule_Get(int id);
// Text name of a module ("netview", "netsys", "netbackup", "intercom").
const char *NetModule_Name(int id);
// Opens the module's listener on the daemon's listen address and the cached
// port, prints "vigilnet: <name> listening on <host>:<port>", sets running.
// The descriptor, or -1 (message printed, running stays 0).
int NetModule_Listen(int id);
// Closes the listener (if any) and clears running. Every exit path of a
// module thread ends here.
void NetModule_Finish(int id);
// Current thread's queue address (kernel thread id: positive, fits MsgID).
int32_t NetThread_Id();

// Wakes the supervisor's waits: called after a running flag changed and
// after a session or a login of the command server ended. Never call it
// while holding a slot mutex.
void NetModule_Notify();
// Waits until done() holds or timeout_ms passed, woken by NetModule_Notify
// (done() is evaluated under the module mutex and may take slot mutexes).
// true when done() held.
template <typename Done>
bool NetModule_WaitFor(Done done, int timeout_ms) {
  std::unique_lock<std::mutex> lk(gp_net_state->module_mutex);
  return gp_net_state->module_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), done);
}

// Module thread bodies, started in NET_MODULE_ID order by the supervisor.
void *pthread_netview(void *);    // live view server (pthread_netview.cpp)
void *pthread_netsys(void *);     // command server (pthread_netsys.cpp)
void *pthread_netbackup(void *);  // download server (pthread_netbackup.cpp)
void *pthread_intercom(void *);   // talk server (pthread_intercom.cpp)
