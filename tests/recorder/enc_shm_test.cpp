// The encoder's frame rings over real System V objects: creation, a writer
// here and a reader in a child process (as vigilnet reads), wrap markers,
// drops of items that cannot be placed or locked, damage and resync. Every
// object the test creates is removed at its end.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/ipc.h"
#include "common/shm_ring.h"
#include "platform/root.h"
#include "recorder/core/state_thread.h"
#include "recorder/media/enc_shm.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kVideoIn = 16, kAudioIn = 4;
constexpr ShmRingCarries kTalkCarries{0, kAudioIn, 1};     // audio ring: line-in only
constexpr ShmRingCarries kStreamCarries{kVideoIn, 0, kAudioIn};

// What the child reader reports for each read.
struct ReadReport {
  int32_t result;
  uint32_t channel, pts, len, sum, end_ok;
};

uint32_t Sum(const uint8_t *p, uint32_t n) {
  uint32_t s = 0;
  for (uint32_t i = 0; i < n; i++) s = s * 31 + p[i];
  return s;
}

// A reader of one ring in a child process, driven through two pipes: each
// 'r' makes it read until the ring is empty and report every read.
class ChildReader {
 public:
  ~ChildReader() { Quit(); }
  bool Start(ShmRingId ring, ShmRingCarries carries, uint32_t *child_base_word) {
    int cmd[2], res[2];
    if (pipe(cmd) != 0 || pipe(res) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      close(cmd[1]);
      close(res[0]);
      Run(cmd[0], res[1], ring, carries);
    }
    close(cmd[0]);
    close(res[1]);
    cmd_ = cmd[1];
    res_ = res[0];
    uint32_t hello[2];
    if (!ReadAll(res_, hello, sizeof hello) || hello[0] != 1) return false;
    *child_base_word = hello[1];
    return true;
  }
  std::vector<ReadReport> Read() {
    std::vector<ReadReport> out;
    if (write(cmd_, "r", 1) != 1) return out;
    for (;;) {
      ReadReport r;
      if (!ReadAll(res_, &r, sizeof r)) break;
      if (r.result == SHM_READ_EMPTY || r.result == SHM_READ_ERROR) break;
      out.push_back(r);
    }
    return out;
  }
  int Quit() {
    if (pid_ <= 0) return -1;
    if (write(cmd_, "q", 1) != 1) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    close(cmd_);
    close(res_);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static bool ReadAll(int fd, void *buf, size_t n) {
    char *p = static_cast<char *>(buf);
    while (n > 0) {
      ssize_t r = read(fd, p, n);
      if (r <= 0) return false;
      p += r;
      n -= (size_t)r;
    }
    return true;
  }
  [[noreturn]] static void Run(int cmd, int res, ShmRingId ring, ShmRingCarries carries) {
    ShmRingReader r;
    uint32_t hello[2] = {(uint32_t)ShmRing_ReaderAttach(&r, ring, carries),
                         ShmRing_AddrWord(r.base)};
    if (write(res, hello, sizeof hello) != sizeof hello || !hello[0]) _exit(1);
    for (;;) {
      char c;
      if (read(cmd, &c, 1) != 1 || c == 'q') _exit(0);
      for (int i = 0; i < 1000; i++) {
        ShmItem item;
        ReadReport rep{};
        rep.result = ShmRing_Next(&r, &item);
        if (rep.result == SHM_READ_ITEM) {
          rep.channel = item.head.channel_id;
          rep.pts = item.head.pts;
          rep.len = item.head.len;
          rep.sum = Sum(item.payload, item.head.len);
          rep.end_ok = std::memcmp(item.payload + item.head.len, EndCode, 4) == 0;
        }
        if (write(res, &rep, sizeof rep) != sizeof rep) _exit(2);
        if (rep.result == SHM_READ_EMPTY || rep.result == SHM_READ_ERROR) break;
      }
    }
  }
  pid_t pid_ = -1;
  int cmd_ = -1, res_ = -1;
};

class EncShm : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Root_InitAt(root_.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    gp_state_thread->state_main.DevInfo.VideoInNum = kVideoIn;
    gp_state_thread->state_main.DevInfo.AudioInNum = kAudioIn;
    gp_state_thread->state_input.Time.store(1700000000);
  }
  void TearDown() override {
    for (const auto &def : SHM_RINGS) {
      int shm = shmget(Ipc_Key(IPC_KEY_PATH, def.shm_key), 0, 0);
      if (shm != -1) shmctl(shm, IPC_RMID, nullptr);
      int sem = semget(Ipc_Key(IPC_KEY_PATH, def.sem_key), 0, 0);
      if (sem != -1) semctl(sem, 0, IPC_RMID);
    }
  }
  // One encoded audio frame of 168 bytes, its bytes and time stamp from k.
  AUDIO_STREAM_S Frame(uint32_t k) {
    frame_bytes_.assign(168, 0);
    for (size_t i = 0; i < frame_bytes_.size(); i++) frame_bytes_[i] = (uint8_t)(k * 7 + i);
    return AUDIO_STREAM_S{frame_bytes_.data(), 0, 168, (HI_U64)k * 40000, k};
  }
  uint32_t FrameSum(uint32_t k) {
    Frame(k);
    return Sum(frame_bytes_.data(), 168);
  }
  static ShmHeader Header(const uint8_t *base) {
    ShmHeader h;
    std::memcpy(&h, base, sizeof h);
    return h;
  }

