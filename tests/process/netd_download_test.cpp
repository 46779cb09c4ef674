// The backup (download) and talk ports against a recorder and its daemon:
// a download delivers exactly the frames of the chosen channels up to the
// end time, then PES_END, and none of a range after the file's end; the
// size of a file above 4 GiB in its two words; BACKUP_STOP and a second
// BACKUP_START in the middle of a transfer; the command-line client's fetch
// writes a record file recinfo accepts; talk's start and stop reach the
// recorder; a user without the playback right or without a live channel
// refused at once; and malformed input on every new message and port leaves
// the daemon serving.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/dvrsetup.h"
#include "common/record_file.h"
#include "platform/console.h"
#include "platform/voice_codec.h"
#include "platform/wav_file.h"
#include "tests/support/recorder_pair.h"

namespace {

constexpr time_t kHour = 1710518400;  // 2024-03-15 16:00:00 UTC

struct Sent {
  PesHeader head;
  std::string payload;
};

class NetdDownload : public RecorderPair {
 protected:
  void StartWithAClosedFile() {
    file = RecorderPair::StartWithAClosedFile(kHour);
    ASSERT_FALSE(file.empty());
  }
  // Logs in on the command port and opens an admitted backup connection.
  void OpenBackup(NetTestClient &cmd, NetTestClient &b, int rcvbuf = 0) {
    Login(cmd);
    if (rcvbuf) {
      // A small receive window keeps the sender waiting on the socket.
      b.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_EQ(setsockopt(b.fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf), 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(PortOf("netbackup"));
      inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
      ASSERT_EQ(::connect(b.fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
      ASSERT_EQ(Net_SetNonBlocking(b.fd), 0);
      ASSERT_EQ(NetMsgDecoder_Init(&b.dec, b.buf.get(), NET_MSG_MAX_TO_CLIENT, NET_DIR_TO_CLIENT), 1);
    } else {
      ASSERT_TRUE(b.Connect(PortOf("netbackup")));
    }
    b.slot = cmd.slot;
    const uint32_t access[2] = {cmd.access_code, (uint32_t)cmd.slot};
    ASSERT_TRUE(b.Send(BACKUP_ACCESS, access, sizeof access));
    ASSERT_EQ(b.Receive(), BACKUP_ACCESS_ACCEPT);
    EXPECT_EQ(b.last.id_code, cmd.slot);
  }
  // Logs in as user on the command port and opens an admitted backup
  // connection for that session.
  void OpenBackupAs(NetTestClient &c, NetTestClient &b, const char *user, const char *password) {
    ASSERT_TRUE(c.Connect(port));
    ASSERT_EQ(c.Login(user, password), LOGIN_OK);
    ASSERT_EQ(c.Receive(), VIEW_INFO);
    ASSERT_TRUE(b.Connect(PortOf("netbackup")));
    b.slot = c.slot;
    const uint32_t access[2] = {c.access_code, (uint32_t)c.slot};
    ASSERT_TRUE(b.Send(BACKUP_ACCESS, access, sizeof access));
    ASSERT_EQ(b.Receive(), BACKUP_ACCESS_ACCEPT);
  }
  void OpenFile(NetTestClient &b, const std::string &board, int32_t answer = PLAY_FILE_OPENED) {
    char field[NET_PATH_SIZE] = {};
    Net_TextToWire(field, sizeof field, board.c_str());
    ASSERT_TRUE(b.Send(PLAY_FILE_NAME, field, sizeof field));
    ASSERT_EQ(b.Receive(), answer) << board;
  }
  static void StartTransfer(NetTestClient &b, int32_t type, uint32_t video, uint32_t audio, uint32_t end,
                            uint32_t start = 0) {
    NET_BACKUP_SIZE_MSG m{};
    m.Channel_V = video;
    m.Channel_A = audio;
    m.StartTime = start;
    m.EndTime = end;
    m.Mode = NET_BACKUP_MODE;
    ASSERT_TRUE(b.Send(type, reinterpret_cast<uint8_t *>(&m) + 16, sizeof m - NET_MSG_BARE_SIZE));
  }
  // Frames into out until something else comes: its type (PES_END, a
  // reply) or a negative result (time-out, close).
  static int Frames(NetTestClient &b, std::vector<Sent> *out, int ms = 5000) {
    for (;;) {
      int t = b.Receive(ms);
      if (t != SEND_PES_PACKET) return t;
      Sent s;
      EXPECT_EQ(NetMsg_Read(b.last, 20, &s.head, sizeof s.head), 1);
      s.payload.assign(s.head.len, '\0');
      EXPECT_EQ(NetMsg_Read(b.last, 44, s.payload.data(), s.head.len), 1);
      out->push_back(std::move(s));
    }
  }
  // Frames of the file in order: video of the mask's channels, every audio
  // frame when audio is on, up to the first chosen frame after end.
  std::vector<Sent> Expected(uint32_t video, bool audio, uint32_t end) const {
    std::vector<Sent> v;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    RecordReader r;
    EXPECT_EQ(RecordFile_OpenRaw(&r, fd), 1);
    uint64_t pos = RECORD_HEADER_SIZE, next = 0;
    PesHeader h;
    while (RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) == RECORD_ITEM_OK) {
      const bool chosen = (h.data_type == PES_DATA_VIDEO && (video >> h.channel_id & 1)) ||
                          (h.data_type == PES_DATA_AUDIO && audio);
      if (chosen && h.time > end) break;
      if (chosen) {
        Sent s{h, std::string(h.len, '\0')};
        EXPECT_EQ(RecordFile_ReadAt(&r, pos + PES_HEADER_SIZE, s.payload.data(), h.len), 1);
        v.push_back(std::move(s));
      }
      pos = next;
    }
    close(fd);
    return v;
  }
  static bool Same(const Sent &a, const Sent &b) {
    return std::memcmp(&a.head, &b.head, sizeof a.head) == 0 && a.payload == b.payload;
  }

  std::string file;
};

TEST_F(NetdDownload, ChosenChannelsUpToTheEndTimeThenPesEnd) {
  StartWithAClosedFile();
  NetTestClient cmd, b;
  OpenBackup(cmd, b);
  OpenFile(b, BoardPath(file));
  ASSERT_TRUE(b.Send(RIGHT_CHECK, nullptr, 0));
  ASSERT_EQ(b.Receive(), RIGHT_CHECK);
  EXPECT_EQ(NetMsg_ReadU32(b.last, 16), NET_RIGHT_CHECK_GRANTED);
  const std::string bytes = ReadFileBytes(file);
  // An end time in the middle of the chosen frames, before the last one's
  // second: frames stay behind however long the recorder took to fill the file.
  const std::vector<Sent> whole = Expected(0x0005, true, 0xFFFFFFFFu);
  ASSERT_GT(whole.size(), 10u);
  ASSERT_GT(whole.back().head.time, whole.front().head.time) << "the file spans more than a second";
  const uint32_t end = std::min(whole[whole.size() / 2].head.time, whole.back().head.time - 1);
  StartTransfer(b, BACKUP_SIZE, 0x0005, 1, end);
  ASSERT_EQ(b.Receive(), BACKUP_SIZE);
  EXPECT_EQ(NetMsg_ReadU32(b.last, 16), 0x0005u);
  EXPECT_EQ(NetMsg_ReadU32(b.last, 28), end);
  EXPECT_EQ(NetMsg_ReadU32(b.last, 36), (uint32_t)(bytes.size() >> 10));
  EXPECT_EQ(NetMsg_ReadU32(b.last, 40), 0u);

  StartTransfer(b, BACKUP_START, 0x0005, 1, end);
  std::vector<Sent> got;
  ASSERT_EQ(Frames(b, &got), PES_END) << net.Output();
  const std::vector<Sent> want = Expected(0x0005, true, end);
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); k++) ASSERT_TRUE(Same(got[k], want[k])) << "frame " << k;
  EXPECT_LT(want.size(), whole.size()) << "the end time cut the file";

