// libFuzzer target over the client library's record-file reader: the input
// becomes a record file (FileType forced; the reader does not look at it)
// that the reader opens, reads frame by frame and steps through by its
// index entries, forward and back and by time. Every read must stay within
// the file, the frame buffer and the index.
#include <cstdint>
#include <cstdio>
#include <string>

#include "sdk/ps_file.h"
#include "tests/fuzz/fuzz_record_file.h"

namespace {
constexpr int kReadMax = 4096;
constexpr int kStepMax = 256;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int fd = Fuzz_RecordFile(data, size);
  static CPSFile file;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (!file.Open(path.c_str())) return 0;
  for (int i = 0; i < kReadMax && file.ReadFrame() != PS_READ_END; i++) {
    if (file.Head.FrameKind == PES_DATA_VIDEO && file.Head.channel_id >= RECORD_CHANNELS) __builtin_trap();
    if (file.Head.len > PS_FILE_FRAME_BUFFER) __builtin_trap();
  }
  (void)file.Rewind();
  for (int i = 0; i < kStepMax && file.NextKeyEntry(); i++) {
  }
  for (int i = 0; i < kStepMax && file.PrevKeyEntry(); i++) {
  }
  if (file.TotalIndex() > 1) {
    (void)file.SeekTime(file.Items[file.TotalIndex() / 2].time);
    (void)file.SeekFirstKeyFrame();
  }
  file.Close();
  return 0;
}
