// The client's record-file reader on files made with the format's writer
// half: the index loaded from several blocks, time search, key-frame
// stepping, linked audio, a self-playing backup found by its marker; and a
// table of damaged files (counts, spans, magics, offsets, channels, sizes,
// paths, cut data), each of which fails to open or ends its data, never
// reading or writing outside a buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sdk/ps_file.h"
#include "tests/sdk/sdk_test_util.h"

namespace {

constexpr uint32_t kTime0 = 1700000000;
constexpr uint32_t kBlockItems = 64;

struct Built {
  std::string path;
  std::vector<uint64_t> frames;   // offsets of the frames, in file order
  std::vector<uint64_t> blocks;   // end offsets of the index blocks
  uint64_t base = 0;
};

// Frames alternate channels 0 and 1; every third video frame is an
// I-frame; channel 0 links audio input 3 and has an audio frame after each
// of its I-frames. Every video frame is indexed (so entries of P-frames lie
// between the key-frame entries); a block closes every per_block frames.
Built Build(const std::string &path, int blocks, int per_block, const std::string &prefix = "",
            uint32_t payload = 100) {
  Built b;
  b.path = path;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  if (!prefix.empty()) {
    EXPECT_EQ(::pwrite(fd, prefix.data(), prefix.size(), 0), (ssize_t)prefix.size());
  }
  b.base = prefix.size();
  std::vector<uint8_t> block(IndexBlk_Size(kBlockItems));
  RecordFileWriter w;
  RecordFile_WriterInit(&w, block.data(), kBlockItems);
  FileHeader h{};
  h.FileType = RECORD_FILE_TYPE;
  h.StartTime = kTime0;
  h.MinuteType[0][0] = RECORD_TYPE_MANUAL;
  h.MinuteType[1][5] = RECORD_TYPE_TIMED;
  EXPECT_EQ(RecordFile_WriterCreate(&w, fd, b.base, h), 1) << w.error;
  uint32_t k = 0;
  for (int blk = 0; blk < blocks; blk++) {
    for (int f = 0; f < per_block; f++, k++) {
      const uint32_t ch = k % 2;
      const bool key = (k / 2) % 3 == 0;
      std::vector<uint8_t> fr = SdkTest_Frame(ch, true, key, kTime0 + k, k, payload);
      fr[offsetof(PesHeader, audio_link)] = ch == 0 ? 3 : 0;
      PesHeader ph;
      std::memcpy(&ph, fr.data(), sizeof ph);
      uint64_t at = 0;
      EXPECT_EQ(RecordFile_WriteFrame(&w, fr.data(), (uint32_t)fr.size(), &at), 1) << w.error;
      EXPECT_EQ(RecordFile_IndexFrame(&w, ph, at, 0), 1);
      b.frames.push_back(at);
      if (ch == 0 && key) {
        std::vector<uint8_t> au = SdkTest_Frame(2, false, false, kTime0 + k, k, 168);
        EXPECT_EQ(RecordFile_WriteFrame(&w, au.data(), (uint32_t)au.size(), &at), 1);
      }
    }
    EXPECT_EQ(RecordFile_CloseBlock(&w), 1) << w.error;
    b.blocks.push_back(w.write_pos);
  }
  ::close(fd);
  return b;
}

void Patch(const std::string &path, uint64_t off, const void *bytes, size_t n) {
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes, n, (off_t)off), (ssize_t)n);
  ::close(fd);
}
void PatchU32(const std::string &path, uint64_t off, uint32_t v) { Patch(path, off, &v, 4); }
void PatchU64(const std::string &path, uint64_t off, uint64_t v) { Patch(path, off, &v, 8); }

class PsFile : public ::testing::Test {
 protected:
  std::string Path(const std::string &name) const { return root.dir + "/" + name; }
  TempRoot root;
};

