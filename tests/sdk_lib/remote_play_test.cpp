// Remote play through the shared object only, against the recorder and its
// network daemon on loopback: a file of the recorder (three index blocks,
// so the index comes in several messages) plays into the windows of its
// channels until the end; a seek while paused shows the picture at the
// new place; speed level 9 shows more pictures than level 5 in the same
// player time; files the recorder cannot open fail with error 7; every
// seek of a paused player (from a fresh player, across the index blocks,
// to the last second and past the end, two in a row, right after a pause
// with a frame in flight) shows the picture recorded at its place (past
// the end: 100 entries before the last one), told from the other pictures
// of the channel by an independent decoder (camera 1 is coded live, so each
// of its key frames shows a picture of its own).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>

#include "tests/support/h264_pictures.h"
#include "tests/support/play_fixture.h"

namespace {

// Channel 1's key frames in a record file and the pictures an independent
// decoder makes of them: the key frame's own, and that of the frame after
// it (what a seek that let one frame too many through shows). Equal
// pictures are one; a snapshot is told by the picture nearest to it.
struct ChannelPictures {
  struct Key {
    uint64_t offset;
    uint32_t time;
    int picture;  // index in pictures
  };
  FileHeader header{};
  std::vector<IndexItem> index;
  std::vector<Key> keys;                 // in file order
  std::vector<DecodedPicture> pictures;  // all different
  std::vector<std::string> names;        // of each picture, for messages

  int Add(DecodedPicture p, const std::string &name) {
    for (size_t i = 0; i < pictures.size(); i++)
      if (pictures[i].y == p.y && pictures[i].u == p.u && pictures[i].v == p.v) return (int)i;
    pictures.push_back(std::move(p));
    names.push_back(name);
    return (int)pictures.size() - 1;
  }

  // Reads the file; an error text, empty when done.
  std::string Read(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    RecordReader r;
    if (fd < 0 || RecordFile_OpenReader(&r, fd) != 1) return "cannot read " + path;
    std::string error;
    header = r.header;
    index.resize(r.header.TotalIndex);
    uint32_t count = 0;
    if (RecordFile_LoadIndex(&r, index.data(), (uint32_t)index.size(), &count) != 1) error = r.error;
    index.resize(count);
    auto payload = [&](uint64_t at, const PesHeader &h) {
      std::string b(h.len, '\0');
      if (!RecordFile_ReadAt(&r, at + PES_HEADER_SIZE, b.data(), h.len)) b.clear();
      return b;
    };
    std::map<std::string, int> by_bytes;  // a key frame's bytes: its picture
    std::string key_bytes;                // a new key frame waiting for the frame after it
    uint64_t key_at = 0;
    uint32_t key_time = 0;
    // The waiting key frame's picture, and that of the frame after it when
    // there is one (none: another key frame follows, or the file ends).
    auto take_key = [&](const std::string &after) {
      if (key_bytes.empty()) return;
      const std::vector<DecodedPicture> got = DecodeH264(key_bytes + after);
      if (got.size() != (after.empty() ? 1u : 2u)) {
        error = "the key frame at " + std::to_string(key_at) +
                (after.empty() ? " does not decode" : " and the frame after it do not decode");
        return;
      }
      const int k = Add(got[0], "key frame at " + std::to_string(key_at));
      if (!after.empty()) (void)Add(got[1], "the frame after the key frame at " + std::to_string(key_at));
      by_bytes[key_bytes] = k;
      keys.push_back(Key{key_at, key_time, k});
      key_bytes.clear();
    };
    uint64_t pos = RECORD_HEADER_SIZE, next = 0;
    PesHeader h;
    while (error.empty() && RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) == RECORD_ITEM_OK) {
      if (h.data_type == PES_DATA_VIDEO && h.channel_id == 0) {
        if (h.frame_type == I_PICTURE) {
          take_key("");
          key_bytes = payload(pos, h);
          key_at = pos;
          key_time = h.time;
          auto known = by_bytes.find(key_bytes);
          if (known != by_bytes.end()) {
            keys.push_back(Key{pos, h.time, known->second});
            key_bytes.clear();
          }
        } else {
          take_key(payload(pos, h));
        }
      }
      pos = next;
    }
    if (error.empty()) take_key("");
    ::close(fd);
    if (error.empty() && (index.empty() || keys.empty())) error = "no index or no key frame of channel 1";
    return error;
  }

