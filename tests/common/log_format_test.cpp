// Log file format: sizes by kind, header checks and the
// bounded reader over files built byte by byte, damaged ones included.
#include "common/log_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/log_file_builder.h"
#include "tests/support/test_support.h"

namespace {

// Checks the log format at two levels: the size, category and header rules are called directly,
// and the reader runs over files on disk. For the latter, LogFileBuilder writes a file in an inner
// block, OpenReader opens it, LogFile_ReadHeader judges the header and LogFile_ReadItems fills an
// array of at most sixteen items. The damage tests go on to read items after the header was
// refused, so the item reader is tested without relying on a good header.
FILE *OpenReader(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  // Without a stdio buffer a read fetches the bytes as they are in the file now, not ones read
  // ahead before a lock was taken. setvbuf has to come before the first read on the stream.
  if (f) setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

}  // namespace

TEST(LogFormat, EveryKindHasItsSizeAndOthersHaveNone) {
  // All zero, so the row for kind 73 measures an empty message: 24 bytes with its NUL. Kinds
  // without a size of their own, such as 5 or 54, give 0.
  uint8_t none[LOG_ITEM_BUFFER_SIZE] = {};
  struct Row {
    uint16_t type, size;
  } rows[] = {{1, 16},  {2, 17},  {3, 17},  {4, 17},  {5, 0},   {6, 16},  {7, 17},  {8, 0},
              {19, 0},  {20, 16}, {21, 19}, {22, 16}, {23, 16}, {24, 16}, {25, 16}, {26, 0},
              {40, 23}, {41, 16}, {45, 16}, {46, 23}, {47, 16}, {51, 16}, {52, 20}, {53, 16},
              {54, 0},  {55, 16}, {56, 16}, {57, 0},  {70, 31}, {71, 31}, {72, 83}, {73, 24},
              {74, 16}, {75, 0},  {90, 16}, {91, 16}, {92, 16}, {93, 0},  {0, 0},   {65535, 0}};
  for (const Row &r : rows)
    EXPECT_EQ(LogFormat_KindSize(r.type, none, sizeof none), r.size) << "type " << r.type;
  // A common message counts its text and NUL, at most 1023 characters.
  uint8_t text[LOG_ITEM_BUFFER_SIZE] = {};
  std::memset(text + LOG_TEXT_AT, 'x', 5);
  // Five characters on top of the 24 bytes of an empty message make 29.
  EXPECT_EQ(LogFormat_KindSize(LOG_COMMON_MESSAGE, text, sizeof text), 29);
  std::memset(text + LOG_TEXT_AT, 'x', LOG_ITEM_BUFFER_SIZE - LOG_TEXT_AT);
  // The text has no NUL here, so the limit ends the count: 24 + 1023 = 1047.
  EXPECT_EQ(LogFormat_KindSize(LOG_COMMON_MESSAGE, text, sizeof text), 1047);
  // With 10 payload bytes given, two characters of text are within reach and the count must stop
  // there, though more follow in the array.
  EXPECT_EQ(LogFormat_KindSize(LOG_COMMON_MESSAGE, text, 10), 24 + 2);
}

TEST(LogFormat, QueryCategoriesKeepTheirKinds) {
  // Under kind 1 a category is a range of types, tested at its edges: category 1 keeps 20 and 39
  // but not 40. Under kind 0 the category is compared with the type itself, so 2 keeps 2 and drops
  // 3. Category 0 keeps what it is given under both.
  struct Row {
    int kind;
    uint32_t category;
    uint16_t type;
    int keeps;
  } rows[] = {{1, 0, 93, 1}, {1, 1, 20, 1}, {1, 1, 39, 1}, {1, 1, 40, 0}, {1, 2, 52, 1},
              {1, 3, 70, 1}, {1, 3, 69, 0}, {1, 4, 92, 1}, {1, 4, 93, 0}, {1, 5, 20, 0},
              {0, 0, 2, 1},  {0, 2, 2, 1},  {0, 2, 3, 0},  {0, 6, 6, 1}};
  for (const Row &r : rows)
    EXPECT_EQ(LogFormat_CategoryKeeps(r.kind, r.category, r.type), r.keeps)
        << r.kind << "/" << r.category << "/" << r.type;
}

TEST(LogFormat, HeaderChecksNameTheirReason) {
  LogHeader h{};
  h.HdrSize = LOG_HEADER_SIZE;
  h.IndexSize = LOG_INDEX_SIZE;
  const char *why = nullptr;
  // The smallest good file is a bare header with a count of 0.
  EXPECT_EQ(LogFormat_CheckHeader(h, LOG_HEADER_SIZE, &why), 1);
  // Each row breaks one rule and satisfies those whose reasons stand above it. The size of 1ull <<
  // 40 is there so that the limit on the count refuses the row, not the length of the file.
  struct Row {
    uint32_t hdr, index, count;
    uint64_t size;
    const char *reason;
  } rows[] = {
      {296, 0x1400000, 0, 100, "file shorter than its header"},
      {300, 0x1400000, 0, 296, "header size is not 296"},
      {296, 0x1000, 0, 296, "index size is not 0x1400000"},
      {296, 0x1400000, LOG_MAX_ITEMS + 1, 1ull << 40, "count above the index size"},
      {296, 0x1400000, 2, LOG_FIRST_ITEM_OFFSET + 16, "count larger than the file holds"},
      {296, 0x1400000, 1, 296, "count larger than the file holds"},
  };
  for (const Row &r : rows) {
    // h is reused, so every row sets these three fields and nothing is left over from the row
    // before.
    h.HdrSize = r.hdr;
    h.IndexSize = r.index;
    h.Count = r.count;
    EXPECT_EQ(LogFormat_CheckHeader(h, r.size, &why), 0) << r.reason;
    EXPECT_STREQ(why, r.reason);
  }
}

class LogReader : public ::testing::Test {
 protected:
  std::string Path() const { return root.dir + "/test.log"; }
  TempRoot root;
};

TEST_F(LogReader, ItemsOfEachSizeAreReadWithTheirBytes) {
  // Pairs of type and whole item size. The 40 bytes of kind 73 are the 24 of an empty message plus
  // 16 characters.
  const uint16_t kinds[][2] = {{20, 16}, {21, 19}, {53, 16}, {52, 20}, {70, 31}, {73, 40}, {72, 83}};
  {
    LogFileBuilder b(Path());
    b.Header(std::size(kinds));
    uint32_t k = 1;
    for (auto &kd : kinds) {
      // The last argument is the byte that fills the payload: item k carries k + 1, so a payload
      // taken from a neighbour would show.
      b.Item(k, kd[0], kd[1], static_cast<uint8_t>(k + 1));
      k++;
    }
  }
  FILE *f = OpenReader(Path());
  ASSERT_NE(f, nullptr);
  LogHeader h{};
  uint64_t size = 0;
  ASSERT_EQ(LogFile_ReadHeader(f, &h, &size), 1);
  EXPECT_EQ(h.Count, std::size(kinds));
  LogItem out[LOG_ITEMS_PER_READ];
  ASSERT_EQ(LogFile_ReadItems(f, h.Count, 1, LOG_KIND_SYSTEM, 0, out, LOG_ITEMS_PER_READ),
            static_cast<int>(std::size(kinds)));
  for (size_t i = 0; i < std::size(kinds); i++) {
    EXPECT_EQ(out[i].Number, i + 1);
    EXPECT_EQ(out[i].LogType, kinds[i][0]);
    EXPECT_EQ(out[i].CurSize, kinds[i][1]);
    // The builder dates item k as 1000 + k, and k is i + 1 here.
    EXPECT_EQ(out[i].Date, 1001 + i);
    // Payload bytes as written, slot zero behind them.
    size_t payload = kinds[i][1] - LOG_ITEM_HEAD_SIZE;
    // A message ends in its NUL, so its last payload byte is not the fill byte.
    if (kinds[i][0] != LOG_COMMON_MESSAGE) {
      EXPECT_EQ(out[i].Buffer[payload - 1], i + 2);
    }
    EXPECT_EQ(out[i].Buffer[payload], 0);
  }
  // From the middle, and by category: 70-89 only.
  EXPECT_EQ(LogFile_ReadItems(f, h.Count, 7, LOG_KIND_SYSTEM, 0, out, 16), 1);
  // Starting one past the count gives no items, and not an error.
  EXPECT_EQ(LogFile_ReadItems(f, h.Count, 8, LOG_KIND_SYSTEM, 0, out, 16), 0);
  // Items of other categories take no slot in out. The three come in file order, which is why 73
  // stands before 72.
  ASSERT_EQ(LogFile_ReadItems(f, h.Count, 1, LOG_KIND_SYSTEM, 3, out, 16), 3);
  EXPECT_EQ(out[0].LogType, 70);
  EXPECT_EQ(out[1].LogType, 73);
  EXPECT_EQ(out[2].LogType, 72);
  fclose(f);
}

TEST_F(LogReader, AtMostSixteenItemsPerRead) {
  {
    LogFileBuilder b(Path());
    b.Header(40);
    for (uint32_t k = 1; k <= 40; k++) b.Item(k, LOG_SETUP_MODE, 16);
  }
  FILE *f = OpenReader(Path());
  LogItem out[LOG_ITEMS_PER_READ];
  EXPECT_EQ(LogFile_ReadItems(f, 40, 1, LOG_KIND_SYSTEM, 0, out, 16), 16);
  EXPECT_EQ(out[15].Number, 16u);
  // Positions 33 to 40 are left, so eight items come back although there is room for sixteen.
  EXPECT_EQ(LogFile_ReadItems(f, 40, 33, LOG_KIND_SYSTEM, 0, out, 16), 8);
  EXPECT_EQ(out[7].Number, 40u);
  fclose(f);
}

// Damage of each kind: the read never crashes, never runs off the file, and
// shows LOG_DAMAGED in place of the bad item.
TEST_F(LogReader, DamagedFilesAreReportedNotFollowed) {
  struct Case {
    const char *name;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*make)(LogFileBuilder &);
    // Judged apart from the items: a refused header can still be followed by readable items, as in
    // "count larger than the file".
    int header_ok;
    int items;                 // items read with count 3 from position 1
    int damaged_at;            // 1-based position read as LOG_DAMAGED, 0 none
  } cases[] = {
      {"cut header",
       [](LogFileBuilder &b) { b.Header(0); b.Cut(100); }, 0, 0, 0},
      {"count larger than the file",
       [](LogFileBuilder &b) { b.Header(3); b.Item(1, 20, 16); }, 0, 1, 0},
      {"index entry past the end",
       [](LogFileBuilder &b) {
         b.Header(3); b.Item(1, 20, 16); b.Item(2, 42, 16); b.Item(3, 42, 16);
         // Moves just the second entry; item 3 is still found through its own entry, so one bad
         // entry costs one item.
         b.Index(2, 1ull << 40);
       }, 1, 3, 2},
      {"index entry inside the index",
       [](LogFileBuilder &b) {
         // Offset 300 lies inside the file, but just behind the 296-byte header, where index
         // entries are and no item can start.
         b.Header(3); b.Item(1, 20, 16); b.Item(2, 42, 16); b.Item(3, 42, 16); b.Index(2, 300);
       }, 1, 3, 2},
      {"bad item kind",
       [](LogFileBuilder &b) { b.Header(3); b.Item(1, 20, 16); b.Item(2, 54, 16); b.Item(3, 42, 16); },
       1, 3, 2},
      // 39 bytes of items cannot hold three: the count is cut to two.
      {"size too small",
       [](LogFileBuilder &b) { b.Header(3); b.Item(1, 20, 16); b.Item(2, 42, 7); b.Item(3, 42, 16); },
       0, 2, 2},
      {"size too big",
       [](LogFileBuilder &b) {
         b.Header(3); b.Item(1, 20, 16); b.Item(2, 42, 16); b.Item(3, 42, 16);
         // Item 2 begins 16 bytes after the first item, and its size field lies 6 bytes into it.
         // Patching afterwards leaves item 3 where the index says it is.
         uint16_t big = 5000; b.At(LOG_FIRST_ITEM_OFFSET + 16 + 6, &big, 2);
       }, 1, 3, 2},
      {"size not the kind's",
       [](LogFileBuilder &b) { b.Header(3); b.Item(1, 20, 16); b.Item(2, 21, 16); b.Item(3, 42, 16); },
       1, 3, 2},
      {"message without its NUL",
       [](LogFileBuilder &b) {
         b.Header(3); b.Item(1, 20, 16); b.Item(2, 73, 30); b.Item(3, 42, 16);
         // Item 2 is 30 bytes long, so byte 29 is its last, where the NUL belongs.
         uint8_t x = 'x'; b.At(LOG_FIRST_ITEM_OFFSET + 16 + 29, &x, 1);
       }, 1, 3, 2},
      {"last item cut",
       [](LogFileBuilder &b) {
         b.Header(3); b.Item(1, 20, 16); b.Item(2, 42, 16); b.Item(3, 52, 20);
         // Items 1 and 2 take 32 bytes and 17 of the 20 bytes of item 3 remain. Those 49 bytes
         // still pass the header's check of the count, so the cut shows up only when the item is
         // read.
         b.Cut(LOG_FIRST_ITEM_OFFSET + 32 + 17);
       }, 1, 3, 3},
      {"number not its position",
       [](LogFileBuilder &b) {
         b.Header(3); b.Item(1, 20, 16); b.Item(2, 42, 16); b.Item(3, 42, 16);
         // The number is the first four bytes of an item; item 2 now claims to be the ninth.
         uint32_t nine = 9; b.At(LOG_FIRST_ITEM_OFFSET + 16, &nine, 4);
       },
       1, 3, 2},
      {"index entry zero ends the log",
       [](LogFileBuilder &b) { b.Header(3); b.Item(1, 20, 16); b.Item(2, 42, 16); b.Item(3, 42, 16); b.Index(2, 0); },
       1, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      LogFileBuilder b(Path());
      c.make(b);
    }
    FILE *f = OpenReader(Path());
    ASSERT_NE(f, nullptr);
    LogHeader h{};
    uint64_t size = 0;
    EXPECT_EQ(LogFile_ReadHeader(f, &h, &size), c.header_ok);
    LogItem out[LOG_ITEMS_PER_READ];
    // The count is a fixed 3 and not h.Count, so the reader meets the damage even when the header
    // was refused.
    int n = LogFile_ReadItems(f, 3, 1, LOG_KIND_SYSTEM, 0, out, 16);
    EXPECT_EQ(n, c.items);
    for (int i = 0; i < n; i++) {
      // A damaged item is numbered by its position, not by what the file says: the item that
      // claims 9 still comes back as 2.
      EXPECT_EQ(out[i].Number, static_cast<uint32_t>(i + 1));
      if (i + 1 == c.damaged_at) {
        EXPECT_EQ(out[i].LogType, LOG_DAMAGED);
        // A damaged item is reported as a bare head without payload.
        EXPECT_EQ(out[i].CurSize, LOG_ITEM_HEAD_SIZE);
      } else {
        EXPECT_NE(out[i].LogType, LOG_DAMAGED);
      }
    }
    fclose(f);
  }
}

