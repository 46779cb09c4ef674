// Helpers of the client library tests: frames as the recorder sends them,
// and running the record-file checker on a file.
#pragma once
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/pes_header.h"
#include "common/record_file.h"
#include "tests/support/test_support.h"

// One frame item: PesHeader + payload (payload bytes: the serial, then filler).
inline std::vector<uint8_t> SdkTest_Frame(uint32_t channel, bool video, bool iframe, uint32_t time,
                                          uint32_t serial, uint32_t len = 64) {
  PesHeader h{};
  h.channel_id = channel;
  h.media_type = (uint8_t)(video ? PES_MEDIA_VIDEO : PES_MEDIA_AUDIO);
  h.data_type = (uint8_t)(video ? PES_DATA_VIDEO : PES_DATA_AUDIO);
  h.frame_type = video ? (uint8_t)(iframe ? I_PICTURE : P_PICTURE) : PES_AUDIO_FRAME_TYPE;
  h.p_count = (uint8_t)serial;
  h.pts = serial * 40;
  h.time = time;
  h.len = len;
  std::vector<uint8_t> out(sizeof h + len, 0xA5);
  std::memcpy(out.data(), &h, sizeof h);
  if (len >= 4) std::memcpy(out.data() + sizeof h, &serial, 4);
  return out;
}

// Runs bin/recinfo -q on path; its exit status (0: every check passed), -1
// when it could not run. *out gets its output.
inline int SdkTest_RecInfo(const std::string &path, const std::string &out_path, std::string *out) {
  ChildProcess p;
  if (!p.Start("recinfo", {"-q", path}, out_path)) return -1;
  const bool ended = p.Wait(kWaitContentMs);
  if (out) *out = p.Output();
  if (!ended) return -1;
  return WIFEXITED(p.status) ? WEXITSTATUS(p.status) : -1;
}

// The frames of a record file in file order that keep(header) takes, each
// as its PesHeader and payload bytes; read through the bounded reader up to
// the first damage.
template <typename Keep>
std::vector<std::string> SdkTest_FramesOf(const std::string &path, Keep keep) {
  std::vector<std::string> out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  RecordReader r;
  if (fd < 0 || !RecordFile_OpenRaw(&r, fd)) {
    if (fd >= 0) close(fd);
    return out;
  }
  uint64_t pos = RECORD_HEADER_SIZE, next = 0;
  PesHeader h;
  while (RecordFile_ItemAt(&r, pos, r.file_size, &h, &next) == RECORD_ITEM_OK) {
    if (h.data_type != PES_DATA_INDEX && keep(h)) {
      std::string f(PES_HEADER_SIZE + h.len, '\0');
      std::memcpy(f.data(), &h, PES_HEADER_SIZE);
      if (!RecordFile_ReadAt(&r, pos + PES_HEADER_SIZE, f.data() + PES_HEADER_SIZE, h.len)) break;
      out.push_back(std::move(f));
    }
    pos = next;
  }
  close(fd);
  return out;
}
inline std::vector<std::string> SdkTest_FramesOf(const std::string &path) {
  return SdkTest_FramesOf(path, [](const PesHeader &) { return true; });
}
