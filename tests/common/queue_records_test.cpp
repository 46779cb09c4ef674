// The vigil <-> vigilnet queue link: the message type numbers, the sections'
// sizes, and the queue helpers' translation to the kernel's
// message form through a real queue on a test root.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "common/dvr_config.h"
#include "common/intercom_user_list.h"
#include "common/msg_queue.h"
#include "common/sys_status_info.h"
#include "platform/root.h"
#include "tests/support/test_support.h"

TEST(QueueRecords, MessageTypeNumbersAreTheLinkNumbers) {
  // Each constant stands at the index equal to its number, so one that is inserted, removed or
  // moved shifts the rest and fails. The numbers travel between two programs, and both must agree
  // on them.
  const int types[] = {NET_WANT_SETUP,       NET_CHANGE_CONFIG,    NET_WANT_SYS_STATUS,
                       DVR_CMD_NET_CLOSE,    DVR_CMD_NET_START,    DVR_REQUEST_INTERCOM,
                       DVR_CMD_INTERCOM_STOP, NET_SEND_SCREEN_MSG, NET_SEND_PTZ_CTRL,
                       NET_SEND_CAMERA_NAME, NET_SEND_KEY_CTRL,    NET_SET_SENSORIN,
                       NET_SET_SENSOROUT,    NET_WRITE_LOG,        QUEUE_MSG_UNUSED14,
                       NET_SEND_USER_LIST,   NET_START_INTERCOM,   NET_STOP_INTERCOM,
                       DVR_NOTIFY_CLIENTS};
  for (int i = 0; i < (int)(sizeof types / sizeof types[0]); i++) EXPECT_EQ(types[i], i);
  EXPECT_EQ(QUEUE_MSG_TYPE_COUNT, 19);
}

TEST(QueueRecords, SectionSizesBySetupId) {
  // Ids 0 to 8 name a section. The next two and the largest possible id yield 0, so an id from a
  // message can be checked by its size before it is used.
  const uint32_t sizes[] = {3132, 680, 2292, 12, 436, 76, 720, 4, 7348, 0, 0};
  for (uint32_t id = 0; id < sizeof sizes / sizeof sizes[0]; id++)
    EXPECT_EQ(DvrConfig_SectionSize(id), sizes[id]) << id;
  EXPECT_EQ(DvrConfig_SectionSize(0xFFFFFFFFu), 0u);
}

class QueueHelpers : public ::testing::Test {
 protected:
  // The root is a temporary directory, which keeps the pipes made here apart from those of an
  // installed system.
  void SetUp() override { ASSERT_EQ(Root_InitAt(root.dir), 1); }
  TempRoot root;
};

TEST_F(QueueHelpers, MessageCrossesAQueueWithItsIdTypeLenAndData) {
  // The second argument decides whether a missing queue is made. Asking again with 0 further down
  // finds the same queue.
  int q = MsgQueue_Get(1, 1);
  ASSERT_GE(q, 0);
  struct msqid_ds ds {};
  ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_perm.mode & 0777, 0600u);
  EXPECT_EQ(MsgQueue_Get(1, 0), q);

  static MSG_QUEUE out{}, in{};
  out.MsgID = 4242;
  out.MsgType = NET_SEND_PTZ_CTRL;
  out.Len = 12;
  for (int i = 0; i < 12; i++) out.Data[i] = (uint8_t)(i + 1);
  // The length counts what follows MsgID: 8 bytes of type and length plus 12 of data, the 20 that
  // the receive returns.
  ASSERT_EQ(MsgQueue_Send(q, &out, out.Len + MSG_QUEUE_HEAD, 1), 1);
  EXPECT_EQ(MsgQueue_Receive(q, &in, 4243), 0);  // another thread's address: not taken
  // The fill pattern makes the zeros checked at Data[12] and at the last byte meaningful: they
  // were written by the receive or by the check, not left over.
  std::memset(&in, 0xAB, sizeof in);
  ASSERT_EQ(MsgQueue_Receive(q, &in, 4242), 20);
  EXPECT_EQ(in.MsgID, 4242);
  EXPECT_EQ(in.MsgType, NET_SEND_PTZ_CTRL);
  ASSERT_EQ(MsgQueue_CheckReceived(&in, 20), 1);
  EXPECT_EQ(std::memcmp(in.Data, out.Data, 12), 0);
  EXPECT_EQ(in.Data[12], 0);
  EXPECT_EQ(in.Data[MSG_QUEUE_DATA_MAX - 1], 0);
}

