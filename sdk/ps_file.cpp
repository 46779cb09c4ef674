// The record-file reader of the client library (interface in sdk/ps_file.h):
// open with the marker search of a self-playing backup, the header and the
// index through the format's bounded reader, frame reads and stepping.
// Entered by the local player's threads under Lock. Every count, offset
// and length from the file is checked before it sizes or indexes anything.
#include "sdk/ps_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

namespace {

constexpr uint8_t kEntryKindKey = 0;  // entry kind bits 4-5: 0 = video key frame

// Masks the two kind bits and shifts them down, giving 0 to 3. An entry with only bit 4 set gives
// 1 and is no key entry.
uint32_t EntryKind(const IndexItem &e) { return (e.flags & INDEX_FLAG_FRAME) >> INDEX_FLAG_FRAME_SHIFT; }

}  // namespace

// Data is left alone here; the reader of the payload sets it.
void CPESPacketHead::Decode(const PesHeader &h) {
  FrameKind = h.data_type;
  channel_id = h.channel_id;
  pts = h.pts;
  len = h.len;
  FrameType = h.frame_type;
  AudioLink = h.audio_link;
  Byte4 = h.reserved;
  Time = h.time;
  const time_t t = (time_t)h.time;
  struct tm tm;
  if (localtime_r(&t, &tm)) {
    // 13:05:09 packs to 0x0D0509. Larger values are later times, so the packed fields compare in
    // order.
    TimeOfDay = (uint32_t)(tm.tm_hour << 16 | tm.tm_min << 8 | tm.tm_sec);
    // tm_year counts from 1900 and tm_mon from 0. 7 March 2024 packs to 0x07E80307.
    Date = (uint32_t)((tm.tm_year + 1900) << 16 | (tm.tm_mon + 1) << 8 | tm.tm_mday);
  }
}

// Only the last three characters count, not a dot, and at least one must precede them: "a.EXE"
// matches, "exe" alone does not. A null path gives 0.
int PSFile_IsBackupName(const char *path) {
  const size_t n = path ? std::strlen(path) : 0;
  return n > 3 && strcasecmp(path + n - 3, "exe") == 0;
}

// A marker at offset 1000 gives 1016. A match gives at least 16, so 0 is free to mean not found.
uint64_t PSFile_FindMarker(const uint8_t *data, size_t len) {
  const void *at = memmem(data, len, PS_FILE_BACKUP_MARKER, PS_FILE_MARKER_SIZE);
  if (!at) return 0;
  return (uint64_t)(static_cast<const uint8_t *>(at) - data) + PS_FILE_MARKER_SIZE;
}

// One nonzero minute is enough to set a channel's bit. Recordings on channels 0 and 2 give 0b101.
uint32_t PSFile_RecordedChannels(const FileHeader &h) {
  uint32_t mask = 0;
  for (int c = 0; c < RECORD_CHANNELS; c++) {
    for (int m = 0; m < RECORD_MINUTES; m++) {
      if (h.MinuteType[c][m]) {
        mask |= 1u << c;
        break;
      }
    }
  }
  return mask;
}

CPSFile::CPSFile()
    : FrameBuf(new uint8_t[PS_FILE_FRAME_BUFFER]), header_(new FileHeader{}) {
  for (auto &k : KeySeen) k.store(0);
  for (auto &a : LinkedAudio) a.store(PS_NO_AUDIO_LINK);
}

CPSFile::~CPSFile() { Close(); }

// The message is built before Close, which resets reader_ and its error text. Error itself
// survives Close. The result is 0 so that a caller can return it directly.
int CPSFile::Fail(const std::string &why) {
  Error = std::string(Path) + ": " + why;
  Close();
  return 0;
}

// May be called repeatedly and with Lock already held, as the mutex is recursive. With total_ at 0
// the stepping methods find no entries and leave the freed index alone.
void CPSFile::Close() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  if (Fd >= 0) close(Fd);
  Fd = -1;
  Items.reset();
  total_ = 0;
  Current.store(0);
  Position = 0;
  DataEnded.store(0);
  reader_ = RecordReader{};
}

