// Format of the system log (SysLog.log) and the event log (EventLog.log) and
// the one bounded reader of both, shared by vigil (which writes the files)
// and vigilnet (which reads them from the disk). Entered by any thread; the
// reader never writes, never trusts a count, offset or size the file holds
// beyond what the file's length allows, and never walks without a step limit.
//
// File layout, little-endian, packed:
//   0          LogHeader (296 bytes; only Count changes after creation)
//   296        index: 8-byte file offset of item k at 288 + 8k, k = 1..2,621,440
//   0x1400128  items, appended one behind the other, 15-byte head + payload
// A crash may lose the last item (its bytes and index entry are written and
// synced before the header's Count is raised), never make Count cover an
// item that is not complete on the disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

constexpr uint32_t LOG_HEADER_SIZE = 296;                 // HdrSize
constexpr uint32_t LOG_INDEX_SIZE = 0x1400000;            // IndexSize
constexpr uint64_t LOG_FIRST_ITEM_OFFSET = 0x1400128;     // header + index
constexpr uint32_t LOG_MAX_ITEMS = LOG_INDEX_SIZE / 8;    // 2,621,440 index entries
constexpr uint32_t LOG_INDEX_FULL_POS = 0x1400127;        // next index position above this: full
constexpr uint32_t LOG_ITEM_HEAD_SIZE = 15;               // Number .. LogType
constexpr uint32_t LOG_ITEM_SLOT_SIZE = 1047;             // largest item, one slot in arrays
constexpr uint32_t LOG_ITEM_BUFFER_SIZE = LOG_ITEM_SLOT_SIZE - LOG_ITEM_HEAD_SIZE;
constexpr uint32_t LOG_ITEMS_PER_READ = 16;               // items one read gives at most
constexpr uint32_t LOG_TEXT_MAX = 1023;                   // text of a common message
constexpr uint32_t LOG_TEXT_AT = 8;                       // text's place in Buffer (item byte 23)
constexpr uint32_t LOG_CAMERAS = 16;                      // CamName rows
constexpr int LOG_LOCK_TRIES = 10;                        // header lock attempts
constexpr long LOG_LOCK_RETRY_NS = 10L * 1000000L;        // 10 ms between attempts

// File offset of index entry k (1-based).
constexpr uint64_t LogIndex_EntryOffset(uint32_t k) { return 288 + 8ull * k; }

// Level of an item: stored only.
enum LogLevel : uint8_t {
  LOG_LEVEL_INFO = 1,   // ordinary entry
  LOG_LEVEL_ALARM = 3,  // alarm, failed login
  LOG_LEVEL_DISK = 4,   // disk error
};

// Values of LogItem::LogType.
enum LogTypeValue : uint16_t {
  LOG_EVENT_FORMAT = 1,
  LOG_CAMERA_LOSS = 2,
  LOG_SENSOR_TRIGGERED = 3,
  LOG_MOTION_DETECTED = 4,
  LOG_HDD_ERROR = 6,
  LOG_CAMERA_COVER = 7,
  LOG_FORMAT = 20,
  LOG_SYSTEM_START = 21,
  LOG_SYSTEM_SHUTDOWN = 22,
  LOG_SYSTEM_RESTART = 23,
  LOG_HDD_CHECK_INTERNAL = 24,
  LOG_HDD_CHECK_EXTERNAL = 25,
  LOG_LOGIN_USER = 40,
  LOG_LOGIN_FAILURE = 41,
  LOG_SETUP_MODE = 42,
  LOG_SEARCH_MODE = 43,
  LOG_BACKUP_MODE = 44,
  LOG_CHANGE_CONFIG = 45,
  LOG_LOGOUT_USER = 46,
  LOG_NTP_SYNC = 47,
  LOG_MANUAL_RECORD_START = 48,
  LOG_MANUAL_RECORD_STOP = 49,
  LOG_PTZ_CONTROL = 50,
  LOG_FAN_ERROR = 51,
  LOG_DELETION = 52,
  LOG_HDD_CHECK = 53,
  LOG_LOCK_ON = 55,
  LOG_HDD_FULL = 56,
  LOG_NET_CONNECT = 70,
  LOG_NET_DISCONNECT = 71,
  LOG_REMOTE_DOWNLOAD = 72,
  LOG_COMMON_MESSAGE = 73,
  LOG_CHANGE_CONFIG_REMOTE = 74,
  LOG_UPGRADE_BIOS = 90,
  LOG_UPGRADE_SYS = 91,
  LOG_UPGRADE_APP = 92,
  LOG_DAMAGED = 93,  // never written: readers show it in place of a damaged item
};