TEST_F(QueueHelpers, SendRefusesAnAddressTheKernelCannotCarry) {
  int q = MsgQueue_Get(2, 1);
  ASSERT_GE(q, 0);
  static MSG_QUEUE m{};
  // The kernel uses this field as the message type and accepts positive values only.
  m.MsgID = -1;  // the daemon's main thread before it announced itself
  EXPECT_EQ(MsgQueue_Send(q, &m, MSG_QUEUE_HEAD, 100), 0);
  m.MsgID = 1;
  // The size of the whole structure includes MsgID, which is not part of the counted length. The 4
  // in the next call is too short for the 8-byte head.
  EXPECT_EQ(MsgQueue_Send(q, &m, sizeof(MSG_QUEUE), 1), 0);  // more than follows MsgID
  EXPECT_EQ(MsgQueue_Send(q, &m, 4, 1), 0);
}

TEST(QueueHelpersCheck, LenMustFitWhatArrived) {
  static MSG_QUEUE m{};
  struct Case {
    int bytes;
    int len;
    int ok;
  } cases[] = {{8, 0, 1}, {20, 12, 1}, {20, 13, 0}, {7, 0, 0}, {20, -1, 0}, {8192, 8184, 1}, {8192, 8185, 0}};
  // Len must lie between 0 and the received bytes less the 8-byte head: with 20 bytes, 12 passes
  // and 13 fails. Seven bytes do not even hold the head.
  for (const Case &c : cases) {
    m.Len = c.len;
    EXPECT_EQ(MsgQueue_CheckReceived(&m, c.bytes), c.ok) << c.bytes << " " << c.len;
  }
  std::memset(m.Data, 0x55, sizeof m.Data);
  m.Len = 3;
  // A hundred bytes leave room for 92 of data, so Data[90] did arrive in this case. It is cleared
  // all the same, because Len says 3.
  ASSERT_EQ(MsgQueue_CheckReceived(&m, 100), 1);
  EXPECT_EQ(m.Data[2], 0x55);
  EXPECT_EQ(m.Data[3], 0);  // bytes beyond Len are cleared, whatever arrived
  EXPECT_EQ(m.Data[90], 0);
}

TEST_F(QueueHelpers, FifoIsMadeOwnerOnlyAndAClosedReaderGivesNoSignal) {
  ASSERT_EQ(Fifo_Make(FIFO_NET), 0);
  ASSERT_EQ(Fifo_Make(FIFO_NET), 0);  // an existing pipe is kept
  struct stat st {};
  ASSERT_EQ(stat(root.Path(FIFO_NET).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The read end has to be opened first: a non-blocking open for writing fails while a pipe has no
  // reader.
  int rd = open(root.Path(FIFO_NET).c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  int wr = open(root.Path(FIFO_NET).c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(wr, 0);
  EXPECT_EQ(Fifo_WriteWord(wr, 777, 100), 1);
  int32_t w = 0;
  ASSERT_EQ(read(rd, &w, sizeof w), 4);
  EXPECT_EQ(w, 777);
  // With its last reader gone, a write to the pipe raises SIGPIPE, which by default ends the
  // process. The helper has to turn that into a plain 0.
  close(rd);
  EXPECT_EQ(Fifo_WriteWord(wr, 1, 100), 0);  // EPIPE, and the process lives on
  close(wr);
}