  TempRoot root_;
  std::vector<uint8_t> frame_bytes_;
};

}  // namespace

TEST_F(EncShm, RingsAreCreatedOwnerOnlyAndARestartBeginsAtTheDataStart) {
  ASSERT_EQ(Enc_Create_RecordShm(), 1);
  ASSERT_EQ(Enc_Create_NetShm(), 1);
  ASSERT_EQ(Enc_Create_AudioShm(), 1);
  StateEnc &e = gp_state_thread->state_enc;
  EXPECT_EQ(e.RecordShmStart - e.RecordShmBase, 12);
  EXPECT_EQ(e.RecordShmEnd - e.RecordShmBase, 0x300000);
  EXPECT_EQ(e.AudioShmEnd - e.AudioShmBase, 10240);
  ShmHeader h = Header(e.AudioShmBase);
  EXPECT_EQ(h.ShmBaseAddr, ShmRing_AddrWord(e.AudioShmBase));
  EXPECT_EQ(h.ShmDataStart, h.ShmBaseAddr + 12);
  EXPECT_EQ(h.pWrite, h.ShmDataStart);
  for (const auto &def : SHM_RINGS) {
    struct shmid_ds ds;
    int shm = shmget(Ipc_Key(IPC_KEY_PATH, def.shm_key), 0, 0);
    ASSERT_EQ(shmctl(shm, IPC_STAT, &ds), 0) << def.name;
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u) << def.name;
    EXPECT_GE(ds.shm_segsz, def.size) << def.name;
  }
  for (int sem : {e.RecordSemId.load(), e.NetSemId.load(), e.AudioSemId.load()})
    EXPECT_EQ(semctl(sem, 0, GETVAL), 1);
  // A writer that stopped holding the lock and left items behind: the next
  // start reuses both objects, gives the lock back and writes from the start.
  AUDIO_STREAM_S f = Frame(1);
  Enc_MakeAudioPesHeader(kAudioIn, &f);
  ASSERT_NE(Header(e.AudioShmBase).pWrite, h.ShmDataStart);
  ASSERT_EQ(Sem_P(e.AudioSemId.load()), 0);
  int old_sem = e.AudioSemId.load();
  ASSERT_EQ(Enc_Create_AudioShm(), 1);
  EXPECT_EQ(e.AudioSemId.load(), old_sem);
  EXPECT_EQ(semctl(old_sem, 0, GETVAL), 1);
  h = Header(e.AudioShmBase);
  EXPECT_EQ(h.pWrite, h.ShmDataStart);
}

