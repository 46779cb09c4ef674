// The start cache and the coded clips kept in it: a clip coded once is
// loaded again unchanged, and an encoder channel of a later start replays
// the stored clip without coding it; every kind of damage to an entry is found, the
// entry removed and the clip coded again; keys tell apart what differs and
// share what does not (one no-signal clip per size); the directory is
// trimmed to its budget, oldest use first; with the cache off nothing is
// written. Each test works in a cache directory of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cache.h"
#include "platform/language.h"
#include "platform/host/mpp/clip_store.h"
#include "platform/host/mpp/video_internal.h"
#include "platform/mpp_sim.h"
#include "tests/platform/mpp_test_util.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace mppv;

namespace {

class StartCache : public ::testing::Test {
 protected:
  void SetUp() override {
    Cache_Configure(dir_.dir, CACHE_BUDGET);
    SimCam_SetVideoLoss(0);
  }
  void TearDown() override {
    SimCam_SetVideoLoss(0);
    Cache_Configure("", CACHE_BUDGET);
  }
  // A short clip of camera cam: 10 pictures of 176 x 144 in GOPs of 5.
  static ClipKey Key(int cam, uint32_t kbps = 128) {
    ViSource src;
    src.cam = cam;
    H264Params p;
    p.width = 176;
    p.height = 144;
    p.fps = 5;
    p.gop = 5;
    p.kbps = kbps;
    return Clip_KeyOf(src, p);
  }
  std::vector<fs::path> Entries(const char *kind) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir_.dir + "/" + kind, ec)) out.push_back(e.path());
    return out;
  }
  static void ExpectSameClip(const EncClip &a, const EncClip &b) {
    ASSERT_EQ(a.aus.size(), b.aus.size());
    EXPECT_EQ(a.gop_starts, b.gop_starts);
    EXPECT_EQ(a.bytes, b.bytes);
    for (size_t i = 0; i < a.aus.size(); i++) {
      SCOPED_TRACE("access unit " + std::to_string(i));
      EXPECT_TRUE(a.aus[i]->data == b.aus[i]->data);
      EXPECT_EQ(a.aus[i]->idr, b.aus[i]->idr);
      EXPECT_EQ(a.aus[i]->idr_pic_id, b.aus[i]->idr_pic_id);
      ASSERT_EQ(a.aus[i]->nals.size(), b.aus[i]->nals.size());
      for (size_t k = 0; k < a.aus[i]->nals.size(); k++) {
        EXPECT_EQ(a.aus[i]->nals[k].off, b.aus[i]->nals[k].off);
        EXPECT_EQ(a.aus[i]->nals[k].len, b.aus[i]->nals[k].len);
        EXPECT_EQ(a.aus[i]->nals[k].type, b.aus[i]->nals[k].type);
      }
    }
  }
  TempRoot dir_;
};

TEST_F(StartCache, AClipCodedOnceIsLoadedAgainUnchanged) {
  bool loaded = true;
  const EncClipPtr coded = Clip_Make(Key(2), &loaded);
  EXPECT_FALSE(loaded);
  ASSERT_EQ(coded->aus.size(), 10u);
  EXPECT_EQ(coded->gop_starts, (std::vector<uint32_t>{0, 5}));
  ASSERT_EQ(Entries(CLIP_CACHE_KIND).size(), 1u);
  const EncClipPtr again = Clip_Make(Key(2), &loaded);
  EXPECT_TRUE(loaded);
  ExpectSameClip(*coded, *again);
  EXPECT_TRUE(again->key == Key(2));
}