  // No video channel: the sender ends at once, without PES_END; the
  // connection goes on.
  StartTransfer(b, BACKUP_START, 0, 1, 0xFFFFFFFFu);
  ASSERT_TRUE(b.Send(RIGHT_CHECK, nullptr, 0));
  EXPECT_EQ(b.Receive(), RIGHT_CHECK);

  // A start two minutes after the file's last frame: nothing of the file
  // is in the range, PES_END alone.
  StartTransfer(b, BACKUP_START, 0x0005, 1, 0xFFFFFFFFu, whole.back().head.time + 120);
  got.clear();
  EXPECT_EQ(Frames(b, &got), PES_END);
  EXPECT_TRUE(got.empty()) << got.size() << " frames of the file before the range";

  // The command-line client downloads into a record file recinfo accepts.
  std::string out;
  ChildProcess cli;
  const std::string local = root.dir + "/fetched.h264";
  ASSERT_TRUE(cli.Start("vigilcli",
                        {"--host", "127.0.0.1", "--port", std::to_string(port), "--backup-port",
                         std::to_string(PortOf("netbackup")), "--user", kPairAdmin, "fetch", BoardPath(file), local,
                         "--channels", "1,3", "--end", std::to_string(end)},
                        root.dir + "/fetch.out", {std::string("VIGIL_PASSWORD=") + kPairPassword}));
  ASSERT_TRUE(cli.Wait(kWaitContentMs));
  ASSERT_TRUE(WIFEXITED(cli.status) && WEXITSTATUS(cli.status) == 0) << cli.Output();
  EXPECT_NE(cli.Output().find("fetched " + std::to_string(want.size()) + " frames"), std::string::npos)
      << cli.Output();
  ChildProcess info;
  ASSERT_TRUE(info.Start("recinfo", {local}, root.dir + "/recinfo.out"));
  ASSERT_TRUE(info.Wait(kWaitContentMs));
  EXPECT_TRUE(WIFEXITED(info.status) && WEXITSTATUS(info.status) == 0) << info.Output();
  // Its header marks the minutes of the frames it holds: channels 1 and 3
  // only (recinfo checks the minutes against the frames).
  FileHeader fetched{};
  const std::string local_bytes = ReadFileBytes(local);
  ASSERT_GE(local_bytes.size(), sizeof fetched);
  std::memcpy(&fetched, local_bytes.data(), sizeof fetched);
  for (int c = 0; c < RECORD_CHANNELS; c++) {
    const bool any = std::any_of(std::begin(fetched.MinuteType[c]), std::end(fetched.MinuteType[c]),
                                 [](uint8_t t) { return t != 0; });
    EXPECT_EQ(any, c == 0 || c == 2) << "channel " << c + 1;
  }
}

TEST_F(NetdDownload, SizeOfAFileAboveFourGiBAndRightsOfTheUser) {
  Start(kHour, 16384);
  // A sparse record file of 5 GiB + 3 KiB on the second disk.
  const std::string big = root.Path("/hddb/20240316_040000_ps.h264");
  {
    FileHeader h{};
    h.FileType = RECORD_FILE_TYPE;
    h.EffectiveOffset = RECORD_HEADER_SIZE;
    int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, &h, sizeof h), (ssize_t)sizeof h);
    ASSERT_EQ(ftruncate(fd, (5ll << 30) + 3 * 1024), 0);
    close(fd);
  }
  NetTestClient cmd, b;
  OpenBackup(cmd, b);
  // Without an open file both words are 0.
  StartTransfer(b, BACKUP_SIZE, 1, 0, 0);
  ASSERT_EQ(b.Receive(), BACKUP_SIZE);
  EXPECT_EQ(NetMsg_ReadU32(b.last, 36), 0u);
  EXPECT_EQ(NetMsg_ReadU32(b.last, 40), 0u);
  OpenFile(b, "/hddb/20240316_040000_ps.h264");
  StartTransfer(b, BACKUP_SIZE, 1, 0, 0);
  ASSERT_EQ(b.Receive(), BACKUP_SIZE);
  const uint64_t kib = (5ull << 20) + 3;
  EXPECT_EQ(NetMsg_ReadU32(b.last, 36), (uint32_t)kib);
  EXPECT_EQ(NetMsg_ReadU32(b.last, 40), (uint32_t)(kib >> 32));
  // A file elsewhere is refused by the download port as well.
  OpenFile(b, "/home/param/user.conf", FILE_OPEN_FAILED);

  // A user without the playback right: RIGHT_CHECK 0, NO_RIGHT for the rest.
  int32_t id = SETUP_ID_USER;
  ASSERT_TRUE(cmd.Send(WANT_SYS_CONFIG, &id, 4));
  ASSERT_EQ(cmd.Receive(), WANT_SYS_CONFIG);
  USER_RECORD users[SETUP_USER_COUNT];
  ASSERT_EQ(NetMsg_Read(cmd.last, 20, users, sizeof users), 1);
  users[2] = USER_RECORD{};
  users[2].ValidUser = 1;
  std::memcpy(users[2].UserName, "viewer", 6);
  std::memcpy(users[2].Password, "3333", 4);
  users[2].RemoteAccess.Channel = 0xFFFF;
  // A user with the playback right but no live channel.
  users[3] = USER_RECORD{};
  users[3].ValidUser = 1;
  std::memcpy(users[3].UserName, "player", 6);
  std::memcpy(users[3].Password, "4444", 4);
  users[3].RemoteAccess.Playback = 0xFFFF;
  static uint8_t section[4 + 3132];
  std::memcpy(section, &id, 4);
  std::memcpy(section + 4, users, sizeof users);
  const std::string before = ReadFileBytes(root.Path("/home/param/user.conf"));
  ASSERT_TRUE(cmd.Send(SETUP_CHANGED, section, sizeof section));
  ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(root.Path("/home/param/user.conf")) != before; }, kWaitContentMs));
  NetTestClient vc, vb;
  OpenBackupAs(vc, vb, "viewer", "3333");
  ASSERT_TRUE(vb.Send(RIGHT_CHECK, nullptr, 0));
  ASSERT_EQ(vb.Receive(), RIGHT_CHECK);
  EXPECT_EQ(NetMsg_ReadU32(vb.last, 16), 0u);
  struct Refused {
    int32_t type;
  } refused[] = {{PLAY_FILE_NAME}, {BACKUP_SIZE}, {BACKUP_START}};
  for (const Refused &r : refused) {
    if (r.type == PLAY_FILE_NAME) {
      char field[NET_PATH_SIZE] = "/hddb/20240316_040000_ps.h264";
      ASSERT_TRUE(vb.Send(r.type, field, sizeof field));
    } else {
      StartTransfer(vb, r.type, 1, 0, 0);
    }
    ASSERT_EQ(vb.Receive(), NO_RIGHT) << r.type;
    EXPECT_EQ(NetMsg_ReadU32(vb.last, 16), (uint32_t)r.type);
  }
  // The session's command port refuses the record requests too.
  for (int32_t type : {WANT_DB_DATE, SEND_FILE_INDEX, WANT_PLAY_FILE_INFO}) {
    ASSERT_TRUE(vc.Send(type, nullptr, 0));
    ASSERT_EQ(vc.Receive(), NO_RIGHT) << type;
    EXPECT_EQ(NetMsg_ReadU32(vc.last, 16), (uint32_t)type);
  }

  // The playback right without a live channel: the file opens and is
  // sized, the start of a transfer of channels is refused, not begun and
  // left to end without a word; the connection stays.
  NetTestClient pc, pb;
  OpenBackupAs(pc, pb, "player", "4444");
  OpenFile(pb, "/hddb/20240316_040000_ps.h264");
  ASSERT_TRUE(pb.Send(RIGHT_CHECK, nullptr, 0));
  ASSERT_EQ(pb.Receive(), RIGHT_CHECK);
  EXPECT_EQ(NetMsg_ReadU32(pb.last, 16), NET_RIGHT_CHECK_GRANTED);
  StartTransfer(pb, BACKUP_SIZE, 0xFFFF, 0xFFFF, 0xFFFFFFFFu);
  ASSERT_EQ(pb.Receive(), BACKUP_SIZE);
  StartTransfer(pb, BACKUP_START, 0xFFFF, 0xFFFF, 0xFFFFFFFFu);
  ASSERT_EQ(pb.Receive(), NO_RIGHT);
  EXPECT_EQ(NetMsg_ReadU32(pb.last, 16), (uint32_t)BACKUP_START);
  ASSERT_TRUE(pb.Send(RIGHT_CHECK, nullptr, 0));
  EXPECT_EQ(pb.Receive(), RIGHT_CHECK);
  EXPECT_NE(net.Output().find("NetBackup_DoBackupStart: user has no right to channels 0xffff."), std::string::npos)
      << net.Output();
  EXPECT_EQ(net.Output().find("3333"), std::string::npos) << "password printed";
}

