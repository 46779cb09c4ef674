// Record files for tests: made the way the record writer makes them
// (frames, a block at every change of the frame times' minute and at close,
// the header's index fields as of the last block), for files with known
// frames on a disk (closed, cut in a frame, or with an unindexed tail); and
// the video frames of a file the recorder wrote, read item by item.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/pes_header.h"
#include "common/record_file.h"
#include "platform/fileio.h"
#include "recorder/core/state_thread.h"

// Payload of a test frame: its serial number, then filler.
struct TestFrame {
  uint32_t serial;
  uint32_t channel;
  bool video;
  bool iframe;
  uint32_t time;
  uint32_t pts;
  uint64_t offset;
};

// Writes a record file the way the record writer does.
class RecordFileBuilder {
 public:
  RecordFileBuilder(std::string path, time_t start, int channels)
      : path_(std::move(path)), channels_(channels) {
    hd_.FileType = RECORD_FILE_TYPE;
    hd_.VersionWord = STATE_VERSION_WORD;
    hd_.VideoStandard = 1;
    hd_.RecordingFlag = 1;
    for (int c = 0; c < channels; c++) {
      hd_.RecordChannel |= 1u << c;
      hd_.ChRateLevel[c] = 5;
      hd_.ChRecordType[c] = RECORD_TYPE_MANUAL;
    }
    hd_.ChAudioLink[0] = 1;
    hd_.StartTime = hd_.EndTime = (uint32_t)start;
    hd_.EffectiveOffset = RECORD_HEADER_SIZE;
    data_.resize(RECORD_HEADER_SIZE);
    minute_ = (uint32_t)start / 60;
  }
  // One frame; a block is closed first when the minute it counts in
  // changed (a frame coded before the file's start counts at its start, as
  // the record writer counts it).
  void Frame(uint32_t channel, bool video, bool iframe, uint32_t time, uint32_t pts,
             uint32_t len = 32, const std::vector<uint8_t> *bytes = nullptr) {
    const uint32_t counted = RecordFile_CountsAt(time, hd_.StartTime);
    if (counted / 60 != minute_) Block(time);
    minute_ = counted / 60;
    PesHeader h{};
    h.channel_id = channel;
    h.media_type = video ? PES_MEDIA_VIDEO : PES_MEDIA_AUDIO;
    h.data_type = video ? PES_DATA_VIDEO : PES_DATA_AUDIO;
    h.frame_type = video ? (uint8_t)(iframe ? I_PICTURE : P_PICTURE) : PES_AUDIO_FRAME_TYPE;
    h.audio_link = channel == 0 ? 1 : 0;
    h.pts = pts;
    h.time = time;
    h.len = len;
    const uint64_t off = data_.size();
    Append(&h, sizeof h);
    std::vector<uint8_t> payload(len, 0xA5);
    const uint32_t serial = (uint32_t)frames.size();
    if (bytes)
      payload = *bytes;
    else
      std::memcpy(payload.data(), &serial, std::min<uint32_t>(4, len));
    Append(payload.data(), len);
    frames.push_back({serial, channel, video, iframe, time, pts, off});
    span_ += sizeof h + len;
    if (video) kb_[channel] += sizeof h + len;
    if (video && iframe) pending_.push_back(IndexItem_Make(time, (uint8_t)channel, off));
  }
  // Seconds [from, to) of every channel at `fps` frames a second, an
  // I-frame at the start of every second; audio of input 0 once a second.
  void Seconds(uint32_t from, uint32_t to, int fps = 2) {
    for (uint32_t t = from; t < to; t++) {
      for (int k = 0; k < fps; k++) {
        for (int c = 0; c < channels_; c++)
          Frame(c, true, k == 0, t, (t - from0()) * 1000 + k * (1000 / fps));
        if (k == 0) Frame(0, false, false, t, t * 1000, 16);
      }
    }
  }
  void Block(uint32_t end_time) {
    IndexHead head{};
    head.StartMagicalword = INDEX_START_MAGIC;
    head.data_type = PES_DATA_INDEX;
    const uint32_t n = (uint32_t)pending_.size();
    head.len = (uint32_t)IndexBlk_Size(n) - sizeof head;
    Append(&head, sizeof head);
    if (n) Append(pending_.data(), n * sizeof(IndexItem));
    IndexTail tail{};
    for (int c = 0; c < RECORD_CHANNELS; c++) tail.ChannelKB[c] = (uint32_t)(kb_[c] >> 10);
    tail.IndexCount = n;
    tail.BlockSpan = (uint32_t)(span_ + IndexBlk_Size(n));
    tail.EndMagicalword = INDEX_END_MAGIC;
    Append(&tail, sizeof tail);
    hd_.TotalIndex += n;
    hd_.EffectiveOffset = data_.size();
    hd_.FileSizeMB = (uint32_t)(data_.size() >> 20);
    hd_.EndTime = end_time;
    pending_.clear();
    span_ = 0;
  }
  // Writes the file; with close a last block first.
  void Write(bool close = true) {
    if (close) Block(frames.empty() ? hd_.StartTime : frames.back().time);
    std::memcpy(data_.data(), &hd_, sizeof hd_);
    WriteBytes(path_, data_);
  }
  static void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    int fd = FileIO_Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(FileIO_WriteFull(fd, bytes.data(), bytes.size()), 0);
    FileIO_Close(fd);
  }
  uint32_t from0() const { return hd_.StartTime; }
  FileHeader &header() { return hd_; }
  std::vector<uint8_t> &bytes() { return data_; }
  std::vector<TestFrame> frames;

 private:
  void Append(const void *p, size_t n) {
    auto *b = static_cast<const uint8_t *>(p);
    data_.insert(data_.end(), b, b + n);
  }
  std::string path_;
  int channels_;
  FileHeader hd_{};
  std::vector<uint8_t> data_;
  std::vector<IndexItem> pending_;
  uint64_t span_ = 0;
  uint64_t kb_[RECORD_CHANNELS] = {};
  uint32_t minute_ = 0;
};

// Video frames of a record file, in file order: channel, type, time stamp
// (ms) and time (s). A file being written gives the frames written so far;
// only a closed one must open.
struct RecordedFrame {
  uint32_t channel;
  uint8_t type;
  uint32_t pts;
  uint32_t time;
};
inline std::vector<RecordedFrame> VideoFrames(const std::string &path, bool closed = true) {
  std::vector<RecordedFrame> out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (closed) {
    EXPECT_GE(fd, 0) << path;
  }
  RecordReader r;
  if (fd >= 0 && RecordFile_OpenReader(&r, fd)) {
    uint64_t pos = RECORD_HEADER_SIZE, next = 0;
    PesHeader h{};
    while (RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) == RECORD_ITEM_OK) {
      if (h.data_type == PES_DATA_VIDEO) out.push_back(RecordedFrame{h.channel_id, h.frame_type, h.pts, h.time});
      pos = next;
    }
  } else if (closed) {
    ADD_FAILURE() << path << ": " << r.error;
  }
  if (fd >= 0) close(fd);
  return out;
}
