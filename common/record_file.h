// Record file format: one stretch of recording of all recorded channels.
// Owns the stored records (FileHeader, index block, IndexItem), the file
// name rule, the one bounded reader every program uses on record files
// (recorder playback and repair, network daemon, tools) and the one writer
// half every program uses to lay them out (recorder, repair, client
// library). Entered by any thread; a reader or writer belongs to one thread
// at a time. The reader never trusts a byte of the file: every count, span
// and offset is checked against what is left.
//
// Layout (little-endian, packed):
//   0      FileHeader (1428 bytes)
//   1428   items: frame items (PesHeader + len payload bytes, no EndCode)
//          and index blocks (IndexHead | n IndexItem | IndexTail)
//   EffectiveOffset (header): just past the last complete index block.
// An index block is closed at every change of the clock minute and at close;
// its head has the shape of a PesHeader with data_type 0xFF and len 10n + 76,
// so a sequential walk passes over it as one item.
//
// Crash assumptions: the writer appends frames, then the index block, syncs,
// then rewrites header bytes 444-1427 (a copy: the whole header, its
// channels among them), syncs. A crash loses at most the
// frames after the last block (those that reached the file stay in it,
// unindexed; a writer that gathers frames loses the ones it still held);
// the header never points past data that reached the disk. The fields that point at
// the index (1404-1427) lie inside one 512-byte sector, which the disk
// writes whole. Readers trust only what the header vouches for and treat
// anything after EffectiveOffset as a cut tail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <type_traits>

#include "common/pes_header.h"

constexpr uint32_t RECORD_FILE_TYPE = 34;        // FileHeader.FileType
constexpr int RECORD_CHANNELS = 16;              // per-channel slots of the header
constexpr int RECORD_MINUTES = 60;               // MinuteType columns
constexpr int RECORD_NAME_LEN = 64;              // path buffers ("/hdda/..._ps.h264")
// A bare file name "YYYYMMDD_hhmmss_ps.h264" and the disk directory before it.
constexpr size_t RECORD_BARE_NAME_LEN = sizeof("YYYYMMDD_hhmmss_ps.h264") - 1;
constexpr size_t RECORD_DISK_DIR_LEN = sizeof("/hdda/") - 1;
constexpr uint32_t RECORD_INDEX_MAX_WRITER = 1000;  // entries the recorder puts in one block
// A file holds the frames of one clock hour at most: its end lies less than
// this after its start.
constexpr int64_t RECORD_FILE_SPAN_MAX = 3600;
// Local times of record files (names, minute tables, the search database's
// filing) are those of a zone at most 12 h west of UTC and at most 14 h
// east of it (any zone on Earth), in whole quarter hours; seconds east.
constexpr int32_t RECORD_ZONE_WEST_MAX = 12 * 3600;
constexpr int32_t RECORD_ZONE_EAST_MAX = 14 * 3600;
constexpr int32_t RECORD_ZONE_STEP = 15 * 60;
// A self-playing backup holds a player program, this 16-byte marker (no
// terminator), then a record file whose offsets count from the backup's
// byte 0.
constexpr char RECORD_BACKUP_MARKER[] = "Quorvelantimbrex";
constexpr uint32_t RECORD_BACKUP_MARKER_SIZE = sizeof RECORD_BACKUP_MARKER - 1;
static_assert(RECORD_BACKUP_MARKER_SIZE == 16);

// Reason a channel is recorded (FileHeader.ChRecordType, MinuteType cells).
// When several apply the later in this order wins: manual, timed, timed and
// event, motion, sensor.
enum RecordType : uint8_t {
  RECORD_TYPE_NONE = 0,
  RECORD_TYPE_MANUAL = 1,
  RECORD_TYPE_TIMED = 2,
  RECORD_TYPE_TIMED_EVENT = 4,
  RECORD_TYPE_SENSOR = 5,
  RECORD_TYPE_MOTION = 6,
};