// The whole file crosses loopback in a few milliseconds, faster than a busy
// machine may let the test send its next message: the file's frames are
// held by a write lock of the test (the sender waits for its shared lock,
// about a second of tries, and sends nothing meanwhile) until the daemon
// has taken the message the case is about.
TEST_F(NetdDownload, StopAndASecondStartInTheMiddleOfATransfer) {
  StartWithAClosedFile();
  const std::vector<Sent> whole = Expected(0xFFFF, true, 0xFFFFFFFFu);
  ASSERT_GT(whole.size(), 200u);
  const int held = open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock frames{};
  frames.l_whence = SEEK_SET;
  frames.l_start = RECORD_HEADER_SIZE;  // to the end
  auto hold = [&](short type) {
    frames.l_type = type;
    return WaitFor([&] { return fcntl(held, F_OFD_SETLK, &frames) == 0; }, kWaitContentMs);
  };
  // Starts the daemon took: one "startTIme=" line each.
  auto starts = [&] {
    const std::string out = net.Output();
    size_t n = 0;
    for (size_t at = out.find("startTIme="); at != std::string::npos; at = out.find("startTIme=", at + 1)) n++;
    return n;
  };
  NetTestClient cmd, b;
  OpenBackup(cmd, b, 8192);
  OpenFile(b, BoardPath(file));
  // BACKUP_STOP ends the transfer before its end; the connection stays and
  // the stopped sender sends nothing more.
  ASSERT_TRUE(hold(F_WRLCK));
  StartTransfer(b, BACKUP_START, 0xFFFF, 1, 0xFFFFFFFFu);
  ASSERT_TRUE(b.Send(BACKUP_STOP, nullptr, 0));
  ASSERT_TRUE(b.Send(RIGHT_CHECK, nullptr, 0));
  std::vector<Sent> got;
  EXPECT_EQ(Frames(b, &got), RIGHT_CHECK) << "no PES_END after a stop";
  EXPECT_LT(got.size() + 1, whole.size());
  ASSERT_TRUE(hold(F_UNLCK));
  ASSERT_TRUE(b.Send(RIGHT_CHECK, nullptr, 0));
  EXPECT_EQ(b.Receive(), RIGHT_CHECK) << "nothing from the stopped transfer";

  // A second start while the first sender runs: the first stops, the second
  // sends the file from its first frame to PES_END, exactly once.
  OpenFile(b, BoardPath(file));
  ASSERT_TRUE(hold(F_WRLCK));
  const size_t before = starts();
  StartTransfer(b, BACKUP_START, 0xFFFF, 1, 0xFFFFFFFFu);
  ASSERT_TRUE(WaitFor([&] { return starts() > before; }, kWaitContentMs)) << net.Output();
  StartTransfer(b, BACKUP_START, 0xFFFF, 1, 0xFFFFFFFFu);
  ASSERT_TRUE(WaitFor([&] { return starts() > before + 1; }, kWaitContentMs)) << net.Output();
  ASSERT_TRUE(hold(F_UNLCK));
  close(held);
  got.clear();
  ASSERT_EQ(Frames(b, &got), PES_END) << net.Output();
  // The frames of the second transfer are the whole file; those before it a
  // beginning of it.
  ASSERT_GE(got.size(), whole.size());
  const size_t first_of_second = got.size() - whole.size();
  for (size_t k = 0; k < whole.size(); k++) ASSERT_TRUE(Same(got[first_of_second + k], whole[k])) << k;
  for (size_t k = 0; k < first_of_second; k++) ASSERT_TRUE(Same(got[k], whole[k])) << k;
  ASSERT_TRUE(b.Send(RIGHT_CHECK, nullptr, 0));
  EXPECT_EQ(b.Receive(), RIGHT_CHECK) << "one PES_END only";
}