// Any earlier file is closed first. Each failure goes through Fail, so a failed open leaves no
// descriptor or index behind.
int CPSFile::Open(const char *path) {
  Close();
  std::lock_guard<std::recursive_mutex> lk(Lock);
  Error.clear();
  Path[0] = '\0';
  if (!path) return Fail("no path");
  if (std::strlen(path) > PS_FILE_PATH_MAX) return Fail("path longer than 511 characters");
  std::memcpy(Path, path, std::strlen(path) + 1);
  MarkerEnd = 0;
  Head = CPESPacketHead{};
  // Links from an earlier file must not carry over. KeySeen is cleared later by Rewind.
  for (auto &a : LinkedAudio) a.store(PS_NO_AUDIO_LINK);
  Fd = open(path, O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return Fail(std::strerror(errno));
  struct stat st;
  if (fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail("not a regular file");
  reader_.fd = Fd;
  reader_.file_size = (uint64_t)st.st_size;
  if (PSFile_IsBackupName(path)) {
    // A backup shorter than the search range is read whole, so the bounded read does not run past
    // its end.
    const size_t n = reader_.file_size < PS_FILE_MARKER_SEARCH ? (size_t)reader_.file_size
                                                                : PS_FILE_MARKER_SEARCH;
    std::unique_ptr<uint8_t[]> head(new (std::nothrow) uint8_t[n ? n : 1]);
    if (!head) return Fail("out of memory");
    if (!RecordFile_ReadAt(&reader_, 0, head.get(), n)) return Fail(reader_.error);
    MarkerEnd = PSFile_FindMarker(head.get(), n);
    if (MarkerEnd == 0) return Fail("no record file marker in the first 2 MiB");
  }
  // MarkerEnd is 0 for a plain record file, so its header is read from the start.
  if (!RecordFile_ReadAt(&reader_, MarkerEnd, header_.get(), sizeof(FileHeader)))
    return Fail(std::string("header: ") + reader_.error);
  // The stored mask is replaced by one derived from the minute table.
  header_->RecordChannel = PSFile_RecordedChannels(*header_);
  // LoadIndex has already set Error and closed the file when it returns 0.
  if (!LoadIndex()) return 0;
  if (!Rewind()) return Fail("the first frame cannot be read");
  return 1;
}

// The index of TotalIndex entries, from the blocks back from EffectiveOffset.
// Every entry must be filled by a block and point behind the header.
int CPSFile::LoadIndex() {
  const FileHeader &h = *header_;
  // Offsets count from the start of the whole file, including a backup's player program, hence
  // MarkerEnd is added.
  const uint64_t data_start = MarkerEnd + RECORD_HEADER_SIZE;
  if (h.TotalIndex == 0) return Fail("the index is empty");
  // This test must precede the next one, whose subtraction would wrap if EffectiveOffset lay below
  // data_start.
  if (h.EffectiveOffset <= data_start || h.EffectiveOffset > reader_.file_size)
    return Fail("EffectiveOffset outside the file's data");
  // Limits the allocation by what the file can hold. The 64-bit cast keeps a large count from
  // overflowing the product.
  if ((uint64_t)h.TotalIndex * sizeof(IndexItem) > h.EffectiveOffset - data_start)
    return Fail("TotalIndex larger than the indexed bytes can hold");
  Items.reset(new (std::nothrow) IndexItem[h.TotalIndex]);
  if (!Items) return Fail("out of memory for the index");
  reader_.header = h;
  uint32_t count = 0;
  if (!RecordFile_LoadIndex(&reader_, Items.get(), h.TotalIndex, &count) || count != h.TotalIndex)
    return Fail(std::string("index: ") + reader_.error);
  for (uint32_t i = 0; i < count; i++) {
    if (IndexItem_Offset(Items[i]) < data_start) return Fail("an index entry points into the header");
  }
  // Set last, so the index counts as present only after every entry has passed.
  total_ = count;
  return 1;
}

int CPSFile::ReadFrameLocked() {
  if (Fd < 0 || total_ == 0) return PS_READ_END;
  PesHeader h;
  uint64_t next = 0;
  // Any result but OK ends the data. Current moves to the last entry so that AtEnd and the
  // position agree.
  if (RecordFile_ItemAt(&reader_, Position, reader_.file_size, &h, &next) != RECORD_ITEM_OK) {
    DataEnded.store(1);
    Current.store(total_ - 1);
    return PS_READ_END;
  }
  // An index block, or a frame larger than FrameBuf, is passed over; Head
  // keeps the last frame read.
  if (h.data_type == PES_DATA_INDEX || h.len > PS_FILE_FRAME_BUFFER) {
    // Moving on is what keeps the next read from meeting the same item again.
    Position = next;
    return PS_READ_SKIPPED;
  }
  Head.Decode(h);
  // Data points into the shared FrameBuf, so the payload lasts only until the next frame is read.
  Head.Data = FrameBuf.get();
  if (h.len && !RecordFile_ReadAt(&reader_, Position + PES_HEADER_SIZE, FrameBuf.get(), h.len)) {
    DataEnded.store(1);
    Current.store(total_ - 1);
    return PS_READ_END;
  }
  // The bounded reader admits video frames of channels 0-15 only.
  if (h.data_type == PES_DATA_VIDEO && h.channel_id < RECORD_CHANNELS)
    LinkedAudio[h.channel_id].store(h.audio_link ? (uint8_t)(h.audio_link - 1) : PS_NO_AUDIO_LINK);
  Position = next;
  return PS_READ_FRAME;
}

int CPSFile::ReadFrame() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  return ReadFrameLocked();
}

// DataEnded is cleared before the read, so a failure there can set it again. A skipped first item
// still counts as success.
int CPSFile::Rewind() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  if (total_ == 0) return 0;
  Current.store(0);
  DataEnded.store(0);
  Position = EntryOffset(0);
  const int r = ReadFrameLocked();
  for (auto &k : KeySeen) k.store(0);
  return r != PS_READ_END;
}