struct [[gnu::packed]] FileHeader {
  uint32_t FileType;                       // 0: RECORD_FILE_TYPE
  uint32_t RecordChannel;                  // 4: bit c: video channel c recorded (at creation)
  uint32_t VersionWord;                    // 8: recorder version word
  uint8_t Language;                        // 12: language index 0-5
  uint8_t VideoStandard;                   // 13: 1 PAL, 0 NTSC
  uint8_t MacAddr[6];                      // 14: recorder's MAC address
  uint32_t ChannelMask;                    // 20: bit i video input i, bit 16+i audio input i
  char DeviceName[16];                     // 24: device name of the System section
  char ChannelName[RECORD_CHANNELS][16];   // 40: channel titles
  uint32_t ChRecordType[RECORD_CHANNELS];  // 296: RecordType per channel at creation
  uint8_t ChResolution[RECORD_CHANNELS];   // 360: 0 D1, 1 CIF, 2 HD1
  uint8_t ChQuality[RECORD_CHANNELS];      // 376: 0-4
  uint8_t ChRateLevel[RECORD_CHANNELS];    // 392: frame-rate level 0-5
  uint8_t ChPreFrameRate[RECORD_CHANNELS]; // 408: pre-event frame-rate level
  uint8_t RecordingFlag;                   // 424: 1 as stored
  uint8_t pad[3];                          // 425: 0
  uint8_t ChAudioLink[RECORD_CHANNELS];    // 428: audio input recorded with the channel, 0 none
  uint8_t MinuteType[RECORD_CHANNELS][RECORD_MINUTES];  // 444: rewritten; RecordType per minute of
                                           //   the hour, local time of the file's zone
  uint32_t StartTime;                      // 1404: creation, seconds since 1970
  uint32_t EndTime;                        // 1408: rewritten; the time the file's last frame
                                           //   counts at (RecordFile_EndOf) as of its last
                                           //   index block; StartTime before
  uint32_t FileSizeMB;                     // 1412: rewritten; EffectiveOffset >> 20
  uint32_t TotalIndex;                     // 1416: rewritten; IndexItems in all blocks
  uint64_t EffectiveOffset;                // 1420: rewritten; just past the last block
};
static_assert(sizeof(FileHeader) == 1428);
static_assert(offsetof(FileHeader, VersionWord) == 8);
static_assert(offsetof(FileHeader, Language) == 12);
static_assert(offsetof(FileHeader, MacAddr) == 14);
static_assert(offsetof(FileHeader, ChannelMask) == 20);
static_assert(offsetof(FileHeader, DeviceName) == 24);
static_assert(offsetof(FileHeader, ChannelName) == 40);
static_assert(offsetof(FileHeader, ChRecordType) == 296);
static_assert(offsetof(FileHeader, ChResolution) == 360);
static_assert(offsetof(FileHeader, ChQuality) == 376);
static_assert(offsetof(FileHeader, ChRateLevel) == 392);
static_assert(offsetof(FileHeader, ChPreFrameRate) == 408);
static_assert(offsetof(FileHeader, RecordingFlag) == 424);
static_assert(offsetof(FileHeader, ChAudioLink) == 428);
static_assert(offsetof(FileHeader, MinuteType) == 444);
static_assert(offsetof(FileHeader, StartTime) == 1404);
static_assert(offsetof(FileHeader, EndTime) == 1408);
static_assert(offsetof(FileHeader, FileSizeMB) == 1412);
static_assert(offsetof(FileHeader, TotalIndex) == 1416);
static_assert(offsetof(FileHeader, EffectiveOffset) == 1420);
static_assert(std::is_trivially_copyable_v<FileHeader>);

constexpr uint32_t RECORD_HEADER_SIZE = sizeof(FileHeader);
// The part of the header rewritten at every index block.
constexpr uint32_t RECORD_HEADER_REWRITE_OFF = offsetof(FileHeader, MinuteType);
constexpr uint32_t RECORD_HEADER_REWRITE_LEN = RECORD_HEADER_SIZE - RECORD_HEADER_REWRITE_OFF;
static_assert(RECORD_HEADER_REWRITE_LEN == 984);

// One index entry: a video frame item of the file.
struct [[gnu::packed]] IndexItem {
  uint32_t time;       // 0: the frame's PesHeader time (the recorder's: the time it counts at)
  uint8_t flags;       // 4: bits 0-3 channel, 4-5 frame type, 6 motion, 7 sensor recording
  uint8_t offset_hi;   // 5: offset bits 32-39
  uint32_t offset_lo;  // 6: offset bits 0-31 of the frame item's PesHeader
};
static_assert(sizeof(IndexItem) == 10);
static_assert(offsetof(IndexItem, flags) == 4);
static_assert(offsetof(IndexItem, offset_hi) == 5);
static_assert(offsetof(IndexItem, offset_lo) == 6);
static_assert(std::is_trivially_copyable_v<IndexItem>);

