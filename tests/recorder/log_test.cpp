// System and event logs end to end: files created on the first usable disk,
// items of every size class written and read back, reopening, the header
// lock, a full log, damaged files kept aside, writes cut by the file layer,
// closing and deleting while other threads log.
#include "recorder/media/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/dvrsetup.h"
#include "platform/fileio.h"
#include "platform/root.h"
#include "recorder/core/state_thread.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kNow = 1700000000;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the disk directories are made under this root, and State_Allocate must
    // succeed before gp_state_thread is dereferenced below. A failed ASSERT ends SetUp, and gtest
    // then skips the test body.
    ASSERT_EQ(Root_InitAt(root.dir), 1);
    ASSERT_EQ(State_Allocate(), 1);
    StateMain &m = gp_state_thread->state_main;
    m.DevInfo.HddNum = 4;
    m.DevInfo.VideoInNum = 4;
    m.VersionWord = STATE_VERSION_WORD;
    m.VideoType = 1;
    // Only the low byte is expected in the log header: 0x102 here, SysLanguage 2 in
    // FreshDiskGetsHeaderAndFormatItem.
    m.CurLanguage = 0x102;
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(m.MacAddr, mac, sizeof mac);
    gp_state_thread->state_input.Time = kNow;
    gp_setup_param = Test_FreshSetup();
    std::memcpy(gp_setup_param->System.DeviceName, "DVR-Front", 10);
    // Every entry gets a name although VideoInNum is 4, so an empty CamName[4] in the header shows
    // that copying stopped at the channel count.
    for (int c = 0; c < SETUP_CHANNEL_ENTRIES; c++)
      std::snprintf(gp_setup_param->Camera[c].PTZName, 16, "CAM%d", c + 1);
    SetDisks({DS_ENOUGH, DS_NODISK, DS_NODISK, DS_NODISK});
    FileIO_ClearFaults();
  }
  void TearDown() override {
    // Faults go first so that an injected error cannot hit the close below. The query categories
    // return to 0 because ReadsStopAtTheCountAndKeepTheQueryCategory ends with the system log
    // still filtered by category 3.
    FileIO_ClearFaults();
    Log_SetQueryCategory(LOG_KIND_SYSTEM, 0);
    Log_SetQueryCategory(LOG_KIND_EVENT, 0);
    Log_CloseLogfile();
    gp_setup_param = nullptr;
  }
  // Disk statuses 0..3; a usable disk's mount directory exists.
  void SetDisks(std::vector<uint32_t> st) {
    for (size_t i = 0; i < st.size(); i++) {
      DiskState d{};
      d.Status = st[i];
      ASSERT_EQ(State_WriteDisk(static_cast<int>(i), d), 1);
      std::string dir = Root_Path(std::string("/hdd") + char('a' + i));
      // The result is ignored because the directory may exist from an earlier call. Unusable disks
      // get a directory too, so the choice of disk in a test rests on the status and not on a
      // missing mount.
      mkdir(dir.c_str(), 0755);
    }
  }
  std::string SysPath(char disk = 'a') const {
    return root.Path(std::string("/hdd") + disk + "/SysLog.log");
  }
  // Reads the file as the network daemon would: header and every item.
  std::vector<LogItem> ReadAll(const std::string &path, LogHeader *h) {
    // If the file cannot be opened, h stays as the caller passed it and the list is empty.
    // Otherwise items come in batches of up to 16: with a Count of 20, first goes 1, 17, 21 and
    // the loop ends. Adding n to first works only because category 0 filters nothing out; with a
    // filter, n would fall short of the numbers passed.
    std::vector<LogItem> items;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return items;
    setvbuf(f, nullptr, _IONBF, 0);
    uint64_t size = 0;
    if (LogFile_ReadHeader(f, h, &size)) {
      for (uint32_t first = 1; first <= h->Count;) {
        LogItem out[LOG_ITEMS_PER_READ];
        int n = LogFile_ReadItems(f, h->Count, first, LOG_KIND_SYSTEM, 0, out, 16);
        if (n <= 0) break;
        items.insert(items.end(), out, out + n);
        first += n;
      }
    }
    fclose(f);
    return items;
  }
  static LogItem Item(uint16_t type, std::vector<uint8_t> payload = {0}) {
    LogItem it{};
    it.Level = LOG_LEVEL_INFO;
    it.LogType = type;
    // The payload must fit Buffer, which holds 1032 bytes. The default single zero byte suits the
    // 16-byte kinds: 15 bytes of head and one of payload.
    std::memcpy(it.Buffer, payload.data(), payload.size());
    return it;
  }
  static uint32_t SysCount() { return gp_state_thread->state_log.SysLogCount.load(); }

  TempRoot root;
};

}  // namespace

