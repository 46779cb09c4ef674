// WAV files: the header always matches what was written, a cut file reads
// as far as it goes, other files are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/wav_file.h"
#include "tests/support/test_support.h"

// Checks the WAV writer and reader against each other on real files in a temporary directory. A
// WavFile is created, appended to and closed, and Wav_Read opens the same path by name, also while
// the writer still has it open. So the header on disk has to be right after the create and after
// each append, not just after the close. A size limit, a cut file and malformed byte strings
// follow.
TEST(WavFile, HeaderFollowsEveryAppend) {
  TempRoot root;
  std::string path = root.dir + "/a.wav";
  WavFile w;
  ASSERT_EQ(Wav_Create(&w, path, 8000, 1), 1);
  WavInfo info;
  std::vector<int16_t> s;
  ASSERT_EQ(Wav_Read(path, &info, &s), 1);
  EXPECT_TRUE(s.empty());
  std::vector<int16_t> block(320);
  for (size_t i = 0; i < block.size(); i++) block[i] = (int16_t)(i * 7 - 1000);
  for (int k = 1; k <= 3; k++) {
    ASSERT_EQ(Wav_Append(&w, block.data(), block.size()), 1);
    ASSERT_EQ(Wav_Read(path, &info, &s), 1);
    EXPECT_EQ(info.data_size, 640u * k);
    ASSERT_EQ(s.size(), 320u * k);
    EXPECT_EQ(s[320 * (k - 1) + 5], block[5]);
  }
  EXPECT_EQ(info.sample_rate, 8000u);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.bits, 16);
  EXPECT_EQ(ReadFileBytes(path).size(), 44u + 3 * 640);
  Wav_Close(&w);
}

TEST(WavFile, SamplesBeyondTheLimitAreCountedNotWritten) {
  TempRoot root;
  WavFile w;
  // Set before Wav_Create, which has to leave it alone. The limit is in bytes: 1000 bytes hold 500
  // samples, so of the 640 appended 140 are dropped, and both appends still return 1.
  w.max_data = 1000;
  ASSERT_EQ(Wav_Create(&w, root.dir + "/b.wav", 8000, 1), 1);
  std::vector<int16_t> block(320, 1);
  ASSERT_EQ(Wav_Append(&w, block.data(), block.size()), 1);
  ASSERT_EQ(Wav_Append(&w, block.data(), block.size()), 1);
  EXPECT_EQ(w.data_bytes, 1000u);
  EXPECT_EQ(w.dropped_samples, 140u);
  Wav_Close(&w);
}

TEST(WavFile, CutFileReadsAsFarAsItGoesAndOtherFilesAreRefused) {
  TempRoot root;
  std::string path = root.dir + "/c.wav";
  WavFile w;
  ASSERT_EQ(Wav_Create(&w, path, 8000, 1), 1);
  std::vector<int16_t> block(100, 42);
  ASSERT_EQ(Wav_Append(&w, block.data(), block.size()), 1);
  Wav_Close(&w);
  ASSERT_EQ(truncate(path.c_str(), 44 + 51), 0);  // mid-sample cut
  WavInfo info;
  std::vector<int16_t> s;
  ASSERT_EQ(Wav_Read(path, &info, &s), 1);
  // The header keeps the 200 bytes written before the cut, while the 51 bytes left after it hold
  // 25 whole samples; the odd byte is not returned.
  EXPECT_EQ(info.data_size, 200u);
  EXPECT_EQ(s.size(), 25u);
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not riff", std::string("RIFX\0\0\0\0WAVE", 12)},
      {"no fmt", std::string("RIFF\0\0\0\0WAVEdata\4\0\0\0abcd", 24)},
      {"fmt too short", std::string("RIFF\0\0\0\0WAVEfmt \4\0\0\0\1\0\1\0", 24)},
      {"huge chunk", std::string("RIFF\0\0\0\0WAVEjunk\xff\xff\xff\xff", 20)},
  };
  for (const auto &c : cases) {
    std::ofstream(root.dir + "/x.wav", std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(Wav_Read(root.dir + "/x.wav", &info, &s), 0) << c.what;
  }
  EXPECT_EQ(Wav_Read(root.dir + "/missing.wav", &info, &s), 0);
}