// A later start: the clip a channel needs is in the cache (stored by an
// earlier start), so the encoder loads it instead of coding it, and the
// stream it replays opens with an IDR picture that decodes.
TEST_F(StartCache, AnEncoderChannelReplaysTheStoredClipWithoutCodingIt) {
  ViSource src;
  src.cam = 5;
  src.norm = VIDEO_ENCODING_MODE_PAL;
  H264Params p;
  p.width = 176;
  p.height = 144;
  p.fps = 5;
  p.gop = 5;
  p.kbps = 64;
  bool loaded = true;
  (void)Clip_Make(Clip_KeyOf(src, p), &loaded);  // what the earlier start stored
  ASSERT_FALSE(loaded);
  mpptest::StartMpp();
  VencSimStats before{};
  VencSim_GetStats(&before);
  mpptest::CreateH264(0, 0, src.cam, mpptest::H264Attr(p.width, p.height, p.fps, p.gop, p.kbps, true));
  ASSERT_EQ(VencSim_WaitClipsReady(20000), 1);
  VencSimStats after{};
  VencSim_GetStats(&after);
  EXPECT_EQ(after.clips_loaded, before.clips_loaded + 1);
  EXPECT_EQ(after.clips_coded, before.clips_coded);
  mpptest::Decoder dec;
  mpptest::Au au;
  for (int i = 0; i < 8; i++) {
    ASSERT_TRUE(mpptest::FetchAu(0, &au));
    dec.Feed(au.bytes);
  }
  EXPECT_EQ(dec.errors, 0);
  EXPECT_GE(dec.pictures, 7);
  mpptest::StopMpp();
}

struct Damage {
  const char *what;
  void (*apply)(std::string &bytes);
};

TEST_F(StartCache, ADamagedEntryIsRemovedAndTheClipCodedAgain) {
  bool loaded = true;
  const EncClipPtr coded = Clip_Make(Key(4), &loaded);
  ASSERT_EQ(Entries(CLIP_CACHE_KIND).size(), 1u);
  const fs::path entry = Entries(CLIP_CACHE_KIND)[0];
  const std::string good = ReadFileBytes(entry.string());
  const std::string other_key = [&] {
    // A whole entry of another clip, under this clip's name.
    (void)Clip_Make(Key(5), &loaded);
    for (const fs::path &p : Entries(CLIP_CACHE_KIND))
      if (p != entry) return ReadFileBytes(p.string());
    return std::string();
  }();
  ASSERT_FALSE(other_key.empty());
  static std::string s_other;
  s_other = other_key;
  const Damage damages[] = {
      {"empty file", [](std::string &b) { b.clear(); }},
      {"cut inside the head", [](std::string &b) { b.resize(20); }},
      {"cut inside the key text", [](std::string &b) { b.resize(sizeof(CacheFileHead) + 10); }},
      {"cut inside the body", [](std::string &b) { b.resize(b.size() / 2); }},
      {"last byte missing", [](std::string &b) { b.pop_back(); }},
      {"a byte more", [](std::string &b) { b.push_back('\0'); }},
      {"a changed body byte", [](std::string &b) { b[b.size() - 100] ^= 0x20; }},
      {"a changed key byte", [](std::string &b) { b[sizeof(CacheFileHead) + 3] ^= 0x01; }},
      {"another magic", [](std::string &b) { b[0] = 'X'; }},
      {"another clip's entry", [](std::string &b) { b = s_other; }},
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.what);
    std::string bytes = good;
    d.apply(bytes);
    std::ofstream(entry, std::ios::binary | std::ios::trunc).write(bytes.data(), (std::streamsize)bytes.size());
    const EncClipPtr again = Clip_Make(Key(4), &loaded);
    EXPECT_FALSE(loaded);
    ExpectSameClip(*coded, *again);
    EXPECT_TRUE(ReadFileBytes(entry.string()) == good) << "the entry is written anew";
  }
}

TEST_F(StartCache, BodiesThatDoNotDescribeAClipAreRefused) {
  bool loaded = false;
  const EncClipPtr coded = Clip_Make(Key(6), &loaded);
  const std::vector<uint8_t> good = ClipStore_Serialize(*coded);
  EncClip out;
  std::string why;
  ASSERT_EQ(ClipStore_Parse(good.data(), good.size(), &out, &why), 1) << why;
  struct Change {
    const char *what;
    size_t at;       // byte changed
    uint8_t value;
  };
  const Change changes[] = {
      {"access unit length changed", 0, 0xFF},
      {"no NAL units", 4, 0},
      {"first NAL not at the unit's start", 8, 1},
      {"NAL longer than its unit", 12, 0xFF},
      {"NAL type out of range", 16, 40},
      {"NAL type not the one in its header", 16, 1},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(ClipStore_Parse(bad.data(), bad.size(), &out, &why), 0);
    EXPECT_FALSE(why.empty());
  }
  // A clip that opens with a P-frame: the first access unit left out.
  const size_t first = sizeof(ClipFileAu) + coded->aus[0]->nals.size() * sizeof(ClipFileNal) + coded->aus[0]->data.size();
  EXPECT_EQ(ClipStore_Parse(good.data() + first, good.size() - first, &out, &why), 0);
  EXPECT_NE(why.find("IDR"), std::string::npos) << why;
  EXPECT_EQ(ClipStore_Parse(good.data(), 0, &out, &why), 0);
}