// Random bytes over the header, the first index entries and the items: the
// reader gives a bounded result and every item it gives is whole.
TEST_F(LogReader, RandomBytesNeverCrashTheReader) {
  // The fixed seed lets a failing round be repeated.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 300; round++) {
    {
      LogFileBuilder b(Path());
      b.Header(1 + rng() % 6);
      // Types 0 to 99 include kinds that do not exist, and sizes 15 to 54 are drawn without regard
      // to the kind, so many items are wrong before a byte is flipped.
      for (uint32_t k = 1; k <= 6; k++) b.Item(k, static_cast<uint16_t>(rng() % 100), 15 + rng() % 40);
      // Flip random bytes in the header, the index and the items.
      for (int i = 0; i < 12; i++) {
        uint8_t v = static_cast<uint8_t>(rng());
        uint64_t where;
        switch (rng() % 3) {
          case 0: where = rng() % LOG_HEADER_SIZE; break;
          // An index entry has 8 bytes, and one of them is changed in one of the first six
          // entries.
          case 1: where = LogIndex_EntryOffset(1 + rng() % 6) + rng() % 8; break;
          default: where = LOG_FIRST_ITEM_OFFSET + rng() % (b.end - LOG_FIRST_ITEM_OFFSET); break;
        }
        b.At(where, &v, 1);
      }
      if (rng() % 4 == 0) b.Cut(LOG_FIRST_ITEM_OFFSET + rng() % (b.end - LOG_FIRST_ITEM_OFFSET));
    }
    FILE *f = OpenReader(Path());
    ASSERT_NE(f, nullptr);
    LogHeader h{};
    uint64_t size = 0;
    // After a refused header the count is a random 32-bit number, so the item reader has to hold
    // its bounds without a checked count.
    uint32_t count = LogFile_ReadHeader(f, &h, &size) ? h.Count : static_cast<uint32_t>(rng());
    LogItem out[LOG_ITEMS_PER_READ];
    int n = LogFile_ReadItems(f, count, 1 + rng() % 3, static_cast<int>(rng() % 2), rng() % 3, out, 16);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 16);
    for (int i = 0; i < n; i++) {
      ASSERT_GE(out[i].CurSize, LOG_ITEM_HEAD_SIZE);
      ASSERT_LE(out[i].CurSize, LOG_ITEM_SLOT_SIZE);
      if (out[i].LogType != LOG_DAMAGED) {
        // An item not marked as damaged must be of a kind that has a size.
        ASSERT_NE(LogFormat_KindSize(out[i].LogType, out[i].Buffer, sizeof out[i].Buffer), 0);
      }
    }
    fclose(f);
  }
}