// Both logs are opened on an empty disk and must come out alike except for the type of their first
// item, so one loop checks the raw bytes of the two files.
TEST_F(LogTest, FreshDiskGetsHeaderAndFormatItem) {
  ASSERT_EQ(Log_InitLogfile(), 1);
  ASSERT_EQ(Log_InitEventFile(), 1);
  EXPECT_EQ(SysCount(), 1u);
  EXPECT_EQ(gp_state_thread->state_log.EventLogCount.load(), 1u);
  EXPECT_NE(gp_state_thread->state_log.pLogFile.load(), nullptr);
  EXPECT_NE(gp_state_thread->state_log.eventfilepath.load(), nullptr);
  struct Row {
    std::string path;
    uint16_t type;
  } rows[] = {{SysPath(), LOG_FORMAT}, {root.Path("/hdda/EventLog.log"), LOG_EVENT_FORMAT}};
  for (const Row &r : rows) {
    std::string bytes = ReadFileBytes(r.path);
    // The index takes up its full space from the start, so the first item lies at a fixed offset
    // however few entries are in use. Its 16 bytes end the file.
    ASSERT_EQ(bytes.size(), LOG_FIRST_ITEM_OFFSET + 16);
    LogHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    EXPECT_EQ(h.HdrSize, 296u);
    // 0x1400000 bytes give room for 2,621,440 index entries of 8 bytes.
    EXPECT_EQ(h.IndexSize, 0x1400000u);
    EXPECT_EQ(h.SysLanguage, 2);
    EXPECT_EQ(h.SysMAC[5], 0x55);
    EXPECT_EQ(h.VGAMode, 1);
    EXPECT_EQ(h.Count, 1u);
    EXPECT_EQ(h.SysVersion, 0x15020009u);
    EXPECT_STREQ(h.SysName, "DVR-Front");
    EXPECT_STREQ(h.CamName[3], "CAM4");
    EXPECT_EQ(h.CamName[4][0], 0);  // beyond the channel count
    uint64_t entry;
    // The index begins right behind the 296-byte header, and an entry holds the absolute file
    // offset of its item.
    std::memcpy(&entry, bytes.data() + 296, 8);
    EXPECT_EQ(entry, LOG_FIRST_ITEM_OFFSET);
    LogItem it{};
    std::memcpy(&it, bytes.data() + LOG_FIRST_ITEM_OFFSET, 16);
    EXPECT_EQ(it.Number, 1u);
    // PrevSize is the size of the item before; the first item has none, hence 0.
    EXPECT_EQ(it.PrevSize, 0);
    EXPECT_EQ(it.CurSize, 16);
    EXPECT_EQ(it.Date, kNow);
    EXPECT_EQ(it.LogType, r.type);
    EXPECT_EQ(it.Buffer[0], 1);
  }
}

