// The talk server in this process with the test in vigil's place: the test
// owns the queues, answers NET_START_INTERCOM, reads the talk FIFO as vigil's
// talk decoder does and writes the line-in audio ring as vigil's encoder
// does. A user's voice packets reach the FIFO (49 of every 50), the
// recorder's audio reaches the user, start and stop go to vigil, refused
// and waiting callers, a damaged packet, the user leaving and vigil's stop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ipc.h"
#include "common/msg_queue.h"
#include "common/net_frame.h"
#include "common/shm_ring.h"
#include "netd/net_module.h"
#include "netd/net_state.h"
#include "platform/root.h"
#include "tests/support/net_client.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kSlot = 1;
constexpr uint32_t kCode = 0x5EC2E7;
constexpr uint32_t kLineIn = 4;  // the line-in channel follows the four audio inputs

class Intercom : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    if (!gp_net_state) gp_net_state = new NET_PTHREAD_STATE;
    dvr = MsgQueue_Get(QUEUE_KEY_DVR, 1);
    netq = MsgQueue_Get(QUEUE_KEY_NET, 1);
    ASSERT_GE(dvr, 0);
    ASSERT_GE(netq, 0);
    gp_net_state->dvr_msqid = dvr;
    gp_net_state->net_msqid = netq;
    ASSERT_EQ(Fifo_Make(FIFO_DVR), 0);
    dvr_wake = open(root.Path(FIFO_DVR).c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(dvr_wake, 0);
    // vigil's talk decoder: the FIFO, read end open.
    ASSERT_EQ(Fifo_Make(FIFO_INTERCOM_TO_DVR), 0);
    talk_fifo = open(root.Path(FIFO_INTERCOM_TO_DVR).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(talk_fifo, 0);
    // vigil's encoder: the line-in audio ring.
    const ShmRingSpec &def = SHM_RINGS[SHM_RING_AUDIO];
    ring_base = ShmRing_CreateSegment(SHM_RING_AUDIO);
    ASSERT_NE(ring_base, SHM_FAILED);
    ring_sem = Sem_Create(IPC_KEY_PATH, def.sem_key, 1);
    ASSERT_GE(ring_sem, 0);
    ASSERT_EQ(ShmRing_WriterInit(&ring, ring_base, def.size), 1);
    // A session of slot 1 from this machine.
    {
      std::lock_guard<std::mutex> lk(gp_net_state->slot_mutex[kSlot]);
      NetUser &u = gp_net_state->users[kSlot];
      u.AccessCode = kCode;
      u.IPAddr = htonl(INADDR_LOOPBACK);
      u.in_use.store(1);
    }
    NetModule_Get(NET_MODULE_INTERCOM).port.store(0);
    ASSERT_EQ(pthread_create(&module, nullptr, pthread_intercom, nullptr), 0);
    ASSERT_TRUE(WaitFor([] { return NetModule_Get(NET_MODULE_INTERCOM).running.load() == 1; }, kWaitContentMs));
    port = (uint16_t)NetModule_Get(NET_MODULE_INTERCOM).bound_port.load();
  }
  void TearDown() override {
    NetModule_Get(NET_MODULE_INTERCOM).stop.store(1);
    pthread_join(module, nullptr);
    EXPECT_EQ(NetModule_Get(NET_MODULE_INTERCOM).running.load(), 0);
    gp_net_state->users[kSlot].in_use.store(0);
    if (ring_base != SHM_FAILED) shmdt(ring_base);
    close(talk_fifo);
    close(dvr_wake);
    msgctl(dvr, IPC_RMID, nullptr);
    msgctl(netq, IPC_RMID, nullptr);
  }
  // The next start or stop the server sent to vigil (MsgType), -1 none within ms.
  int32_t ToVigil(int ms = 3000, int32_t *msg_id = nullptr) {
    static MSG_QUEUE m;
    int got = 0;
    WaitFor([&] { return (got = MsgQueue_Receive(dvr, &m, 0)) > 0; }, ms);
    if (got <= 0) return -1;
    if (msg_id) *msg_id = m.MsgID;
    return m.MsgType;
  }
  // vigil's answer to NET_START_INTERCOM, addressed to the asking thread.
  void AnswerReady(int32_t id) {
    static MSG_QUEUE m;
    std::memset(&m, 0, sizeof m);
    m.MsgID = id;
    m.MsgType = NET_START_INTERCOM;
    ASSERT_EQ(MsgQueue_Send(netq, &m, MSG_QUEUE_HEAD, 10), 1);
  }
  bool Access(NetTestClient &c, int32_t slot, uint32_t code) {
    NET_MEDIA_ACCESS_MSG a{};
    a.AccessCode = code;
    a.IDCopy = slot;
    return c.Connect(port) && NetMsg_Encode(&a, NET_DIR_TO_RECORDER, MEDIA_ACCESS, slot) == sizeof a &&
           c.SendRaw(&a, sizeof a);
  }
  // Granted and started: access, ACCEPT, vigil asked to start and answering.
  void Talk(NetTestClient &c) {
    ASSERT_TRUE(Access(c, kSlot, kCode));
    ASSERT_EQ(c.Receive(), MEDIA_ACCESS_ACCEPT);
    int32_t id = 0;
    ASSERT_EQ(ToVigil(3000, &id), NET_START_INTERCOM);
    EXPECT_EQ(id, NetModule_Get(NET_MODULE_INTERCOM).thread_id.load());
    AnswerReady(id);
  }
  static NET_TALK_PACKET Packet(uint8_t mark, uint32_t len = NET_TALK_AUDIO_SIZE) {
    NET_TALK_PACKET p{};
    std::memcpy(p.StartCode, "ZAMP", 4);
    p.Head.data_type = PES_DATA_AUDIO;
    p.Head.len = len;
    std::memset(p.Audio, mark, sizeof p.Audio);
    return p;
  }
  // Bytes that reached the talk FIFO within ms (at least want of them).
  std::string FromFifo(size_t want, int ms = 5000) {
    std::string got;
    WaitFor([&] {
      char buf[4096];
      ssize_t n;
      while ((n = read(talk_fifo, buf, sizeof buf)) > 0) got.append(buf, (size_t)n);
      return got.size() >= want;
    }, ms);
    return got;
  }
  void PutAudio(uint8_t mark) {
    PesHeader h{};
    h.channel_id = kLineIn;
    h.media_type = PES_MEDIA_AUDIO;
    h.data_type = PES_DATA_AUDIO;
    h.frame_type = PES_AUDIO_FRAME_TYPE;
    h.len = 168;
    uint8_t payload[168];
    std::memset(payload, mark, sizeof payload);
    ShmChunk part{payload, sizeof payload};
    ASSERT_EQ(ShmRing_PutLocked(&ring, ring_sem, nullptr, h, &part, 1), 1);
  }
  // Audio frames the user received within ms: the first byte of each.
  static std::vector<uint8_t> Heard(NetTestClient &c, size_t want, int ms = 5000) {
    std::vector<uint8_t> marks;
    static uint8_t payload[PES_MAX_LEN];
    NetFrameReader r;
    EXPECT_EQ(NetFrameReader_Init(&r, payload, sizeof payload), 1);
    WaitFor([&] {
      uint8_t buf[4096];
      ssize_t n;
      while ((n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        for (size_t off = 0; off < (size_t)n;) {
          size_t used = 0;
          NetFrame f;
          if (NetFrameReader_Feed(&r, buf + off, (size_t)n - off, &used, &f) == NET_FRAME_OK) {
            EXPECT_EQ(f.head.data_type, PES_DATA_AUDIO);
            EXPECT_EQ(f.len, 168u);
            marks.push_back(f.payload[0]);
          }
          off += used;
        }
      }
      return marks.size() >= want;
    }, ms);
    return marks;
  }

  TempRoot root;
  int dvr = -1, netq = -1, dvr_wake = -1, talk_fifo = -1, ring_sem = -1;
  void *ring_base = SHM_FAILED;
  ShmRingWriter ring;
  pthread_t module{};
  uint16_t port = 0;
};

TEST_F(Intercom, RefusedCallersGetAnAnswerAndVigilAStop) {
  struct Case {
    const char *what;
    int32_t slot;
    uint32_t code;
  } cases[] = {{"IDCode 5", 5, kCode}, {"wrong access code", kSlot, kCode + 1}, {"free slot", 2, 0}};
  for (const Case &k : cases) {
    NetTestClient c;
    ASSERT_TRUE(Access(c, k.slot, k.code)) << k.what;
    EXPECT_EQ(c.Receive(), MEDIA_ACCESS_REFUSED) << k.what;
    EXPECT_TRUE(c.SeesClose(3000)) << k.what;
    EXPECT_EQ(ToVigil(), NET_STOP_INTERCOM) << k.what;
  }
  NetTestClient c;
  ASSERT_TRUE(c.Connect(port));
  ASSERT_TRUE(c.SendRaw("ZAMP and then nothing sensible", 30));
  const int r = c.Receive(8000);
  EXPECT_TRUE(r == MEDIA_ACCESS_REFUSED || r == NET_ERR_CLOSED) << r;
  EXPECT_EQ(ToVigil(), NET_STOP_INTERCOM);
}

TEST_F(Intercom, VoiceReachesTheFifoAndRecorderAudioTheUser) {
  NetTestClient c;
  Talk(c);
  // 100 packets: the 50th and the 100th are not passed on.
  for (int k = 1; k <= 100; k++) {
    NET_TALK_PACKET p = Packet((uint8_t)k);
    ASSERT_TRUE(c.SendRaw(&p, sizeof p));
  }
  const std::string fifo = FromFifo(98 * 168);
  ASSERT_EQ(fifo.size(), 98u * 168u);
  std::vector<uint8_t> marks;
  for (size_t k = 0; k < 98; k++) {
    const std::string frame = fifo.substr(k * 168, 168);
    EXPECT_EQ(frame, std::string(168, frame[0])) << k;
    marks.push_back((uint8_t)frame[0]);
  }
  std::vector<uint8_t> want;
  for (int k = 1; k <= 100; k++)
    if (k != 50 && k != 100) want.push_back((uint8_t)k);
  EXPECT_EQ(marks, want);

  // The recorder's line-in audio, from the ring as it is written.
  for (uint8_t m = 1; m <= 5; m++) PutAudio(m);
  EXPECT_EQ(Heard(c, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));

  // A second caller waits for the end of this conversation.
  NetTestClient second;
  ASSERT_TRUE(Access(second, kSlot, kCode));
  EXPECT_EQ(second.Receive(500), NET_ERR_TIMEOUT);

  // A packet of the wrong length ends the receiver; the talk goes on sending.
  NET_TALK_PACKET bad = Packet(0xEE, 160);
  ASSERT_TRUE(c.SendRaw(&bad, sizeof bad));
  NET_TALK_PACKET after = Packet(0xDD);
  ASSERT_TRUE(c.SendRaw(&after, sizeof after));
  PutAudio(6);
  EXPECT_EQ(Heard(c, 1), (std::vector<uint8_t>{6}));
  EXPECT_EQ(FromFifo(1, 300), "") << "nothing after the damaged packet";

  // vigil stops the talk: both directions end, vigil hears the stop, and
  // the waiting caller is served.
  gp_net_state->intercom_stop_request.store(1);
  EXPECT_TRUE(c.SeesClose(3000));
  EXPECT_EQ(ToVigil(), NET_STOP_INTERCOM);
  ASSERT_EQ(second.Receive(), MEDIA_ACCESS_ACCEPT);
  ASSERT_EQ(ToVigil(), NET_START_INTERCOM);
  gp_net_state->intercom_dvr_ready.store(1);  // the main thread's way of passing the answer on
  NET_TALK_PACKET p = Packet(0x42);
  ASSERT_TRUE(second.SendRaw(&p, sizeof p));
  EXPECT_EQ(FromFifo(168), std::string(168, '\x42'));
  // The user leaving ends the conversation even while no audio flows.
  second.Close();
  EXPECT_EQ(ToVigil(), NET_STOP_INTERCOM);
}

TEST_F(Intercom, VigilNotAnsweringEndsTheConversationWithAStop) {
  NetTestClient c;
  ASSERT_TRUE(Access(c, kSlot, kCode));
  ASSERT_EQ(c.Receive(), MEDIA_ACCESS_ACCEPT);
  ASSERT_EQ(ToVigil(), NET_START_INTERCOM);
  EXPECT_TRUE(c.SeesClose(8000));  // no answer within 5 s
  EXPECT_EQ(ToVigil(), NET_STOP_INTERCOM);
  // The module stops with a last stop for vigil and its running flag cleared.
  NetModule_Get(NET_MODULE_INTERCOM).stop.store(1);
  EXPECT_TRUE(WaitFor([] { return NetModule_Get(NET_MODULE_INTERCOM).running.load() == 0; }, kWaitContentMs));
  EXPECT_EQ(ToVigil(), NET_STOP_INTERCOM);
}

}  // namespace