TEST_F(StartCache, KeysTellApartWhatShapesAClipAndShareTheNoSignalPicture) {
  const std::string base = Clip_KeyText(Key(2));
  EXPECT_NE(Clip_KeyText(Key(3)), base) << "another camera";
  EXPECT_NE(Clip_KeyText(Key(2, 256)), base) << "another bit rate";
  SimCam_SetVideoLoss(1u << 2);
  const ClipKey lost = Key(2);
  EXPECT_EQ(lost.scene, kSceneLost);
  EXPECT_NE(Clip_KeyText(lost), base) << "no signal";
  SimCam_SetVideoLoss((1u << 2) | (1u << 9));
  EXPECT_EQ(Clip_KeyText(Key(9)), Clip_KeyText(lost)) << "one no-signal clip per size";
  EXPECT_TRUE(Key(9) == lost);
  EXPECT_EQ(Cache_EntryName(Clip_KeyText(Key(9))), Cache_EntryName(Clip_KeyText(lost)));
}

TEST_F(StartCache, OffWritesNothing) {
  Cache_Configure("", CACHE_BUDGET);
  bool loaded = true;
  const EncClipPtr coded = Clip_Make(Key(1), &loaded);
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(coded->aus.empty());
  EXPECT_EQ(Cache_Dir(CLIP_CACHE_KIND), "");
  EXPECT_TRUE(fs::is_empty(dir_.dir));
}

TEST_F(StartCache, TheDirectoryIsTrimmedOldestUseFirstAndOrphansGo) {
  const std::vector<uint8_t> body(1000, 0x5A);
  const uint64_t entry = Cache_BuildEntry("key a", body.data(), body.size()).size();
  Cache_Configure(dir_.dir, 3 * entry);
  const char *keys[] = {"key a", "key b", "key c"};
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(Cache_Save("test", keys[i], body.data(), body.size()), 1);
    // Last use i minutes ago, "key a" the oldest.
    const fs::path p = dir_.dir + "/test/" + Cache_EntryName(keys[i]);
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(10 - i));
  }
  std::vector<uint8_t> got;
  ASSERT_EQ(Cache_Load("test", "key a", &got), CACHE_LOADED);  // a use makes "key a" the newest
  EXPECT_EQ(got, body);
  const fs::path orphan = dir_.dir + "/test/" + Cache_EntryName("key x") + ".tmp.1.2.3";
  std::ofstream(orphan) << "half an entry";
  fs::last_write_time(orphan, fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_EQ(Cache_Save("test", "key d", body.data(), body.size()), 1);
  EXPECT_EQ(Cache_Load("test", "key b", &got), CACHE_MISSING) << "the least recently used goes";
  EXPECT_EQ(Cache_Load("test", "key a", &got), CACHE_LOADED);
  EXPECT_EQ(Cache_Load("test", "key c", &got), CACHE_LOADED);
  EXPECT_EQ(Cache_Load("test", "key d", &got), CACHE_LOADED);
  EXPECT_FALSE(fs::exists(orphan));
}

TEST_F(StartCache, FontTablesAreStoredAsRenderedAndServeTheNextStart) {
  ASSERT_EQ(OSD_FB_ReadFont(LANGUAGE_CHINESE), 0);
  const std::vector<fs::path> entries = Entries("fonts");
  ASSERT_EQ(entries.size(), 1u) << "rendered in this process and stored";
  const std::string bytes = ReadFileBytes(entries[0].string());
  const size_t ascii = 256 * FONT_ASCII_BYTES, gb = (size_t)FONT_GB2312_ROWS * FONT_GB2312_CELLS * FONT_GB2312_BYTES;
  ASSERT_GT(bytes.size(), ascii + gb);
  // The body opens with the two tables the text output reads.
  const size_t body = bytes.size() - ascii - gb - (size_t)FONT_GB2312_ROWS * FONT_GB2312_CELLS * 4;
  EXPECT_EQ(std::memcmp(bytes.data() + body, pfont8X16.load(), ascii), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + body + ascii, pfont16X16.load(), gb), 0);
}

}  // namespace
