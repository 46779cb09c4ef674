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
  first_frame_ = update_times ? 1 : 0;
  kept_frames_ = false;
  return 1;
}

int CPSFileWriter::WriteFrame(uint32_t count, const uint8_t *frame) {
  if (!IsOpen() || !frame || count <= PES_HEADER_SIZE) return 0;
  PesHeader h;
  std::memcpy(&h, frame, sizeof h);
  // The frame is stored unchanged, so its header must describe exactly the
  // bytes given: readers walk the file by these lengths.
  if (!RecordFile_FrameValid(h, count)) return 0;
  // Frames of the range and channels only, each channel from an I-frame.
  if (RecordFile_CopyTake(&file_, h) != RECORD_COPY_TAKE) return 1;
  // A recording from now begins at its first frame.
  if (first_frame_) {
    file_.header.StartTime = h.time;
    file_.header.EndTime = h.time;
    first_frame_ = 0;
  }
  if (!RecordFile_CopyWrite(&file_, frame, count, 0)) {
    V_FAIL("%s: %s\n", name_.c_str(), file_.error);
    return 0;
  }
  return 1;
}

void CPSFileWriter::Range(uint32_t from, uint32_t to, uint32_t channels) {
  if (!IsOpen()) return;
  RecordFile_CopyRange(&file_, from, to, channels);
  first_frame_ = 0;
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
  if (!IsOpen() || file_.block_bytes == 0) return 1;
  if (!RecordFile_CloseBlock(&file_)) {
    V_FAIL("%s: %s\n", name_.c_str(), file_.error);
    return 0;
  }
  return 1;
}

int CPSFileWriter::Close() {
  int ok = 1;
  if (IsOpen()) {
    // The last block closes; frames after the last I-frame that would make
    // a block without entries are not kept.
    if (!RecordFile_CopyEnd(&file_)) {
      V_FAIL("%s: %s\n", name_.c_str(), file_.error);
      ok = 0;
    }
    kept_frames_ = file_.frame_total > 0;
    // Frames a failed block left gathered go in too.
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
  first_frame_ = 0;
  name_.clear();
  return ok;
}