int CPSFile::SeekFirstKeyFrame() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  if (!Rewind()) return 0;
  // A skipped item leaves Head unchanged, so the loop goes on. Current rises once, for the I-frame
  // found after the first read, and stays 0 if the first frame is one.
  while (!(Head.FrameKind == PES_DATA_VIDEO && Head.FrameType == I_PICTURE)) {
    ClampCurrent();
    if (ReadFrameLocked() == PS_READ_END) break;
    if (Head.FrameKind == PES_DATA_VIDEO && Head.FrameType == I_PICTURE) Current.fetch_add(1);
  }
  return 1;
}

void CPSFile::ClampCurrent() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  // Testing total_ first avoids 0 - 1 wrapping to the largest index.
  if (total_ && Current.load() > total_ - 1) Current.store(total_ - 1);
}

// Moves Position only; the frame is read by the next ReadFrame.
void CPSFile::GoToCurrent() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  if (total_) Position = EntryOffset(Current.load() < total_ ? Current.load() : total_ - 1);
}

// From entry 10, n = 3 gives 7; from entry 5, n = 8 gives 0. A Current past the end is first
// brought back to the last entry.
void CPSFile::BackEntries(uint32_t n) {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  if (!total_) return;
  uint32_t cur = Current.load();
  if (cur > total_ - 1) cur = total_ - 1;
  Current.store(cur > n ? cur - n : 0);
  DataEnded.store(0);
  Position = EntryOffset(Current.load());
}

int CPSFile::AtEnd() const {
  return total_ == 0 || Current.load() >= total_ - 1 || DataEnded.load() ? 1 : 0;
}

// Current also moves over entries that are not key frames. If none follows, it stops at the last
// entry and Position stays unchanged.
int CPSFile::NextKeyEntry() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  while (total_ && Current.load() < total_ - 1) {
    // fetch_add returns the old value, so adding 1 gives the entry just reached.
    const uint32_t i = Current.fetch_add(1) + 1;
    if (EntryKind(Items[i]) != kEntryKindKey) continue;
    Position = EntryOffset(i);
    return ReadFrameLocked() != PS_READ_END;
  }
  return 0;
}

int CPSFile::PrevKeyEntry() {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  while (total_ && Current.load() > 0) {
    const uint32_t i = Current.fetch_sub(1) - 1;
    if (EntryKind(Items[i]) != kEntryKindKey) continue;
    // Going back leaves the end of the data, so an earlier end mark no longer holds.
    DataEnded.store(0);
    Position = EntryOffset(i);
    return ReadFrameLocked() != PS_READ_END;
  }
  return 0;
}

// Times at or beyond the ends give the first or last entry. In between, the first interval
// containing t wins: with entries at 100, 110 and 120, t = 115 gives entry 1, and t = 110 gives
// entry 0 because both bounds are inclusive.
uint32_t CPSFile::FindEntry(uint32_t t) const {
  const uint32_t n = total_;
  if (n == 0 || t <= Items[0].time) return 0;
  if (t >= Items[n - 1].time) return n - 1;
  for (uint32_t i = 0; i + 1 < n; i++) {
    if (Items[i].time <= t && t <= Items[i + 1].time) return i;
  }
  return 0;  // entry times out of order
}

// Reads no frame, so Head still describes the old position until the next read.
int CPSFile::SeekTime(uint32_t t) {
  std::lock_guard<std::recursive_mutex> lk(Lock);
  if (total_ < 2) return 0;
  const uint32_t i = FindEntry(t);
  Current.store(i);
  Position = EntryOffset(i);
  DataEnded.store(0);
  for (auto &k : KeySeen) k.store(0);
  return 1;
}