TEST_F(EncShm, ReaderInAnotherProcessFollowsTheWriterAcrossTheWrap) {
  ASSERT_EQ(Enc_Create_AudioShm(), 1);
  ChildReader child;
  uint32_t child_base = 0;
  ASSERT_TRUE(child.Start(SHM_RING_AUDIO, kTalkCarries, &child_base));
  const uint8_t *base = gp_state_thread->state_enc.AudioShmBase;
  EXPECT_NE(child_base, ShmRing_AddrWord(base));  // its own attachment elsewhere

  uint32_t k = 0;
  auto write_frames = [&](int n) {
    for (int i = 0; i < n; i++, k++) {
      AUDIO_STREAM_S f = Frame(k);
      Enc_MakeAudioPesHeader(kAudioIn, &f);
    }
  };
  auto expect_frames = [&](const std::vector<ReadReport> &got, uint32_t first, uint32_t count) {
    ASSERT_EQ(got.size(), count);
    for (uint32_t i = 0; i < count; i++) {
      EXPECT_EQ(got[i].result, SHM_READ_ITEM) << i;
      EXPECT_EQ(got[i].channel, kAudioIn);
      EXPECT_EQ(got[i].pts, (first + i) * 40) << i;  // microseconds / 1000
      EXPECT_EQ(got[i].len, 168u);
      EXPECT_EQ(got[i].sum, FrameSum(first + i)) << i;
      EXPECT_EQ(got[i].end_ok, 1u);
    }
  };
  write_frames(30);
  expect_frames(child.Read(), 0, 30);
  // 52 items of 196 bytes fit the 10228-byte data area; the 53rd wraps and
  // leaves a marker in the 36 bytes left.
  write_frames(30);
  uint32_t marker_len;
  std::memcpy(&marker_len, base + 12 + 52 * 196 + offsetof(PesHeader, len), 4);
  EXPECT_EQ(marker_len, 0u);
  EXPECT_EQ(Header(base).pWrite, ShmRing_AddrWord(base) + 12 + 8 * 196);
  expect_frames(child.Read(), 30, 30);
  EXPECT_EQ(Enc_GetShmStats(SHM_RING_AUDIO).items, 60u);

  // A damaged item: the reader resynchronises at pWrite and goes on there.
  uint32_t damaged_at = Header(base).pWrite - ShmRing_AddrWord(base);
  write_frames(3);
  uint32_t bad_channel = 9;
  std::memcpy(const_cast<uint8_t *>(base) + damaged_at, &bad_channel, 4);
  auto got = child.Read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].result, SHM_READ_RESYNC);
  write_frames(2);
  expect_frames(child.Read(), 63, 2);

  // Items that cannot be placed are dropped and counted; the reader sees
  // nothing of them.
  std::vector<uint8_t> big(10300, 1);
  PesHeader head{};
  head.channel_id = kAudioIn;
  head.media_type = PES_MEDIA_AUDIO;
  head.data_type = PES_DATA_AUDIO;
  head.frame_type = PES_AUDIO_FRAME_TYPE;
  head.len = (uint32_t)big.size();
  ShmChunk part{big.data(), head.len};
  EXPECT_EQ(Enc_WriteAudioShm(ENC_KIND_AUDIO, head, &part, 1), 0);
  EXPECT_EQ(Enc_GetShmStats(SHM_RING_AUDIO).dropped_nofit, 1u);
  EXPECT_EQ(Enc_WriteAudioShm(ENC_KIND_VIDEO, head, &part, 1), 0);  // audio ring: audio only
  EXPECT_TRUE(child.Read().empty());
  EXPECT_EQ(child.Quit(), 0);
}