TEST_F(LogTest, ItemsOfEachSizeClassAreWrittenAndReadBackExactly) {
  ASSERT_EQ(Log_InitLogfile(), 1);
  std::string longtext(1100, 'm');
  // The vector starts at 8 + 1100 + 1 = 1109 bytes, but only 1024 of the text are copied and the
  // resize below cuts it to 1032. The text therefore fills the buffer to its last byte with no
  // NUL, which forces the writer to cut it.
  std::vector<uint8_t> msg(8 + longtext.size() + 1, 0);
  std::memcpy(msg.data(), "operator", 8);
  std::memcpy(msg.data() + 8, longtext.data(), 1024);  // Buffer holds 1032 bytes
  msg.resize(1032);
  // The expected size is 15 bytes of head plus what the kind stores. LOG_DELETION keeps 5 bytes
  // (20), LOG_NET_CONNECT 16 (31), LOG_REMOTE_DOWNLOAD 68 (83) even though one byte is given. A
  // text message keeps 8 bytes of name, the text and its NUL: "hello" gives 15 + 8 + 5 + 1 = 29.
  struct Row {
    LogItem item;
    uint16_t size;
  } rows[] = {
      {Item(LOG_SYSTEM_START, {0x09, 0x00, 0x02, 0x15}), 19},
      {Item(LOG_HDD_CHECK, {2 * 8 + 1}), 16},
      {Item(LOG_DELETION, {0x00, 0xf1, 0x53, 0x65, 3}), 20},
      {Item(LOG_NET_CONNECT, {192, 168, 1, 20, 'a', 'd', 'm', 'i', 'n', 0, 0, 0, 2}), 31},
      {Item(LOG_COMMON_MESSAGE, {'u', 's', 'e', 'r', 0, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0}), 29},
      {Item(LOG_COMMON_MESSAGE, msg), 1047},
      {Item(LOG_LOGIN_USER, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'X'}), 23},
      {Item(LOG_CAMERA_LOSS, {0x21, 0x00}), 17},
      {Item(LOG_REMOTE_DOWNLOAD, {'f'}), 83},
  };
  for (Row &r : rows) {
    // The clock moves with the item's type, so the Date read back shows that the time was taken at
    // the moment of writing.
    gp_state_thread->state_input.Time = kNow + r.item.LogType;
    // Log_LogPrint fills in fields of the item it is given, such as CurSize, so a copy is passed
    // and the row stays as the expected value.
    LogItem copy = r.item;
    ASSERT_EQ(Log_LogPrint(&copy), 1) << copy.LogType;
    EXPECT_EQ(copy.CurSize, r.size);
  }
  LogItem out[LOG_ITEMS_PER_READ];
  // Item 1 is the format item, so the nine rows are numbers 2 to 10.
  ASSERT_EQ(Log_GetItem(LOG_KIND_SYSTEM, 2, 10, out), 9);
  uint16_t prev = 16;  // the format item
  for (size_t i = 0; i < std::size(rows); i++) {
    SCOPED_TRACE(rows[i].item.LogType);
    EXPECT_EQ(out[i].Number, i + 2);
    EXPECT_EQ(out[i].CurSize, rows[i].size);
    EXPECT_EQ(out[i].PrevSize, prev);
    EXPECT_EQ(out[i].Date, kNow + rows[i].item.LogType);
    EXPECT_EQ(out[i].Level, LOG_LEVEL_INFO);
    EXPECT_EQ(out[i].LogType, rows[i].item.LogType);
    size_t payload = rows[i].size - LOG_ITEM_HEAD_SIZE;
    LogItem want = rows[i].item;
    // The writer ends the text with a NUL at byte 8 + 1023 = 1031 of the buffer, the last one
    // compared for the long message. The short message compares only 14 bytes and is not affected.
    if (want.LogType == LOG_COMMON_MESSAGE) want.Buffer[LOG_TEXT_AT + LOG_TEXT_MAX] = 0;
    EXPECT_EQ(std::memcmp(out[i].Buffer, want.Buffer, payload), 0);
    prev = rows[i].size;
  }
  // The long message is cut to 1023 characters; the 8-character user name
  // fills bytes 15-22 with no NUL.
  EXPECT_EQ(strnlen(reinterpret_cast<char *>(out[5].Buffer) + 8, LOG_TEXT_MAX + 1), 1023u);
  EXPECT_EQ(std::memcmp(out[6].Buffer, "abcdefgh", 8), 0);
}

// A refused kind must leave no trace: the count stays at the format item and the file does not
// grow.
TEST_F(LogTest, KindsWithoutASizeAreRefused) {
  ASSERT_EQ(Log_InitLogfile(), 1);
  for (uint16_t type : {5, 54, 0, 93, 200}) {
    LogItem it = Item(type);
    EXPECT_EQ(Log_LogPrint(&it), 0) << type;
  }
  EXPECT_EQ(SysCount(), 1u);
  EXPECT_EQ(ReadFileBytes(SysPath()).size(), LOG_FIRST_ITEM_OFFSET + 16);
}

