// The network daemon's process and module supervisor: start-up against a
// running vigil, the configuration cache, start and stop of the four server
// modules, and the command loop on /home/fifo_net. Entered by the main
// thread (tests may drive the same calls from their own thread). Never
// creates vigil's queues; never logs configuration bytes.
#pragma once
#include <cstdint>

// Longest wait for vigil's first answer with the configuration (it answers
// once its own start-up is complete).
constexpr int NET_SETUP_WAIT_MS = 30000;
// Longest start or stop of one module (a stop is woken by the module's end;
// the limit only bounds one that never ends).
constexpr int NET_MODULE_WAIT_MS = 10000;
// Exit status of vigilnet: 0 stopped on SIGTERM / SIGINT.
constexpr int NET_EXIT_START_FAILED = 1;   // start-up failed (allocation, FIFO, queue, modules)
constexpr int NET_EXIT_NO_SETUP = 2;       // vigil gave no configuration within the wait
constexpr int NET_EXIT_RECORDER_GONE = 3;  // vigil ended while the daemon served
// Result of NetMain_Run, not an exit status: the board was reset (vigil
// starts again), so the daemon starts again too and waits for it.
constexpr int NET_RUN_RESTART = 100;

struct NetMainOptions {
  const char *listen_host = "127.0.0.1";  // address every module binds
  int port_base = -1;       // -1: ports of net.conf; 0: any free port; else SysPort
  int queue_wait_ms = -1;   // -1: wait for a running vigil for ever; else give up after this
  int setup_wait_ms = NET_SETUP_WAIT_MS;  // then its configuration: at most this long
  int module_wait_ms = NET_MODULE_WAIT_MS;  // longest start or stop of one module
};

// Slot of the in-use session whose user name equals name over all 8 bytes
// (talk request and stop from vigil); sets its queue flag and *thread_id.
// 5 when none.
int NetMain_FindTalkSlot(const char name[8], int32_t *thread_id);
// Queue id of vigil's queue with key id (never created), -1 when absent.
int NetMain_OpenQueue(int id);
// Start-up: state record, a running vigil and its queues (waited for),
// FIFO, NetSys queue, then the configuration cache (asked each second up to
// setup_wait_ms: without it there are no ports to serve on). 1 / 0.
int NetMain_Init(const NetMainOptions &opt);
// Refreshes the configuration cache (ports, TZ, DevInfo, MAC, disk table).
int NetMain_GetCurrentSetup();
// Starts / stops the four modules; 1 when all running / all stopped.
int NetMain_StartNetModule();
int NetMain_StopNetModule();
// Empties the NET queue and the NetSys queue.
int NetMain_ClearQueues();
// Announces the daemon to vigil (DVR_CMD_NET_START with the main thread id).
int NetMain_Announce();
// One pass of the command loop: waits up to wait_ms for a wake-up of the
// main thread (read from /home/fifo_net by pthread_netwake). 1 when a
// message was handled, 0 otherwise.
int NetMain_ServeOnce(int wait_ms);
// Whole program after option parsing: init, start, announce, serve until a
// stop is asked (SIGTERM / SIGINT) or vigil ends, stop the modules. Exit
// status (NET_EXIT_...), or NET_RUN_RESTART when vigil ended for a reset
// of the board (the power record says so).
int NetMain_Run(const NetMainOptions &opt);
// Stops the modules and releases the NetSys queue (orderly end).
void NetMain_Shutdown();