constexpr uint8_t INDEX_FLAG_CHANNEL = 0x0F;
constexpr int INDEX_FLAG_FRAME_SHIFT = 4;
constexpr uint8_t INDEX_FLAG_FRAME = 0x30;
constexpr uint8_t INDEX_FLAG_MOTION = 0x40;
constexpr uint8_t INDEX_FLAG_SENSOR = 0x80;
constexpr uint64_t INDEX_OFFSET_MAX = (1ull << 40) - 1;

inline uint64_t IndexItem_Offset(const IndexItem &e) {
  return (uint64_t)e.offset_hi << 32 | e.offset_lo;
}
inline IndexItem IndexItem_Make(uint32_t time, uint8_t flags, uint64_t offset) {
  return IndexItem{time, flags, (uint8_t)(offset >> 32), (uint32_t)offset};
}

// Start magic "QEV\0" and end magic "WOB\0" of an index block, as u32.
constexpr uint32_t INDEX_START_MAGIC = 'Q' | 'E' << 8 | 'V' << 16;
constexpr uint32_t INDEX_END_MAGIC = 'W' | 'O' << 8 | 'B' << 16;

// First 24 bytes of an index block, in the shape of a PesHeader.
struct [[gnu::packed]] IndexHead {
  uint32_t StartMagicalword;  // 0: INDEX_START_MAGIC (PesHeader channel_id)
  uint8_t zero0[3];           // 4
  uint8_t data_type;          // 7: PES_DATA_INDEX
  uint8_t zero1[12];          // 8
  uint32_t len;               // 20: 10n + 76, the bytes after these 24
};
static_assert(sizeof(IndexHead) == sizeof(PesHeader));
static_assert(offsetof(IndexHead, data_type) == offsetof(PesHeader, data_type));
static_assert(offsetof(IndexHead, len) == offsetof(PesHeader, len));
static_assert(std::is_trivially_copyable_v<IndexHead>);

// Last 76 bytes of an index block, after the n entries.
struct [[gnu::packed]] IndexTail {
  uint32_t ChannelKB[RECORD_CHANNELS];  // 0: video bytes per channel since the open, / 1024
  uint32_t IndexCount;                  // 64: n
  uint32_t BlockSpan;                   // 68: bytes from the previous block's end to this end
  uint32_t EndMagicalword;              // 72: INDEX_END_MAGIC
};
static_assert(sizeof(IndexTail) == 76);
static_assert(offsetof(IndexTail, IndexCount) == 64);
static_assert(offsetof(IndexTail, BlockSpan) == 68);
static_assert(std::is_trivially_copyable_v<IndexTail>);

// IndexBlk: IndexHead | IndexItem[n] | IndexTail, 10n + 100 bytes.
constexpr uint32_t INDEX_BLK_FIXED = sizeof(IndexHead) + sizeof(IndexTail);
static_assert(INDEX_BLK_FIXED == 100);
constexpr uint64_t IndexBlk_Size(uint32_t n) { return (uint64_t)n * sizeof(IndexItem) + INDEX_BLK_FIXED; }

// Name of a new record file: "/hdd<a+disk>/YYYYMMDD_hhmmss_<p|n>s.h264", the
// date and time being start as local time. Result 1, 0 when the time cannot
// be converted or the disk number is not 0-25.
[[nodiscard]] int RecordFile_MakeName(char out[RECORD_NAME_LEN], int disk, time_t start, int pal);

