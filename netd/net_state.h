// NET_PTHREAD_STATE: the network daemon's one run-time record (queue ids,
// configuration cache, the four server modules, the five session slots and
// their mutexes), reached through gp_net_state. Allocated once by
// NetMain_Init and never freed. Entered by every thread of vigilnet: the
// main thread writes the cache and the module stop flags, each module thread
// its own running flag. Never hold a slot mutex across a send, a receive or
// a queue exchange, and never hold two slot mutexes.
#pragma once
#include <netinet/in.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/devinfo.h"
#include "common/dvrsetup.h"
#include "common/sys_status_info.h"

constexpr int NET_USER_SLOTS = 5;          // sessions at once; slot 5 = "none"
constexpr int NET_SLOT_NONE = NET_USER_SLOTS;
constexpr int NET_LIFE_START = 70;         // seconds of silence a session survives
constexpr int NET_USER_NAME_FIELD = 11;    // name as sent, at most 8 characters + NUL
constexpr int NET_DISK_SLOTS = 8;

// The four server modules, in start and stop order.
enum NET_MODULE_ID : int {
  NET_MODULE_NETVIEW = 0,    // live view server (ViewPort = SysPort - 2)
  NET_MODULE_NETSYS = 1,     // command server: login and sessions (SysPort)
  NET_MODULE_NETBACKUP = 2,  // download server (BackupPort = SysPort - 1)
  NET_MODULE_INTERCOM = 3,   // talk server (RemoteAudioPort)
  NET_MODULE_COUNT = 4,
};

// One server module: its listener and the flags the supervisor drives.
struct NetModuleState {
  std::atomic<int> listen_fd{-1};      // listening socket, -1 none; writer: module thread
  std::atomic<int> port{0};            // port to listen on (0: any); writer: main thread
  std::atomic<int> bound_port{0};      // port actually bound; writer: module thread
  std::atomic<uint8_t> running{0};     // 1 while the listener listens; writer: module thread
  std::atomic<int> stop{0};            // 1: end the module; writer: main thread (cleared by the module)
  std::atomic<int32_t> thread_id{0};   // module thread's queue address (kernel thread id)
};

// Remote-play state of a session (served on the command port).
struct NetPlayAddInfo {
  char FileName[64];  // path of the last PLAY_FILE_NAME, "" none
  int fd;             // the record file it opened, -1 none
  int play_mode;      // PlayStatus mode, 0 none
  uint64_t pos;       // play position: offset of the next frame to read
};

// One session slot. in_use is polled by the transport without the mutex;
// every other field is read and written under the slot's mutex only.
struct NetUser {
  std::atomic<uint8_t> in_use{0};       // 1 while the slot holds a session
  int Lifevalue = 0;                    // seconds left: 70 after each received message
  uint8_t UserID = 0;                   // index 0-14 of the user record
  char UserName[NET_USER_NAME_FIELD] = {};  // name as sent at login
  uint32_t IPAddr = 0;                  // client IPv4 address, network order
  int socket = -1;                      // command connection, -1 closed
  uint32_t AccessCode = 0;              // admits the session's other connections
  sockaddr_in peer{};                   // client address and port
  int video_mask = 0;                   // VIDEO_CHANGE value for remote play
  int audio_value = 0;                  // AUDIO_CHANGE value: channel + 1, 0 none
  int32_t thread_id = 0;                // session thread's queue address, 0 none
  NetPlayAddInfo play{{}, -1, 0, 0};    // remote-play state
  USER_REMOTE_ACCESS rights{};          // the user record's remote rights at login
  uint8_t queue_flag = 0;               // notices wait on the NetSys queue
};

struct NET_PTHREAD_STATE {
  // Queues of the link (set once at start-up).
  int net_msqid = -1;        // vigil -> vigilnet
  int dvr_msqid = -1;        // vigilnet -> vigil
  int netsys_msqid = -1;     // main thread -> session threads (notice copies)
  int fifo_net_fd = -1;      // /home/fifo_net, read end (opened by the main thread, read by pthread_netwake)
  int32_t main_thread_id = 0;  // main thread's queue address

  // Configuration cache; writer: main thread, under cache_mutex.
  std::mutex cache_mutex;
  DevInfo dev_info{};                    // device description of the status
  uint8_t mac[6] = {};                   // status MAC address
  SYS_STATUS_INFO status{};              // last status snapshot (VIEW_INFO)
  int disk_count = 0;                    // usable disks
  int disk_size_mb[NET_DISK_SLOTS] = {}; // per disk slot: size in MB, 0 unusable
  std::atomic<uint8_t> video_standard{0};  // 1 PAL, 0 NTSC; writer: netsys listener

  NetModuleState module[NET_MODULE_COUNT];
  // Signalled (NetModule_Notify) when a module's running flag changes and
  // when a session or a login of the command server ends; the supervisor
  // waits on it to start and stop the modules. Taken alone, never under a
  // slot mutex.
  std::mutex module_mutex;
  std::condition_variable module_cv;

  // Session slots, slot i guarded by slot_mutex[i].
  NetUser users[NET_USER_SLOTS];
  std::mutex slot_mutex[NET_USER_SLOTS];

  // Talk fields (the talk server reads them).
  std::atomic<int> intercom_stop_request{0};  // set by the main thread on DVR_CMD_INTERCOM_STOP
  std::atomic<int> intercom_dvr_ready{0};     // vigil confirmed its talk decoder runs
  std::atomic<uint8_t> intercom_slot{NET_SLOT_NONE};  // talking slot

  // Host options (set once before the modules start).
  char listen_host[64] = "127.0.0.1";  // address every module binds
  int port_base = -1;                  // -1 ports of net.conf; 0 any free port; else SysPort
  int module_wait_ms = 10000;          // longest start or stop of one module (NetMainOptions)
  std::atomic<int> life_manual{0};     // 1: the Lifevalue thread does not tick (tests tick)
  std::atomic<int> quit{0};            // 1: the main loop stops the modules and returns
};

// The daemon's one state record; nullptr until NetMain_Init.
extern NET_PTHREAD_STATE *gp_net_state;
