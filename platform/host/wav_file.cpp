// WAV writer and bounded reader (format in platform/wav_file.h). The writer
// is entered by one thread per file (callers serialise); the reader by any.
// The writer never leaves a header that claims more data than was written.
#include "platform/wav_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "platform/fileio.h"

// Header fields and samples go to and from the file as raw memory, with no byte swapping, so host
// order must match the format.
static_assert(std::endian::native == std::endian::little, "WAV records are little-endian");
static_assert(std::is_trivially_copyable_v<WavHeader>);

namespace {

constexpr uint16_t kWavFormatPcm = 1;
constexpr uint16_t kWavBits = 16;
constexpr size_t kRiffChunkHead = 8;  // id + u32 size
constexpr uint32_t kFmtMinSize = 16;

// The RIFF size leaves out its own id and size field: with a 44-byte header and 640 data bytes it
// is 36 + 640 = 676. Result 1 only when both fields were written.
int Wav_WriteSizes(WavFile *w) {
  uint32_t riff = (uint32_t)(sizeof(WavHeader) - kRiffChunkHead) + w->data_bytes;
  return FileIO_PwriteFull(w->fd, &riff, sizeof riff, offsetof(WavHeader, riff_size)) == 0 &&
         FileIO_PwriteFull(w->fd, &w->data_bytes, sizeof w->data_bytes,
                           offsetof(WavHeader, data_size)) == 0;
}

}  // namespace

// Needs w->fd to be -1 or an open descriptor, since a file still open in w is closed first.
// w->max_data is not touched here. After a failed open or header write w stays closed.
int Wav_Create(WavFile *w, const std::string &path, uint32_t sample_rate, uint16_t channels) {
  if (!w || channels == 0 || sample_rate == 0) return 0;
  Wav_Close(w);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  WavHeader h{};
  std::memcpy(h.riff, "RIFF", 4);
  h.riff_size = (uint32_t)(sizeof h - kRiffChunkHead);
  std::memcpy(h.wave, "WAVE", 4);
  std::memcpy(h.fmt, "fmt ", 4);
  h.fmt_size = kFmtMinSize;
  h.format = kWavFormatPcm;
  h.channels = channels;
  h.sample_rate = sample_rate;
  // Bytes of one sample across the channels; stereo at 16000 Hz gives 4 here and a byte rate of
  // 64000.
  h.block_align = (uint16_t)(channels * 2);
  h.byte_rate = sample_rate * h.block_align;
  h.bits = kWavBits;
  std::memcpy(h.data, "data", 4);
  h.data_size = 0;
  if (FileIO_PwriteFull(fd, &h, sizeof h, 0) != 0) {
    close(fd);
    return 0;
  }
  w->fd = fd;
  w->sample_rate = sample_rate;
  w->channels = channels;
  w->data_bytes = 0;
  w->dropped_samples = 0;
  return 1;
}

int Wav_Append(WavFile *w, const int16_t *samples, size_t count) {
  if (!w || w->fd < 0 || (!samples && count > 0)) return 0;
  // The min keeps the unsigned subtraction from wrapping once data_bytes has passed the limit.
  // With max_data 1000 and data_bytes 990 there is room for 5 samples, so a count of 8 writes 5
  // and drops 3.
  size_t room = (w->max_data - std::min(w->max_data, w->data_bytes)) / sizeof(int16_t);
  size_t n = std::min(count, room);
  w->dropped_samples += count - n;
  // A full file still counts as success; the loss shows only in dropped_samples.
  if (n == 0) return 1;
  // Samples first, sizes after: a cut leaves the old sizes, which are true.
  const off_t at = (off_t)(sizeof(WavHeader) + w->data_bytes);
  if (FileIO_PwriteFull(w->fd, samples, n * sizeof(int16_t), at) != 0) return 0;
  // Advanced only after the samples are written, so an append after a failed write starts at the
  // same offset.
  w->data_bytes += (uint32_t)(n * sizeof(int16_t));
  return Wav_WriteSizes(w);
}

// Writes no sizes, because each append has already brought the header up to date. A second call
// does nothing.
void Wav_Close(WavFile *w) {
  if (!w || w->fd < 0) return;
  close(w->fd);
  w->fd = -1;
}

int Wav_Read(const std::string &path, WavInfo *info, std::vector<int16_t> *samples) {
  if (!info || !samples) return 0;
  // Cleared before the open, so a missing file leaves no samples from an earlier read.
  samples->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<uint8_t> buf;
  uint8_t tmp[65536];
  for (;;) {
    ssize_t n = read(fd, tmp, sizeof tmp);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.insert(buf.end(), tmp, tmp + n);
  }
  close(fd);
  constexpr size_t kRiffHead = 12;  // "RIFF", size, "WAVE"
  if (buf.size() < kRiffHead || std::memcmp(buf.data(), "RIFF", 4) != 0 ||
      std::memcmp(buf.data() + 8, "WAVE", 4) != 0)
    return 0;
  size_t pos = kRiffHead;
  bool have_fmt = false;
  *info = WavInfo{};
  while (buf.size() - pos >= kRiffChunkHead) {
    uint32_t size;
    std::memcpy(&size, buf.data() + pos + 4, sizeof size);
    const uint8_t *id = buf.data() + pos;
    size_t body = pos + kRiffChunkHead;
    size_t left = buf.size() - body;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      // Only the first 16 bytes of the body are used, so a longer fmt chunk is accepted and its
      // extension ignored.
      if (size < kFmtMinSize || left < kFmtMinSize) return 0;
      uint16_t format, channels, bits;
      uint32_t rate;
      std::memcpy(&format, buf.data() + body, 2);
      std::memcpy(&channels, buf.data() + body + 2, 2);
      std::memcpy(&rate, buf.data() + body + 4, 4);
      std::memcpy(&bits, buf.data() + body + 14, 2);
      if (format != kWavFormatPcm || bits != kWavBits || channels == 0) return 0;
      info->sample_rate = rate;
      info->channels = channels;
      info->bits = bits;
      have_fmt = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      // The samples' layout must be known first, so a data chunk ahead of fmt is refused.
      if (!have_fmt) return 0;
      info->data_size = size;
      // A chunk claiming more than the file holds yields the samples present, while data_size
      // keeps the claimed figure. An odd last byte is dropped: 7 bytes give 3 samples.
      size_t take = std::min<size_t>(size, left) / sizeof(int16_t);
      samples->resize(take);
      if (take) std::memcpy(samples->data(), buf.data() + body, take * sizeof(int16_t));
      return 1;
    }
    if (size > left) break;
    pos = body + size + (size & 1);  // chunks are padded to even length
  }
  return 0;
}