// ---- Times of a file's frames ----
// A frame counts in its file at its own time, but a frame coded before its
// file began counts at the file's start. The time frame time t counts at
// in a file that began at start.
[[nodiscard]] constexpr uint32_t RecordFile_CountsAt(uint32_t t, uint32_t start) { return t < start ? start : t; }
// A file's end is the time its last frame counts at, never before its
// start (a file without frames ends at its start; last 0: none).
[[nodiscard]] constexpr uint32_t RecordFile_EndOf(uint32_t start, uint32_t last) { return last > start ? last : start; }
// The kind of name a record file goes by (the directory before it, if any,
// passed over): a recorder's file ("YYYYMMDD_hhmmss_..."), a time-range
// backup ("YYYYMMDDhhmm[..."), another (a download, a local recording).
enum RecordNameKind { RECORD_NAME_OTHER = 0, RECORD_NAME_FILE = 1, RECORD_NAME_RANGE = 2 };
[[nodiscard]] int RecordFile_NameKind(const char *path);
// The zone a file's name tells, exactly: a record file's name holds its
// start as the local time of the zone it was recorded in, to the second; a
// time-range backup's the local minute its StartTime begins (the zone is
// the difference, a whole number of quarter hours). A backup of an older
// recorder began at its first frame, within a minute of its named minute:
// its zone is the quarter hour that lies so near. 1 with *zone (seconds
// east of UTC), 0 when the name is of neither form or tells no zone within
// the bounds above.
[[nodiscard]] int RecordFile_ZoneOfName(const char *path, uint32_t start, int32_t *zone);
// The zone of this process at time t, seconds east of UTC.
[[nodiscard]] int32_t RecordFile_ProcessZone(uint32_t t);
// The zone of a file's minutes and hours (its minute table, its blocks):
// the one its name tells, else this process's at its start. Every writer,
// the repair and the checker judge a file by this one rule.
[[nodiscard]] int32_t RecordFile_ZoneOf(const char *path, uint32_t start);
// Minute of the hour, 0-59, of time t as local time of a zone.
[[nodiscard]] constexpr int RecordFile_MinuteIn(uint32_t t, int32_t zone) {
  const int64_t local = (int64_t)t + zone;
  return (int)(((local / 60) % RECORD_MINUTES + RECORD_MINUTES) % RECORD_MINUTES);
}
// Start of the clock hour (in a zone) that holds t, seconds since 1970.
[[nodiscard]] constexpr int64_t RecordFile_HourStartIn(int64_t t, int32_t zone) {
  const int64_t local = t + zone;
  const int64_t hour = local / 3600 - (local % 3600 < 0 ? 1 : 0);
  return hour * 3600 - zone;
}

// ---- Bounded reader ----

struct RecordReader {
  int fd = -1;                 // the caller's descriptor (not closed here)
  uint64_t base = 0;           // offset of the FileHeader: 0, or behind a player program
                               //   and the marker (RecordFile_FindBase); every offset of
                               //   the file still counts from its byte 0
  uint64_t file_size = 0;      // size when opened
  FileHeader header{};         // as stored
  uint32_t video_channels = RECORD_CHANNELS;  // channel ids accepted: 0..n-1
  char error[160] = "";        // why the last call failed
};

// One index block as found in the file.
struct RecordBlockInfo {
  uint64_t start;   // offset of its IndexHead
  uint64_t end;     // just past its IndexTail
  uint32_t count;   // entries
  uint32_t span;    // BlockSpan
  IndexTail tail;
};

// The offset of the first item: just past the header.
[[nodiscard]] inline uint64_t RecordFile_DataStart(const RecordReader *r) { return r->base + RECORD_HEADER_SIZE; }

// Bytes at the start of a self-playing backup searched for the marker.
constexpr uint64_t RECORD_BACKUP_MARKER_SEARCH = 2u << 20;
// Where the record file of fd begins: 0 when fd begins with a FileHeader,
// else just past the marker of a self-playing backup found in its first
// RECORD_BACKUP_MARKER_SEARCH bytes. Sets r->fd and r->base. Result 1, 0
// with r->error (neither a record file nor a backup of one).
[[nodiscard]] int RecordFile_FindBase(RecordReader *r, int fd);
// Reads and checks the header of the open file fd at r->base: FileType,
// EffectiveOffset inside [data start, file size], TotalIndex no more
// entries than the indexed bytes can hold. Result 1, 0 with r->error.
// (The data start is base + 1428: 1428 below when base is 0.)
[[nodiscard]] int RecordFile_OpenReader(RecordReader *r, int fd);
// The index block that ends at `end` (header side: lowest block start is
// 1428): both magics, BlockSpan at least 10n + 100 and reaching no lower
// than 1428, the head's len matching n. Result 1, 0 with r->error.
[[nodiscard]] int RecordFile_ReadBlockAt(RecordReader *r, uint64_t end, RecordBlockInfo *out);
// n entries of the block `b`, each checked: channel below video_channels,
// offset inside [1428, b.start - 24]. Result 1, 0 with r->error.
[[nodiscard]] int RecordFile_ReadBlockItems(RecordReader *r, const RecordBlockInfo &b,
                                            IndexItem *out, uint32_t n);
// Reads the header of fd at r->base without judging its index fields (the
// repair's view of a damaged file): only the size and FileType are checked.
// Result 1, 0 with r->error.
[[nodiscard]] int RecordFile_OpenRaw(RecordReader *r, int fd);
// Walks the block tails back from EffectiveOffset without reading entries
// and checks that their counts add up to TotalIndex, each block's count no
// more than the entries still expected. Lets a loader size its array before
// it trusts TotalIndex. Result 1, 0 with r->error.
[[nodiscard]] int RecordFile_CheckIndex(RecordReader *r);
// Loads TotalIndex entries in file order into out (room for max). Walks the
// blocks back from EffectiveOffset, at most one step per 100 indexed bytes.
// Result 1 with *count = TotalIndex; 0 with r->error (the file needs repair,
// or max is too small).
[[nodiscard]] int RecordFile_LoadIndex(RecordReader *r, IndexItem *out, uint32_t max,
                                       uint32_t *count);