// Payload of LOG_HDD_FULL: why recording stopped for want of a disk, or
// that it goes on again.
enum LogHddFullPayload : uint8_t {
  LOG_HDD_FULL_NO_SPACE = 0,      // recording stops: the usable disks are short of space
  LOG_HDD_FULL_RECORD_AGAIN = 1,  // recording goes on: a disk has enough space again
  LOG_HDD_FULL_NO_DISK = 2,       // recording stops: no disk can be written (failed, missing, unformatted)
};

// Payload of LOG_NET_CONNECT and LOG_NET_DISCONNECT (item bytes 15-30): a
// login that succeeded (connect, its slot) and a session that ended
// (disconnect, its slot). A disconnect without a slot (LOG_NET_SLOT_NONE)
// and with a count tells failed logins of the address (no such user, a
// wrong password): Count of them since the address's item before, the
// user name that of the last one; address 0.0.0.0 counts together those of
// the addresses beyond the ones the daemon tracks apart.
constexpr uint8_t LOG_NET_SLOT_NONE = 5;
struct [[gnu::packed]] LogNetPayload {
  uint8_t Address[4];   // 15: the client's IPv4 address, first octet first
  char UserName[8];     // 19: as sent, not terminated when 8 long
  uint8_t Slot;         // 27: session slot 0-4, LOG_NET_SLOT_NONE for none
  uint16_t Count;       // 28: failed logins told (slot none); 0 otherwise
  uint8_t Unused;       // 30
};
static_assert(sizeof(LogNetPayload) == 16 && LOG_ITEM_HEAD_SIZE + sizeof(LogNetPayload) == 31);
static_assert(offsetof(LogNetPayload, UserName) == 4);
static_assert(offsetof(LogNetPayload, Slot) == 12);
static_assert(offsetof(LogNetPayload, Count) == 13);
static_assert(std::is_trivially_copyable_v<LogNetPayload>);

// Payload of LOG_CHANGE_CONFIG and LOG_CHANGE_CONFIG_REMOTE naming the
// section saved: this base plus its SetupID (0 Record .. 6 User). 0 is the
// boot configuration, 1 and 2 a configuration number, anything else a
// configuration without a name.
constexpr uint8_t LOG_CONFIG_SECTION_BASE = 0x10;
constexpr int LOG_CONFIG_SECTIONS = 7;

// Which log a read or a full test means. Reads: 1 system, 0 event; the full
// test: 1 system, 2 event.
enum LogKind : int {
  LOG_KIND_EVENT = 0,
  LOG_KIND_SYSTEM = 1,
  LOG_FULL_EVENT = 2,
};

struct [[gnu::packed]] LogHeader {
  uint32_t HdrSize;                          // 0: 296
  uint32_t IndexSize;                        // 4: 0x1400000
  uint8_t SysLanguage;                       // 8: language at creation, low byte
  uint8_t SysMAC[6];                         // 9: MAC address
  uint8_t VGAMode;                           // 15: 1 PAL, 0 NTSC
  uint32_t Count;                            // 16: items in the file
  uint32_t SysVersion;                       // 20: version word
  char SysName[16];                          // 24: device name
  char CamName[LOG_CAMERAS][16];             // 40: channel titles, unused rows zero
};
static_assert(sizeof(LogHeader) == LOG_HEADER_SIZE && LOG_HEADER_SIZE == 296);
static_assert(offsetof(LogHeader, HdrSize) == 0);
static_assert(offsetof(LogHeader, IndexSize) == 4);
static_assert(offsetof(LogHeader, SysLanguage) == 8);
static_assert(offsetof(LogHeader, SysMAC) == 9);
static_assert(offsetof(LogHeader, VGAMode) == 15);
static_assert(offsetof(LogHeader, Count) == 16);
static_assert(offsetof(LogHeader, SysVersion) == 20);
static_assert(offsetof(LogHeader, SysName) == 24);
static_assert(offsetof(LogHeader, CamName) == 40);
static_assert(std::is_trivially_copyable_v<LogHeader>);

// One index entry: file offset of an item, 0 when not written.
struct [[gnu::packed]] LogIndex {
  uint64_t Offset;
};
static_assert(sizeof(LogIndex) == 8);
static_assert(LOG_HEADER_SIZE + LOG_INDEX_SIZE == LOG_FIRST_ITEM_OFFSET);
static_assert(LogIndex_EntryOffset(LOG_MAX_ITEMS) + sizeof(LogIndex) == LOG_FIRST_ITEM_OFFSET);
static_assert(LogIndex_EntryOffset(1) == 296 && LogIndex_EntryOffset(LOG_MAX_ITEMS) == 20971808);
static_assert(LOG_FIRST_ITEM_OFFSET == 0x1400128);