  // The entry a seek to time t goes to: the first entry at or after t
  // among all but the last; for a later time, the place 100 entries before
  // the last entry (entry 0 in a shorter file).
  size_t EntryAt(uint32_t t) const {
    for (size_t i = 0; i + 1 < index.size(); i++)
      if (index[i].time >= t) return i;
    return index.size() > kBackEntries + 1 ? index.size() - 1 - kBackEntries : 0;
  }
  static constexpr size_t kBackEntries = 100;

  // The picture a seek to time t shows: that of the first key frame from
  // its entry on, or of the last key frame before it when none follows.
  int At(uint32_t t) const {
    const uint64_t at = IndexItem_Offset(index[EntryAt(t)]);
    const Key *found = nullptr;
    for (const Key &k : keys) {
      if (k.offset >= at) return k.picture;
      found = &k;
    }
    return found->picture;
  }

  // The picture nearest to a snapshot (a 24-bit BMP of the picture size):
  // the sum of luma differences; -1 when the file is not such a picture.
  int Nearest(const std::string &bmp, std::string *why) const {
    constexpr size_t kHead = 54;
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    if (bmp.size() < kHead) return -1;
    std::memcpy(&width, bmp.data() + 18, 4);
    std::memcpy(&height, bmp.data() + 22, 4);
    std::memcpy(&bits, bmp.data() + 28, 2);
    const size_t row = ((size_t)width * 3 + 3) / 4 * 4;
    if (bits != 24 || width <= 0 || height <= 0 || bmp.size() < kHead + row * (size_t)height) return -1;
    int best = -1;
    uint64_t best_sum = UINT64_MAX;
    for (size_t i = 0; i < pictures.size(); i++) {
      const DecodedPicture &p = pictures[i];
      if (p.width != width || p.height != height) continue;
      uint64_t sum = 0;
      for (int y = 0; y < height; y++) {
        const auto *line = reinterpret_cast<const uint8_t *>(bmp.data() + kHead + row * (size_t)(height - 1 - y));
        for (int x = 0; x < width; x++) {
          const int b = line[3 * x], g = line[3 * x + 1], r = line[3 * x + 2];
          const int luma = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
          sum += (uint64_t)std::abs(luma - p.y[(size_t)y * width + x]);
        }
      }
      *why += names[i] + ": " + std::to_string(sum) + "; ";
      if (sum < best_sum) best_sum = sum, best = (int)i;
    }
    return best;
  }
};

class RemotePlay : public PlayFilesSuite<false, true> {
 protected:
  void SetUp() override {
    PlayFilesSuite::SetUp();
    if (HasFatalFailure()) return;
    login = VEMO_Login("127.0.0.1", files->rec.sys_port, kAdminUser, kAdminPassword);
    ASSERT_NE(login, nullptr) << VEMO_GetLastError();
    for (int i = 0; i < 16; i++) windows.push_back(HostWindow_Create(kPlayWidth, kPlayHeight));
  }
  // Between the cases of one test: the player goes, the windows are cleared.
  void Reset() {
    if (play) {
      EXPECT_EQ(VEMO_CloseRemotePlay(play), TRUE);
    }
    play = nullptr;
    for (HWND &w : windows) {
      HostWindow_Destroy(w);
      w = HostWindow_Create(kPlayWidth, kPlayHeight);
    }
  }
  void TearDown() override {
    if (play) {
      EXPECT_EQ(VEMO_CloseRemotePlay(play), TRUE);
    }
    if (login) {
      EXPECT_EQ(VEMO_Logout(login), TRUE);
    }
    for (HWND w : windows) HostWindow_Destroy(w);
    VEMO_Cleanup();
  }
  void Open() {
    ASSERT_EQ(VEMO_OpenRemotePlay(login, files->board_file.c_str(), windows.data(), 16, &play), TRUE)
        << VEMO_GetLastError();
  }
  LoginHandle *login = nullptr;
  PlayHandle *play = nullptr;
  std::vector<HWND> windows;
};

