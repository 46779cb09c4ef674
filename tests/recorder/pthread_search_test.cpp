// Index navigation over record files written in the writer's order: loading
// every block, the cursor moves between I-frames and the jump to a start
// time, on whole, tiny and damaged files.
#include <gtest/gtest.h>

#include "tests/recorder/playback_fixture.h"

namespace {

class IndexNavigation : public PlaybackTest {
 protected:
  // Closes the play file before the base fixture tears down, also when a test stopped early on a
  // failed ASSERT.
  void TearDown() override {
    Dec_CloseDecFile();
    PlaybackTest::TearDown();
  }
  // Dec_OpenDecFile takes no arguments: the path and the play mode reach it through shared state,
  // so both are stored before the call. The tests take 1 as success.
  int Open(const std::string &path) {
    State_SetPlayFile(path.c_str());
    gp_state_thread->state_dec.ModePlay.store(PLAY_PLUS_0);
    return Dec_OpenDecFile();
  }
  // Dereferences without a check, so call it only once a file is open and a search has returned 1.
  static const IndexItem &Cur() { return *Search_CurrentItem(); }
};

TEST_F(IndexNavigation, LoadsEveryBlockInFileOrderAndStandsOnTheFirstIFrame) {
  const time_t start = At(2026, 3, 15, 14, 0, 0);
  auto b = MakeFile(start, 150, 4);  // blocks at 14:01, 14:02 and at close
  ASSERT_EQ(Open(PathOn(0, start)), 1);
  EXPECT_EQ(g_dec_index.DecIndexCount, 150 * 4);
  // Starting at 0 with a strict comparison also requires the first offset to be above 0; two items
  // sharing an offset would fail.
  uint64_t prev = 0;
  for (int64_t i = 0; i < g_dec_index.DecIndexCount; i++) {
    const uint64_t off = IndexItem_Offset(g_dec_index.pDecIndexBuf[i]);
    EXPECT_GT(off, prev);
    prev = off;
  }
  // Opening alone must place both the cursor and the read position, since the header below is read
  // without any search first.
  EXPECT_EQ(g_dec_index.DecCurrentIndex, 0);
  EXPECT_EQ(g_dec_index.DecReadPos, b.frames[0].offset);
  PesHeader h;
  ASSERT_EQ(Search_ReadFrameHeader(&h), 1);
  EXPECT_EQ(h.time, (uint32_t)start);
  EXPECT_EQ(h.frame_type, I_PICTURE);
}

TEST_F(IndexNavigation, StartTimeInsideMinuteTenBeginsAtTheIFrameBeforeIt) {
  const time_t start = At(2026, 3, 15, 14, 0, 0);
  MakeFile(start, 12 * 60, 2);
  ASSERT_EQ(Open(PathOn(0, start)), 1);
  // 617 seconds in, 14:10:17. The item found may be at 14:10:16 or 14:10:17, never later than
  // asked.
  const time_t want = start + 10 * 60 + 17;
  ASSERT_EQ(Search_TimeLocation(want), 1);
  const IndexItem &it = Cur();
  EXPECT_LE((time_t)it.time, want);
  EXPECT_GE((time_t)it.time, want - 1);
  EXPECT_TRUE(Search_IsIFrameOf(it, SEARCH_ANY_CHANNEL));
  PesHeader h;
  ASSERT_EQ(Search_ReadFrameHeader(&h), 1);
  EXPECT_EQ(h.time, it.time);
  EXPECT_EQ(h.frame_type, I_PICTURE);
}

TEST_F(IndexNavigation, StartTimesOutsideTheFileAreClampedToItsEnds) {
  const time_t start = At(2026, 3, 15, 14, 0, 0);
  MakeFile(start, 60, 1);
  ASSERT_EQ(Open(PathOn(0, start)), 1);
  // The cursor goes to item 0 while the stored start time is that of item 4; with one channel and
  // one item a second that is start + 4.
  ASSERT_EQ(Search_TimeLocation(start - 3600), 1);
  EXPECT_EQ(g_dec_index.DecCurrentIndex, 0);
  EXPECT_EQ(gp_state_thread->state_dec.SearchStartTime.load(), start + 4);  // the fifth item
  // The 60 items cover start to start + 59, so a later time settles on the last one.
  ASSERT_EQ(Search_TimeLocation(start + 3600), 1);
  EXPECT_EQ(g_dec_index.DecCurrentIndex, g_dec_index.DecLastIFrameIndex);
  EXPECT_EQ(gp_state_thread->state_dec.SearchStartTime.load(), start + 59);
}

TEST_F(IndexNavigation, FilesOfFewerThanFiveItemsNeverReadTheFifth) {
  const time_t start = At(2026, 3, 15, 14, 0, 0);
  for (uint32_t n : {1u, 2u, 4u}) {
    RecordFileBuilder b(PathOn(0, start + n), start + n, 1);
    // The end time is exclusive and there is one item a second: n = 4 gives start + 4 to start +
    // 7, four items. The searches below ask for a time before the first item and one past the
    // last.
    b.Seconds((uint32_t)(start + n), (uint32_t)(start + 2 * n), 1);
    b.Write();
    ASSERT_EQ(Open(PathOn(0, start + n)), 1) << n;
    EXPECT_EQ(g_dec_index.DecIndexCount, (int64_t)n);
    EXPECT_EQ(Search_TimeLocation(start), 1);
    EXPECT_EQ(g_dec_index.DecCurrentIndex, 0);
    EXPECT_EQ(Search_TimeLocation(start + 10 * n), 1);
    EXPECT_EQ(g_dec_index.DecCurrentIndex, g_dec_index.DecLastIFrameIndex);
    Dec_CloseDecFile();
  }
}

TEST_F(IndexNavigation, MovesStopAtTheFirstAndLastIFrame) {
  const time_t start = At(2026, 3, 15, 14, 0, 0);
  MakeFile(start, 30, 2);
  ASSERT_EQ(Open(PathOn(0, start)), 1);
  // The cursor already stands on item 0, so this move must leave it there.
  Search_PrevIFrameIndex(SEARCH_ANY_CHANNEL);
  EXPECT_TRUE(Is_First_I_Frame_Index());
  // Items alternate between the two channels, channel 1 holding the odd positions: from 0 the
  // moves go to 1, then 3, and back to 2 for channel 0.
  Search_NextIFrameIndex(1);
  EXPECT_EQ(g_dec_index.DecCurrentIndex, 1);
  Search_NextIFrameIndex(1);
  EXPECT_EQ(g_dec_index.DecCurrentIndex, 3);
  Search_PrevIFrameIndex(0);
  EXPECT_EQ(g_dec_index.DecCurrentIndex, 2);
  g_dec_index.DecCurrentIndex = g_dec_index.DecLastIFrameIndex;
  Search_NextIFrameIndex(SEARCH_ANY_CHANNEL);
  EXPECT_TRUE(Is_Last_I_Frame_Index());
  Search_NextIndex(SEARCH_ANY_CHANNEL);
  EXPECT_TRUE(Is_Last_I_Frame_Index());
}

// A file whose index is damaged beyond repair, or whose frames are damaged,
// is refused or ends its reading there; nothing is read out of bounds.
struct Damage {
  // Becomes the test name's suffix, so it must be unique and hold only letters and digits.
  const char *name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. It edits the
  // bytes in memory before they are written out.
  void (*apply)(RecordFileBuilder &b);
  bool opens;  // the index loads (possibly after a repair)
};

// Finds the tail by counting back from the end of the buffer, so the index block must be the last
// thing appended. Overwrites exactly four bytes.
void PatchTail(RecordFileBuilder &b, size_t field_off, uint32_t v) {
  auto &d = b.bytes();
  std::memcpy(d.data() + d.size() - sizeof(IndexTail) + field_off, &v, 4);
}
// The offset counts from the start of the file, which lets the same helper damage frame headers
// through their recorded offsets. The caller keeps off + n inside the buffer.
void PatchHeader(RecordFileBuilder &b, size_t off, const void *v, size_t n) {
  std::memcpy(b.bytes().data() + off, v, n);
}

const Damage kDamages[] = {
    {"CountAboveTotalIndex",
     [](RecordFileBuilder &b) { PatchTail(b, offsetof(IndexTail, IndexCount), 100000); }, true},
    {"BlockSpanZero",
     [](RecordFileBuilder &b) { PatchTail(b, offsetof(IndexTail, BlockSpan), 0); }, true},
    {"TotalIndexHuge",
     [](RecordFileBuilder &b) {
       // Only 16 below 2^32, so multiplying it by an item size in 32 bits would wrap round to a
       // wrong total.
       uint32_t v = 0xFFFFFFF0u;
       PatchHeader(b, offsetof(FileHeader, TotalIndex), &v, 4);
     },
     true},
    {"EffectiveOffsetBeyondFile",
     [](RecordFileBuilder &b) {
       uint64_t v = 1ull << 39;
       PatchHeader(b, offsetof(FileHeader, EffectiveOffset), &v, 8);
     },
     true},
    {"FrameLenAboveOneMiB",
     [](RecordFileBuilder &b) {
       // One above the largest length accepted. It sits in the fourth frame, so the file still
       // opens and the reading meets it after three intact frames.
       uint32_t v = PES_MAX_LEN + 1;
       PatchHeader(b, b.frames[3].offset + offsetof(PesHeader, len), &v, 4);
     },
     true},
    {"FrameChannel300",
     [](RecordFileBuilder &b) {
       // Does not fit in one byte: cut to eight bits it would read as 44.
       uint32_t v = 300;
       PatchHeader(b, b.frames[2].offset + offsetof(PesHeader, channel_id), &v, 4);
     },
     true},
    {"HeaderCutShort", [](RecordFileBuilder &b) { b.bytes().resize(1000); }, false},
    {"NotARecordFile",
     [](RecordFileBuilder &b) {
       uint32_t v = 7;
       PatchHeader(b, 0, &v, 4);
     },
     false},
};

class DamagedFile : public IndexNavigation, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFile, IsRefusedOrReadOnlyWithinItsBounds) {
  const time_t start = At(2026, 3, 15, 15, 0, 0);
  RecordFileBuilder b(PathOn(0, start), start, 2);
  b.Seconds((uint32_t)start, (uint32_t)start + 90, 2);
  // Appends the index block for the 90 seconds and two channels, putting the tail at the end where
  // PatchTail looks for it.
  b.Block(b.frames.back().time);
  // The builder keeps the header apart from the bytes, so it is copied in here. This must come
  // before apply, or it would overwrite a patched header.
  std::memcpy(b.bytes().data(), &b.header(), sizeof(FileHeader));
  GetParam().apply(b);
  RecordFileBuilder::WriteBytes(PathOn(0, start), b.bytes());
  const int opened = Open(PathOn(0, start));
  EXPECT_EQ(opened, GetParam().opens ? 1 : 0);
  if (!opened) return;
  // Read every frame from the first I-frame: sizes and channels stay sane.
  std::vector<uint8_t> buf(DEC_BUFFER_SIZE);
  // The limit ends the test even if the reader never reports an end. Nothing in the loop moves the
  // cursor, so the reads themselves must advance to the next frame.
  for (int i = 0; i < 100000; i++) {
    PesHeader h;
    // The end of the file and a frame the reader rejects both leave the loop here; the assertions
    // below see only headers it accepted.
    if (Search_ReadFrameHeader(&h) != 1) break;
    ASSERT_LE(h.len, PES_MAX_LEN);
    ASSERT_LT(h.channel_id, (uint32_t)RECORD_CHANNELS);
    ASSERT_NE(Search_ReadPayload(h, buf.data(), (uint32_t)buf.size()), 0);
  }
  // Checked on the index as loaded, so offsets produced by a repair are held to the same bound.
  for (int64_t i = 0; i < g_dec_index.DecIndexCount; i++)
    EXPECT_LT(IndexItem_Offset(g_dec_index.pDecIndexBuf[i]), g_dec_index.reader.file_size);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile, ::testing::ValuesIn(kDamages),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
