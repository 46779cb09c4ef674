// The network daemon's side of the vigil link for tests: opens the queues
// vigil created on a test root, sends requests with their wake-ups, and takes
// replies and wake-ups, with the shared records vigilnet uses.
#pragma once
#include <fcntl.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/msg_queue.h"
#include "tests/support/test_support.h"

// The daemon's side of the link, as vigilnet does it.
struct FakeDaemon {
  int dvr_qid = -1;     // to vigil
  int net_qid = -1;     // from vigil
  int fifo_dvr = -1;    // write end: wakes vigil
  int fifo_net = -1;    // read end: vigil's wake-ups
  int32_t next_id = 1000;

  bool Open(const TempRoot &root) {
    bool ok = WaitFor([&] {
      dvr_qid = MsgQueue_Get(QUEUE_KEY_DVR, 0);
      net_qid = MsgQueue_Get(QUEUE_KEY_NET, 0);
      return dvr_qid >= 0 && net_qid >= 0;
    }, 5000);
    if (!ok) return false;
    fifo_net = open(root.Path(FIFO_NET).c_str(), O_RDONLY | O_NONBLOCK);
    fifo_dvr = open(root.Path(FIFO_DVR).c_str(), O_WRONLY | O_NONBLOCK);
    return fifo_net >= 0 && fifo_dvr >= 0;
  }
  void Close() {
    if (fifo_dvr >= 0) close(fifo_dvr);
    if (fifo_net >= 0) close(fifo_net);
    fifo_dvr = fifo_net = -1;
  }
  int Wake() { return Fifo_WriteWord(fifo_dvr, 1, 500); }

  // Puts a message of len data bytes on vigil's queue; bytes is the size
  // given to the queue (normally len + 8) and wakes vigil.
  bool SendRaw(MSG_QUEUE *m, int bytes) {
    return MsgQueue_Send(dvr_qid, m, bytes, 100) == 1 && Wake() == 1;
  }
  // A message the kernel carries but no sound sender makes (fewer than the
  // 8 leading bytes), put on the queue directly.
  bool SendTiny(int32_t id, const void *bytes, size_t n) {
    struct {
      long mtype;
      char mtext[8];
    } k{id, {}};
    std::memcpy(k.mtext, bytes, n < sizeof k.mtext ? n : sizeof k.mtext);
    return msgsnd(dvr_qid, &k, n, IPC_NOWAIT) == 0 && Wake() == 1;
  }
  bool Send(int32_t id, int32_t type, const void *data, int len) {
    static MSG_QUEUE m;
    std::memset(&m, 0, sizeof m);
    m.MsgID = id;
    m.MsgType = type;
    m.Len = len;
    if (len > 0) std::memcpy(m.Data, data, (size_t)len);
    return SendRaw(&m, len + MSG_QUEUE_HEAD);
  }
  // Waits up to ms for a reply addressed to id; bytes received, 0 none.
  int Receive(int32_t id, MSG_QUEUE *out, int ms = 5000) {
    int got = 0;
    WaitFor([&] {
      got = MsgQueue_Receive(net_qid, out, id);
      return got > 0;
    }, ms);
    return got;
  }
  // Sends a request and takes its reply; bytes of the reply, 0 none.
  int Ask(int32_t type, const void *data, int len, MSG_QUEUE *reply, int32_t *id_out = nullptr) {
    int32_t id = next_id++;
    if (id_out) *id_out = id;
    if (!Send(id, type, data, len)) return 0;
    return Receive(id, reply);
  }
  // Everything sent before has been handled once a later request is answered
  // (the queue thread serves in order), saves aside: they are applied in
  // turn after their answer (Save waits for that).
  bool Barrier() {
    static MSG_QUEUE r;
    return Ask(NET_WANT_SYS_STATUS, nullptr, 0, &r) > 0 && r.MsgType == NET_WANT_SYS_STATUS;
  }
  // Everything sender sent before has been handled, its saves applied, once
  // a later request of the same sender is answered (answers still waiting
  // before that one are skipped).
  bool After(int32_t sender) {
    static MSG_QUEUE r;
    if (!Send(sender, NET_WANT_SYS_STATUS, nullptr, 0)) return false;
    while (Receive(sender, &r) > 0)
      if (r.MsgType == NET_WANT_SYS_STATUS) return true;
    return false;
  }
  // Sends a section save of len data bytes (a DVR_CONFIG) as a sender of its
  // own, takes its answer (*taken: NET_SAVE_TAKEN or NET_SAVE_REFUSED) and
  // waits until it was applied. True when both answers came.
  bool Save(const void *cfg, int len, uint32_t *taken = nullptr) {
    static MSG_QUEUE r;
    const int32_t id = next_id++;
    if (!Send(id, NET_CHANGE_CONFIG, cfg, len) || Receive(id, &r) == 0 || r.MsgType != NET_CHANGE_CONFIG) return false;
    if (taken) *taken = (uint32_t)MsgQueue_DataWord(r, 0);
    return After(id);
  }
  // Wake-up words vigil wrote into /home/fifo_net so far.
  std::string NetWakeups() {
    std::string all;
    int32_t w;
    while (read(fifo_net, &w, sizeof w) == (ssize_t)sizeof w) all += std::to_string(w) + " ";
    return all;
  }
};