TEST_F(LogTest, ReopenedLogContinuesNumberingBehindItsLastItem) {
  ASSERT_EQ(Log_InitLogfile(), 1);
  for (int i = 0; i < 8; i++) {
    LogItem it = Item(LOG_SETUP_MODE);
    ASSERT_EQ(Log_LogPrint(&it), 1);
  }
  // The last item is 20 bytes where the others are 16. After reopening, a PrevSize of 20 can then
  // only come from the last item and not from a typical size.
  LogItem last = Item(LOG_DELETION, {1, 2, 3, 4, 0});
  ASSERT_EQ(Log_LogPrint(&last), 1);
  ASSERT_EQ(Log_CloseLogfile(), 1);
  EXPECT_EQ(gp_state_thread->state_log.pLogFile.load(), nullptr);
  // The length before reopening is the offset where the next item has to start.
  size_t before = ReadFileBytes(SysPath()).size();
  ASSERT_EQ(Log_OpenLogfile(0), 1);
  EXPECT_EQ(SysCount(), 10u);
  LogItem next = Item(LOG_SETUP_MODE);
  ASSERT_EQ(Log_LogPrint(&next), 1);
  EXPECT_EQ(next.Number, 11u);
  EXPECT_EQ(next.PrevSize, 20);
  std::string bytes = ReadFileBytes(SysPath());
  uint64_t entry;
  // Item 11 has the eleventh index entry, at 296 + 10 * 8 = 376.
  std::memcpy(&entry, bytes.data() + 376, 8);
  EXPECT_EQ(entry, before);
  EXPECT_EQ(bytes.size(), before + 16);
}

// The second row shows that DS_LOWSPACE counts as usable: 'c' is taken although 'd' has more room.
// In the third row no disk qualifies, so both opening and printing return 0.
TEST_F(LogTest, EachLogLiesOnTheFirstUsableDisk) {
  struct Row {
    std::vector<uint32_t> st;
    int ok;
    char disk;
  } rows[] = {
      {{DS_NODISK, DS_ENOUGH, DS_ENOUGH, DS_NODISK}, 1, 'b'},
      {{DS_ERROR, DS_UNFORMAT, DS_LOWSPACE, DS_ENOUGH}, 1, 'c'},
      {{DS_NODISK, DS_ERROR, DS_UNFORMAT, DS_NODISK}, 0, 0},
  };
  for (const Row &r : rows) {
    SetDisks(r.st);
    EXPECT_EQ(Log_InitLogfile(), r.ok);
    LogItem it = Item(LOG_SETUP_MODE);
    EXPECT_EQ(Log_LogPrint(&it), r.ok);
    if (r.ok) {
      LogHeader h{};
      EXPECT_EQ(ReadAll(SysPath(r.disk), &h).size(), 2u);
    }
    Log_CloseLogfile();
  }
  // A disk whose directory cannot hold the file is passed over.
  SetDisks({DS_ENOUGH, DS_NODISK, DS_NODISK, DS_ENOUGH});
  // With 'a' failing to open and 'b' and 'c' absent, 'd' is the next candidate. No earlier row
  // used it, so a newly made file is expected there.
  FileIO_FailOps("/hdda", FILEIO_OP_OPEN, EIO, -1);
  EXPECT_EQ(Log_InitLogfile(), 1);
  EXPECT_EQ(ReadFileBytes(SysPath('d')).size(), LOG_FIRST_ITEM_OFFSET + 16);
}

TEST_F(LogTest, HeaderLockHeldByAReaderAbandonsTheItem) {
  ASSERT_EQ(Log_InitLogfile(), 1);
  // An open-file-description lock conflicts with the writer's record lock
  // even inside one process, as vigilnet's read lock would.
  int fd = open(SysPath().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The zero initialisation is needed: F_OFD_SETLK requires l_pid to be 0.
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = LOG_HEADER_SIZE;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  LogItem it = Item(LOG_SETUP_MODE);
  EXPECT_EQ(Log_LogPrint(&it), 0);
  EXPECT_EQ(SysCount(), 1u);
  fl.l_type = F_UNLCK;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  close(fd);
  LogItem again = Item(LOG_SETUP_MODE);
  ASSERT_EQ(Log_LogPrint(&again), 1);
  // The abandoned item used up no number, so the next one is 2 and the numbering has no gap.
  EXPECT_EQ(again.Number, 2u);
  LogHeader h{};
  auto items = ReadAll(SysPath(), &h);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].LogType, LOG_SETUP_MODE);
}