TEST_F(PsFile, LoadsTheIndexOfEveryBlockAndSteps) {
  const Built b = Build(Path("a.h264"), 3, 12);
  CPSFile f;
  ASSERT_EQ(f.Open(b.path.c_str()), 1) << f.Error;
  EXPECT_EQ(f.TotalIndex(), 36u);
  EXPECT_EQ(f.Header().RecordChannel, 3u) << "recomputed from the minutes recorded";
  for (uint32_t i = 0; i < 36; i++) EXPECT_EQ(f.EntryOffset(i), b.frames[i]) << i;
  // Time search: at or before the first time 0, at or after the last the
  // last entry, else the entry before the one of that time.
  EXPECT_EQ(f.FindEntry(kTime0 - 5), 0u);
  EXPECT_EQ(f.FindEntry(kTime0), 0u);
  EXPECT_EQ(f.FindEntry(kTime0 + 35), 35u);
  EXPECT_EQ(f.FindEntry(kTime0 + 99), 35u);
  EXPECT_EQ(f.FindEntry(kTime0 + 10), 9u);
  // Rewind read entry 0: channel 0's I-frame, linked to audio input 3.
  EXPECT_EQ(f.Head.channel_id, 0u);
  EXPECT_EQ(f.Head.FrameType, (uint32_t)I_PICTURE);
  EXPECT_EQ(f.LinkedAudio[0].load(), 2);
  EXPECT_EQ(f.LinkedAudio[1].load(), PS_NO_AUDIO_LINK);
  ASSERT_EQ(f.ReadFrame(), PS_READ_FRAME);  // the linked audio frame
  EXPECT_EQ(f.Head.FrameKind, (uint32_t)PES_DATA_AUDIO);
  ASSERT_EQ(f.ReadFrame(), PS_READ_FRAME);  // channel 1, its I-frame
  EXPECT_EQ(f.Head.channel_id, 1u);
  EXPECT_EQ(f.LinkedAudio[1].load(), PS_NO_AUDIO_LINK);
  // Key-frame stepping passes over the P-frame entries.
  ASSERT_EQ(f.NextKeyEntry(), 1);
  EXPECT_EQ(f.Current.load(), 1u);
  ASSERT_EQ(f.NextKeyEntry(), 1);
  EXPECT_EQ(f.Current.load(), 6u);
  EXPECT_EQ(f.Head.FrameType, (uint32_t)I_PICTURE);
  ASSERT_EQ(f.PrevKeyEntry(), 1);
  EXPECT_EQ(f.Current.load(), 1u);
  ASSERT_EQ(f.PrevKeyEntry(), 1);
  EXPECT_EQ(f.Current.load(), 0u);
  EXPECT_EQ(f.PrevKeyEntry(), 0) << "nothing before entry 0";
  ASSERT_EQ(f.SeekTime(kTime0 + 99), 1);
  EXPECT_EQ(f.Current.load(), 35u);
  EXPECT_EQ(f.NextKeyEntry(), 0) << "nothing after the last entry";
  EXPECT_EQ(f.AtEnd(), 1);
  // Reading on from the last frame passes over the last block to the end.
  int r = PS_READ_FRAME;
  for (int i = 0; i < 10 && r != PS_READ_END; i++) r = f.ReadFrame();
  EXPECT_EQ(r, PS_READ_END);
  EXPECT_EQ(f.DataEnded.load(), 1);
}

TEST_F(PsFile, SelfPlayingBackupIsFoundByItsMarkerInAnyCaseOfExe) {
  const std::string player(70000, 'P');
  const Built b = Build(Path("Backup.ExE"), 2, 8, player + PS_FILE_BACKUP_MARKER);
  CPSFile f;
  ASSERT_EQ(f.Open(b.path.c_str()), 1) << f.Error;
  EXPECT_EQ(f.MarkerEnd, player.size() + PS_FILE_MARKER_SIZE);
  EXPECT_EQ(f.TotalIndex(), 16u);
  EXPECT_EQ(f.Head.channel_id, 0u);
  // The same bytes without the marker do not open.
  const Built nomark = Build(Path("nomark.exe"), 2, 8, player + "Quorvelantimbrey");
  EXPECT_EQ(f.Open(nomark.path.c_str()), 0);
  EXPECT_NE(f.Error.find("marker"), std::string::npos) << f.Error;
  // A plain name is read from its start: the player program is no header.
  const Built plain = Build(Path("backup.h264"), 2, 8, player + PS_FILE_BACKUP_MARKER);
  EXPECT_EQ(f.Open(plain.path.c_str()), 0);
}

TEST_F(PsFile, FewerThanTwoEntriesCannotBeSearched) {
  const Built b = Build(Path("one.h264"), 1, 1);
  CPSFile f;
  ASSERT_EQ(f.Open(b.path.c_str()), 1) << f.Error;
  EXPECT_EQ(f.TotalIndex(), 1u);
  EXPECT_EQ(f.SeekTime(kTime0), 0);
  EXPECT_EQ(f.AtEnd(), 1);
}

