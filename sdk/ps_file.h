// CPSFile: the client library's reader of one record file on the computer
// (a file copied from the recorder, a file of the library's own local
// recording, or a self-playing backup where the record file follows a
// player program and a 16-byte marker). Loads the header and the whole
// index through the format's bounded reader (common/record_file.h), reads
// frames one at a time into a fixed frame buffer and moves through the
// file by index entries. CPESPacketHead holds the decoded head of the last
// frame read (the remote file uses one too). Entered by the local player's
// play thread (frames, stepping) and the caller's thread (open, seek,
// rewind) under Lock. Never writes outside FrameBuf or Items, never uses
// an index entry no block filled, never loops on a cut or damaged file.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/pes_header.h"
#include "common/record_file.h"

constexpr uint32_t PS_FILE_FRAME_BUFFER = 524288;         // FrameBuf: the largest frame played
constexpr uint32_t PS_FILE_PATH_MAX = 511;                // characters of a path
constexpr uint32_t PS_FILE_MARKER_SEARCH = 2097152;       // a backup's marker lies in these bytes
constexpr const char *PS_FILE_BACKUP_MARKER = RECORD_BACKUP_MARKER;  // 16 bytes before the record file
constexpr uint32_t PS_FILE_MARKER_SIZE = RECORD_BACKUP_MARKER_SIZE;
static_assert(PS_FILE_MARKER_SIZE == 16);
constexpr uint8_t PS_NO_AUDIO_LINK = 0xFF;                // LinkedAudio: none

// Decoded fields of one 24-byte PesHeader.
class CPESPacketHead {
 public:
  CPESPacketHead() = default;
  virtual ~CPESPacketHead() = default;
  // Fills the fields from the header; TimeOfDay and Date keep their values
  // when the time cannot be converted to local time.
  void Decode(const PesHeader &h);

  uint32_t FrameKind = 0;  // data type: 2 video, 3 audio, 0xFF index block
  uint32_t channel_id = 0;
  uint32_t pts = 0;        // milliseconds
  uint32_t len = 1;        // payload length
  uint32_t FrameType = 0;  // 0 I-frame, 1 P-frame
  uint32_t TimeOfDay = 0;  // hour << 16 | minute << 8 | second (local time)
  uint32_t Date = 0;       // year << 16 | month << 8 | day (local time)
  uint32_t AudioLink = 0;  // 1-based audio channel linked to a video frame, 0 none
  uint32_t Byte4 = 0;
  uint32_t Reserved[2] = {0, 0};
  uint32_t Time = 0;       // seconds since 1970
  const uint8_t *Data = nullptr;  // the payload of this frame
};

// Results of CPSFile::ReadFrame.
enum PS_READ_RESULT : int {
  PS_READ_END = 0,    // no frame: the data ends here (cut or damaged file)
  PS_READ_FRAME = 1,  // Head and FrameBuf hold the frame
  PS_READ_SKIPPED = 2,  // a frame too large for FrameBuf or an index block was passed over
};

class CPSFile {
 public:
  CPSFile();
  virtual ~CPSFile();
  CPSFile(const CPSFile &) = delete;
  CPSFile &operator=(const CPSFile &) = delete;

  // Opens and loads the file, then rewinds. 1 / 0 (Error tells why).
  [[nodiscard]] int Open(const char *path);
  // Closes the file and frees the index.
  void Close();
  bool IsOpen() const { return Fd >= 0; }

  // Reads the item at Position into Head (and a frame's payload into
  // FrameBuf) and moves Position behind it. A frame longer than FrameBuf
  // and an index block are passed over (PS_READ_SKIPPED, Head unchanged); a cut or damaged
  // file ends the data (PS_READ_END, DataEnded set, Current at the last entry).
  int ReadFrame();
  // Current := 0, Position := entry 0's frame, read it, KeySeen cleared.
  [[nodiscard]] int Rewind();
  // Rewind, then read on to an I-frame.
  [[nodiscard]] int SeekFirstKeyFrame();
  // Forward / back to the next video key-frame entry and read its frame.
  [[nodiscard]] int NextKeyEntry();
  [[nodiscard]] int PrevKeyEntry();
  // Current := FindEntry(t), Position := its frame; KeySeen cleared. 0
  // without a change for fewer than two entries.
  [[nodiscard]] int SeekTime(uint32_t t);
  // The entry for time t (seconds since 1970).
  uint32_t FindEntry(uint32_t t) const;
  // Frame position of entry i (i < TotalIndex).
  uint64_t EntryOffset(uint32_t i) const { return IndexItem_Offset(Items[i]); }
  // Clamps Current to TotalIndex - 1 (the forward read's guard).
  void ClampCurrent();
  // Position := the frame of entry Current.
  void GoToCurrent();
  // Current := Current - n (not below 0), Position := its frame.
  void BackEntries(uint32_t n);
  // 1 at the end: Current >= TotalIndex - 1 or the data ended.
  int AtEnd() const;

  uint32_t TotalIndex() const { return total_; }
  const FileHeader &Header() const { return *header_; }

  std::atomic<uint8_t> KeySeen[RECORD_CHANNELS];  // player thread; cleared by Rewind, SeekTime
  int Fd = -1;
  char Path[PS_FILE_PATH_MAX + 1] = {};
  std::unique_ptr<uint8_t[]> FrameBuf;            // PS_FILE_FRAME_BUFFER bytes
  std::unique_ptr<IndexItem[]> Items;             // TotalIndex entries, file order
  std::recursive_mutex Lock;                      // Current, Position, frame reads
  uint64_t MarkerEnd = 0;                         // where the FileHeader begins
  CPESPacketHead Head;                            // the last item read
  std::atomic<uint32_t> Current{0};               // current entry
  uint64_t Position = 0;                          // next item to read (under Lock)
  std::atomic<uint8_t> LinkedAudio[RECORD_CHANNELS];  // 0-based audio channel per video channel
  std::atomic<int> DataEnded{0};                  // 1 once a read found no more data
  std::string Error;                              // why the last Open failed

 private:
  int Fail(const std::string &why);
  // Reads the item at Position; Lock held.
  int ReadFrameLocked();
  int LoadIndex();
  std::unique_ptr<FileHeader> header_;
  RecordReader reader_{};
  uint32_t total_ = 0;
};

// 1 when the last three characters of path are "exe" in any case.
int PSFile_IsBackupName(const char *path);
// Offset just behind the marker in the first bytes of a backup (len bytes
// at data), or 0 when it is not there.
uint64_t PSFile_FindMarker(const uint8_t *data, size_t len);
// RecordChannel as the reader sees it: bit c when any minute of channel c
// was recorded.
uint32_t PSFile_RecordedChannels(const FileHeader &h);