TEST_F(NetdDownload, TalkStartAndStopReachTheRecorder) {
  constexpr int kTalkSeconds = 3;
  Start(kHour);
  // The command-line client talks for three seconds: a second of a tone,
  // then silence.
  const std::string tone = root.dir + "/tone.wav", back = root.dir + "/back.wav";
  std::vector<int16_t> pcm(8000);
  for (size_t k = 0; k < pcm.size(); k++) pcm[k] = (int16_t)((k / 10) % 2 ? 6000 : -6000);
  {
    WavFile w;
    ASSERT_EQ(Wav_Create(&w, tone, 8000, 1), 1);
    ASSERT_EQ(Wav_Append(&w, pcm.data(), pcm.size()), 1);
    Wav_Close(&w);
  }
  ChildProcess cli;
  ASSERT_TRUE(cli.Start("vigilcli",
                        {"--host", "127.0.0.1", "--port", std::to_string(port), "--talk-port",
                         std::to_string(PortOf("intercom")), "--user", kPairAdmin, "talk", std::to_string(kTalkSeconds), tone, back},
                        root.dir + "/talk.out", {std::string("VIGIL_PASSWORD=") + kPairPassword}));
  ASSERT_TRUE(vigil.WaitOutput("enter Queue_NetStartIntercom", kWaitContentMs)) << vigil.Output();
  ASSERT_TRUE(cli.Wait(kWaitContentMs));
  ASSERT_TRUE(WIFEXITED(cli.status) && WEXITSTATUS(cli.status) == 0) << cli.Output();
  unsigned long sent = 0, received = 0;
  const std::string said = cli.Output();
  const size_t at = said.find("talk: sent ");
  ASSERT_NE(at, std::string::npos) << said;
  ASSERT_EQ(std::sscanf(said.c_str() + at, "talk: sent %lu frames, received %lu", &sent, &received), 2) << said;
  EXPECT_TRUE(vigil.WaitOutput("enter Queue_NetStopIntercom", kWaitContentMs)) << net.Output();

  // The voice comes out of the recorder's audio output as the client's
  // frames decode, in order and whole: what was played is a beginning of
  // what was sent (frames still in the talk FIFO when the stop arrives are
  // not played; how many that is, a busy machine decides). The client sends
  // in real time, a frame every 40 ms, never more.
  std::vector<int16_t> reference;
  VoiceCodecState enc, dec;
  Voice_EncReset(&enc);
  Voice_DecReset(&dec);
  for (size_t f = 0; f < sent; f++) {
    int16_t in[kVoiceFrameSamples] = {}, out[kVoiceFrameSamples];
    for (size_t k = 0; k < kVoiceFrameSamples && f * kVoiceFrameSamples + k < pcm.size(); k++)
      in[k] = pcm[f * kVoiceFrameSamples + k];
    uint8_t frame[kVoiceFrameBytes];
    size_t n = 0;
    ASSERT_EQ(Voice_EncodeFrame(&enc, in, kVoiceFrameSamples, frame, sizeof frame), 1);
    ASSERT_EQ(Voice_DecodeFrame(&dec, frame, sizeof frame, out, kVoiceFrameSamples, &n), 1);
    reference.insert(reference.end(), out, out + n);
  }
  ASSERT_GE(sent, 1u) << said;
  ASSERT_LE(sent, (unsigned long)kTalkSeconds * 25 + 1) << said;
  // The relay ends on the stop: what it played is all there is.
  ASSERT_TRUE(vigil.WaitOutput("pthread_intercomDec exit", kWaitContentMs)) << vigil.Output();
  std::vector<int16_t> played;
  WavInfo played_info;
  ASSERT_EQ(Wav_Read(root.Path("/board/audio_out_0.wav"), &played_info, &played), 1);
  EXPECT_GE(played.size(), kVoiceFrameSamples) << "nothing played of " << reference.size() << " samples";
  ASSERT_LE(played.size(), reference.size());
  EXPECT_EQ(played.size() % kVoiceFrameSamples, 0u);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), reference.begin())) << "the client's voice as sent";
  // The recorder's line-in audio reached the client and decoded there.
  EXPECT_GT(received, 0u) << said;
  WavInfo back_info;
  std::vector<int16_t> back_pcm;
  ASSERT_EQ(Wav_Read(back, &back_info, &back_pcm), 1);
  EXPECT_EQ(back_pcm.size(), received * kVoiceFrameSamples) << said;
  // The next caller is served.
  NetTestClient cmd, t;
  Login(cmd);
  ASSERT_TRUE(t.Connect(PortOf("intercom")));
  NET_MEDIA_ACCESS_MSG a{};
  a.AccessCode = cmd.access_code;
  a.IDCopy = cmd.slot;
  ASSERT_EQ(NetMsg_Encode(&a, NET_DIR_TO_RECORDER, MEDIA_ACCESS, cmd.slot), sizeof a);
  ASSERT_TRUE(t.SendRaw(&a, sizeof a));
  EXPECT_EQ(t.Receive(), MEDIA_ACCESS_ACCEPT) << net.Output();
}

