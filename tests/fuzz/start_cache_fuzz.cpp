// libFuzzer target over the start cache's readers: the entry envelope (head,
// key text, checksum) and the body of a coded clip, fed the same bytes.
// Either may refuse; neither may read outside the input or hand out a clip
// that does not open with an IDR picture.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/cache.h"
#include "platform/host/mpp/clip_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string key = "vigil clip: fuzz";
  const uint8_t *body = nullptr;
  size_t body_len = 0;
  std::string why;
  if (Cache_ParseEntry(data, size, key, &body, &body_len, &why)) {
    if (body < data || body + body_len > data + size) abort();
  }
  mppv::EncClip clip;
  if (mppv::ClipStore_Parse(data, size, &clip, &why)) {
    if (clip.aus.empty() || !clip.aus[0]->idr || clip.gop_starts.empty() || clip.gop_starts[0] != 0) abort();
    size_t bytes = 0;
    for (const auto &au : clip.aus) bytes += au->data.size();
    if (bytes != clip.bytes) abort();
  }
  return 0;
}
