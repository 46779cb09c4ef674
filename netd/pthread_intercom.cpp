// Talk server module: one two-way conversation at a time between a remote
// user and the recorder. The listener thread checks the user's session, asks
// vigil to start its talk decoder, then sends the recorder's line-in audio
// from the audio ring to the user, while a receiver thread passes the user's
// voice packets through the talk FIFO to vigil. Entered by the module thread
// (listener, access, sender) and the receiver thread. Never sends a ring
// item the writer may have overwritten, never writes a packet it did not
// check, and always tells vigil to stop the talk when a conversation ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/msg_queue.h"
#include "common/net_frame.h"
#include "common/net_msg_body.h"
#include "common/net_transport.h"
#include "common/print_limit.h"
#include "common/record_file.h"
#include "common/shm_ring.h"
#include "netd/net_link.h"
#include "netd/net_module.h"
#include "netd/net_state.h"
#include "netd/sysnet.h"
#include "platform/clock.h"
#include "platform/root.h"

namespace {

constexpr int TALK_READY_WAIT_MS = 5000;     // vigil's talk decoder must start within this
constexpr int TALK_READY_POLL_MS = 1;
constexpr int TALK_PACKET_DROP_EVERY = 50;   // one packet of every 50 is not passed on
constexpr int TALK_FIFO_WAIT_MS = 5;         // one wait for room in the talk FIFO
constexpr int TALK_RECV_STEP_MS = 100;       // the receiver looks at the stop flags this often
constexpr int TALK_RING_WAIT_MS = 50;        // one sleep for the writer; the end conditions between
constexpr int TALK_NO_RING_SLEEP_MS = 50;    // no audio ring: only the end conditions are watched
constexpr size_t TALK_FRAME_CAP = 4096 + NET_FRAME_OVERHEAD;  // one audio item on the wire
// Every audio channel the ring may carry (the line-in channel follows the inputs).
constexpr ShmRingCarries TALK_CARRIES{0, 0, RECORD_CHANNELS + 1};

// Lines a caller can repeat at will (refused connections too): a minute's
// few, then a count.
PrintLimit g_print_talk_opened{"talk connections opened"};
PrintLimit g_print_talk_ended{"talk connections ended"};
PrintLimit g_print_talk_client_ended{"talk conversations ended"};
PrintLimit g_print_talk_streams{"talk stream starts and ends"};
PrintLimit g_print_talk_failed{"talk failures"};

NetModuleState &Talk() { return NetModule_Get(NET_MODULE_INTERCOM); }

// One conversation.
struct IntercomClient {
  sockaddr_in peer{};
  int fd = -1;
  int slot = NET_SLOT_NONE;           // NetUserID, bound once access is granted
  std::atomic<int> recv_running{0};   // 1 while pthread_recv_audio runs
};

const std::atomic<uint8_t> *InUse(const IntercomClient &c) { return NetSys_SlotInUse(c.slot); }

// 1 while the conversation goes on: module running, session alive, no stop request.
int Talking(const IntercomClient &c) {
  const std::atomic<uint8_t> *u = InUse(c);
  return !Talk().stop.load() && !gp_net_state->intercom_stop_request.load() && u && u->load();
}

int SendBare(const IntercomClient &c, int32_t type, int32_t id_code) {
  NET_BARE_MSG m{};
  NetWait w = NetWait_FirstMessage(&Talk().stop);
  w.max_idle_steps = 4;
  return NetMsg_Encode(&m, NET_DIR_TO_CLIENT, type, id_code) &&
         Net_SendAll(c.fd, &m, sizeof m, 0, &w) == (long)sizeof m;
}

// Queues NET_START_INTERCOM (start non-zero) or NET_STOP_INTERCOM for vigil
// and wakes it. 1 sent.
int Intercom_StartStopNotify2DVR(int start) {
  static thread_local MSG_QUEUE m;
  std::memset(&m, 0, sizeof m);
  m.MsgID = Talk().thread_id.load();
  m.MsgType = start ? NET_START_INTERCOM : NET_STOP_INTERCOM;
  m.Len = 0;
  if (!Netmain_SendInfo(gp_net_state->dvr_msqid, &m, MSG_QUEUE_HEAD)) {
    PrintLimit_Printf(&g_print_talk_failed, 0, "Intercom_StartStopNotify2DVR(), send message into queue failed\n");
    return 0;
  }
  return NetSys_NotifyDVR();
}

// Waits for vigil's answer to NET_START_INTERCOM: the main thread sets the
// ready flag, or the answer is addressed to this thread. 1 ready.
int WaitDvrReady() {
  static thread_local MSG_QUEUE m;
  const int32_t me = Talk().thread_id.load();
  const int64_t end = Clock_MonoMs() + TALK_READY_WAIT_MS;
  while (Clock_MonoMs() < end && !Talk().stop.load()) {
    if (gp_net_state->intercom_dvr_ready.load() == 1) return 1;
    int got = MsgQueue_Receive(gp_net_state->net_msqid, &m, me);
    if (got > 0 && MsgQueue_CheckReceived(&m, got) && m.MsgType == NET_START_INTERCOM) return 1;
    Clock_SleepMs(TALK_READY_POLL_MS);
  }
  return 0;
}

// ---- Receiver: the user's voice to vigil's talk FIFO ----

// Writes all of a frame into the FIFO, waiting for room; gives up only when
// the conversation ends. 1 written.
int WriteFrame(int fifo, const uint8_t *p, size_t n, const IntercomClient &c) {
  size_t done = 0;
  while (done < n && Talking(c)) {
    pollfd pf{fifo, POLLOUT, 0};
    int r = poll(&pf, 1, TALK_FIFO_WAIT_MS);
    if (r <= 0) continue;
    ssize_t w = write(fifo, p + done, n - done);
    if (w > 0) {
      done += (size_t)w;
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    PrintLimit_Printf(&g_print_talk_failed, c.peer.sin_addr.s_addr,
                      "pthread_recv_audio: write into FIFO error, errno=%s\n", std::strerror(errno));
    if (errno == EPIPE) {  // the decoder went away: consume the signal this thread keeps blocked
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      timespec zero{0, 0};
      (void)sigtimedwait(&pipe, nullptr, &zero);
    }
    Clock_SleepMs(TALK_FIFO_WAIT_MS);
  }
  return done == n;
}

void *pthread_recv_audio(void *arg) {
  pthread_setname_np(pthread_self(), "recv_audio");
  IntercomClient &c = *static_cast<IntercomClient *>(arg);
  // A FIFO whose reader went away gives EPIPE here, never a process-wide SIGPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  PrintLimit_Printf(&g_print_talk_streams, c.peer.sin_addr.s_addr, "Enters the pthread_recv_audio\n");
  const int fifo = open(Root_Path(FIFO_INTERCOM_TO_DVR).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fifo < 0) {
    PrintLimit_Printf(&g_print_talk_failed, c.peer.sin_addr.s_addr,
                      "pthread_recv_audio: open FIFO_INTERCOM_TO_DVR failed, %s\n", std::strerror(errno));
    c.recv_running.store(0);
    return nullptr;
  }
  NetWait w;
  w.stop = &gp_net_state->intercom_stop_request;
  w.in_use = InUse(c);
  w.step_ms = TALK_RECV_STEP_MS;
  int counter = 0;
  NET_TALK_PACKET pkt;
  while (Talking(c)) {
    if (Net_RecvExact(c.fd, &pkt, sizeof pkt, &w) != (long)sizeof pkt) {
      if (!Talking(c)) break;
      PrintLimit_Printf(&g_print_talk_failed, c.peer.sin_addr.s_addr,
                        "pthread_recv_audio(),recv error:recv<=0,errno=%s\n", std::strerror(errno));
      // The user is gone: the sender ends too, even while the recorder sends no audio.
      gp_net_state->intercom_stop_request.store(1);
      break;
    }
    if (!NetTalk_Check(reinterpret_cast<const uint8_t *>(&pkt), sizeof pkt)) {
      PrintLimit_Printf(&g_print_talk_failed, c.peer.sin_addr.s_addr,
                        "recv wrong intercom audiodata from PC Clinet,Header.len=%u\n", pkt.Head.len);
      break;
    }
    if (++counter == TALK_PACKET_DROP_EVERY) {
      counter = 0;  // the fiftieth packet is not passed on
      continue;
    }
    (void)WriteFrame(fifo, pkt.Audio, sizeof pkt.Audio, c);
  }
  close(fifo);
  PrintLimit_Printf(&g_print_talk_streams, c.peer.sin_addr.s_addr, "pthread_recv_audio exit\n");
  c.recv_running.store(0);
  return nullptr;
}

// ---- Sender: the recorder's line-in audio to the user ----

void Intercom_Send_TCPStream(const IntercomClient &c) {
  PrintLimit_Printf(&g_print_talk_streams, c.peer.sin_addr.s_addr, "Enter Intercom_Send_TCPStream()\n");
  ShmRingReader r;
  const bool ring = ShmRing_ReaderAttach(&r, SHM_RING_AUDIO, TALK_CARRIES) == 1;
  if (!ring) PrintLimit_Printf(&g_print_talk_failed, c.peer.sin_addr.s_addr, "get audio shm failed\n");
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[TALK_FRAME_CAP]);
  NetWait w = NetWait_Session(&Talk().stop, InUse(c));
  w.chunk = 0;
  while (Talking(c)) {
    if (!ring || !frame) {
      Clock_SleepMs(TALK_NO_RING_SLEEP_MS);
      continue;
    }
    ShmItem item;
    const int res = ShmRing_Next(&r, &item);
    if (res == SHM_READ_EMPTY || res == SHM_READ_ERROR) {
      // Caught up: sleep until the writer adds audio (or a while passes, so
      // the end conditions are looked at).
      (void)ShmRing_Wait(&r, SHM_WAKE_ITEMS, TALK_RING_WAIT_MS);
      continue;
    }
    if (res != SHM_READ_ITEM) continue;  // resynchronised to the writer
    if (item.head.data_type != PES_DATA_AUDIO) {
      std::printf("wrong frame info, not Audio  : %d\n", item.head.data_type);
      ShmRing_Skip(&r);
      continue;
    }
    // Copied out, then checked that the writer reached none of its bytes meanwhile.
    const size_t n = NetFrame_Build(frame.get(), TALK_FRAME_CAP, item.head, item.payload, item.head.len);
    const bool tail_ok = std::memcmp(item.item + item.item_len - END_CODE_SIZE, EndCode, END_CODE_SIZE) == 0;
    if (n == 0 || !tail_ok || !ShmRing_Intact(&r, item)) {
      ShmRing_Skip(&r);
      continue;
    }
    if (Net_SendAll(c.fd, frame.get(), n, 0, &w) != (long)n) {
      PrintLimit_Printf(&g_print_talk_failed, c.peer.sin_addr.s_addr,
                        "NetSys_sendn2() error in Intercom_Send_TCPStream():%d,errno=%s\n", c.slot,
                        std::strerror(errno));
      break;
    }
  }
  if (ring) ShmRing_ReaderClose(&r);
  PrintLimit_Printf(&g_print_talk_streams, c.peer.sin_addr.s_addr, "return Intercom_Send_TCPStream()\n");
}

// ---- One conversation ----

void Intercom_Process(IntercomClient &c, uint8_t *buf) {
  PrintLimit_Printf(&g_print_talk_opened, c.peer.sin_addr.s_addr, "Enters the pthread_Intercom_Process\n");
  int32_t id = 0;
  const int slot =
      NetSys_AdmitConnection(c.fd, &Talk().stop, buf, MEDIA_ACCESS, c.peer.sin_addr.s_addr, "Intercom_Process", &id);
  pthread_t receiver{};
  bool receiver_started = false;
  do {
    if (slot < 0) {
      (void)SendBare(c, MEDIA_ACCESS_REFUSED, id);
      break;
    }
    c.slot = slot;
    gp_net_state->intercom_slot.store((uint8_t)slot);
    if (!SendBare(c, MEDIA_ACCESS_ACCEPT, id)) {
      PrintLimit_Printf(&g_print_talk_failed, c.peer.sin_addr.s_addr,
                        "Intercom_Process:Send error in MEDIA_ACCESS_ACCEPT\n");
      break;
    }
    if (!Intercom_StartStopNotify2DVR(1)) {
      PrintLimit_Printf(&g_print_talk_failed, c.peer.sin_addr.s_addr, "Intercom_StartStopNotify2DVR failure! \n");
      break;
    }
    if (!WaitDvrReady()) {
      PrintLimit_Printf(&g_print_talk_failed, c.peer.sin_addr.s_addr, "DVR not ready for intercom\n");
      break;
    }
    c.recv_running.store(1);
    if (pthread_create(&receiver, nullptr, pthread_recv_audio, &c) != 0) {
      c.recv_running.store(0);
      PrintLimit_Printf(&g_print_talk_failed, c.peer.sin_addr.s_addr, "Create thread failure! %s\n",
                        std::strerror(errno));
      break;
    }
    receiver_started = true;
    Intercom_Send_TCPStream(c);
    gp_net_state->intercom_stop_request.store(1);  // the receiver ends too
  } while (false);
  // Every conversation, refused ones included, ends with a stop for vigil.
  if (!Intercom_StartStopNotify2DVR(0))
    PrintLimit_Printf(&g_print_talk_failed, c.peer.sin_addr.s_addr, "Intercom_StartStopNotify2DVR() stop failure! \n");
  if (receiver_started) {
    gp_net_state->intercom_stop_request.store(1);
    pthread_join(receiver, nullptr);
  }
  close(c.fd);
  if (slot >= 0)
    PrintLimit_Printf(&g_print_talk_client_ended, c.peer.sin_addr.s_addr, "Intercom_Client_%d will exit\n", slot);
  PrintLimit_Printf(&g_print_talk_ended, c.peer.sin_addr.s_addr, "Leaves the Intercom_Process\n");
}

}  // namespace