TEST_F(EncShm, AudioInputFramesEnterBothStreamRingsAndSecondStreamsAreRenumbered) {
  ASSERT_EQ(Enc_Create_RecordShm(), 1);
  ASSERT_EQ(Enc_Create_NetShm(), 1);
  ASSERT_EQ(Enc_Create_AudioShm(), 1);
  ShmRingReader rec, net, talk;
  ASSERT_EQ(ShmRing_ReaderAttach(&rec, SHM_RING_RECORD, kStreamCarries), 1);
  ASSERT_EQ(ShmRing_ReaderAttach(&net, SHM_RING_NET, kStreamCarries), 1);
  ASSERT_EQ(ShmRing_ReaderAttach(&talk, SHM_RING_AUDIO, kTalkCarries), 1);

  AUDIO_STREAM_S f = Frame(25);
  Enc_MakeAudioPesHeader(1, &f);
  Enc_MakeAudioPesHeader(kAudioIn + 1, &f);  // no such channel: dropped
  ShmItem a, b, c;
  ASSERT_EQ(ShmRing_Next(&rec, &a), SHM_READ_ITEM);
  ASSERT_EQ(ShmRing_Next(&net, &b), SHM_READ_ITEM);
  EXPECT_EQ(std::memcmp(&a.head, &b.head, sizeof a.head), 0);
  EXPECT_EQ(a.head.channel_id, 1u);
  EXPECT_EQ(a.head.pts, 1000u);
  EXPECT_EQ(a.head.time, 1700000000u);
  EXPECT_EQ(a.head.data_type, PES_DATA_AUDIO);
  EXPECT_EQ(ShmRing_Next(&talk, &c), SHM_READ_EMPTY);

  // The second stream of video channel 3 is encoder channel 16 + 3.
  PesHeader v{};
  v.channel_id = kVideoIn + 3;
  v.media_type = PES_MEDIA_VIDEO;
  v.data_type = PES_DATA_VIDEO;
  v.frame_type = I_PICTURE;
  const uint8_t sps[] = {0, 0, 0, 1, 0x67, 1}, idr[] = {0, 0, 0, 1, 0x65, 2, 3};
  ShmChunk packs[2] = {{sps, sizeof sps}, {idr, sizeof idr}};
  v.len = sizeof sps + sizeof idr;
  ASSERT_EQ(Enc_WriteNetShm(ENC_KIND_VIDEO, v, packs, 2), 1);
  ASSERT_EQ(ShmRing_Next(&net, &b), SHM_READ_ITEM);
  EXPECT_EQ(b.head.channel_id, 3u);
  EXPECT_EQ(std::memcmp(b.payload, sps, sizeof sps), 0);
  EXPECT_EQ(std::memcmp(b.payload + sizeof sps, idr, sizeof idr), 0);

  // The largest valid frame goes in; one byte more is dropped and counted.
  std::vector<uint8_t> big(PES_MAX_LEN + 1, 5);
  v.channel_id = 2;
  v.len = PES_MAX_LEN + 1;
  ShmChunk part{big.data(), v.len};
  EXPECT_EQ(Enc_WriteRecordShm(ENC_KIND_VIDEO, v, &part, 1), 0);
  EXPECT_EQ(Enc_GetShmStats(SHM_RING_RECORD).dropped_oversize, 1u);
  v.len = part.len = PES_MAX_LEN;
  EXPECT_EQ(Enc_WriteRecordShm(ENC_KIND_VIDEO, v, &part, 1), 1);
  ASSERT_EQ(ShmRing_Next(&rec, &a), SHM_READ_ITEM);
  EXPECT_EQ(a.head.len, PES_MAX_LEN);
  EXPECT_EQ(ShmRing_Next(&rec, &a), SHM_READ_EMPTY);
  EXPECT_EQ(Enc_WriteRecordShm(7, v, &part, 1), 0);  // unknown kind
  ShmRing_ReaderClose(&rec);
  ShmRing_ReaderClose(&net);
  ShmRing_ReaderClose(&talk);
}

TEST_F(EncShm, ItemIsDroppedWhenTheRingLockIsGone) {
  ASSERT_EQ(Enc_Create_AudioShm(), 1);
  const uint8_t *base = gp_state_thread->state_enc.AudioShmBase;
  uint32_t before = Header(base).pWrite;
  ASSERT_EQ(semctl(gp_state_thread->state_enc.AudioSemId.load(), 0, IPC_RMID), 0);
  AUDIO_STREAM_S f = Frame(3);
  Enc_MakeAudioPesHeader(kAudioIn, &f);
  EXPECT_EQ(Enc_GetShmStats(SHM_RING_AUDIO).dropped_lock, 1u);
  EXPECT_EQ(Enc_GetShmStats(SHM_RING_AUDIO).items, 0u);
  EXPECT_EQ(Header(base).pWrite, before);  // nothing written unguarded
}

TEST_F(EncShm, ReaderRefusesAMissingOrShortRing) {
  ShmRingReader r;
  EXPECT_EQ(ShmRing_ReaderAttach(&r, SHM_RING_NET, kStreamCarries), 0);
  // A segment under the net ring's key but smaller than the ring.
  void *small = Shm_CreateAttach(IPC_KEY_PATH, SHM_RINGS[SHM_RING_NET].shm_key, 4096);
  ASSERT_NE(small, SHM_FAILED);
  ASSERT_NE(Sem_Create(IPC_KEY_PATH, SHM_RINGS[SHM_RING_NET].sem_key, 1), -1);
  EXPECT_EQ(ShmRing_ReaderAttach(&r, SHM_RING_NET, kStreamCarries), 0);
  shmdt(small);
}
