// CPSFileWriter: writes a record file on the computer in the recorder's own
// format through the format's writer half (common/record_file.h), as a
// copy by its rules (the record-file code's copy rules: where it begins,
// what it takes, when a block closes, where it ends): the caller's
// FileHeader as the source's, frames exactly as received (PesHeader +
// payload) from each channel's first I-frame on and, when a range is
// given, only those of the range and its channels; an index block of each
// minute's frames; a header that tells what the file holds (its start, the
// time its last frame counts at, its channels, the minutes of its frames
// in the zone its name and start tell, else this computer's, each with the
// kind of its source's minute) and points at the index. One feature uses an object at a time (the live
// stream under its recording lock, the download on its thread). Never
// writes a frame whose header does not describe exactly the bytes given,
// never lets a block outgrow its buffer.
//
// Crash assumptions: frames, then the index block, a sync, then the header,
// a sync, so the header on disk is valid up to the last closed block at
// every moment; a crash loses the index of the frames after it (those
// written stay in the file, and readers treat them as a cut tail; gathered
// frames not yet written are lost). The early write-back of a gathering
// writer runs on its own thread, which ends before the file is closed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/record_file.h"
#include "sdk/write_back.h"

// Index items one block holds (the item buffer); a fuller block is closed
// early rather than overflowing.
constexpr uint32_t PS_WRITER_BLOCK_ITEMS = 3000;

class CPSFileWriter {
 public:
  CPSFileWriter() = default;
  ~CPSFileWriter() { Close(); }
  CPSFileWriter(const CPSFileWriter &) = delete;
  CPSFileWriter &operator=(const CPSFileWriter &) = delete;

  // Creates (or truncates) path and writes header (1428 zero bytes when
  // null) as the source's. update_times: a recording from now, whose
  // StartTime is its first frame's time (else the range's start, Range, or
  // the header's); EndTime always follows the last frame. source_name: the
  // recorder's file the frames come from (its name tells the zone of the
  // header's minute table; null: this computer's). 1 / 0 (message printed;
  // nothing left open).
  [[nodiscard]] int Open(const char *path, const FileHeader *header, int update_times,
                         const char *source_name = nullptr);
  // From now on only the frames of from..to are written: those that count
  // (in the source) from the start of from's minute to to, video of the
  // channels of `channels` (bit c: channel c). Sets the file's StartTime
  // (RecordFile_CopyStartOf). Before the first frame.
  void Range(uint32_t from, uint32_t to, uint32_t channels = 0xFFFF);
  // Appends one frame of count bytes (PesHeader + payload). Refused (0): no
  // file, a header whose length is not count - 24 or above the format's
  // limit, a kind other than video or audio, a channel of 16 or more; and
  // write errors. 1 written, or passed over (outside the range, or a
  // P-frame of a channel that has no I-frame in the file yet).
  [[nodiscard]] int WriteFrame(uint32_t count, const uint8_t *frame);
  // From now on frames are gathered into writes of RECORD_GATHER_BYTES (a
  // file read while it grows then lags by up to that much); they reach the
  // file at every block and at the close. Their early write-back goes to a
  // thread of its own that does start with each range (null:
  // FileIO_StartWriteBack), so WriteFrame never waits for it; without that
  // thread it runs on the caller's. 1 / 0 (no memory: frames go on being
  // written one by one).
  int Gather(WriteBackStartFn start = nullptr);
  // Writes the open block (nothing without a file or frames) and brings the
  // header up to date. 1 / 0.
  [[nodiscard]] int CloseIndexBlock();
  // Closes the open block and the file and forgets everything (frames after
  // the last I-frame that would make a block without entries are not
  // kept). 1 when the last block and header were written (or there was
  // nothing to write).
  int Close();

  bool IsOpen() const { return file_.fd >= 0; }
  uint64_t Length() const { return file_.write_pos; }
  // 1 when a frame was written (the file holds more than its header; after
  // Close: than its header and blocks without frames).
  bool HoldsFrames() const { return IsOpen() ? file_.frame_total > 0 : kept_frames_; }
  uint32_t TotalIndex() const { return file_.header.TotalIndex; }
  const std::string &Name() const { return name_; }

 private:
  RecordFileWriter file_{};                  // descriptor, header, length (= offset of the
                                             //   next frame), byte counts, the open block
  std::unique_ptr<uint8_t[]> block_;         // block buffer of PS_WRITER_BLOCK_ITEMS entries
  std::unique_ptr<uint8_t[]> gather_;        // gather buffer (Gather), null: none
  std::unique_ptr<WriteBack> writeback_;     // the gathered frames' write-back thread, null: none
  std::string name_;
  int first_frame_ = 0;                      // 1 until the first frame of a recording from now
  bool kept_frames_ = false;                 // the file last closed holds frames
};