// One item as stored (CurSize bytes) and as held in arrays (a full slot).
struct [[gnu::packed]] LogItem {
  uint32_t Number;                           // 0: 1-based, equals the index position
  uint16_t PrevSize;                         // 4: CurSize of the item before, 0 for the first
  uint16_t CurSize;                          // 6: 15 .. 1047, fixed by the kind
  uint32_t Date;                             // 8: time of writing, s
  uint8_t Level;                             // 12: LogLevel
  uint16_t LogType;                          // 13: LogTypeValue, unaligned
  uint8_t Buffer[LOG_ITEM_BUFFER_SIZE];      // 15: payload, CurSize - 15 bytes
};
static_assert(sizeof(LogItem) == LOG_ITEM_SLOT_SIZE);
static_assert(sizeof(LogItem) == 1047);
static_assert(offsetof(LogItem, Number) == 0);
static_assert(offsetof(LogItem, PrevSize) == 4);
static_assert(offsetof(LogItem, CurSize) == 6);
static_assert(offsetof(LogItem, Date) == 8);
static_assert(offsetof(LogItem, Level) == 12);
static_assert(offsetof(LogItem, LogType) == 13);
static_assert(offsetof(LogItem, Buffer) == LOG_ITEM_HEAD_SIZE && LOG_ITEM_HEAD_SIZE == 15);
static_assert(LOG_TEXT_AT + LOG_TEXT_MAX + 1 == LOG_ITEM_BUFFER_SIZE);
static_assert(std::is_trivially_copyable_v<LogItem>);

// Size of an item of this kind with this payload (the text of a common
// message counts up to LOG_TEXT_MAX characters); 0 for a kind with no size.
uint16_t LogFormat_KindSize(uint16_t type, const uint8_t *buffer, size_t buffer_len);

// 1 when the header is one this format writes and fits a file of file_size
// bytes (sizes, Count within the index and within what the items can
// occupy); 0 with the reason in *reason.
int LogFormat_CheckHeader(const LogHeader &h, uint64_t file_size, const char **reason);

// Count cut to what a file of file_size bytes can hold (each item needs at
// least a head behind the index) and to the index size.
uint32_t LogFormat_UsableCount(uint32_t count, uint64_t file_size);

// 1 when the category of a log query keeps this item: system log 0 all,
// 1 20-39, 2 40-69, 3 70-89, 4 90-92; event log 0 all, else equal LogType.
int LogFormat_CategoryKeeps(int kind, uint32_t category, uint16_t type);

// ---- Reader over a stream of a log file ----
// The file grows under the reader: give it an unbuffered stream
// (setvbuf _IONBF right after opening) so no stale block is served.

// Length of the file behind the stream; -1 when it cannot be told.
int64_t LogFile_Size(FILE *f);

// Reads and checks the header. 1 ok (*file_size set), 0 on a short or
// failing header (message printed).
[[nodiscard]] int LogFile_ReadHeader(FILE *f, LogHeader *out, uint64_t *file_size);

// The same under a read lock on the header bytes (fd: the descriptor under
// f), taken without waiting up to 10 times 10 ms apart, as the writer takes
// its write lock; so a header is never read half written. 0 also when the
// lock cannot be had (message printed).
[[nodiscard]] int LogFile_ReadHeaderLocked(FILE *f, int fd, LogHeader *out, uint64_t *file_size);

// Results of LogFile_ReadItem.
enum LogReadResult : int {
  LOG_READ_ITEM = 1,    // *out holds the item, or LOG_DAMAGED in its place
  LOG_READ_END = 0,     // the index entry is 0: the log ends before this position
  LOG_READ_ERROR = -1,  // the stream failed (message printed)
};

// Reads the item at index position (1 .. LOG_MAX_ITEMS) of a file of
// file_size bytes. An item whose offset, size, kind or number do not hold is
// given as LOG_DAMAGED: Number = position, CurSize 15, no payload.
LogReadResult LogFile_ReadItem(FILE *f, uint64_t file_size, uint32_t position, LogItem *out);
// The same for an item whose index entry was read already (offset not 0):
// a reader that walks the index in blocks reads the items through a stream
// of their own.
LogReadResult LogFile_ReadItemAt(FILE *f, uint64_t file_size, uint32_t position, uint64_t offset, LogItem *out);

// Reads from position first on, at most max_items kept items into out (one
// slot each), visiting no position above count (cut to what the file can
// hold). kind 1 system / 0 event with the query category as in
// LogFormat_CategoryKeeps. Result the number of kept items.
int LogFile_ReadItems(FILE *f, uint32_t count, uint32_t first, int kind, uint32_t category,
                      LogItem *out, int max_items);
