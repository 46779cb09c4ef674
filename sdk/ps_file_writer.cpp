// Local record file writer (interface in sdk/ps_file_writer.h). Entered by
// the one thread of the feature that owns the object. Writes in the order
// frames, index block, header; never rewrites a frame or an index block.
#include "sdk/ps_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "common/vlog.h"

namespace {

constexpr mode_t kFileMode = 0644;

// Writes all n bytes at off. 1 / 0.
int WriteAllAt(int fd, const void *buf, size_t n, uint64_t off) {
  const uint8_t *p = static_cast<const uint8_t *>(buf);
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, (off_t)off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    p += w;
    n -= (size_t)w;
    off += (uint64_t)w;
  }
  return 1;
}

int ReadAllAt(int fd, void *buf, size_t n, uint64_t off) {
  uint8_t *p = static_cast<uint8_t *>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, (off_t)off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    p += r;
    n -= (size_t)r;
    off += (uint64_t)r;
  }
  return 1;
}

}  // namespace

int CPSFileWriter::Open(const char *path, const FileHeader *header, int update_times) {
  Close();
  if (!path || !*path) {
    V_FAIL("no file name\n");
    return 0;
  }
  items_.reset(new (std::nothrow) IndexItem[PS_WRITER_BLOCK_ITEMS]);
  if (!items_) {
    V_FAIL("%s: no memory for the index\n", path);
    return 0;
  }
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    V_FAIL("create %s: %s\n", path, std::strerror(errno));
    items_.reset();
    return 0;
  }
  FileHeader h{};
  if (header) h = *header;
  // The writer keeps the index fields: a file closed before its first block
  // is an empty but valid record file.
  h.TotalIndex = 0;
  h.EffectiveOffset = RECORD_HEADER_SIZE;
  if (!WriteAllAt(fd, &h, sizeof h, 0)) {
    V_FAIL("write header of %s: %s\n", path, std::strerror(errno));
    ::close(fd);
    items_.reset();
    return 0;
  }
  fd_ = fd;
  name_ = path;
  update_times_ = update_times ? 1 : 0;
  first_frame_ = update_times_;
  length_ = RECORD_HEADER_SIZE;
  new_block_ = 1;
  item_count_ = 0;
  total_index_ = 0;
  return 1;
}

int CPSFileWriter::WriteFrame(uint32_t count, const uint8_t *frame) {
  if (fd_ < 0 || !frame || count <= PES_HEADER_SIZE) return 0;
  PesHeader h;
  std::memcpy(&h, frame, sizeof h);
  // The frame is stored unchanged, so its header must describe exactly the
  // bytes given: readers walk the file by these lengths.
  if (h.channel_id >= (uint32_t)RECORD_CHANNELS || h.len != count - PES_HEADER_SIZE ||
      h.len > PES_MAX_LEN || (h.data_type != PES_DATA_VIDEO && h.data_type != PES_DATA_AUDIO)) {
    return 0;
  }
  const bool iframe = h.data_type == PES_DATA_VIDEO && h.frame_type == I_PICTURE;
  // A block whose item buffer is full is closed before this I-frame, so no
  // item is ever lost or written past the buffer.
  if (!new_block_ && iframe && item_count_ >= PS_WRITER_BLOCK_ITEMS) {
    if (!CloseIndexBlock()) return 0;
    new_block_ = 1;
  }
  if (first_frame_) {
    first_time_ = h.time;
    first_frame_ = 0;
  }
  last_time_ = h.time;
  if (new_block_) {
    block_time_ = h.time;
    new_block_ = 0;
    item_count_ = 0;
    tail_ = IndexTail{};
    span_ = 0;
    for (uint64_t &b : channel_bytes_) b = 0;
  }
  if (!WriteAllAt(fd_, frame, count, length_)) {
    V_FAIL("write frame to %s: %s\n", name_.c_str(), std::strerror(errno));
    return 0;
  }
  span_ += count;
  channel_bytes_[h.channel_id] += count;
  if (iframe) {
    // The channel goes into the entry so that playback and the checker find
    // the frame it names (frame type bits 0: an I-frame).
    items_[item_count_++] =
        IndexItem_Make(h.time, (uint8_t)(h.channel_id & INDEX_FLAG_CHANNEL), length_);
  }
  length_ += count;
  if (h.time >= block_time_ + PS_WRITER_BLOCK_SECONDS && item_count_ > 0) {
    // A minute without an I-frame keeps its block open: closing nothing
    // would lose the bytes the next block's span must reach back over.
    if (!CloseIndexBlock()) return 0;
    new_block_ = 1;
  }
  return 1;
}

int CPSFileWriter::CloseIndexBlock() {
  if (fd_ < 0 || item_count_ == 0) return 1;
  const uint32_t n = item_count_;
  IndexHead head{};
  head.StartMagicalword = INDEX_START_MAGIC;
  head.data_type = PES_DATA_INDEX;
  head.len = n * (uint32_t)sizeof(IndexItem) + (uint32_t)sizeof(IndexTail);
  for (int c = 0; c < RECORD_CHANNELS; c++) tail_.ChannelKB[c] = (uint32_t)(channel_bytes_[c] / 1024);
  tail_.IndexCount = n;
  tail_.BlockSpan = (uint32_t)(span_ + IndexBlk_Size(n));
  tail_.EndMagicalword = INDEX_END_MAGIC;
  uint64_t off = length_;
  if (!WriteAllAt(fd_, &head, sizeof head, off) ||
      !WriteAllAt(fd_, items_.get(), (size_t)n * sizeof(IndexItem), off + sizeof head) ||
      !WriteAllAt(fd_, &tail_, sizeof tail_, off + sizeof head + (uint64_t)n * sizeof(IndexItem))) {
    V_FAIL("write index block of %s: %s\n", name_.c_str(), std::strerror(errno));
    return 0;
  }
  length_ += IndexBlk_Size(n);
  total_index_ += n;
  item_count_ = 0;
  span_ = 0;
  FileHeader h;
  if (!ReadAllAt(fd_, &h, sizeof h, 0)) {
    V_FAIL("read header of %s: %s\n", name_.c_str(), std::strerror(errno));
    return 0;
  }
  h.TotalIndex = total_index_;
  h.EffectiveOffset = length_;
  if (update_times_) {
    h.StartTime = first_time_;
    h.EndTime = last_time_;
  }
  if (!WriteAllAt(fd_, &h, sizeof h, 0)) {
    V_FAIL("rewrite header of %s: %s\n", name_.c_str(), std::strerror(errno));
    return 0;
  }
  return 1;
}

int CPSFileWriter::Close() {
  int ok = 1;
  if (fd_ >= 0) {
    ok = CloseIndexBlock();
    if (::close(fd_) != 0) ok = 0;
  }
  fd_ = -1;
  items_.reset();
  length_ = 0;
  item_count_ = 0;
  total_index_ = 0;
  span_ = 0;
  new_block_ = 1;
  first_frame_ = update_times_ = 0;
  first_time_ = last_time_ = block_time_ = 0;
  name_.clear();
  return ok;
}