enum RecordItemResult {
  RECORD_ITEM_DAMAGED = -1,  // header out of range: the reader must resync or stop
  RECORD_ITEM_END = 0,       // limit reached, or a cut tail (item does not fit)
  RECORD_ITEM_OK = 1,        // *h holds the item at *pos
};
// The item at pos (frame or index block) below limit: a frame needs
// len <= PES_MAX_LEN, data_type video/audio, channel in range; an index
// block's len must be 10n + 76 form. On RECORD_ITEM_OK *next is the offset of
// the following item. limit is clipped to the file size.
[[nodiscard]] int RecordFile_ItemAt(RecordReader *r, uint64_t pos, uint64_t limit, PesHeader *h,
                                    uint64_t *next);
// Reads n payload bytes at off into buf (bounded by the file size). 1 / 0.
[[nodiscard]] int RecordFile_ReadAt(RecordReader *r, uint64_t off, void *buf, size_t n);

// ---- Writer half ----
//
// One record file being written (a new file, or an existing one whose
// unindexed tail is being indexed). The write order keeps a cut file
// readable to what its header vouches for: the header whole at creation,
// frames appended at write_pos, and at every block close the block
// appended after the frames, synced, then header bytes 444-1427 rewritten
// and synced. A failed step leaves the writer's state as it was, so the
// same block can be written again at the same place. Writes go through the
// file layer (its faults and disk capacity apply to descriptors it opened).
//
// A writer given a gather buffer (RecordFile_WriterGather) collects frames
// there and writes them in one piece when the buffer is full, before every
// block and on RecordFile_Flush; every RECORD_WRITEBACK_BYTES written it
// asks the disk to start on them, so the sync of a block finds most of its
// bytes already there (the request runs on the writer's thread unless the
// writer was given a hook that takes it elsewhere:
// RecordFile_WriterWriteBack). A failed write of gathered frames drops them: the
// writer's state goes back to where they began (their entries too), so
// the file can be cut there and closed with the blocks before.

// Frame bytes one block can span: BlockSpan is 32 bits and includes the block.
constexpr uint64_t RECORD_BLOCK_SPAN_MAX = UINT32_MAX;
// Gather buffer of the writers that gather; a larger frame is written on its own.
constexpr uint32_t RECORD_GATHER_BYTES = 256 * 1024;
// Bytes written between two requests to start writing them to the disk.
constexpr uint64_t RECORD_WRITEBACK_BYTES = 4u << 20;