void *pthread_intercom(void *) {
  pthread_setname_np(pthread_self(), "pthread_intercom");
  NetModuleState &mod = Talk();
  mod.thread_id.store(NetThread_Id());
  mod.stop.store(0);
  std::printf("\t  !!! pthread_intercom start! pid=%d\n", (int)getpid());
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[NET_MSG_MAX_TO_RECORDER]);
  int lfd = buf ? NetModule_Listen(NET_MODULE_INTERCOM) : -1;
  while (lfd >= 0 && !mod.stop.load()) {
    IntercomClient c;
    c.fd = Net_Accept(lfd, NET_ACCEPT_WAIT_MS, &c.peer);
    if (c.fd == -1) continue;
    if (c.fd == -2) {
      std::printf("pthread_intercom: accept failure! %s\n", std::strerror(errno));
      break;  // fatal: NetModule_Finish clears running
    }
    if (mod.stop.load()) {
      close(c.fd);
      break;
    }
    // One conversation at a time: a second caller waits in the listen queue.
    gp_net_state->intercom_stop_request.store(0);
    gp_net_state->intercom_dvr_ready.store(0);
    Intercom_Process(c, buf.get());
  }
  mod.stop.store(1);
  if (lfd >= 0) (void)Intercom_StartStopNotify2DVR(0);
  NetModule_Finish(NET_MODULE_INTERCOM);
  std::printf("pthread_intercom() exit\n");
  return nullptr;
}