TEST_F(LogTest, FullLogTakesItsLastItemThenDropsTheRest) {
  // A log one item short of full, built directly.
  {
    int fd = open(SysPath().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    LogHeader h{};
    h.HdrSize = LOG_HEADER_SIZE;
    h.IndexSize = LOG_INDEX_SIZE;
    // One below the limit lets a single append cross it, without writing millions of items first.
    h.Count = LOG_MAX_ITEMS - 1;
    ASSERT_EQ(pwrite(fd, &h, sizeof h, 0), (ssize_t)sizeof h);
    LogItem it{};
    it.Number = LOG_MAX_ITEMS - 1;
    it.CurSize = 16;
    it.LogType = LOG_SETUP_MODE;
    // Opening rejects a count that the file is too short for, so the last item is placed far
    // enough out, at 15 bytes for each possible item. The range skipped over is never written and
    // reads as zeros.
    uint64_t off = LOG_FIRST_ITEM_OFFSET + 15ull * LOG_MAX_ITEMS;  // room for the count
    // Only the last index entry is filled in. The test relies on opening the log from its last
    // item, without a walk through the zero entries before it.
    ASSERT_EQ(pwrite(fd, &off, 8, LogIndex_EntryOffset(LOG_MAX_ITEMS - 1)), 8);
    ASSERT_EQ(pwrite(fd, &it, 16, off), 16);
    close(fd);
  }
  ASSERT_EQ(Log_InitLogfile(), 1);
  EXPECT_EQ(Log_IsFull(LOG_KIND_SYSTEM), 0);
  LogItem last = Item(LOG_SETUP_MODE);
  ASSERT_EQ(Log_LogPrint(&last), 1);
  EXPECT_EQ(last.Number, LOG_MAX_ITEMS);
  EXPECT_EQ(Log_IsFull(LOG_KIND_SYSTEM), 1);
  // Fullness is kept per log: the event log is not full here, and an unknown kind such as 7 also
  // answers 0.
  EXPECT_EQ(Log_IsFull(LOG_FULL_EVENT), 0);
  EXPECT_EQ(Log_IsFull(7), 0);
  LogItem dropped = Item(LOG_SETUP_MODE);
  EXPECT_EQ(Log_LogPrint(&dropped), 0);
  EXPECT_EQ(SysCount(), LOG_MAX_ITEMS);
  LogItem out[LOG_ITEMS_PER_READ];
  ASSERT_EQ(Log_GetItem(LOG_KIND_SYSTEM, LOG_MAX_ITEMS, LOG_MAX_ITEMS, out), 1);
  EXPECT_EQ(out[0].Number, LOG_MAX_ITEMS);
  // The size of 16 comes from the item built by hand above, read when the log was opened.
  EXPECT_EQ(out[0].PrevSize, 16);
}

TEST_F(LogTest, DamagedFileIsKeptAsideAndAFreshLogCreated) {
  struct Case {
    const char *name;
    std::string bytes;
  };
  LogHeader good{};
  good.HdrSize = LOG_HEADER_SIZE;
  good.IndexSize = LOG_INDEX_SIZE;
  // Builds a header that is valid except for the values passed in, so each case below breaks one
  // thing.
  auto header = [&](uint32_t hdr, uint32_t index, uint32_t count) {
    LogHeader h = good;
    h.HdrSize = hdr;
    h.IndexSize = index;
    h.Count = count;
    return std::string(reinterpret_cast<char *>(&h), sizeof h);
  };
  // A count of 50 fails because the file ends with the header. In the last case the file has a
  // whole index and 20 more bytes, enough for the count of 1, but the index entry and the item are
  // zeros.
  Case cases[] = {
      {"cut header", header(296, 0x1400000, 0).substr(0, 100)},
      {"empty file", ""},
      {"header size", header(512, 0x1400000, 0)},
      {"index size", header(296, 0x100, 0)},
      {"count larger than the file", header(296, 0x1400000, 50)},
      {"last item missing", header(296, 0x1400000, 1) + std::string(LOG_INDEX_SIZE + 20, '\0')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the copy kept by the previous case, which could otherwise be taken for this one's.
    unlink((SysPath() + ".damaged").c_str());
    {
      FILE *f = fopen(SysPath().c_str(), "wb");
      ASSERT_NE(f, nullptr);
      fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      fclose(f);
    }
    ASSERT_EQ(Log_InitLogfile(), 1);
    // The file set aside must match the damaged one byte for byte; nothing is repaired or cut in
    // it.
    EXPECT_EQ(ReadFileBytes(SysPath() + ".damaged"), c.bytes);
    LogHeader h{};
    auto items = ReadAll(SysPath(), &h);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].LogType, LOG_FORMAT);
    Log_CloseLogfile();
  }
}