class RemotePlayCases : public RemotePlay {
 protected:
  void RecorderFilePlaysIntoTheWindowsOfItsChannelsUntilTheEnd();
  void SpeedNineShowsMorePicturesThanFiveAndASeekShowsTheNewPlace();
  void AFileTheRecorderCannotOpenFailsWithErrorSeven();
  void EverySeekWhilePausedShowsThePictureAtItsPlace();
};

void RemotePlayCases::RecorderFilePlaysIntoTheWindowsOfItsChannelsUntilTheEnd() {
  Open();
  Settle(windows);
  EXPECT_EQ(Seen(windows[0]), 0u) << "nothing is asked for before the first command";
  ASSERT_EQ(VEMO_SetRemotePlayChannel(play, 0xF), TRUE);
  ASSERT_EQ(VEMO_RemotePlayControl(play, 3), TRUE);
  for (int i = 0; i < 4; i++)
    ASSERT_TRUE(WaitFor([&] { return Seen(windows[i]) >= 5; }, kWaitContentMs)) << "window " << i << ": " << Seen(windows[i]);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(CameraShown(windows[i]), i) << "window " << i;
    EXPECT_EQ(HostWindow_SavePng(windows[i], files->rec.root.dir + "/remote_" + std::to_string(i) + ".png"), TRUE);
  }
  int t[6] = {};
  ASSERT_EQ(VEMO_GetRemotePlayTime(play, t), TRUE);
  EXPECT_GE(t[0], 2024);
  // The rest of the file at the fastest speed: the end is what counts here,
  // and a busy machine under the sanitizer plays slower than real time.
  ASSERT_EQ(VEMO_SetPlaySpeed(play, 9), TRUE);
  EXPECT_TRUE(WaitFor([&] { return VEMO_PlayIsEnd(play) == TRUE; }, 60000));
  for (int i = 4; i < 16; i++) EXPECT_EQ(Seen(windows[i]), 0u) << "channel " << i + 1 << " was not selected";
  const std::string snap = files->rec.root.dir + "/remote2.bmp";
  EXPECT_EQ(VEMO_CapturePicture(play, 2, snap.c_str()), TRUE) << VEMO_GetLastError();
  EXPECT_GT(ReadFileBytes(snap).size(), 54u);
}

void RemotePlayCases::SpeedNineShowsMorePicturesThanFiveAndASeekShowsTheNewPlace() {
  HeldTick tick(files->rec.root.dir + "/remote_tick", 5000000);
  FileHeader h;
  std::vector<FileFrame> frames;
  ASSERT_TRUE(ReadFrames(files->recorder_file, &h, &frames));
  Open();
  ASSERT_EQ(VEMO_SetRemotePlayChannel(play, 1u << 0), TRUE);
  // The pictures are counted against the held clock; a busy machine only
  // makes them come later, so each count first waits until the player has
  // done what it was asked (its frame not due at the clock held, or paused).
  ASSERT_EQ(VEMO_RemotePlayControl(play, 3), TRUE);
  EXPECT_TRUE(WaitFor([&] { return Seen(windows[0]) >= 1; }, kWaitContentMs))
      << "the first key frame shows when the clock starts";
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  const uint64_t start = Seen(windows[0]);
  tick.Advance(200);
  EXPECT_TRUE(WaitFor([&] { return Seen(windows[0]) > start; }, kWaitContentMs));
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  const uint64_t at5 = Seen(windows[0]) - start;
  // A new speed restarts the clock at the next frame, which shows at once.
  const uint64_t before_speed = Seen(windows[0]);
  ASSERT_EQ(VEMO_SetPlaySpeed(play, 9), TRUE);
  EXPECT_TRUE(WaitFor([&] { return Seen(windows[0]) > before_speed; }, kWaitContentMs));
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  const uint64_t before9 = Seen(windows[0]);
  tick.Advance(200);
  (void)WaitFor([&] { return Seen(windows[0]) - before9 > at5 + 2; }, kWaitContentMs);
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  const uint64_t at9 = Seen(windows[0]) - before9;
  EXPECT_GT(at9, at5 + 2) << "level 5: " << at5 << ", level 9: " << at9;
  EXPECT_EQ(VEMO_SetPlaySpeed(play, 10), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);

  // Paused, then a seek to channel 1's key frame in the second minute.
  ASSERT_EQ(VEMO_RemotePlayControl(play, 7), TRUE);
  tick.Advance(1000);
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  uint32_t target = 0;
  for (const FileFrame &f : frames)
    if (f.head.channel_id == 0 && f.head.frame_type == I_PICTURE && f.head.time >= h.StartTime + 60) {
      target = f.head.time;
      break;
    }
  ASSERT_GT(target, 0u);
  const uint64_t paused = Seen(windows[0]);
  ASSERT_EQ(VEMO_SeekRemotePlay(play, 1, (int)(target - h.StartTime), 0), TRUE);
  EXPECT_TRUE(WaitFor([&] { return Seen(windows[0]) > paused; }, kWaitContentMs));
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  int t[6] = {};
  ASSERT_EQ(VEMO_GetRemotePlayTime(play, t), TRUE);
  struct tm tm {};
  tm.tm_year = t[0] - 1900, tm.tm_mon = t[1] - 1, tm.tm_mday = t[2];
  tm.tm_hour = t[3], tm.tm_min = t[4], tm.tm_sec = t[5], tm.tm_isdst = -1;
  const time_t shown = mktime(&tm);
  EXPECT_GE(shown, (time_t)target - 1);
  EXPECT_LE(shown, (time_t)target + 2);
  EXPECT_EQ(CameraShown(windows[0]), 0);
  const uint64_t after_seek = Seen(windows[0]);
  tick.Advance(2000);
  ASSERT_TRUE(PlayerDone(windows[0], tick.Now())) << Seen(windows[0]) << " pictures";
  EXPECT_EQ(Seen(windows[0]), after_seek) << "a seek while paused stays paused";
}