struct RecordFileWriter {
  int fd = -1;                     // the caller's descriptor (not closed here)
  uint64_t base = 0;               // offset of the FileHeader (0, or behind a player program)
  FileHeader header{};             // as stored by the last block (index fields kept here);
                                   //   the caller edits times and MinuteType before a block
  uint64_t write_pos = 0;          // absolute offset of the next item
  uint64_t block_bytes = 0;        // frame bytes since the last block (or the header)
  uint64_t channel_bytes[RECORD_CHANNELS] = {};  // video frame bytes per channel since the start
  uint8_t *block = nullptr;        // caller's buffer of IndexBlk_Size(item_max) bytes;
                                   //   entries collect at block + 24, laid out in place
  uint32_t item_max = 0;           // entries the buffer holds
  uint32_t item_count = 0;         // entries waiting for the next block
  uint64_t vouched_end = 0;        // highest EffectiveOffset a header write was started with
  char error[160] = "";            // why the last call failed
  // Gathering (null gather: every frame is written at once).
  uint8_t *gather = nullptr;       // caller's buffer of gather_max bytes
  uint32_t gather_max = 0;
  uint32_t gather_len = 0;         // frame bytes held; they belong at write_pos - gather_len
  uint64_t writeback_pos = 0;      // write-back was asked for the bytes before this
  // Who starts the write-back (null: FileIO_StartWriteBack on this thread).
  void (*writeback)(void *ctx, int fd, uint64_t off, uint64_t len) = nullptr;
  void *writeback_ctx = nullptr;   // the hook's first argument
  // The counts as they were when the held frames began, restored when
  // writing them fails.
  uint64_t held_block_bytes = 0;
  uint64_t held_channel_bytes[RECORD_CHANNELS] = {};
  uint32_t held_item_count = 0;
  // Counting (RecordFile_WriterCount): nothing is written, every count moves
  // as if it were (a plan of what a writer would write).
  uint8_t dry = 0;
  uint64_t frame_total = 0;        // frame bytes written since the start (the copy's progress)
  uint64_t held_frame_total = 0;
  // A copy (RecordFile_CopyCreate): each video frame written marks its own
  // minute with the RecordType its source gave the channel.
  uint8_t copy = 0;                // 1: MinuteType follows the frames written
  uint8_t source_types[RECORD_CHANNELS][RECORD_MINUTES] = {};  // the source's MinuteType
  uint32_t source_channel_types[RECORD_CHANNELS] = {};         // the source's ChRecordType
  uint32_t source_start = 0;       // the source's StartTime (its frames count from it)
  int32_t source_zone = 0;         // zone of the source's minute table
  char copy_name[RECORD_NAME_LEN] = "";  // the copy's bare name (cut to fit): its zone's
  uint8_t copy_zone_known = 0;     // 1: copy_zone taken (at the first video frame)
  int32_t copy_zone = 0;           // zone of the copy's minute table
  uint32_t range_from = 0;         // frames counted (in their source) from this
  uint32_t range_to = UINT32_MAX;  //   to this are the copy's
  uint32_t range_channels = (1u << RECORD_CHANNELS) - 1;  // video channels taken (audio: all)
  int64_t block_minute = -1;       // minute (time / 60, counted in the copy) of the open
                                   //   block's video frames, -1 none yet
  uint32_t copy_last = 0;          // latest time a frame counts at in the copy, 0 none
  // What the blocks written so far hold, so the open block can be let go
  // (RecordFile_CopyEnd): the minute table, channels, last time and counts
  // as of the last block.
  uint8_t closed_types[RECORD_CHANNELS][RECORD_MINUTES] = {};
  uint32_t closed_channels = 0;
  uint32_t closed_last = 0;
  uint64_t closed_channel_bytes[RECORD_CHANNELS] = {};
  uint64_t closed_frame_total = 0;
};

// Lays out an index block of n entries into out (room bytes): the head, the
// entries (they may already stand at out + 24), ChannelKB from
// channel_bytes, n, BlockSpan = frame_bytes + the block, the end magic.
// Result the block's size, 0 when it does not fit in room or its span does
// not fit in 32 bits.
[[nodiscard]] uint32_t RecordFile_BuildBlock(uint8_t *out, size_t room, const IndexItem *items,
                                             uint32_t n, const uint64_t channel_bytes[RECORD_CHANNELS],
                                             uint64_t frame_bytes);

// Gives the writer its block buffer (IndexBlk_Size(item_max) bytes, owned by
// the caller) and forgets any file (and any gather buffer). Allocates nothing.
void RecordFile_WriterInit(RecordFileWriter *w, uint8_t *block, uint32_t item_max);
// A writer that counts what it would write and writes nothing (no file, no
// block buffer): its counts and header move as a writer's of blocks of up
// to item_max entries would.
void RecordFile_WriterCount(RecordFileWriter *w, uint32_t item_max);
// Gives a writer without held frames a gather buffer of size bytes (owned by
// the caller; null: none). Allocates nothing.
void RecordFile_WriterGather(RecordFileWriter *w, uint8_t *buf, uint32_t size);
// Gives a writer the hook its write-back requests go to (null: they are
// made on the writer's thread). Allocates nothing.
void RecordFile_WriterWriteBack(RecordFileWriter *w, void (*hook)(void *ctx, int fd, uint64_t off, uint64_t len),
                                void *ctx);
// Writes the frames the writer holds. Result 1; 0 with w->error and errno,
// the held frames dropped (see above).
[[nodiscard]] int RecordFile_Flush(RecordFileWriter *w);
// Starts a new file on fd: header with an empty index (TotalIndex 0,
// EffectiveOffset just past it, FileSizeMB 0) written whole at base; frames
// follow it. Result 1, 0 with w->error and errno.
[[nodiscard]] int RecordFile_WriterCreate(RecordFileWriter *w, int fd, uint64_t base,
                                          const FileHeader &header);
// Takes up an existing file (header at 0) whose items are to be counted
// from the data start on (RecordFile_CountFrame, RecordFile_CountBlock)
// before its last block is written. Nothing is written.
void RecordFile_WriterResume(RecordFileWriter *w, int fd, const FileHeader &header);