// A write cut at any point of an append leaves a file whose Count covers
// only complete items; the log then goes on behind the last complete one.
TEST_F(LogTest, CutWriteLeavesCountCoveringOnlyCompleteItems) {
  ASSERT_EQ(Log_InitLogfile(), 1);
  LogItem first = Item(LOG_DELETION, {1, 2, 3, 4, 0});
  ASSERT_EQ(Log_LogPrint(&first), 1);
  // 20-byte item, 8-byte index entry, 4-byte count.
  for (int64_t cut : {0, 7, 19, 20, 27, 28, 30}) {
    SCOPED_TRACE(cut);
    uint32_t before = SysCount();
    int id = FileIO_FailWritesAfter("/hdda/SysLog.log", cut, ENOSPC);
    LogItem it = Item(LOG_DELETION, {9, 9, 9, 9, 1});
    EXPECT_EQ(Log_LogPrint(&it), 0);
    FileIO_RemoveFault(id);
    // The count in memory does not advance after a failed append, even at cut 30, where the file
    // already has the new one. Only reopening brings the two together.
    EXPECT_EQ(SysCount(), before);
    LogHeader h{};
    auto items = ReadAll(SysPath(), &h);
    // At cut 30 the two low bytes of the little-endian count are written, enough for such small
    // numbers. Six rounds have raised the count from 2 to 8, so the file says 9, and the item
    // written after reopening gets number 10.
    if (cut < 30) {
      EXPECT_EQ(h.Count, before);
    } else {
      // Half the count reached the file, naming the complete, synced item.
      EXPECT_EQ(h.Count, before + 1);
    }
    for (const LogItem &x : items) EXPECT_NE(x.LogType, LOG_DAMAGED);
    // Reopened (as after a power cut) and written on: numbering stays whole.
    Log_CloseLogfile();
    ASSERT_EQ(Log_OpenLogfile(0), 1);
    LogItem next = Item(LOG_SETUP_MODE);
    ASSERT_EQ(Log_LogPrint(&next), 1);
    items = ReadAll(SysPath(), &h);
    ASSERT_EQ(items.size(), h.Count);
    for (uint32_t k = 0; k < h.Count; k++) {
      EXPECT_EQ(items[k].Number, k + 1);
      EXPECT_NE(items[k].LogType, LOG_DAMAGED);
    }
  }
  // Short writes are completed by the writer.
  FileIO_ShortWrites("/hdda/SysLog.log", 3, 20);
  LogItem it = Item(LOG_NET_CONNECT, {10, 0, 0, 1});
  EXPECT_EQ(Log_LogPrint(&it), 1);
  FileIO_ClearFaults();
  LogHeader h{};
  // The size of 31 is the 15-byte head plus the 16 bytes of a LOG_NET_CONNECT item.
  EXPECT_EQ(ReadAll(SysPath(), &h).back().CurSize, 31);
}

