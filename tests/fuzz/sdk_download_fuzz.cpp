// libFuzzer target over the download thread's reading of the download
// connection: the input is what the recorder sends, read message by message
// where it lies (as the thread reads its ring) and taken into a download
// whose local file is a temporary record file. A frame is written only when
// its lengths agree with its message; the received count never exceeds what
// the messages carried.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/vemo_download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char path[] = "/tmp/sdk_download_fuzz.XXXXXX";
  static int fd = mkstemp(path);
  if (fd < 0) abort();
  VemoDump d;
  d.local_path = path;
  d.writer.reset(new CPSFileWriter);
  if (!d.writer->Open(path, nullptr, 0)) abort();
  size_t at = 0;
  uint64_t carried = 0;
  while (at < size) {
    size_t used = 0;
    NetMsg m;
    const int r = NetMsg_Next(NET_DIR_TO_CLIENT, data + at, size - at, &used, &m);
    if (r == NET_DECODE_MORE || NetDecode_IsFatal(r) || used == 0) break;
    at += used;
    if (r != NET_DECODE_MSG) continue;
    carried += m.size;
    if (Vemo_DumpTake(&d, m) == DUMP_STEP_END) break;
  }
  if (d.received.load() > carried) abort();
  (void)d.writer->Close();
  return 0;
}