// Raw bytes of a message with any TotalSize, type and IDCode, and the end
// code at its end (or not).
// A TotalSize above 4096 gets only the head: the receiver must refuse it
// before it reads a body.
std::vector<uint8_t> Raw(uint32_t total, int32_t type, int32_t id, bool end_code = true) {
  std::vector<uint8_t> m(total < 16 || total > 4096 ? 16 : total, 0);
  std::memcpy(m.data(), "ZAMP", 4);
  std::memcpy(m.data() + 4, &total, 4);
  std::memcpy(m.data() + 8, &id, 4);
  std::memcpy(m.data() + 12, &type, 4);
  if (end_code && total >= 20 && total <= m.size()) std::memcpy(m.data() + total - 4, "zamp", 4);
  return m;
}

TEST_F(NetdDownload, MalformedInputOnEveryNewMessageAndPortLeavesTheDaemonServing) {
  Start(kHour);
  NetTestClient cmd;
  Login(cmd);
  auto alive = [&](const char *what) {
    ASSERT_TRUE(cmd.Send(HEART_BEAT, nullptr, 0)) << what;
    for (int k = 0; k < 100; k++) {  // replies of the probe itself may come first
      int r = cmd.Receive();
      if (r == HEART_BEAT) return;
      ASSERT_GT(r, 0) << what;
    }
    FAIL() << what;
  };
  const int32_t s = cmd.slot;
  // Command port: each new request type with wrong sizes, a wrong IDCode,
  // an end code missing, impossible counts and offsets.
  const int32_t types[] = {WANT_DB_DATE,       WANT_DB_DAY_FILE, PLAY_FILE_NAME, SEND_PES_PACKET,
                           SEND_FILE_INDEX,    WANT_PLAY_FILE_INFO, PLAY_STATUS_CHANGE, WANT_LOG_FILE,
                           WANT_EVENT_FILE,    LOG_NUM,          EVENT_NUM,      BACKUP_SIZE,
                           BACKUP_START,       RIGHT_CHECK,      BACKUP_STOP};
  for (int32_t type : types) {
    for (uint32_t total : {20u, 24u, 28u, 84u, 1075u, 2122u}) {
      std::vector<uint8_t> m = Raw(total, type, s);
      ASSERT_TRUE(cmd.SendRaw(m.data(), m.size()));
      m = Raw(total, type, s + 1);
      ASSERT_TRUE(cmd.SendRaw(m.data(), m.size()));
      m = Raw(total, type, s, false);
      ASSERT_TRUE(cmd.SendRaw(m.data(), m.size()));
    }
    alive("command port");
  }
  struct Words {
    int32_t type;
    uint32_t w0, w1;
  } words[] = {{WANT_LOG_FILE, 5, 4},         {WANT_LOG_FILE, 0xFFFFFFF0u, 0xFFFFFFFFu},
               {WANT_EVENT_FILE, 1, 1},       {SEND_PES_PACKET, 0xFFFFFFFFu, 0xFFFFFFFFu},
               {SEND_PES_PACKET, 0, 0},       {PLAY_STATUS_CHANGE, 13, 0},
               {PLAY_STATUS_CHANGE, 0x7FFFFFFF, 1}, {PLAY_STATUS_CHANGE, 8, 0},
               {SEND_PES_PACKET, 0, 2000},    {WANT_DB_DAY_FILE, 0xFFFFFFFFu, 0}};
  for (const Words &w : words) {
    std::vector<uint8_t> m = Raw(w.type == WANT_LOG_FILE || w.type == WANT_EVENT_FILE ? 1075 : 28, w.type, s);
    std::memcpy(m.data() + 16, &w.w0, 4);
    if (m.size() >= 28) std::memcpy(m.data() + 20, &w.w1, 4);
    ASSERT_TRUE(cmd.SendRaw(m.data(), m.size()));
  }
  alive("command port values");

  // Backup port: garbage, a wrong first message, a wrong code, then
  // damaged messages after access and a close in the middle of a message.
  const std::vector<std::vector<uint8_t>> firsts = {
      std::vector<uint8_t>{'H', 'E', 'L', 'L', 'O', ' ', 'Z', 'A', 'M', 'P', 0, 0},
      Raw(28, MEDIA_ACCESS, s), Raw(28, BACKUP_ACCESS, 7), Raw(28, BACKUP_ACCESS, s), Raw(0x7FFFFFFF, BACKUP_ACCESS, s)};
  // Each first message on a new connection: a refusal or a close.
  auto refused = [&](const char *module, const std::vector<std::vector<uint8_t>> &msgs, int refusal) {
    for (const auto &m : msgs) {
      NetTestClient x;
      ASSERT_TRUE(x.Connect(PortOf(module)));
      ASSERT_TRUE(x.SendRaw(m.data(), m.size()));
      const int r = x.Receive();
      EXPECT_TRUE(r == refusal || r == NET_ERR_CLOSED) << module << " " << r;
    }
  };
  refused("netbackup", firsts, BACKUP_ACCESS_REFUSED);
  {
    NetTestClient b;
    ASSERT_TRUE(b.Connect(PortOf("netbackup")));
    b.slot = s;
    const uint32_t access[2] = {cmd.access_code, (uint32_t)s};
    ASSERT_TRUE(b.Send(BACKUP_ACCESS, access, sizeof access));
    ASSERT_EQ(b.Receive(), BACKUP_ACCESS_ACCEPT);
    for (int32_t type : types)
      for (uint32_t total : {20u, 48u, 84u}) {
        std::vector<uint8_t> m = Raw(total, type, s, total != 48);
        ASSERT_TRUE(b.SendRaw(m.data(), m.size()));
      }
    StartTransfer(b, BACKUP_START, 0xFFFF, 1, 0xFFFFFFFFu);  // no file open: nothing
    char unterminated[NET_PATH_SIZE];
    std::memset(unterminated, 'x', sizeof unterminated);
    ASSERT_TRUE(b.Send(PLAY_FILE_NAME, unterminated, sizeof unterminated));
    ASSERT_TRUE(b.Send(RIGHT_CHECK, nullptr, 0));
    int r = 0;
    for (int k = 0; k < 20 && (r = b.Receive()) != RIGHT_CHECK && r > 0;) k++;
    EXPECT_EQ(r, RIGHT_CHECK);
    std::vector<uint8_t> half = Raw(48, BACKUP_START, s);
    ASSERT_TRUE(b.SendRaw(half.data(), 30));
  }
  alive("backup port");

  // Talk port: garbage, wrong IDCode, then access and damaged voice packets.
  const std::vector<std::vector<uint8_t>> talk_firsts = {
      std::vector<uint8_t>(40, 0xA5), Raw(32, MEDIA_ACCESS, 5), Raw(32, MEDIA_ACCESS, -1), Raw(20, HEART_BEAT, s)};
  refused("intercom", talk_firsts, MEDIA_ACCESS_REFUSED);
  alive("talk port");
  // The daemon still logs users in.
  NetTestClient again;
  Login(again, "127.0.0.31");
  EXPECT_EQ(kill(net.pid, 0), 0);
}

}  // namespace