TEST_F(LogTest, ReadsStopAtTheCountAndKeepTheQueryCategory) {
  ASSERT_EQ(Log_InitLogfile(), 1);
  const uint16_t kinds[] = {LOG_SETUP_MODE, LOG_NET_CONNECT, LOG_UPGRADE_APP, LOG_NET_DISCONNECT};
  for (int i = 0; i < 10; i++) {
    LogItem it = Item(kinds[i % 4]);
    ASSERT_EQ(Log_LogPrint(&it), 1);
  }
  LogItem out[LOG_ITEMS_PER_READ];
  // The format item and ten more make 11, so 12 is the first number past the end.
  EXPECT_EQ(Log_GetItem(LOG_KIND_SYSTEM, 12, 12, out), 0);
  ASSERT_EQ(Log_GetItem(LOG_KIND_SYSTEM, 11, 11, out), 1);
  EXPECT_EQ(out[0].Number, 11u);
  EXPECT_EQ(Log_GetItem(3, 1, 1, out), 0);
  Log_SetQueryCategory(LOG_KIND_SYSTEM, 3);
  int n = Log_GetItem(LOG_KIND_SYSTEM, 1, 11, out);
  // The ten items cycle through four kinds: LOG_NET_CONNECT falls on i = 1, 5, 9 and
  // LOG_NET_DISCONNECT on 3 and 7, which makes the five of category 3.
  ASSERT_EQ(n, 5);
  for (int i = 0; i < n; i++) EXPECT_TRUE(out[i].LogType == 70 || out[i].LogType == 71);
  // The event log is closed: nothing to read, nothing written.
  EXPECT_EQ(Log_GetItem(LOG_KIND_EVENT, 1, 1, out), 0);
  LogItem ev = Item(LOG_SENSOR_TRIGGERED, {3, 0});
  EXPECT_EQ(Log_EventPrint(&ev), 0);
}

TEST_F(LogTest, ClosingOneOpenLogClosesItAndDeletingStartsAfresh) {
  ASSERT_EQ(Log_DeleteEventfile(), 0);  // never opened: nothing to remove
  ASSERT_EQ(Log_InitLogfile(), 1);
  ASSERT_EQ(Log_CloseLogfile(), 1);
  EXPECT_EQ(gp_state_thread->state_log.pLogFile.load(), nullptr);
  LogItem it = Item(LOG_SETUP_MODE);
  EXPECT_EQ(Log_LogPrint(&it), 0);
  ASSERT_EQ(Log_InitLogfile(), 1);
  for (int i = 0; i < 5; i++) {
    LogItem x = Item(LOG_SETUP_MODE);
    ASSERT_EQ(Log_LogPrint(&x), 1);
  }
  // The file kept its format item through the close, and the item refused meanwhile left nothing:
  // 1 + 5 = 6.
  EXPECT_EQ(SysCount(), 6u);
  ASSERT_EQ(Log_DeleteLogfile(), 1);
  // Deleting also creates the new log and leaves it open, so the count is 1 with no further call
  // to Log_InitLogfile.
  EXPECT_EQ(SysCount(), 1u);
  LogHeader h{};
  auto items = ReadAll(SysPath(), &h);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].LogType, LOG_FORMAT);
}

// Writers on several threads while another closes, reopens and deletes the
// log: every append either lands whole or is refused, never a crash.
TEST_F(LogTest, WritersOnManyThreadsSurviveCloseAndDelete) {
  ASSERT_EQ(Log_InitLogfile(), 1);
  ASSERT_EQ(Log_InitEventFile(), 1);
  std::atomic<int> written{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; i++) {
        LogItem it = Item(t == 0 ? LOG_MOTION_DETECTED : LOG_SETUP_MODE, {1, 0});
        // The print functions return 1 or 0, so the sum counts the accepted items. Thread 0 uses
        // the event log and the other two share the system log.
        written += t == 0 ? Log_EventPrint(&it) : Log_LogPrint(&it);
        LogItem out[LOG_ITEMS_PER_READ];
        (void)Log_GetItem(t == 0 ? LOG_KIND_EVENT : LOG_KIND_SYSTEM, 1, 1, out);
      }
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 3; i++) {
      Log_CloseLogfile();
      (void)Log_InitLogfile();
      (void)Log_InitEventFile();
      (void)Log_DeleteLogfile();
    }
  });
  for (auto &th : threads) th.join();
  // The total is not compared with the file, because a delete also throws away items already
  // counted here. What must hold is that the surviving file is numbered from 1 without gaps.
  EXPECT_GT(written.load(), 0);
  LogHeader h{};
  auto items = ReadAll(SysPath(), &h);
  ASSERT_EQ(items.size(), h.Count);
  for (uint32_t k = 0; k < h.Count; k++) {
    EXPECT_EQ(items[k].Number, k + 1);
    EXPECT_NE(items[k].LogType, LOG_DAMAGED);
  }
}