// The header is read under a read lock: a writer holding the header gives a
// refusal after the bounded tries, never a half-written header.
TEST_F(LogReader, HeaderReadWaitsForNoWriterAndGivesUpBounded) {
  {
    LogFileBuilder b(Path());
    b.Header(1);
    b.Item(1, LOG_FORMAT, 16);
  }
  // The writer has its own open file description, and F_OFD_SETLK ties the lock to that. A classic
  // fcntl lock belongs to the process and would not conflict with a reader in the same process.
  int writer = open(Path().c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  // Zeroed because the F_OFD commands require l_pid to be 0.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = LOG_HEADER_SIZE;
  ASSERT_EQ(fcntl(writer, F_OFD_SETLK, &fl), 0);
  FILE *f = OpenReader(Path());
  ASSERT_NE(f, nullptr);
  LogHeader h{};
  uint64_t size = 0;
  EXPECT_EQ(LogFile_ReadHeaderLocked(f, fileno(f), &h, &size), 0);
  fl.l_type = F_UNLCK;
  ASSERT_EQ(fcntl(writer, F_OFD_SETLK, &fl), 0);
  ASSERT_EQ(LogFile_ReadHeaderLocked(f, fileno(f), &h, &size), 1);
  EXPECT_EQ(h.Count, 1u);
  // The reader's lock is gone again: a writer gets the header at once.
  fl.l_type = F_WRLCK;
  // f is still open here, so a read lock left behind by the reader would make this fail.
  EXPECT_EQ(fcntl(writer, F_OFD_SETLK, &fl), 0);
  fclose(f);
  close(writer);
}