// 1 when h describes a frame item of n bytes the format stores: video or
// audio, channel below 16, len = n - 24 and at most PES_MAX_LEN.
[[nodiscard]] int RecordFile_FrameValid(const PesHeader &h, uint64_t n);
// 1 when a frame item of n bytes fits into the open block's span.
[[nodiscard]] int RecordFile_FrameFits(const RecordFileWriter *w, uint64_t n);
// Appends one frame item (PesHeader + payload, n bytes) at write_pos. Refused
// (0, nothing written): a header whose len is not n - 24 or above
// PES_MAX_LEN, a kind other than video or audio, a channel of 16 or more, a
// frame the open block's span cannot take (close a block first). A write
// failure gives 0 with errno; the bytes up to the failure may be in the
// file, the writer's state is unchanged (a gathering writer whose held
// frames failed: as after a failed RecordFile_Flush). *at (when given):
// where it went.
[[nodiscard]] int RecordFile_WriteFrame(RecordFileWriter *w, const uint8_t *item, uint32_t n,
                                        uint64_t *at);
// Counts the frame item h that already stands at write_pos as if written
// (the same checks as RecordFile_WriteFrame). Result 1 / 0.
[[nodiscard]] int RecordFile_CountFrame(RecordFileWriter *w, const PesHeader &h);
// Counts the complete block b that stands at write_pos: its entries must be
// the ones collected since the last block. Result 1 / 0.
[[nodiscard]] int RecordFile_CountBlock(RecordFileWriter *w, const RecordBlockInfo &b);
// Adds the entry of the video frame h written at `at` to the open block:
// channel and frame type from h, plus the INDEX_FLAG_MOTION and
// INDEX_FLAG_SENSOR bits of alarm_flags. Result 1; 0 when the buffer is
// full or the offset is not one of this file's frames.
[[nodiscard]] int RecordFile_IndexFrame(RecordFileWriter *w, const PesHeader &h, uint64_t at,
                                        uint8_t alarm_flags);
// Closes the open block (it may have no entries): writes the held frames,
// appends the block at write_pos, syncs, rewrites header bytes 444-1427
// with TotalIndex, EffectiveOffset and FileSizeMB brought up to date,
// syncs. Result 1; 0 with w->error and errno, the state unchanged (but for
// vouched_end; held frames that failed: as after RecordFile_Flush).
[[nodiscard]] int RecordFile_CloseBlock(RecordFileWriter *w);
// ---- Copies ----
//
// A record file made of frames taken from other record files (a backup cut,
// a download, a recording of the live stream) describes what it holds, not
// its source. Its rules, for every writer of copies:
// - Begins: its range begins at the start of the minute of the start time
//   asked for (RecordFile_CopyRange); each channel taken begins at its own
//   first I-frame that counts (in its source) from there on, audio at its
//   first frame from there on; a channel with no frame there begins later
//   or is absent. Its StartTime is the start of that minute, or, named
//   otherwise than by that minute, its source's start when that is later
//   (RecordFile_CopyStartOf): no later than its first frame.
// - Takes: the frames that count in its range, video of its channels
//   (RecordFile_CopyTake); a source's part ends at its first video frame
//   that counts after the range's end.
// - Blocks: a block closes before a video frame that counts (in the copy)
//   in another minute than the block's video frames, before an I-frame the
//   block's entries have no room for and before a frame its span cannot
//   take (RecordFile_CopyTurns); so each holds the frames of one minute.
// - Ends: the open block is closed when it has entries; frames after the
//   last indexed I-frame that would make a block without entries are not
//   copied (RecordFile_CopyEnd): no block of a copy is empty.
// - Tells: its minute table marks only the minutes of the video frames
//   written, each with the RecordType the source had for that channel and
//   that frame's minute; RecordChannel is the channels it holds; EndTime
//   the time its last frame counts at. Its minutes are those of its own zone
//   (RecordFile_ZoneOf of its name and start, taken when its first video
//   frame is written: the checker's reading of it); the source's minute
//   table is read in the source's zone, so a copy made after a change of
//   zone keeps every minute's kind.