TEST_F(PsFile, DamagedFilesFailToOpen) {
  const uint64_t kTotal = offsetof(FileHeader, TotalIndex), kEffective = offsetof(FileHeader, EffectiveOffset);
  struct Case {
    const char *name;
    std::function<void(const Built &)> damage;
  };
  const Case cases[] = {
      {"TotalIndex 0", [&](const Built &b) { PatchU32(b.path, kTotal, 0); }},
      {"more entries in the blocks than TotalIndex", [&](const Built &b) { PatchU32(b.path, kTotal, 20); }},
      {"fewer entries in the blocks than TotalIndex", [&](const Built &b) { PatchU32(b.path, kTotal, 25); }},
      {"TotalIndex larger than the file", [&](const Built &b) { PatchU32(b.path, kTotal, 0xFFFFFFF0u); }},
      {"EffectiveOffset at the header's end", [&](const Built &b) { PatchU64(b.path, kEffective, RECORD_HEADER_SIZE); }},
      {"EffectiveOffset past the file", [&](const Built &b) { PatchU64(b.path, kEffective, 1ull << 40); }},
      {"zero span", [&](const Built &b) { PatchU32(b.path, b.blocks[1] - 8, 0); }},
      {"span reaching before the data", [&](const Built &b) { PatchU32(b.path, b.blocks[1] - 8, 0x7FFFFFFF); }},
      {"end magic", [&](const Built &b) { PatchU32(b.path, b.blocks[1] - 4, 0x424F5759); }},
      {"block count beyond the block", [&](const Built &b) { PatchU32(b.path, b.blocks[1] - 12, 5000); }},
      {"start magic", [&](const Built &b) {
         PatchU32(b.path, b.blocks[1] - IndexBlk_Size(12), 0x12345678);
       }},
      {"an entry pointing into the header", [&](const Built &b) {
         IndexItem e = IndexItem_Make(kTime0, 0, 100);
         Patch(b.path, b.blocks[0] - IndexBlk_Size(12) + sizeof(IndexHead), &e, sizeof e);
       }},
      {"an entry pointing past its block", [&](const Built &b) {
         IndexItem e = IndexItem_Make(kTime0, 0, b.blocks[1] + 5000);
         Patch(b.path, b.blocks[0] - IndexBlk_Size(12) + sizeof(IndexHead), &e, sizeof e);
       }},
      {"a first frame of channel 16", [&](const Built &b) { PatchU32(b.path, b.frames[0], 16); }},
      {"a first frame of an unknown kind", [&](const Built &b) {
         const uint8_t kind = 9;
         Patch(b.path, b.frames[0] + offsetof(PesHeader, data_type), &kind, 1);
       }},
      {"cut inside the header", [&](const Built &b) { ASSERT_EQ(::truncate(b.path.c_str(), 1000), 0); }},
      {"cut inside the index", [&](const Built &b) { ASSERT_EQ(::truncate(b.path.c_str(), (off_t)b.blocks[1] - 30), 0); }},
  };
  for (const Case &c : cases) {
    const Built b = Build(Path("bad.h264"), 2, 12);
    c.damage(b);
    CPSFile f;
    EXPECT_EQ(f.Open(b.path.c_str()), 0) << c.name;
    EXPECT_FALSE(f.IsOpen()) << c.name;
    EXPECT_FALSE(f.Error.empty()) << c.name;
  }
  CPSFile f;
  EXPECT_EQ(f.Open((root.dir + "/" + std::string(600, 'x')).c_str()), 0) << "an over-long path";
  EXPECT_EQ(f.Open(Path("missing.h264").c_str()), 0);
  EXPECT_EQ(f.Open(root.dir.c_str()), 0) << "a folder";
}

TEST_F(PsFile, DamageBehindTheFirstFrameEndsTheData) {
  const Built b = Build(Path("late.h264"), 2, 12);
  // The fifth frame claims channel 16; the seventh is longer than the frame buffer.
  PatchU32(b.path, b.frames[4], 16);
  CPSFile f;
  ASSERT_EQ(f.Open(b.path.c_str()), 1) << f.Error;
  int r = PS_READ_FRAME, n = 0;
  while ((r = f.ReadFrame()) == PS_READ_FRAME) {
    EXPECT_LT(f.Head.channel_id, 16u);
    n++;
  }
  EXPECT_EQ(r, PS_READ_END);
  EXPECT_EQ(f.AtEnd(), 1);
  EXPECT_LE(n, 5);

  const Built big = Build(Path("big.h264"), 1, 4, "", PS_FILE_FRAME_BUFFER + 1000);
  ASSERT_EQ(f.Open(big.path.c_str()), 1) << f.Error;
  // Every frame is too long for the frame buffer: passed over, none read.
  EXPECT_EQ(f.Head.len, 1u) << "Head untouched";
  int skipped = 0;
  while ((r = f.ReadFrame()) != PS_READ_END) {
    if (r == PS_READ_SKIPPED) skipped++;
    else EXPECT_EQ(f.Head.FrameKind, (uint32_t)PES_DATA_AUDIO) << "only the audio frames are read";
  }
  EXPECT_GE(skipped, 3);
}

}  // namespace
