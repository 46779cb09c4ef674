// Local record file writer (interface in sdk/ps_file_writer.h). Entered by
// the one thread of the feature that owns the object. Writes through the
// record file's writer half: frames, index block, header; never rewrites a
// frame or an index block.
#include "sdk/ps_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "base/vlog.h"

namespace {

constexpr mode_t kFileMode = 0644;

}  // namespace

int CPSFileWriter::Open(const char *path, const FileHeader *header, int update_times, const char *source_name) {
  Close();
  if (!path || !*path) {
    V_FAIL("no file name\n");
    return 0;
  }
  block_.reset(new (std::nothrow) uint8_t[IndexBlk_Size(PS_WRITER_BLOCK_ITEMS)]);
  if (!block_) {
    V_FAIL("%s: no memory for the index\n", path);
    return 0;
  }
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    V_FAIL("create %s: %s\n", path, std::strerror(errno));
    block_.reset();
    return 0;
  }
  // The writer keeps the index fields: a file closed before its first block
  // is an empty but valid record file.
  RecordFile_WriterInit(&file_, block_.get(), PS_WRITER_BLOCK_ITEMS);
  // The frames come from elsewhere (the live stream, a download): the file
  // is a copy, its minute table follows the frames written.
  if (!RecordFile_CopyCreate(&file_, fd, 0, header ? *header : FileHeader{}, source_name, path)) {
    V_FAIL("%s: %s\n", path, file_.error);
    ::close(fd);
    RecordFile_WriterInit(&file_, nullptr, 0);
    block_.reset();
    return 0;
  }
  name_ = path;
  update_times_ = update_times ? 1 : 0;
  first_frame_ = update_times_;
  new_block_ = 1;
  return 1;
}

int CPSFileWriter::WriteFrame(uint32_t count, const uint8_t *frame) {
  if (!IsOpen() || !frame || count <= PES_HEADER_SIZE) return 0;
  PesHeader h;
  std::memcpy(&h, frame, sizeof h);
  // The frame is stored unchanged, so its header must describe exactly the
  // bytes given: readers walk the file by these lengths.
  if (!RecordFile_FrameValid(h, count)) return 0;
  // Frames of the range only; a channel begins at an I-frame: its P-frames
  // before one would not decode.
  if (!RecordFile_CopyWants(&file_, h)) return 1;
  const bool iframe = h.data_type == PES_DATA_VIDEO && h.frame_type == I_PICTURE;
  if (first_frame_) {
    // The file's start is its first frame's: the frames count from it.
    first_time_ = h.time;
    first_frame_ = 0;
    file_.header.StartTime = first_time_;
  }
  // A video frame of a new minute begins a block, as the recorder's blocks
  // do; a block whose item buffer or span is full is closed before this
  // frame, so no item is ever lost and no span overflows.
  if (!new_block_ && (RecordFile_CopyTurns(&file_, h) || (iframe && file_.item_count >= file_.item_max) ||
                      !RecordFile_FrameFits(&file_, count))) {
    if (!WriteBlock()) return 0;
  }
  last_time_ = h.time;
  new_block_ = 0;
  uint64_t at = 0;
  if (!RecordFile_WriteFrame(&file_, frame, count, &at)) {
    V_FAIL("%s: %s\n", name_.c_str(), file_.error);
    return 0;
  }
  // The channel goes into the entry so that playback and the checker find
  // the frame it names.
  if (iframe && !RecordFile_IndexFrame(&file_, h, at, 0)) {
    V_FAIL("%s: %s\n", name_.c_str(), file_.error);
    return 0;
  }
  return 1;
}

void CPSFileWriter::Range(uint32_t from, uint32_t to) {
  if (IsOpen()) RecordFile_CopyRange(&file_, from, to);
}

int CPSFileWriter::Gather(WriteBackStartFn start) {
  if (!IsOpen()) return 0;
  if (!gather_) gather_.reset(new (std::nothrow) uint8_t[RECORD_GATHER_BYTES]);
  if (!gather_) return 0;
  RecordFile_WriterGather(&file_, gather_.get(), RECORD_GATHER_BYTES);
  if (!writeback_) writeback_.reset(new (std::nothrow) WriteBack);
  if (writeback_ && WriteBack_Start(writeback_.get(), file_.fd, start))
    RecordFile_WriterWriteBack(&file_, WriteBack_Ask, writeback_.get());
  return 1;
}

int CPSFileWriter::CloseIndexBlock() {
  if (!IsOpen() || new_block_) return 1;
  return WriteBlock();
}

int CPSFileWriter::WriteBlock() {
  if (update_times_ && !first_frame_) {
    file_.header.StartTime = first_time_;
    file_.header.EndTime = last_time_;
  }
  if (!RecordFile_CloseBlock(&file_)) {
    V_FAIL("%s: %s\n", name_.c_str(), file_.error);
    return 0;
  }
  new_block_ = 1;
  return 1;
}

int CPSFileWriter::Close() {
  int ok = 1;
  if (IsOpen()) {
    ok = CloseIndexBlock();
    // Frames after the last block that are still gathered go in too.
    if (ok && !RecordFile_Flush(&file_)) {
      V_FAIL("%s: %s\n", name_.c_str(), file_.error);
      ok = 0;
    }
    // The write-back thread lets go of the descriptor before it is closed.
    if (writeback_) WriteBack_Stop(writeback_.get());
    if (::close(file_.fd) != 0) ok = 0;
  }
  RecordFile_WriterInit(&file_, nullptr, 0);
  block_.reset();
  gather_.reset();
  new_block_ = 1;
  first_frame_ = update_times_ = 0;
  first_time_ = last_time_ = 0;
  name_.clear();
  return ok;
}