void RemotePlayCases::EverySeekWhilePausedShowsThePictureAtItsPlace() {
  ChannelPictures rec;
  ASSERT_EQ(rec.Read(files->recorder_file), "");
  const FileHeader &h = rec.header;
  const uint32_t last = rec.index.back().time;
  // The seeks are judged by the pictures their places show: every key
  // frame of channel 1 shows a picture of its own, so any two places that
  // begin at different key frames are told apart, whichever seconds the
  // recorder gave its frames.
  ASSERT_GE(rec.keys.size(), 2u) << "the file holds one key frame of channel 1";
  std::map<int, size_t> key_of_picture;
  for (size_t i = 0; i < rec.keys.size(); i++) {
    const auto [known, added] = key_of_picture.emplace(rec.keys[i].picture, i);
    EXPECT_TRUE(added) << "the key frame at " << rec.keys[i].offset << " (second "
                       << rec.keys[i].time - h.StartTime << ") shows the picture of the one at "
                       << rec.keys[known->second].offset;
  }
  if (HasFailure()) return;
  Open();
  ASSERT_EQ(VEMO_SetRemotePlayChannel(play, 1u << 0), TRUE);
  int shown = -1;  // the picture the window shows: none yet
  // A place whose picture is not `differs`: the first from second `from`
  // of the file on, else the first before it.
  auto place = [&](uint32_t from, int differs) {
    const uint32_t start = std::min(h.StartTime + from, last);
    for (uint32_t t = start; t <= last; t++)
      if (rec.At(t) != differs) return t;
    for (uint32_t t = h.StartTime; t < start; t++)
      if (rec.At(t) != differs) return t;
    ADD_FAILURE() << "no place shows a picture other than " << (differs >= 0 ? rec.names[differs] : "none");
    return start;
  };
  auto seek = [&](uint32_t t) { EXPECT_EQ(VEMO_SeekRemotePlay(play, 1, (int)(t - h.StartTime), 0), TRUE); };
  // The player, held again, shows the picture recorded at t; false when it
  // is not held (the rest would only wait for it).
  const std::string snap = files->rec.root.dir + "/seek.bmp";
  auto shows = [&](uint32_t t, const char *what) {
    const int want = rec.At(t);
    EXPECT_NE(want, shown) << what << ": the place's picture is the one shown before; the test cannot tell";
    if (!PlayerDone(windows[0])) {
      ADD_FAILURE() << what << ": the player is not held after the seek";
      return false;
    }
    // A snapshot waits for the next repaint of the held picture.
    EXPECT_TRUE(WaitFor([&] { return VEMO_CapturePicture(play, 1, snap.c_str()) == TRUE; }, kWaitContentMs)) << what;
    std::string why;
    const int got = rec.Nearest(ReadFileBytes(snap), &why);
    EXPECT_EQ(got, want) << what << " (second " << t - h.StartTime << "): shows "
                         << (got >= 0 ? rec.names[got] : "no picture of the file's size") << ", recorded there "
                         << rec.names[want] << "; differences " << why;
    shown = want;
    return true;
  };

  // A fresh player is paused before its first command.
  uint32_t t = place(20, shown);
  seek(t);
  if (!shows(t, "the first seek")) return;
  // One place in each index block.
  for (uint32_t from : {70u, 130u}) {
    t = place(from, shown);
    seek(t);
    if (!shows(t, "a seek to another minute")) return;
  }
  // The last entry's second (its first entry, unless the last entry is
  // alone there), and a time past the end, each after a place whose
  // picture differs. A time after every entry but the last goes 100 entries
  // back from the last (to entry 0 in a shorter file) and plays on from
  // there: its picture is the first key frame of channel 1 from that entry.
  for (uint32_t end : {last, last + 30}) {
    t = place(40, rec.At(end));
    if (rec.At(end) == shown) {
      seek(t);
      if (!shows(t, "a seek before the end")) return;
    }
    seek(end);
    const char *what = end == last ? "a seek to the last entry's second" : "a seek past the end: 100 entries back";
    if (!shows(end, what)) return;
  }
  // Two seeks in a row: the second shows its place, the player held there.
  const uint32_t second = place(50, shown);
  const uint32_t first = place(100, rec.At(second));
  seek(first);
  seek(second);
  if (!shows(second, "the second of two seeks in a row")) return;
  // A pause while playing, the seek right after it: the frame asked for
  // before the seek is not what the seek shows. The place may lie in the
  // file's last seconds, a frame or two before its end (the recorder's
  // last minute is short on a busy machine): play goes on until three
  // pictures or the end.
  const uint64_t before = Seen(windows[0]);
  ASSERT_EQ(VEMO_RemotePlayControl(play, 3), TRUE);
  ASSERT_TRUE(WaitFor([&] { return Seen(windows[0]) >= before + 3 || VEMO_PlayIsEnd(play) == TRUE; },
                      kWaitContentMs))
      << "the player plays: " << Seen(windows[0]) - before << " pictures";
  ASSERT_EQ(VEMO_RemotePlayControl(play, 7), TRUE);
  t = place(150, rec.At(second));
  seek(t);
  (void)shows(t, "a seek right after a pause in play");
}