// Starts a copy named `name` (a path or a bare name; null: none, this
// process's zone) on fd at base: the source's header with an empty index,
// an empty minute table and no channel; the source's table keeps the
// types, read in the zone of source_name (null: this process's) (as
// RecordFile_WriterCreate otherwise). The caller gives its range
// (RecordFile_CopyRange) or sets its StartTime before its first video
// frame is written. A counting writer (RecordFile_WriterCount) writes
// nothing (fd -1).
[[nodiscard]] int RecordFile_CopyCreate(RecordFileWriter *w, int fd, uint64_t base, const FileHeader &source,
                                        const char *source_name, const char *name);
// Frames from here on come from another source file, named source_name
// (its types are used, in its zone).
void RecordFile_CopySource(RecordFileWriter *w, const FileHeader &source, const char *source_name);
// The StartTime of a copy named `name` (a path or a bare name, null: none)
// whose range begins at `from`, taken from a source that began at
// source_start: the start of from's minute; a copy not named by that
// minute (not a time-range backup's name) begins no earlier than its
// source (a whole copy: at its source's start).
[[nodiscard]] uint32_t RecordFile_CopyStartOf(const char *name, uint32_t from, uint32_t began);
// The copy holds the range from..to of the video channels of `channels`
// (bit c: channel c) and all audio: the frames that count (in their
// source, RecordFile_CountsAt) from the start of from's minute to to. Sets
// its StartTime (RecordFile_CopyStartOf of the source given last).
void RecordFile_CopyRange(RecordFileWriter *w, uint32_t from, uint32_t to, uint32_t channels);
enum RecordCopyTake {
  RECORD_COPY_SKIP = 0,  // not the copy's: passed over
  RECORD_COPY_TAKE = 1,  // the copy's: written next
  RECORD_COPY_END = 2,   // a video frame after the range: the source's part ends before it
};
// What the copy does with the item h of its source.
[[nodiscard]] int RecordFile_CopyTake(const RecordFileWriter *w, const PesHeader &h);
// 1 when the frame h of n bytes, written next, must begin a new block (see
// the rules above); never for a block without frames.
[[nodiscard]] int RecordFile_CopyTurns(const RecordFileWriter *w, const PesHeader &h, uint64_t n);
// Writes the frame item (n bytes) the copy takes: closes the block first
// when it turns, then the frame and, for an I-frame, its entry with the
// INDEX_FLAG_MOTION and INDEX_FLAG_SENSOR bits of alarm_flags. 1; 0 with
// w->error and errno.
[[nodiscard]] int RecordFile_CopyWrite(RecordFileWriter *w, const uint8_t *item, uint32_t n, uint8_t alarm_flags);
// Ends the copy: closes its open block when it has entries; frames after
// the last block that would make one without entries go (the file is cut
// back to the last block; the header as that block left it). 1; 0 with
// w->error and errno.
[[nodiscard]] int RecordFile_CopyEnd(RecordFileWriter *w);
// Where the walk of a source (its entries in file order, count of them)
// for the frames that count from `from` on may begin: at the entry before
// the first that counts from it (the frames of a record file stand in
// time order), else at data_start.
[[nodiscard]] uint64_t RecordFile_CopySeek(const IndexItem *items, uint32_t count, uint32_t began, uint32_t from,
                                           uint64_t data_start);
enum RecordCopyPart {
  RECORD_COPY_FAILED_SOURCE = -1,  // the source is damaged or cannot be read (r->error)
  RECORD_COPY_FAILED_WRITE = -2,   // the copy cannot be written (w->error, errno)
  RECORD_COPY_DONE = 1,            // the source's part is copied
  RECORD_COPY_STOPPED = 2,         // go_on said stop
};
// Copies the part of the source r (its index: items, count of them, in
// file order) that the copy takes: walks from RecordFile_CopySeek item by
// item by RecordFile_CopyTake and writes each frame taken
// (RecordFile_CopyWrite, the alarm flags of the source's entry of an
// I-frame kept) until the part ends or the indexed data does. buf holds
// one frame item (PES_HEADER_SIZE + PES_MAX_LEN bytes; a counting writer
// reads no payload: null). go_on (null: always) is asked before every
// item, with the writer. A RecordCopyPart.
[[nodiscard]] int RecordFile_CopyPart(RecordFileWriter *w, RecordReader *r, const IndexItem *items, uint32_t count,
                                      uint8_t *buf, int (*go_on)(void *ctx, const RecordFileWriter *w),
                                      void *ctx);

// Where a writer that gives up may cut its file: after the last item
// written (held frames are not in the file), but never below the end of a
// block a header write may already point at (a failed header write may
// have reached the disk).
[[nodiscard]] uint64_t RecordFile_CutPoint(const RecordFileWriter *w);
