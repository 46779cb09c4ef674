// recinfo over a file written by the record file's writer half: a good file
// passes with its channels listed 1-16 and extracts by front-panel channel
// number; each damage a reader must not trust fails the check (exit 1)
// with a line that names it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "tests/support/test_support.h"

namespace {

// A whole minute (29550000 * 60), so times built as kStart + 60 * minute + k stay inside one clock
// minute for each block.
constexpr uint32_t kStart = 1773000000;

struct Built {
  std::string bytes;
  std::vector<uint64_t> block_starts;  // IndexHead offsets, file order
  std::vector<uint64_t> frame_offsets; // every frame item, file order
  std::string channel3;                // payloads of channel 3 from its first I-frame
};

// Channels 1, 3 and 16 (indices 0, 2, 15) and audio input 2; two blocks and
// an unindexed frame after them.
Built Build(const std::string &path) {
  Built b;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  // Room for 32 entries, and the same 32 must go to the writer with the buffer; each block here
  // needs only three.
  std::vector<uint8_t> buf(IndexBlk_Size(32));
  RecordFileWriter w;
  RecordFile_WriterInit(&w, buf.data(), 32);
  FileHeader h{};
  h.FileType = RECORD_FILE_TYPE;
  // Bits are zero-based indices, one below the panel number: bits 0, 2 and 15 give 0x8005 for
  // channels 1, 3 and 16.
  h.RecordChannel = 1u << 0 | 1u << 2 | 1u << 15;
  h.StartTime = h.EndTime = kStart;
  std::snprintf(h.ChannelName[2], sizeof h.ChannelName[2], "yard");
  EXPECT_EQ(RecordFile_WriterCreate(&w, fd, 0, h), 1);
  uint32_t serial = 0;
  // Video frame k of a group (0 the I-frame), or an audio frame.
  auto frame = [&](uint32_t ch, uint8_t data_type, int k, uint32_t t) {
    // Audio is passed k = 0 as well and so gets I_PICTURE here, which is why the indexing test
    // further down checks data_type too.
    const uint8_t type = k == 0 ? I_PICTURE : P_PICTURE;
    PesHeader p{};
    p.channel_id = ch;
    p.data_type = data_type;
    p.frame_type = data_type == PES_DATA_VIDEO ? type : PES_AUDIO_FRAME_TYPE;
    p.p_count = data_type == PES_DATA_VIDEO ? (uint8_t)k : 0;
    p.time = t;
    // Length and fill letter follow serial, so neighbouring frames differ. Channel 3 gets serials
    // 1, 5, 9, 13, 17, 21, 25 and 29, each with its own letter; a frame lost, swapped or taken
    // from another channel shows in the extracted bytes.
    p.len = 700 + 13 * (serial % 5);
    std::string item(reinterpret_cast<const char *>(&p), sizeof p);
    item.append(p.len, (char)('a' + serial % 26));
    serial++;
    uint64_t at = 0;
    EXPECT_EQ(RecordFile_WriteFrame(&w, reinterpret_cast<const uint8_t *>(item.data()),
                                    (uint32_t)item.size(), &at),
              1);
    b.frame_offsets.push_back(at);
    if (data_type == PES_DATA_VIDEO && ch == 2) b.channel3 += item.substr(sizeof p);
    if (data_type == PES_DATA_VIDEO && type == I_PICTURE) {
      EXPECT_EQ(RecordFile_IndexFrame(&w, p, at, 0), 1);
    }
  };
  for (uint32_t minute = 0; minute < 2; minute++) {
    for (int k = 0; k < 4; k++) {
      for (uint32_t ch : {0u, 2u, 15u}) frame(ch, PES_DATA_VIDEO, k, kStart + 60 * minute + k);
      frame(1, PES_DATA_AUDIO, 0, kStart + 60 * minute + k);
    }
    // Changed in the writer's own header before the block closes: kStart + 59, then kStart + 119,
    // each later than the block's last frame at +3 or +63.
    w.header.EndTime = kStart + 60 * minute + 59;
    // Taken before CloseBlock, while write_pos still stands where the block's IndexHead will go.
    b.block_starts.push_back(w.write_pos);
    EXPECT_EQ(RecordFile_CloseBlock(&w), 1) << w.error;
  }
  // An I-frame that also goes through IndexFrame, but no CloseBlock follows, so no block in the
  // file lists it. The blocks keep 2 * 3 = 6 entries.
  frame(0, PES_DATA_VIDEO, 0, kStart + 130);  // after the last block
  close(fd);
  b.bytes = ReadFileBytes(path);
  return b;
}

// Returns recinfo's exit status, or a negative number when it did not start (-1), did not end in
// time (-2) or did not exit normally (-3), so none of these can match an expected 0, 1 or 2. *out
// is left as it was for -1 and -2.
int RunRecinfo(const TempRoot &root, const std::vector<std::string> &args, std::string *out) {
  ChildProcess p;
  if (!p.Start("recinfo", args, root.dir + "/recinfo.out")) return -1;
  if (!p.Wait(kWaitContentMs)) return -2;
  *out = p.Output();
  return WIFEXITED(p.status) ? WEXITSTATUS(p.status) : -3;
}

void WriteBytes(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

TEST(Recinfo, AGoodFilePassesAndChannelsAreNumberedAsOnTheFrontPanel) {
  TempRoot root;
  const std::string path = root.dir + "/good.h264";
  const Built b = Build(path);
  std::string out;
  ASSERT_EQ(RunRecinfo(root, {path}, &out), 0) << out;
  // The trailing blanks matter: without them "ch1" would also match the line of ch16.
  EXPECT_NE(out.find("ch1  "), std::string::npos) << out;
  EXPECT_NE(out.find("ch3  name \"yard\""), std::string::npos) << out;
  EXPECT_NE(out.find("ch16 "), std::string::npos) << out;
  EXPECT_EQ(out.find("ch0 "), std::string::npos) << out;
  EXPECT_NE(out.find("ch 3 frame 0"), std::string::npos) << out;
  EXPECT_NE(out.find("2 blocks, 6 entries"), std::string::npos) << out;
  EXPECT_NE(out.find("1 unindexed frames"), std::string::npos) << out;

  // Channel 3 on the panel is the third video input.
  const std::string es = root.dir + "/ch3.h264";
  ASSERT_EQ(RunRecinfo(root, {"-q", "--extract", "3", es, path}, &out), 0) << out;
  // Two minutes of four frames each, with k = 0 the I-frame of each minute.
  EXPECT_NE(out.find("extract ch 3: 8 frames, 2 I-frames"), std::string::npos) << out;
  EXPECT_TRUE(ReadFileBytes(es) == b.channel3);
  for (const char *bad : {"0", "17", "x"})
    EXPECT_EQ(RunRecinfo(root, {"--extract", bad, es, path}, &out), 2) << bad;
}

struct Damage {
  const char *what;
  const char *reported;  // part of the CHECK FAILED line
  // A plain function pointer, so the lambdas in the table cannot capture; offsets come from b, and
  // only bytes is changed.
  void (*apply)(const Built &b, std::string &bytes);
};

// Name T at the call: it sets how many bytes are overwritten, whatever the type of the value. The
// caller keeps at + sizeof(T) within bytes, as nothing here checks it.
template <typename T>
void Put(std::string &bytes, uint64_t at, T v) {
  std::memcpy(bytes.data() + at, &v, sizeof v);
}
// Offset of entry k of the last block, and of its tail.
uint64_t LastEntry(const Built &b, int k) { return b.block_starts.back() + sizeof(IndexHead) + 10 * k; }
// The 3 is the number of I-frames Build indexes per block and must change with it.
uint64_t LastTail(const Built &b) { return b.block_starts.back() + IndexBlk_Size(3) - sizeof(IndexTail); }

const Damage kDamages[] = {
    {"no start time", "StartTime 0",
     [](const Built &, std::string &s) { Put<uint32_t>(s, offsetof(FileHeader, StartTime), 0); }},
    {"size in MiB that is not the indexed size", "FileSizeMB",
     [](const Built &, std::string &s) { Put<uint32_t>(s, offsetof(FileHeader, FileSizeMB), 3); }},
    {"more entries than the blocks hold", "TotalIndex 9",
     [](const Built &, std::string &s) { Put<uint32_t>(s, offsetof(FileHeader, TotalIndex), 9); }},
    {"EffectiveOffset past the file", "header",
     [](const Built &, std::string &s) {
       Put<uint64_t>(s, offsetof(FileHeader, EffectiveOffset), s.size() + 1);
     }},
    {"last block's ChannelKB beyond its video", "ChannelKB of ch 16",
     [](const Built &b, std::string &s) {
       // Counts on ChannelKB standing first in the tail with 4 bytes per channel; index 15 is
       // channel 16.
       Put<uint32_t>(s, LastTail(b) + 4 * 15, 0x0FFFFFFF);
     }},
    {"last block's entries swapped", "not after the entry before",
     [](const Built &b, std::string &s) {
       // Both I-frames carry the time kStart + 60, so the swap leaves the times in order and only
       // the frames' places in the file run backwards.
       const std::string first = s.substr(LastEntry(b, 0), 10);
       s.replace(LastEntry(b, 0), 10, s.substr(LastEntry(b, 1), 10));
       s.replace(LastEntry(b, 1), 10, first);
     }},
    {"last block's end magic", "block chain broken",
     [](const Built &b, std::string &s) {
       Put<uint32_t>(s, LastTail(b) + offsetof(IndexTail, EndMagicalword), 0);
     }},
    {"indexed frame longer than a frame can be", "damaged item",
     [](const Built &b, std::string &s) {
       Put<uint32_t>(s, b.frame_offsets[3] + offsetof(PesHeader, len), PES_MAX_LEN + 1);
     }},
};

TEST(Recinfo, EveryDamageAReaderMustNotTrustFailsTheCheck) {
  TempRoot root;
  const Built b = Build(root.dir + "/good.h264");
  for (const Damage &d : kDamages) {
    SCOPED_TRACE(d.what);
    // A fresh copy for each case, so damages do not add up.
    std::string bytes = b.bytes;
    d.apply(b, bytes);
    const std::string path = root.dir + "/bad.h264";
    WriteBytes(path, bytes);
    std::string out;
    EXPECT_EQ(RunRecinfo(root, {"-q", path}, &out), 1) << out;
    // The reason is searched for from this point on, since a short word such as "header" could
    // also stand in earlier output.
    const size_t line = out.find("CHECK FAILED");
    ASSERT_NE(line, std::string::npos) << out;
    EXPECT_NE(out.find(d.reported, line), std::string::npos) << out;
  }
}

}  // namespace