void RemotePlayCases::AFileTheRecorderCannotOpenFailsWithErrorSeven() {
  PlayHandle *p = nullptr;
  EXPECT_EQ(VEMO_OpenRemotePlay(login, "/hdda/20240305_105700_ps.h264", windows.data(), 16, &p), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NETWORK);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(VEMO_OpenRemotePlay(login, "/etc/passwd", windows.data(), 16, &p), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_NETWORK);
  EXPECT_EQ(VEMO_OpenRemotePlay(login, files->board_file.c_str(), nullptr, 16, &p), FALSE);
  EXPECT_EQ(VEMO_GetLastError(), VEMO_ERR_PARAM);
  // The login still serves a file after the refusals.
  Open();
  EXPECT_EQ(VEMO_PlayIsEnd(play), FALSE);
}

TEST_F(RemotePlayCases, RecorderFilePlaysUntilItsEndAndRefusedFilesFail) {
  RecorderFilePlaysIntoTheWindowsOfItsChannelsUntilTheEnd();
  if (HasFatalFailure()) return;
  Reset();
  AFileTheRecorderCannotOpenFailsWithErrorSeven();
}

TEST_F(RemotePlayCases, SpeedNineShowsMorePicturesThanFiveAndASeekShowsTheNewPlace) {
  SpeedNineShowsMorePicturesThanFiveAndASeekShowsTheNewPlace();
}

TEST_F(RemotePlayCases, EverySeekWhilePausedShowsThePictureAtItsPlace) {
  EverySeekWhilePausedShowsThePictureAtItsPlace();
}

}  // namespace
